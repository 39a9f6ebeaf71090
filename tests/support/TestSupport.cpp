#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "Comps/Trace.h"
#include "core/AppPaths.h"

TempHome::TempHome() { AppPaths::InitWithHome(dir_.path()); }
TempHome::~TempHome() = default;

QString TempHome::write(const QString& name, const QByteArray& bytes) const {
  const QString path = file(name);
  WriteAll(path, bytes);
  return path;
}

TraceCapture::TraceCapture() {
  SetTraceSink([this](const QString& line) {
    std::lock_guard<std::mutex> lock(m_);
    lines_.append(line);
  });
}
TraceCapture::~TraceCapture() { SetTraceSink({}); }
QStringList TraceCapture::lines() const {
  // A deep copy: the caller reads it while workers may still append under the lock.
  std::lock_guard<std::mutex> lock(m_);
  QStringList copy;
  copy.reserve(lines_.size());
  for (const QString& l : lines_) copy.append(QString(l.constData(), l.size()));
  return copy;
}
void TraceCapture::clear() {
  std::lock_guard<std::mutex> lock(m_);
  lines_.clear();
}

std::shared_ptr<ScriptedDialogs> ScriptedDialogs::Install() {
  auto d = std::make_shared<ScriptedDialogs>();
  SetDialogService(d);
  return d;
}
ScriptedDialogs::~ScriptedDialogs() = default;

int ScriptedDialogs::Show(const TDialogRequest& request) {
  asked.push_back(request);
  if (answers_.empty()) return DefaultDialogAnswer(request);
  const int a = answers_.front();
  answers_.pop_front();
  return a;
}

QByteArray RunTool(const QString& program, const QStringList& args) {
  QByteArray out;
  return RunToolOk(program, args, &out) ? out : QByteArray();
}

bool RunToolOk(const QString& program, const QStringList& args, QByteArray* output) {
  QByteArray command = program.toUtf8();
  for (const QString& a : args) {
    QByteArray quoted = a.toUtf8();
    quoted.replace("'", "'\\''");
    command += " '" + quoted + "'";
  }
  QByteArray out;
  FILE* pipe = popen(command.constData(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start " << command.toStdString();
    return false;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, static_cast<qsizetype>(n));
  if (pclose(pipe) != 0) {
    ADD_FAILURE() << command.toStdString() << " failed";
    return false;
  }
  if (output) *output = out;
  return true;
}

QByteArray FfmpegPcm(const QString& file) {
  return RunTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                                            QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-acodec"),
                                            QStringLiteral("pcm_s16le"), QStringLiteral("-")});
}

TCliResult RunCli(const QStringList& args) {
  QProcess p;
  p.start(BuiltProgram(QStringLiteral("cadenzo-cli")), args);
  TCliResult r;
  if (!p.waitForFinished(120000)) return r;
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

QString BuiltProgram(const QString& name) {
  const char* dir = std::getenv("CADENZO_BIN_DIR");
  return QString::fromLocal8Bit(dir ? dir : ".") + QLatin1Char('/') + name;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  getrlimit(RLIMIT_FSIZE, &saved_);
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit l = saved_;
  l.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &l);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &saved_);
  std::signal(SIGXFSZ, oldHandler_);
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}
