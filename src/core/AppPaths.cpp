#include "core/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct Paths {
  bool portable = false;
  QString home, config, data, cache, runtime, program;
};
std::mutex gMutex;
Paths gPaths;
bool gInitialised = false;

QString WithSlash(QString p) {
  if (!p.endsWith(u'/')) p += u'/';
  return p;
}

QString EnvOr(const char* name, const QString& fallback) {
  const char* v = std::getenv(name);
  return (v && *v == '/') ? QString::fromLocal8Bit(v) : fallback;
}

// A private runtime folder: $XDG_RUNTIME_DIR when usable, else <tmp>/cadenzo-runtime-<uid>
// created with mode 0700 and owned by us.
QString MakeRuntimeDir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (xdg && *xdg == '/' && ::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
    return WithSlash(QString::fromLocal8Bit(xdg));
  const QString dir = QDir::tempPath() + QStringLiteral("/cadenzo-runtime-") + QString::number(::getuid());
  const QByteArray d = QFile::encodeName(dir);
  ::mkdir(d.constData(), 0700);
  if (::lstat(d.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
    ::chmod(d.constData(), 0700);
    return WithSlash(dir);
  }
  return WithSlash(QDir::tempPath());
}

QString ExecutableDir() {
  const QFileInfo exe(QStringLiteral("/proc/self/exe"));
  return WithSlash(QFileInfo(exe.symLinkTarget()).absolutePath());
}

const Paths& Current() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gInitialised) {
    // Not initialised: behave as a normal (XDG) start.
    gInitialised = true;
    Paths p;
    const QString home = QDir::homePath();
    p.config = WithSlash(EnvOr("XDG_CONFIG_HOME", home + QStringLiteral("/.config")) + QStringLiteral("/Cadenzo"));
    p.data = WithSlash(EnvOr("XDG_DATA_HOME", home + QStringLiteral("/.local/share")) + QStringLiteral("/Cadenzo"));
    p.cache = WithSlash(EnvOr("XDG_CACHE_HOME", home + QStringLiteral("/.cache")) + QStringLiteral("/Cadenzo"));
    p.runtime = MakeRuntimeDir();
    p.program = ExecutableDir();
    for (const QString& d : {p.config, p.data, p.cache}) QDir().mkpath(d);
    gPaths = p;
  }
  return gPaths;
}
}  // namespace

void AppPaths::InitWithHome(const QString& home) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gInitialised = false;
  }
  if (home.isEmpty()) {
    Current();
    return;
  }
  Paths p;
  p.portable = true;
  p.home = WithSlash(QDir(home).absolutePath());
  p.config = p.home;
  p.data = p.home;
  p.cache = p.home + QStringLiteral("cache/");
  p.runtime = MakeRuntimeDir();
  p.program = ExecutableDir();
  for (const QString& d : {p.home, p.cache}) QDir().mkpath(d);
  std::lock_guard<std::mutex> lock(gMutex);
  gPaths = p;
  gInitialised = true;
}

void AppPaths::Init(QStringList* args) {
  QString home;
  if (const char* env = std::getenv("CADENZO_HOME"); env && *env) home = QString::fromLocal8Bit(env);
  if (args) {
    for (qsizetype i = 1; i < args->size(); ++i) {
      const QString& a = args->at(i);
      if (a == QStringLiteral("--home") && i + 1 < args->size()) {
        home = args->at(i + 1);
        args->remove(i, 2);
        break;
      }
      if (a.startsWith(QStringLiteral("--home="))) {
        home = a.mid(7);
        args->remove(i);
        break;
      }
    }
  }
  InitWithHome(home);
}

bool AppPaths::Portable() { return Current().portable; }
QString AppPaths::Home() { return Current().home; }
QString AppPaths::ConfigDir() { return Current().config; }
QString AppPaths::DataDir() { return Current().data; }
QString AppPaths::CacheDir() { return Current().cache; }
QString AppPaths::RuntimeDir() { return Current().runtime; }
QString AppPaths::ProgramDir() { return Current().program; }
QString AppPaths::PluginDir() { return Current().program + QStringLiteral("plugins/"); }
QString AppPaths::RegistryFile() { return Current().config + QStringLiteral("Cadenzo.conf"); }
