#include "core/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Comps/Trace.h"

namespace {
struct Paths {
  bool portable = false;
  QString home, config, data, cache, runtime, program;
};
std::mutex gMutex;
Paths gPaths;
bool gInitialised = false;
bool gRuntimeKnown = false;  // gPaths.runtime is made on first use

QString WithSlash(QString p) {
  if (!p.endsWith(u'/')) p += u'/';
  return p;
}

QString EnvOr(const char* name, const QString& fallback) {
  const char* v = std::getenv(name);
  return (v && *v == '/') ? QString::fromLocal8Bit(v) : fallback;
}

void TraceP(const QString& text) { Trace(TraceCat::Instance, QStringLiteral("AppPaths - ") + text); }

// Runtime folders made with mkdtemp, removed at exit when they are empty again.
struct TFallbackFolders {
  std::vector<QByteArray> dirs;
  ~TFallbackFolders() {
    for (const QByteArray& d : dirs) ::rmdir(d.constData());
  }
};
TFallbackFolders gFallbacks;

// The runtime folder holds the instance lock and socket, so whoever can write in it can
// answer a later start in place of this user's instance: only a folder of this user's own
// that nobody else can enter is used. First $XDG_RUNTIME_DIR, then <tmp>/cadenzo-runtime-<uid>
// (created with mode 0700). When neither can be trusted, a fresh private folder from mkdtemp:
// a later start cannot find this instance there and runs as a first instance of its own,
// which is safe. Empty when not even that folder can be made (no hand-over then).
QString MakeRuntimeDir() {
  const uid_t uid = ::getuid();
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
    const QString dir = QString::fromLocal8Bit(xdg);
    const QString problem = AppPaths::RuntimeDirProblem(dir, uid);
    if (problem.isEmpty()) return WithSlash(dir);
    TraceP(QStringLiteral("XDG_RUNTIME_DIR %1 is not used: %2").arg(dir, problem));
  }
  const QString stem = QDir::tempPath() + QStringLiteral("/cadenzo-runtime-") + QString::number(uid);
  const QByteArray d = QFile::encodeName(stem);
  // Made just now by us: the umask must not leave it unusable (0700 is checked below).
  if (::mkdir(d.constData(), 0700) == 0) ::chmod(d.constData(), 0700);
  const QString problem = AppPaths::RuntimeDirProblem(stem, uid);
  if (problem.isEmpty()) return WithSlash(stem);
  TraceP(QStringLiteral("%1 is not used: %2").arg(stem, problem));

  QByteArray templ = d + "-XXXXXX";
  if (!::mkdtemp(templ.data())) {
    TraceP(QStringLiteral("no private runtime folder (%1); no single-instance hand-over")
               .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return {};
  }
  ::chmod(templ.constData(), 0700);  // mkdtemp's mode is subject to the umask
  gFallbacks.dirs.push_back(templ);
  const QString fallback = QFile::decodeName(templ);
  TraceP(QStringLiteral("using the private folder %1; later starts will not find this instance").arg(fallback));
  return WithSlash(fallback);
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
    p.program = ExecutableDir();
    for (const QString& d : {p.config, p.data, p.cache}) QDir().mkpath(d);
    gPaths = p;
    gRuntimeKnown = false;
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
  p.program = ExecutableDir();
  for (const QString& d : {p.home, p.cache}) QDir().mkpath(d);
  std::lock_guard<std::mutex> lock(gMutex);
  gPaths = p;
  gInitialised = true;
  gRuntimeKnown = false;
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
QString AppPaths::RuntimeDir() {
  Current();
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gRuntimeKnown) {
    gPaths.runtime = MakeRuntimeDir();
    gRuntimeKnown = true;
  }
  return gPaths.runtime;
}

QString AppPaths::RuntimeDirProblem(const QString& dir, uid_t uid) {
  struct stat st {};
  if (::lstat(QFile::encodeName(dir).constData(), &st) != 0)
    return QString::fromLocal8Bit(std::strerror(errno));
  if (S_ISLNK(st.st_mode)) return QStringLiteral("a symbolic link");
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("not a folder");
  if (st.st_uid != uid) return QStringLiteral("owned by uid %1").arg(st.st_uid);
  if ((st.st_mode & 0777) != 0700)
    return QStringLiteral("mode %1, not 0700").arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
  return {};
}
QString AppPaths::ProgramDir() { return Current().program; }
QString AppPaths::RegistryFile() { return Current().config + QStringLiteral("Cadenzo.conf"); }
