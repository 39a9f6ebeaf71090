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
#include <cstring>
#include <optional>
#include <ostream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/AppPaths.h"
#include "support/TestSupport.h"

// Readable failure messages for strings and string lists.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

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
}  // namespace
