// The real program, started as a process in a fresh portable home: the trace of one start
// and one close, the first run, and handing a command line to a running instance.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

#include <cstdio>

#include "support/TestSupport.h"

namespace {
class Program {
 public:
  Program(const QString& home, const QStringList& args, const QString& workDir = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform plugin lets the program create its windows with no display attached.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The tests read trace lines, and collect() takes them from standard error.
    env.insert(QStringLiteral("CADENZO_TRACE"), QStringLiteral("1"));
    // The tests expect dialogs to be logged as "Dialog: ... result: N" lines and answered without
    // a person waiting on them.
    env.insert(QStringLiteral("CADENZO_DIALOGS"), QStringLiteral("auto"));
    // The test runner's own home variable is dropped, so the only home the child is told about is
    // the one passed with --home.
    env.remove(QStringLiteral("CADENZO_HOME"));
    proc_.setProcessEnvironment(env);
    // Standard output and standard error are kept apart; only standard error is parsed into lines.
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    if (!workDir.isEmpty()) proc_.setWorkingDirectory(workDir);
    // The arguments are "--home" and the home first, then the test's own arguments. For example:
    // --home /tmp/x -NOSPLASH --quit-at-idle.
    proc_.start(BuiltProgram(QStringLiteral("cadenzo")), QStringList{QStringLiteral("--home"), home} + args);
    // The result is ignored. A process that never started makes finish() fail later, because
    // waitForFinished cannot succeed.
    proc_.waitForStarted(10000);
  }
  ~Program() {
    // The destructor kills a child that is still running, so a failed ASSERT or a test that never
    // closes the program leaves no process behind.
    if (proc_.state() != QProcess::NotRunning) {
      proc_.kill();
      proc_.waitForFinished(5000);
    }
  }
  // Waits until a trace line equal to `line` arrived (or the process ended).
  bool waitForLine(const QString& line, int timeoutMs = 60000) {
    QElapsedTimer t;
    t.start();
    // It polls until the timeout. The process is not asked to do anything; the loop only reads
    // what the process has written.
    while (t.elapsed() < timeoutMs) {
      // Output is collected before each check, so a line that is already buffered is found without
      // one more wait.
      collect();
      // The line must match exactly, as a whole line, not as a substring.
      if (lines_.contains(line)) return true;
      // This is checked after collect(), so lines written just before the exit are already
      // counted. Once the process has ended, the wanted line can no longer come.
      if (proc_.state() == QProcess::NotRunning) return false;
      // Each wait is bounded to 100 ms, so the timeout is re-checked at least that often even when
      // the program is silent.
      proc_.waitForReadyRead(100);
    }
    return false;
  }
  bool finish(int timeoutMs = 60000) {
    // Success needs both an end within the timeout and a normal exit, so a crash by signal fails.
    // The exit code is not checked here, so a start that ends with code 1 still returns true.
    const bool ok = proc_.waitForFinished(timeoutMs) && proc_.exitStatus() == QProcess::NormalExit;
    // Output is read after the wait, so the last lines the program wrote before exiting end up in
    // lines_.
    collect();
    // What the program said is the only clue to a crash or a hang: show it with the failure.
    if (!ok) std::fprintf(stderr, "%s\n%s\n", lines_.join(QLatin1Char('\n')).toLocal8Bit().constData(), buffer_.constData());
    return ok;
  }
  // The signal is sent with the POSIX kill() to the child's process id. The program's reaction is
  // then observed through its trace.
  void signal(int sig) { ::kill(static_cast<pid_t>(proc_.processId()), sig); }
  int exitCode() const { return proc_.exitCode(); }
  // Collects first, so the returned list holds everything read so far, not just what the last wait
  // picked up.
  QStringList lines() {
    collect();
    return lines_;
  }

 private:
  // Appends the new stderr bytes to buffer_ and moves each complete line into lines_. An
  // incomplete tail waits in buffer_ for its newline. Example: buffer "A\nB" leaves lines_ += "A"
  // and buffer "B".
  void collect() {
    buffer_ += proc_.readAllStandardError();
    qsizetype nl;
    while ((nl = buffer_.indexOf('\n')) >= 0) {
      // The bytes are split before they are decoded. The byte '\n' never occurs inside a
      // multi-byte UTF-8 sequence, so no character is cut.
      lines_ << QString::fromUtf8(buffer_.left(nl));
      buffer_.remove(0, nl + 1);
    }
  }
  QProcess proc_;
  // Holds bytes after the last newline seen, until the rest of the line arrives.
  QByteArray buffer_;
  // Every complete line since the start is kept and never cleared, so contains() and InOrder()
  // always see the whole run.
  QStringList lines_;
};

// True when `expected` appears in `lines` in this order (other lines may come between).
::testing::AssertionResult InOrder(const QStringList& lines, const QStringList& expected) {
  // at is the index where the next expected line is searched from. Each match must come after the
  // previous one.
  qsizetype at = 0;
  for (const QString& e : expected) {
    // Example: lines [a, x, b] with expected [a, b] finds a at 0, then b at 2, and succeeds. With
    // expected [b, a], b is found at 2, and a is not found from 3, so it fails.
    const qsizetype found = lines.indexOf(e, at);
    if (found < 0)
      return ::testing::AssertionFailure() << "missing or out of order: \"" << e.toStdString() << "\"\ntrace:\n"
                                           << lines.join(u'\n').toStdString();
    // The search resumes past the match, so an expected line listed twice needs two separate
    // matching lines.
    at = found + 1;
  }
  return ::testing::AssertionSuccess();
}

// Writes the same Cadenzo.ini that the first-run test later looks for in the home.
void WriteSettings(const QString& home, const QByteArray& text) { WriteAll(home + QStringLiteral("/Cadenzo.ini"), text); }

// The start steps, in the order the trace must show them. Other lines may come between. Each entry
// is compared as a whole line, so every character must match what the program prints.
const QStringList kStartSequence = {
    QStringLiteral("InstanceManager - registering class."),
    QStringLiteral("InstanceManager - creating mutex."),
    QStringLiteral("InstanceManager - creating window."),
    QStringLiteral("InstanceManager - releasing mutex."),
    QStringLiteral("Application was inicialized"),
    QStringLiteral("Version: 1.4.1"),
    QStringLiteral("Splash screen was shown."),
    QStringLiteral("Going to start drive update thread."),
    QStringLiteral("Going to read toolbar positions."),
    QStringLiteral("Going to drag cursors."),
    QStringLiteral("Going to read ini settigs."),
    QStringLiteral("Going to init DB."),
    QStringLiteral("Going to check DB version."),
    QStringLiteral("Going to do the first time actions."),
    QStringLiteral("Going to read DB structures."),
    QStringLiteral("Going to update background."),
    QStringLiteral("Going to init help file."),
    QStringLiteral("Going to insert main tree nodes."),
    QStringLiteral("Going to load player skin."),
    QStringLiteral("Going to load format plug-ins."),
    QStringLiteral("Going to init tray icon."),
    QStringLiteral("Going to init scripts."),
    QStringLiteral("Going to init tree manager."),
    QStringLiteral("Going to init popup menu handler."),
    QStringLiteral("Main form initialized."),
    QStringLiteral("Going to start auto-scanner."),
    QStringLiteral("Going to init playlist window."),
    QStringLiteral("Going to check for a new version."),
    QStringLiteral("Player initialized."),
    QStringLiteral("Going to run application."),
};

// The close steps. They are checked both after a close the program starts itself and after
// SIGTERM.
const QStringList kCloseSequence = {
    QStringLiteral("We were asked to finish."),
    QStringLiteral("We are really going to finish."),
    QStringLiteral("Terminate auto-scanning."),
    QStringLiteral("Termination of all threads started."),
    QStringLiteral("Termination of all threads finished."),
    QStringLiteral("Going to save the main playlist."),
    QStringLiteral("Going to write settings."),
    QStringLiteral("Going to free playlist window."),
    QStringLiteral("Going to destroy the main form."),
    QStringLiteral("Going to free player."),
    QStringLiteral("Going to free format plugins."),
    QStringLiteral("Going to free playlist structure."),
    QStringLiteral("Going to hide equalizer."),
    QStringLiteral("Going to free VTmanager and Destroyer."),
    QStringLiteral("Going to free all remaining structures."),
    QStringLiteral("DB - Going to Close."),
    QStringLiteral("DB - Closed."),
    QStringLiteral("Going to terminate help."),
    QStringLiteral("Going to finish application."),
};
}  // namespace

TEST(StartupShutdown, OneStartAndOneCloseTraceEveryStepInOrder) {
  QTemporaryDir home;
  // The settings are written before the start and turn the tip of the day off.
  WriteSettings(home.path(), "[System]\nShowTipOfDay=0\n");
  // --quit-at-idle makes the program close by itself once it has started, so finish() can wait for
  // the whole close sequence.
  Program p(home.path(), {QStringLiteral("-NOSPLASH"), QStringLiteral("--quit-at-idle")});
  ASSERT_TRUE(p.finish());
  EXPECT_EQ(p.exitCode(), 0);
  const QStringList lines = p.lines();
  // The two lists are joined, so every close step must come after every start step.
  EXPECT_TRUE(InOrder(lines, kStartSequence + kCloseSequence));
  // The logged command line holds only the program path and -NOSPLASH. Neither the --home pair nor
  // --quit-at-idle may appear in it.
  EXPECT_TRUE(lines.contains(QStringLiteral("Received command line: '") + BuiltProgram(QStringLiteral("cadenzo")) +
                             QStringLiteral(" -NOSPLASH'")));
  // Only this exact line is checked. The same question logged with a different result would not
  // fail this expectation.
  EXPECT_FALSE(lines.contains(QStringLiteral("Dialog: There are threads running! Terminate them? result: 6")));
}

TEST(StartupShutdown, FirstRunWritesSettingsThenWelcomesAndKeepsThem) {
  QTemporaryDir home;
  // The home is empty, with no settings file, and this is the case that must bring up the welcome.
  Program p(home.path(), {QStringLiteral("-NOSPLASH"), QStringLiteral("--quit-at-idle")});
  ASSERT_TRUE(p.finish());
  const QStringList lines = p.lines();
  // This is the index of the first line that starts with the welcome dialog, or -1 if there is
  // none.
  const qsizetype welcome = lines.indexOf(QRegularExpression(QStringLiteral("^Dialog: Welcome to Cadenzo!.*")));
  ASSERT_GE(welcome, 0) << lines.join(u'\n').toStdString();
  // The welcome line must end with the automatic answer that the dialog mode logs.
  EXPECT_TRUE(lines[welcome].endsWith(QStringLiteral("Thank you, and enjoy Cadenzo! result: 1")));
  // The first run leaves a settings file in the home. This is what makes the next start different.
  EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("Cadenzo.ini"))));

  // The second start is not a first run any more.
  Program again(home.path(), {QStringLiteral("-NOSPLASH"), QStringLiteral("--quit-at-idle")});
  ASSERT_TRUE(again.finish());
  // Every line of the second run is checked, so any welcome dialog at all fails it.
  for (const QString& l : again.lines()) EXPECT_FALSE(l.startsWith(QStringLiteral("Dialog: Welcome")));
}

TEST(StartupShutdown, SecondStartHandsItsFilesOverAndEnds) {
  QTemporaryDir home, music;
  WriteSettings(home.path(), "[System]\nShowTipOfDay=0\n");
  // There is no --quit-at-idle, so this instance keeps running and can receive the hand-over.
  Program first(home.path(), {QStringLiteral("-NOSPLASH")});
  // The second start is made only after the last start step, so the first instance is ready to
  // receive it.
  ASSERT_TRUE(first.waitForLine(QStringLiteral("Going to run application.")));

  // The second start runs from the music folder with one relative path and one absolute path. The
  // space in "a b.mp3" checks that it travels as one file name.
  Program second(home.path(), {QStringLiteral("-ADD"), QStringLiteral("a b.mp3"), QStringLiteral("/x/c.mp3")},
                 music.path());
  // The second start must end by itself with code 0 once it has passed its files on.
  ASSERT_TRUE(second.finish());
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(InOrder(second.lines(), {QStringLiteral("InstanceManager - finding window."),
                                       QStringLiteral("InstanceManager - sending message to another instance.")}));
  // It never got as far as initialising an application of its own.
  EXPECT_FALSE(second.lines().contains(QStringLiteral("Application was inicialized")));

  // Relative paths resolve in the folder the second start was made from.
  const QString handed = QStringLiteral("New command line file: ") + QDir(music.path()).filePath(QStringLiteral("a b.mp3"));
  // Waits in the first instance, because the hand-over reaches it asynchronously.
  ASSERT_TRUE(first.waitForLine(handed));
  // Both files arrive in argument order, after the message is received and handled. The absolute
  // path arrives unchanged.
  EXPECT_TRUE(InOrder(first.lines(), {QStringLiteral("InstanceManager - received message"),
                                      QStringLiteral("InstanceManager - going to call proc"),
                                      QStringLiteral("InstanceManager - proc called"), handed,
                                      QStringLiteral("New command line file: /x/c.mp3")}));

  // SIGTERM runs the normal close sequence.
  first.signal(SIGTERM);
  // After SIGTERM, finish() needs a normal exit, and the next line needs code 0 rather than a
  // signal death.
  ASSERT_TRUE(first.finish());
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_TRUE(InOrder(first.lines(), kCloseSequence));
}

TEST(StartupShutdown, WithOneInstanceOffTheSecondStartRunsOnItsOwn) {
  QTemporaryDir home;
  // StartJustOneInstance=0 is written into the home that both starts share.
  WriteSettings(home.path(), "[System]\nShowTipOfDay=0\nStartJustOneInstance=0\n");
  Program first(home.path(), {QStringLiteral("-NOSPLASH")});
  ASSERT_TRUE(first.waitForLine(QStringLiteral("Going to run application.")));
  // This start gets --quit-at-idle, so it runs a full start and close of its own.
  Program second(home.path(), {QStringLiteral("-NOSPLASH"), QStringLiteral("--quit-at-idle")});
  ASSERT_TRUE(second.finish());
  // The second start still logs sending a message, but then initialises and closes like a normal
  // run.
  EXPECT_TRUE(InOrder(second.lines(), {QStringLiteral("InstanceManager - sending message to another instance."),
                                       QStringLiteral("Application was inicialized"),
                                       QStringLiteral("Going to finish application.")}));
  // SIGINT must also end the first instance through its close, checked by the final trace line.
  first.signal(SIGINT);
  ASSERT_TRUE(first.finish());
  EXPECT_TRUE(first.lines().contains(QStringLiteral("Going to finish application.")));
}

// A start that fails (a library file that is not a database) ends with every worker stopped
// first: no sanitizer report, no crash, the error said. Several starts, as the race is timing.
TEST(StartupShutdown, AFailedStartStopsItsWorkersBeforeItEnds) {
  // Three runs with a fresh home each, because the failure this guards against depends on timing.
  for (int run = 0; run < 3; ++run) {
    QTemporaryDir home;
    // 64 KiB of bytes are written as the library file.
    QByteArray noise(65536, '\0');
    // Each byte depends only on its index, so every run writes identical content.
    for (int i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    WriteAll(home.filePath(QStringLiteral("Cadenzo.db")), noise);
    // No arguments are passed, not even -NOSPLASH, so the start takes its default path up to the
    // library.
    Program p(home.path(), {});
    // finish() only needs a normal exit, so the expected exit code of 1 does not fail it.
    ASSERT_TRUE(p.finish());
    const QString all = p.lines().join(u'\n');
    EXPECT_EQ(p.exitCode(), 1) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Error during creation of the main window."))) << all.toStdString();
    // Neither an AddressSanitizer report nor an undefined-behaviour "runtime error" line may
    // appear anywhere in the output.
    EXPECT_FALSE(all.contains(QStringLiteral("AddressSanitizer")) || all.contains(QStringLiteral("runtime error")))
        << all.toStdString();
  }
}
