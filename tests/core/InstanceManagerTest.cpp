// The single-instance check and hand-over, exercised across real processes: this test process
// plays the running instance (its event loop serves hand-overs) and instance_probe plays the
// later starts.
#include "core/InstanceManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/AppPaths.h"
#include "support/TestSupport.h"

namespace {
QString L(const char* s) { return QString::fromUtf8(s); }
QString Line(const char* s) { return QStringLiteral("InstanceManager - ") + L(s); }

// Lets the event loop run until done() holds (bounded so a fault fails instead of hanging).
template <class F>
bool PumpUntil(F done) {
  QDeadlineTimer limit(60000);
  while (!done()) {
    if (limit.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(2);
  }
  return true;
}

// Lines of `all` that start with the instance prefix, in order.
QStringList InstanceLines(const QStringList& all) {
  QStringList out;
  for (const QString& l : all)
    if (l.startsWith(QStringLiteral("InstanceManager - "))) out.append(l);
  return out;
}

// One later start: instance_probe with the test's home, run while this process's loop runs.
class TProbe {
 public:
  TProbe(const QStringList& args, const QString& workDir) {
    proc_.setWorkingDirectory(workDir);
    proc_.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/instance_probe"));
    proc_.setArguments(QStringList{QStringLiteral("--home"), AppPaths::Home()} + args);
    QObject::connect(&proc_, &QProcess::readyReadStandardError, [this] { err_ += proc_.readAllStandardError(); });
    proc_.start();
  }
  bool WaitForTrace(const QString& line) {
    return PumpUntil([&] { return Trace().contains(line) || proc_.state() == QProcess::NotRunning; }) &&
           Trace().contains(line);
  }
  bool Finish() {
    if (!PumpUntil([&] { return proc_.state() == QProcess::NotRunning; })) return false;
    err_ += proc_.readAllStandardError();
    out_ = QString::fromUtf8(proc_.readAllStandardOutput()).trimmed();
    return proc_.exitStatus() == QProcess::NormalExit && proc_.exitCode() == 0;
  }
  QString Flag() const { return out_; }
  QStringList Trace() const { return InstanceLines(QString::fromUtf8(err_).split(u'\n')); }
  QString Stderr() const { return QString::fromUtf8(err_); }

 private:
  QProcess proc_;
  QByteArray err_;
  QString out_;
};

class InstanceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A private runtime folder per test: the lock and socket never touch the user's own.
    ASSERT_TRUE(runtime_.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    home_.emplace();
  }
  void TearDown() override {
    StopServingInstances();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Starts serving with a handler that records what it got and answers `answer`.
  void Serve(int answer) {
    StartServingInstances([this, answer](const QStringList& args, const QString& dir) {
      ++calls;
      gotArgs = args;
      gotDir = dir;
      return answer;
    });
  }

  QTemporaryDir runtime_;
  std::optional<TempHome> home_;
  TraceCapture trace;
  int calls = 0;
  QStringList gotArgs;
  QString gotDir;
};

const QStringList kFirstStart = {Line("registering class."), Line("creating mutex."), Line("creating window."),
                                 Line("releasing mutex.")};
const QStringList kHandOver = {Line("registering class."), Line("creating mutex."), Line("finding window."),
                               Line("sending message to another instance.")};

TEST_F(InstanceManagerTest, LaterStartHandsOverArgumentsAndFolderAndGetsTheAnswer) {
  EXPECT_FALSE(CheckForAnotherInstance({L("cadenzo")}, QDir::rootPath()));
  EXPECT_EQ(InstanceLines(trace.lines()), kFirstStart);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(InstanceSocketPath()).constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(QFile::exists(InstanceLockPath())) << "the lock is released once the socket listens";

  // Blanks, non-ASCII, an empty argument, switches and a "/" path all arrive unchanged.
  const QStringList args = {L("-NEXT"), L("/music/a b.mp3"), L("Ünïcødé ♫.flac"), QString(), L("--add")};
  const struct {
    int answer;
    const char* flag;
  } rows[] = {{1, "flag=1"}, {0, "flag=0"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    trace.clear();
    calls = 0;
    Serve(row.answer);  // the second call only replaces the handler
    QTemporaryDir workDir;
    TProbe probe(args, workDir.path());
    ASSERT_TRUE(probe.Finish()) << probe.Stderr().toStdString();
    EXPECT_EQ(probe.Flag(), L(row.flag));
    EXPECT_EQ(probe.Trace(), kHandOver);
    EXPECT_EQ(calls, 1);
    ASSERT_FALSE(gotArgs.isEmpty());
    EXPECT_TRUE(gotArgs.first().endsWith(QStringLiteral("instance_probe")));  // the program path comes first
    EXPECT_EQ(gotArgs.mid(1), args);
    EXPECT_EQ(gotDir, QDir(workDir.path()).canonicalPath());
    EXPECT_EQ(InstanceLines(trace.lines()),
              (QStringList{Line("received message"), Line("going to call proc"), Line("proc called")}));
  }
}

TEST_F(InstanceManagerTest, HandOverBeforeServingWaitsUntilTheLoopServesIt) {
  ASSERT_FALSE(CheckForAnotherInstance({L("cadenzo")}, QDir::rootPath()));
  TProbe probe({L("late.mp3")}, QDir::rootPath());
  ASSERT_TRUE(probe.WaitForTrace(Line("sending message to another instance."))) << probe.Stderr().toStdString();
  EXPECT_EQ(calls, 0);
  Serve(1);
  ASSERT_TRUE(probe.Finish()) << probe.Stderr().toStdString();
  EXPECT_EQ(probe.Flag(), L("flag=1"));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(gotArgs.mid(1), QStringList{L("late.mp3")});
}

TEST_F(InstanceManagerTest, LockHeldBeyondTheWaitEndsTheStartSilently) {
  QLockFile lock(InstanceLockPath());  // this process is the start that never finishes its check
  ASSERT_TRUE(lock.tryLock(0));
  TProbe probe({L("x.mp3")}, QDir::rootPath());
  ASSERT_TRUE(probe.Finish()) << probe.Stderr().toStdString();
  EXPECT_EQ(probe.Flag(), L("flag=1"));
  EXPECT_EQ(probe.Trace(), (QStringList{Line("registering class."), Line("creating mutex."),
                                        Line("timed out waiting for the running instance.")}));
}

TEST_F(InstanceManagerTest, StaleSocketFromADeadInstanceDoesNotStopAFirstStart) {
  // A socket file nobody listens on any more, as an instance that crashed leaves it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray path = QFile::encodeName(InstanceSocketPath());
  ASSERT_LT(static_cast<size_t>(path.size()), sizeof(addr.sun_path));
  std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
  ::close(fd);

  TProbe probe({}, QDir::rootPath());
  ASSERT_TRUE(probe.Finish()) << probe.Stderr().toStdString();
  EXPECT_EQ(probe.Flag(), L("flag=0"));
  EXPECT_EQ(probe.Trace(),
            (QStringList{Line("registering class."), Line("creating mutex."), Line("finding window."),
                         Line("removing a stale socket file."), Line("creating window."), Line("releasing mutex.")}));

  // The probe has ended too, leaving its own socket behind: this process takes over and serves.
  trace.clear();
  EXPECT_FALSE(CheckForAnotherInstance({L("cadenzo")}, QDir::rootPath()));
  EXPECT_TRUE(InstanceLines(trace.lines()).contains(Line("creating window.")));
  Serve(1);
  TProbe later({L("y.mp3")}, QDir::rootPath());
  ASSERT_TRUE(later.Finish()) << later.Stderr().toStdString();
  EXPECT_EQ(later.Flag(), L("flag=1"));
}

// ---- frames built by hand ----
QByteArray U32(std::uint32_t v) {
  char b[4];
  qToBigEndian(v, b);
  return QByteArray(b, 4);
}
QByteArray Str(const QByteArray& utf8) { return U32(static_cast<std::uint32_t>(utf8.size())) + utf8; }
QByteArray Frame(const QByteArray& payload, const char* magic = "CDZ1") {
  return QByteArray(magic, 4) + U32(static_cast<std::uint32_t>(payload.size())) + payload;
}

TEST_F(InstanceManagerTest, MalformedFramesAreDroppedAndTheServerGoesOn) {
  ASSERT_FALSE(CheckForAnotherInstance({L("cadenzo")}, QDir::rootPath()));
  Serve(1);

  // A sender that stops halfway and stays connected must not hold up anyone else.
  QLocalSocket stalled;
  stalled.connectToServer(InstanceSocketPath());
  ASSERT_TRUE(PumpUntil([&] { return stalled.state() == QLocalSocket::ConnectedState; }));
  stalled.write(Frame(U32(1) + Str("abc") + Str("/")).left(12));

  QByteArray tooManyArgs = U32(InstanceWire::kMaxArguments + 1);
  for (std::uint32_t i = 0; i <= InstanceWire::kMaxArguments; ++i) tooManyArgs += Str({});
  tooManyArgs += Str("/");
  const struct {
    const char* name;
    QByteArray bytes;
    const char* dropped;
  } rows[] = {
      {"wrong magic", Frame(U32(0) + Str("/"), "XDZ1"), "dropped a malformed message."},
      {"length beyond the cap", QByteArray("CDZ1") + U32(InstanceWire::kMaxPayloadBytes + 1),
       "dropped an oversized message."},
      {"more arguments than allowed", Frame(tooManyArgs), "dropped a malformed message."},
      {"count larger than the payload", Frame(U32(5000) + Str("/")), "dropped a malformed message."},
      {"string longer than the payload", Frame(U32(1) + U32(1000) + "abc"), "dropped a malformed message."},
      {"no working folder", Frame(U32(1) + Str("a.mp3")), "dropped a malformed message."},
      {"bytes after the working folder", Frame(U32(0) + Str("/") + "zz"), "dropped a malformed message."},
      {"invalid UTF-8", Frame(U32(1) + Str("\xff\xfe") + Str("/")), "dropped a malformed message."},
      {"bytes after the frame", Frame(U32(0) + Str("/")) + "junk", "dropped a malformed message."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    trace.clear();
    QLocalSocket client;
    QByteArray answer;
    QObject::connect(&client, &QLocalSocket::readyRead, [&] { answer += client.readAll(); });
    client.connectToServer(InstanceSocketPath());
    client.write(row.bytes);
    ASSERT_TRUE(PumpUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_EQ(InstanceLines(trace.lines()), QStringList{Line(row.dropped)});
  }
  EXPECT_EQ(calls, 0);

  TProbe probe({L("ok.mp3")}, QDir::rootPath());
  ASSERT_TRUE(probe.Finish()) << probe.Stderr().toStdString();
  EXPECT_EQ(probe.Flag(), L("flag=1"));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stalled.state(), QLocalSocket::ConnectedState);
}

TEST_F(InstanceManagerTest, StoppingLetsWaitingAndLaterStartsStartNormally) {
  ASSERT_FALSE(CheckForAnotherInstance({L("cadenzo")}, QDir::rootPath()));
  // A start already waiting for an answer when this instance closes.
  TProbe waiting({L("a.mp3")}, QDir::rootPath());
  ASSERT_TRUE(waiting.WaitForTrace(Line("sending message to another instance."))) << waiting.Stderr().toStdString();
  StopServingInstances();
  ASSERT_TRUE(waiting.Finish()) << waiting.Stderr().toStdString();
  EXPECT_EQ(waiting.Flag(), L("flag=0"));
  EXPECT_TRUE(waiting.Trace().contains(Line("no answer from the running instance; starting normally.")));

  EXPECT_FALSE(QFile::exists(InstanceSocketPath()));
  TProbe later({L("b.mp3")}, QDir::rootPath());
  ASSERT_TRUE(later.Finish()) << later.Stderr().toStdString();
  EXPECT_EQ(later.Flag(), L("flag=0"));
  EXPECT_EQ(later.Trace(), kFirstStart);

  // The same once serving had begun: the socket file goes, later starts become the instance.
  // (The probe above owns the name now; this process checks again and serves.)
  ASSERT_FALSE(CheckForAnotherInstance({L("cadenzo")}, QDir::rootPath()));
  Serve(1);
  StopServingInstances();
  TProbe afterServing({L("c.mp3")}, QDir::rootPath());
  ASSERT_TRUE(afterServing.Finish()) << afterServing.Stderr().toStdString();
  EXPECT_EQ(afterServing.Flag(), L("flag=0"));
  EXPECT_EQ(afterServing.Trace(), kFirstStart);
  EXPECT_EQ(calls, 0);
}

// ---- folders and peers of other users ----
constexpr uid_t kOtherUid = 65534;  // "nobody"

// Sets an environment variable (unset for nullptr) until the object goes.
class TEnvVar {
 public:
  TEnvVar(const char* name, const QByteArray* value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    Set(value);
  }
  ~TEnvVar() { Set(had_ ? &old_ : nullptr); }

 private:
  void Set(const QByteArray* value) {
    if (value)
      qputenv(name_, *value);
    else
      qunsetenv(name_);
  }
  const char* name_;
  bool had_;
  QByteArray old_;
};

sockaddr_un Address(const QString& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray p = QFile::encodeName(path);
  std::memcpy(addr.sun_path, p.constData(), std::min(sizeof(addr.sun_path) - 1, static_cast<size_t>(p.size())));
  return addr;
}

// A listening socket at path that records whether anyone connected.
class TPlantedSocket {
 public:
  explicit TPlantedSocket(const QString& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    const sockaddr_un addr = Address(path);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(fd_, 4) == 0;
  }
  ~TPlantedSocket() { ::close(fd_); }
  bool ok() const { return ok_; }
  bool Contacted() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

 private:
  int fd_;
  bool ok_ = false;
};

// Runs body in a child process that has switched to kOtherUid (after asRoot, still as root);
// returns the child's pid. The child's exit status is body's result.
pid_t ForkAsOtherUser(const std::function<void()>& asRoot, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  asRoot();
  if (::setgid(kOtherUid) != 0 || ::setuid(kOtherUid) != 0) ::_exit(100);
  ::_exit(body());
}

int WaitForChild(pid_t pid) {
  int status = 0;
  if (!PumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A runtime folder anyone else could have prepared is never used: not $XDG_RUNTIME_DIR, not
// <tmp>/cadenzo-runtime-<uid>. A later start then cannot reach this instance and becomes a
// first instance itself, and a socket planted in the refused folder is never contacted.
TEST_F(InstanceManagerTest, RuntimeFolderOthersCouldPrepareIsNotUsed) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* name;
    mode_t mode;
    bool symlink;
    bool otherOwner;
  } rows[] = {
      {"writable by everyone", 0777, false, false},
      {"open to the group", 0750, false, false},
      {"a symbolic link to a private folder", 0700, true, false},
      {"owned by another user", 0700, false, true},
  };
  const QString stemName = QStringLiteral("cadenzo-runtime-") + QString::number(::getuid());
  for (const auto& row : rows) {
    for (const bool viaXdg : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (viaXdg ? " (XDG_RUNTIME_DIR)" : " (temporary folder)"));
      if (row.otherOwner && !root) continue;  // chown needs root; the owner rule is checked below
      QTemporaryDir tmp;
      ASSERT_TRUE(tmp.isValid());
      const QString squatted = tmp.path() + (viaXdg ? QStringLiteral("/xdg") : QLatin1Char('/') + stemName);
      const QByteArray sq = QFile::encodeName(squatted);
      if (row.symlink) {
        ASSERT_TRUE(QDir().mkpath(tmp.path() + QStringLiteral("/private")));
        ASSERT_EQ(::chmod(QFile::encodeName(tmp.path() + QStringLiteral("/private")).constData(), 0700), 0);
        ASSERT_EQ(::symlink("private", sq.constData()), 0);
      } else {
        ASSERT_EQ(::mkdir(sq.constData(), 0700), 0);
        ASSERT_EQ(::chmod(sq.constData(), row.mode), 0);
        if (row.otherOwner) {
          ASSERT_EQ(::chown(sq.constData(), kOtherUid, kOtherUid), 0);
        }
      }
      const QByteArray tmpPath = QFile::encodeName(tmp.path());
      TEnvVar tmpdir("TMPDIR", &tmpPath);
      TEnvVar xdg("XDG_RUNTIME_DIR", viaXdg ? &sq : nullptr);
      trace.clear();
      AppPaths::InitWithHome(home_->path());

      // Where the old choice would have put the socket, a server waits in vain.
      const QString runtime = AppPaths::RuntimeDir();
      const QString planted = squatted + InstanceSocketPath().mid(runtime.size() - 1);
      TPlantedSocket server(planted);
      ASSERT_TRUE(server.ok()) << planted.toStdString();

      EXPECT_NE(runtime, squatted + QLatin1Char('/'));
      EXPECT_EQ(AppPaths::RuntimeDirProblem(runtime, ::getuid()), QString());
      EXPECT_TRUE(runtime.startsWith(tmp.path() + QLatin1Char('/') + stemName)) << runtime.toStdString();
      EXPECT_TRUE(trace.lines().join(u'\n').contains(squatted + QStringLiteral(" is not used: ")))
          << trace.lines().join(u'\n').toStdString();

      EXPECT_FALSE(CheckForAnotherInstance({L("cadenzo")}, QDir::rootPath()));
      EXPECT_EQ(InstanceLines(trace.lines()), kFirstStart);
      Serve(1);
      TProbe later({L("secret.mp3")}, QDir::rootPath());
      ASSERT_TRUE(later.Finish()) << later.Stderr().toStdString();
      if (viaXdg) {
        // <tmp>/cadenzo-runtime-<uid> is fine here, so the later start finds this instance.
        EXPECT_EQ(later.Flag(), L("flag=1"));
        EXPECT_EQ(calls, 1);
      } else {
        // Each start has a folder of its own: the later one runs as a first instance.
        EXPECT_EQ(later.Flag(), L("flag=0"));
        EXPECT_EQ(later.Trace(), kFirstStart);
        EXPECT_TRUE(later.Stderr().contains(QStringLiteral("later starts will not find this instance")));
        EXPECT_EQ(calls, 0);
      }
      EXPECT_FALSE(server.Contacted());
      StopServingInstances();
      calls = 0;
    }
  }

  // The owner rule without root: a private folder of ours is not one of another user.
  QTemporaryDir own;
  ASSERT_EQ(::chmod(QFile::encodeName(own.path()).constData(), 0700), 0);
  EXPECT_EQ(AppPaths::RuntimeDirProblem(own.path(), ::getuid()), QString());
  EXPECT_EQ(AppPaths::RuntimeDirProblem(own.path(), ::getuid() + 1),
            QStringLiteral("owned by uid %1").arg(::getuid()));
}

// A later start sends nothing to a server of another user: it becomes the instance itself.
TEST_F(InstanceManagerTest, LaterStartRefusesAServerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the fake server switches to uid 65534 with setuid()";
  int ready[2], report[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(report), 0);
  const sockaddr_un addr = Address(InstanceSocketPath());
  int listener = -1;
  // The socket file is made in the private runtime folder as root; the server listens as
  // the other user, so that is the uid its peers see.
  const pid_t child = ForkAsOtherUser(
      [&] {
        listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) ::_exit(101);
      },
      [&] {
        if (::listen(listener, 4) != 0) return 102;
        (void)::write(ready[1], "r", 1);
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) return 103;
        const int conn = ::accept(listener, nullptr, nullptr);
        long received = 0;
        char buf[4096];
        for (;;) {
          pollfd c{conn, POLLIN, 0};
          if (::poll(&c, 1, 30000) <= 0) break;
          const ssize_t n = ::read(conn, buf, sizeof(buf));
          if (n <= 0) break;
          received += n;
        }
        (void)::write(report[1], &received, sizeof(received));
        return 0;
      });
  ASSERT_GT(child, 0);
  ::close(ready[1]);  // a child that ends early then reads as end of file
  ::close(report[1]);
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);

  EXPECT_FALSE(CheckForAnotherInstance({L("cadenzo"), L("secret.mp3")}, QStringLiteral("/home/me/private")));
  EXPECT_EQ(InstanceLines(trace.lines()),
            (QStringList{Line("registering class."), Line("creating mutex."), Line("finding window."),
                         Line("refused an instance socket of another user (uid 65534); starting normally."),
                         Line("creating window."), Line("releasing mutex.")}));
  long received = -1;
  ASSERT_EQ(::read(report[0], &received, sizeof(received)), static_cast<ssize_t>(sizeof(received)));
  EXPECT_EQ(received, 0) << "bytes the other user's server got";
  EXPECT_EQ(WaitForChild(child), 0);
  ::close(ready[0]);
  ::close(report[0]);

  // This process took the socket name over and serves later starts of its own user.
  Serve(1);
  TProbe later({L("y.mp3")}, QDir::rootPath());
  ASSERT_TRUE(later.Finish()) << later.Stderr().toStdString();
  EXPECT_EQ(later.Flag(), L("flag=1"));
  EXPECT_EQ(calls, 1);
}

// The running instance acts on nothing a client of another user sends.
TEST_F(InstanceManagerTest, ServerRefusesAClientOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the fake client switches to uid 65534 with setuid()";
  ASSERT_FALSE(CheckForAnotherInstance({L("cadenzo")}, QDir::rootPath()));
  Serve(1);
  // Let the other user reach the socket at all (the folder and socket are private otherwise).
  ASSERT_EQ(::chmod(QFile::encodeName(runtime_.path()).constData(), 0711), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(InstanceSocketPath()).constData(), 0666), 0);
  const sockaddr_un addr = Address(InstanceSocketPath());
  const QByteArray frame = InstanceWire::EncodeInstanceFrame({L("cadenzo"), L("evil.mp3")}, QDir::rootPath());
  const pid_t child = ForkAsOtherUser([] {}, [&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) return 10;
    (void)::send(fd, frame.constData(), static_cast<size_t>(frame.size()), MSG_NOSIGNAL);
    unsigned char answer = 0;
    return ::read(fd, &answer, 1) == 1 ? 20 + answer : 0;  // 0: closed without an answer
  });
  ASSERT_GT(child, 0);
  EXPECT_EQ(WaitForChild(child), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(trace.contains(Line("refused a connection from another user.")));
}
}  // namespace
