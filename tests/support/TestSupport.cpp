/*
 * Support code shared by the tests. It provides a temporary home folder that AppPaths points at,
 * capture of trace lines, scripted answers for dialogs, and ways to run shell tools and the built
 * command-line program with their output collected. It also has helpers that change process and
 * disk state: a file size limit, a mount, a filled disk, and whole-file reads and writes. Failures
 * are reported through gtest macros instead of being thrown.
 */
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "Comps/Trace.h"
#include "core/AppPaths.h"
#include "core/FileNames.h"

// AppPaths takes the temporary folder as its home, so anything the program writes under its home
// lands inside dir_.
TempHome::TempHome() { AppPaths::InitWithHome(dir_.path()); }
// FTW_DEPTH visits a folder's contents before the folder, so each remove finds its folder already
// empty; FTW_PHYS removes symlinks themselves instead of following them. 16 is the most
// descriptors nftw holds open at once.
TempHome::~TempHome() {
  // Removed by the bytes of its names: Qt does not list a name that is not UTF-8.
  ::nftw(EncodePath(dir_.path()).constData(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); },
         16, FTW_DEPTH | FTW_PHYS);
}

QString TempHome::write(const QString& name, const QByteArray& bytes) const {
  const QString path = file(name);
  WriteAll(path, bytes);
  return path;
}

TraceCapture::TraceCapture() {
  // The sink can be called from worker threads, so each append takes the lock.
  SetTraceSink([this](const QString& line) {
    std::lock_guard<std::mutex> lock(m_);
    lines_.append(line);
  });
}
// An empty sink stops later trace lines from reaching this object after it is gone.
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

// Every request is kept in asked. Scripted answers are used in order, first in first out, and once
// they run out DefaultDialogAnswer decides.
int ScriptedDialogs::Show(const TDialogRequest& request) {
  asked.push_back(request);
  if (answers_.empty()) return DefaultDialogAnswer(request);
  const int a = answers_.front();
  answers_.pop_front();
  return a;
}

// A failed tool gives an empty array, the same as a tool that printed nothing; the failure is
// still recorded by RunToolOk.
QByteArray RunTool(const QString& program, const QStringList& args) {
  QByteArray out;
  return RunToolOk(program, args, &out) ? out : QByteArray();
}

bool RunToolOk(const QString& program, const QStringList& args, QByteArray* output) {
  QByteArray command = program.toUtf8();
  for (const QString& a : args) {
    QByteArray quoted = a.toUtf8();
    // Each argument is wrapped in single quotes for the shell, and an inner quote becomes '\''
    // (close, escaped quote, reopen). For example, it's becomes 'it'\''s'.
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
  // pclose is nonzero when the command exits with an error or is killed; the output read so far is
  // then dropped.
  if (pclose(pipe) != 0) {
    ADD_FAILURE() << command.toStdString() << " failed";
    return false;
  }
  if (output) *output = out;
  return true;
}

// Decodes the file to raw signed 16-bit little-endian PCM on standard output, keeping the file's
// own rate and channel count.
QByteArray FfmpegPcm(const QString& file) {
  return RunTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                                            QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-acodec"),
                                            QStringLiteral("pcm_s16le"), QStringLiteral("-")});
}

// Started with posix_spawn, like the fixture tools, so no child code runs in the parent's
// memory (ThreadSanitizer would lose track of the parent's locks).
TCliResult RunCli(const QStringList& args) {
  TCliResult r;
  const QByteArray program = BuiltProgram(QStringLiteral("cadenzo-cli")).toLocal8Bit();
  std::vector<QByteArray> argBytes{program};
  for (const QString& a : args) argBytes.push_back(EncodePath(a));  // a name that is not UTF-8 keeps its bytes
  std::vector<char*> argv;
  for (QByteArray& a : argBytes) argv.push_back(a.data());
  argv.push_back(nullptr);
  int outPipe[2], errPipe[2];
  // O_CLOEXEC keeps the original pipe ends out of the child; only the copies made by dup2 onto 1
  // and 2 survive exec.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return r;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write ends so that reads reach end of file once the child closes its
  // output.
  close(outPipe[1]);
  close(errPipe[1]);
  QByteArray out, err;
  const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 120000;
  bool timedOut = false;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  // Both pipes are drained together until both reach end of file, so a child that fills one pipe
  // cannot stall while the other is being read. If the spawn failed, the loop is skipped.
  for (int open = 2; spawned == 0 && open > 0;) {
    const qint64 left = deadline - QDateTime::currentMSecsSinceEpoch();
    if (left <= 0) {
      timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // Each wait lasts at most 1 s, so the 120 s deadline is checked again; an interrupted poll
    // just retries.
    if (poll(fds, 2, static_cast<int>(std::min<qint64>(left, 1000))) < 0 && errno != EINTR) break;
    for (pollfd& f : fds) {
      // POLLHUP and POLLERR also lead to a read, which returns 0 or an error and retires that
      // pipe; an fd of -1 makes poll ignore it.
      if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = read(f.fd, buf, sizeof buf);
      if (n > 0) {
        (f.fd == outPipe[0] ? out : err).append(buf, n);
      } else if (n == 0 || errno != EINTR) {
        f.fd = -1;
        --open;
      }
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  if (spawned != 0) return r;
  int status = 0;
  // The child is reaped even after SIGKILL; interrupted waits are retried.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A timeout or a death by signal gives -1.
  r.code = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = QString::fromUtf8(out);
  r.err = QString::fromUtf8(err);
  return r;
}

QString BuiltProgram(const QString& name) {
  // Without CADENZO_BIN_DIR, cadenzo-cli resolves to ./cadenzo-cli.
  const char* dir = std::getenv("CADENZO_BIN_DIR");
  return QString::fromLocal8Bit(dir ? dir : ".") + QLatin1Char('/') + name;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  getrlimit(RLIMIT_FSIZE, &saved_);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
  // process.
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit l = saved_;
  // Only the soft limit is lowered; the saved limits are put back in the destructor.
  l.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &l);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &saved_);
  std::signal(SIGXFSZ, oldHandler_);
}

TestMount::TestMount(const QString& folder, const QByteArray& how) {
  QDir().mkpath(folder);
  // at_ is set only after a successful mount, so the destructor unmounts only what this object
  // mounted.
  if (std::system(("mount " + how + " '" + folder.toLocal8Bit() + "' 2>/dev/null").constData()) == 0) at_ = folder.toLocal8Bit();
}

TestMount::~TestMount() {
  if (!at_.isEmpty()) {
    EXPECT_EQ(std::system(("umount '" + at_ + "'").constData()), 0);
  }
}

void FillDisk(const QString& folder) {
  QFile filler(folder + QStringLiteral("/filler"));
  ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
  const QByteArray block(4096, 'f');
  // 4 KiB blocks are written until a write or a flush fails. The flush pushes Qt's buffer to the
  // disk so that a full disk shows up at once.
  while (filler.write(block) == block.size() && filler.flush()) {
  }
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads as empty, just like an empty file.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // Truncate replaces any old content; a failed ASSERT returns from this function early.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}
