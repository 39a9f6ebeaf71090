// The command-line parser and the hand-over of a later start's command line.
#include <gtest/gtest.h>

#include "Comps/GenThread.h"
#include "core/AppManage.h"
#include "support/TestSupport.h"

namespace {
QStringList Args(std::initializer_list<const char*> list) {
  QStringList out{QStringLiteral("/usr/bin/cadenzo")};
  for (const char* a : list) out << QString::fromUtf8(a);
  return out;
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { AppState() = TAppState{}; }
  void TearDown() override { AppState() = TAppState{}; }
};
}  // namespace

TEST_F(CommandLine, SwitchesPathsAndModes) {
  struct Case {
    QStringList args;
    QStringList files;
    int mode;
    bool splash;
  };
  const Case cases[] = {
      {Args({"a.mp3"}), {QStringLiteral("/music/a.mp3")}, 0, true},
      {Args({"-ADD", "a.mp3"}), {QStringLiteral("/music/a.mp3")}, 2, true},
      {Args({"--next", "x/../b.mp3"}), {QStringLiteral("/music/b.mp3")}, 1, true},
      {Args({"-nosplash"}), {}, 0, false},
      {Args({"--NoSplash", "-unknown", ""}), {}, 0, false},
      // "/" begins a path, never a switch.
      {Args({"/ADD", "-next", "-ADD"}), {QStringLiteral("/ADD")}, 2, true},
      {Args({"with blank.mp3"}), {QStringLiteral("/music/with blank.mp3")}, 0, true},
      // A long path (the desktop's Play actions hand these over) comes through whole, once.
      {Args({"-NEXT", QString(300, u'x').toUtf8().constData()}), {QStringLiteral("/music/") + QString(300, u'x')}, 1, true},
  };
  for (const Case& c : cases) {
    AppState() = TAppState{};
    CmdLineParser(c.args, QStringLiteral("/music"));
    const TSentParameters& p = AppState().SentParameters;
    EXPECT_EQ(p.Files, c.files) << c.args.join(u' ').toStdString();
    EXPECT_EQ(p.PlayMode, c.mode) << c.args.join(u' ').toStdString();
    EXPECT_EQ(AppState().SplashEnabled, c.splash) << c.args.join(u' ').toStdString();
    EXPECT_TRUE(p.New);
  }
}

TEST_F(CommandLine, TracesTheCommandLine) {
  TraceCapture trace;
  CmdLineParser(Args({"-ADD", "my song.mp3"}), QStringLiteral("/m"));
  EXPECT_TRUE(trace.contains(QStringLiteral("Received command line: '/usr/bin/cadenzo -ADD \"my song.mp3\"'")));
}

TEST_F(CommandLine, ProcessAndToolkitOptionsAreNeitherFilesNorHandedOver) {
  bool trace = false, quit = false;
  const QStringList out = StripProcessOptions(
      Args({"--trace", "-platform", "offscreen", "-style=fusion", "--quit-at-idle", "-NEXT", "a.mp3", "-reverse"}),
      &trace, &quit);
  EXPECT_EQ(out, Args({"-NEXT", "a.mp3"}));
  EXPECT_TRUE(trace);
  EXPECT_TRUE(quit);
}

TEST_F(CommandLine, HandOverWhileRunningStartingAndClosing) {
  int raised = 0;
  const auto raise = [&] { ++raised; };

  // Running: taken, brought to the front, files kept for the idle moment.
  AppState().AppRunning = true;
  EXPECT_EQ(HandleInstanceHandOver(Args({"-ADD", "a.mp3"}), QStringLiteral("/m"), raise), 1);
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(AppState().SentParameters.Files, QStringList{QStringLiteral("/m/a.mp3")});

  // A second hand-over before the batch was played: one batch with the later mode.
  EXPECT_EQ(HandleInstanceHandOver(Args({"-NEXT", "b.mp3"}), QStringLiteral("/m"), raise), 1);
  EXPECT_EQ(AppState().SentParameters.Files, (QStringList{QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.mp3")}));
  EXPECT_EQ(AppState().SentParameters.PlayMode, 1);

  // Still starting: taken and kept (not dropped), nothing brought to the front yet.
  AppState() = TAppState{};
  EXPECT_EQ(HandleInstanceHandOver(Args({"c.mp3"}), QStringLiteral("/m"), raise), 1);
  EXPECT_EQ(raised, 2);
  EXPECT_EQ(AppState().SentParameters.Files, QStringList{QStringLiteral("/m/c.mp3")});

  // Closing: the other process starts normally; nothing is kept.
  AppState() = TAppState{};
  AppState().Closing = true;
  EXPECT_EQ(HandleInstanceHandOver(Args({"d.mp3"}), QStringLiteral("/m"), raise), 0);
  EXPECT_TRUE(AppState().SentParameters.Files.isEmpty());

  // One instance off: the other process starts as a second instance.
  AppState() = TAppState{};
  AppState().AppRunning = true;
  AppState().StartJustOneInstance = false;
  EXPECT_EQ(HandleInstanceHandOver(Args({"e.mp3"}), QStringLiteral("/m"), raise), 0);
  EXPECT_TRUE(AppState().SentParameters.Files.isEmpty());
  EXPECT_EQ(raised, 2);
}
