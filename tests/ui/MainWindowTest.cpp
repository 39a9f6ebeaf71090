// The main window's close query and close sequence, and the idle hand-over of files.
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QAction>
#include <QFile>
#include <QMap>
#include <QMenu>
#include <QProgressBar>
#include <QToolBar>
#include <QThread>
#include <gtest/gtest.h>

#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/Progress.h"
#include "core/AppManage.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "playback/FullPlayer.h"
#include "support/TestSupport.h"
#include "appcore/AppCore.h"
#include "ui/EqualizerWindow.h"
#include "ui/MainWindow.h"
#include "ui/WinampSkinView.h"

namespace {
// Fixture for the main window tests. Each test starts and ends with a fresh global AppState, so
// flags such as AppRunning or queued SentParameters from one test never reach the next.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // AppState() is global and outlives each test, so it is reset before anything reads it.
    AppState() = TAppState{};
  }
  void TearDown() override {
    // The window is destroyed before the core because it was built on a reference to that core;
    // only then is the global state reset.
    window.reset();
    core.reset();
    AppState() = TAppState{};
  }
  // Builds a running program in the temporary home. The settings file always starts with
  // ShowTipOfDay=0 and the test's sections follow it. The core must be started before the window
  // is built on it, and the player is set up before the window is shown.
  void Start(const QByteArray& settings) {
    WriteAll(home.file(QStringLiteral("Cadenzo.ini")), "[System]\nShowTipOfDay=0\n" + settings);
    core = std::make_unique<TAppCore>();
    core->Start();
    window = std::make_unique<TFMainWindow>(*core);
    window->InitPlayer();
    window->show();
  }
  // Runs the event loop for at least ms milliseconds so that timers and queued signals due in that
  // span are delivered. Each pass handles up to 20 ms of events, then sleeps 5 ms so the loop does
  // not spin.
  static void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
  }
  // A worker that runs until it is asked to end.
  static TThreader* StartWorker(bool easilyTerminated, std::atomic<bool>* ended) {
    auto* t = new TThreader;
    // This flag decides whether RequestExit asks the user first: false leads to the question and
    // true ends the worker without one, as the two thread tests show.
    t->CanBeEasilyTerminated = easilyTerminated;
    // Other workers (the drive update) may be registered too: wait for this one's body.
    auto started = std::make_shared<std::atomic<bool>>(false);
    // ended is captured as a pointer, so the caller's atomic must outlive the worker. started is
    // shared, so it stays valid even if the body runs after StartWorker has returned.
    t->OnCallProcObj = [ended, started](TGenThread& self, const QVariant&) {
      *started = true;
      while (!self.Terminated()) QThread::msleep(5);
      *ended = true;
    };
    t->Start();
    // Waits up to 5 seconds, pumping events, until this worker's body has begun. If it never
    // begins, the worker is still returned and the failure shows later through ended.
    QElapsedTimer w;
    w.start();
    while (!*started && w.elapsed() < 5000) Pump(10);
    return t;
  }

  // Members are built in declaration order: the temporary home first, then the trace capture, then
  // the scripted dialogs, all before any Start call.
  TempHome home;
  TraceCapture trace;
  // Dialogs answer from queued results, and each question is recorded in asked.
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  std::unique_ptr<TAppCore> core;
  std::unique_ptr<TFMainWindow> window;
};
}  // namespace

// With CloseToTray set, closing the window only hides or minimizes it, and RequestExit is what
// really ends the program.
TEST_F(MainWindowTest, CloseToTrayHidesAndExitCloses) {
  Start("[Appearance]\nCloseToTray=1\n");
  // Lets the queued start-up work run before AppRunning is checked.
  Pump(50);
  ASSERT_TRUE(AppState().AppRunning);
  window->close();
  EXPECT_TRUE(AppState().AppRunning);
  EXPECT_FALSE(trace.contains(QStringLiteral("We were asked to finish.")));
  // Either outcome counts, since the window may be hidden or only minimized.
  EXPECT_TRUE(!window->isVisible() || window->isMinimized());

  // RequestExit finishes its work before it returns, so AppRunning is already false on the next
  // line.
  window->RequestExit();
  EXPECT_FALSE(AppState().AppRunning);
  EXPECT_TRUE(trace.contains(QStringLiteral("We are really going to finish.")));
}

// A worker that may not be stopped freely makes RequestExit ask. Cancel leaves the program, the
// worker and the window as they were, and Yes ends all three.
TEST_F(MainWindowTest, RunningThreadsAskBeforeClosingAndCancelKeepsEverything) {
  Start({});
  std::atomic<bool> ended{false};
  StartWorker(false, &ended);

  // Queues the answer that the next question receives.
  dialogs->answer(mrCancel);
  window->RequestExit();
  ASSERT_EQ(dialogs->asked.size(), 1u);
  EXPECT_EQ(dialogs->asked[0].text, QStringLiteral("There are threads running! Terminate them?"));
  EXPECT_EQ(dialogs->asked[0].buttons, Btns(mbYes, mbCancel));
  EXPECT_TRUE(AppState().AppRunning);
  EXPECT_FALSE(ended);
  EXPECT_TRUE(window->isVisible());

  // Yes: the settings are saved before the wait, the worker ends, the program closes.
  QFile::remove(home.file(QStringLiteral("Cadenzo.ini")));
  // The settings file is deleted first, so finding it afterwards proves that this exit wrote it.
  dialogs->answer(mrYes);
  window->RequestExit();
  // RequestExit waits for the worker to end, so ended is already set when it returns.
  EXPECT_TRUE(ended);
  EXPECT_FALSE(AppState().AppRunning);
  EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("Cadenzo.ini"))));
  // In the trace, the logged answer to the question must come before the start of thread
  // termination.
  const QStringList lines = trace.lines();
  EXPECT_LT(lines.indexOf(QStringLiteral("Dialog: There are threads running! Terminate them? result: 6")),
            lines.indexOf(QStringLiteral("Termination of all threads started.")));
}

// A worker marked as easily terminated is ended with no question, and the program closes.
TEST_F(MainWindowTest, ThreadsThatMayBeStoppedFreelyDoNotAsk) {
  Start({});
  std::atomic<bool> ended{false};
  StartWorker(true, &ended);
  window->RequestExit();
  EXPECT_TRUE(dialogs->asked.empty());
  EXPECT_TRUE(ended);
  EXPECT_FALSE(AppState().AppRunning);
}

// Two hand-overs 100 ms apart are gathered and added together. The files go in front of what the
// player already holds.
TEST_F(MainWindowTest, HandOversWithinHalfASecondArePlayedAsOneBatchWithTheLaterMode) {
  Start({});
  Pump(50);
  const QString m = home.file(QStringLiteral("m"));
  QDir().mkpath(m);
  for (const char* name : {"a.mp3", "b.mp3", "playing.mp3"}) WriteAll(m + QLatin1Char('/') + QLatin1String(name), "x");
  // An entry already in the list lets the final order show where the handed-over files were
  // placed.
  window->Player()->AddFile(m + QStringLiteral("/playing.mp3"));
  // No window needs raising here, so the raise callback does nothing.
  const auto raise = [] {};
  // The relative name is resolved against m, so "a.mp3" becomes m + "/a.mp3".
  HandleInstanceHandOver({QStringLiteral("cadenzo"), QStringLiteral("-ADD"), QStringLiteral("a.mp3")}, m, raise);
  // Hand-overs are processed in idle time, so each one schedules an idle pass.
  window->ScheduleIdle();
  Pump(100);
  // After 100 ms the first file has still not been added, because the window is still waiting for
  // more hand-overs.
  EXPECT_FALSE(trace.contains(QStringLiteral("New command line file: ") + m + QStringLiteral("/a.mp3")));  // waits for more
  HandleInstanceHandOver({QStringLiteral("cadenzo"), QStringLiteral("-NEXT"), QStringLiteral("b.mp3")}, m, raise);
  window->ScheduleIdle();
  // 900 ms is well past the half second, so the gathered batch must have been handled by now.
  Pump(900);
  EXPECT_TRUE(trace.contains(QStringLiteral("New command line file: ") + m + QStringLiteral("/a.mp3")));
  EXPECT_TRUE(trace.contains(QStringLiteral("New command line file: ") + m + QStringLiteral("/b.mp3")));
  // Played next, in their order, before what was already there.
  const TFullPlayer& p = *window->Player();
  QStringList paths;
  for (int i = 0; i < p.Count(); ++i) paths << p.Song(i)->SongPath;
  EXPECT_EQ(paths, (QStringList{m + QStringLiteral("/a.mp3"), m + QStringLiteral("/b.mp3"), m + QStringLiteral("/playing.mp3")}));
  // The handed-over files are removed from the shared state once handled, so a later idle pass
  // cannot add them again.
  EXPECT_TRUE(AppState().SentParameters.Files.isEmpty());
}

// A threaded job with progress shows a progress bar in a bottom tool bar until the job ends.
TEST_F(MainWindowTest, AJobShowsAProgressRowUntilItEnds) {
  Start({});
  std::atomic<bool> release{false};
  auto* job = new TThreader;
  // The body holds release by reference and loops until the test sets it. This keeps the progress
  // row on screen while the test inspects it.
  job->OnCallProcObj = [&release](TGenThread&, const QVariant&) {
    // %s is replaced by "/music", giving "Scanning /music". Position 5 of 10 is half the range,
    // which the test expects to read as 50000.
    ProgressSetText(QStringLiteral("Scanning %s"), {QStringLiteral("/music")}, 10);
    ProgressSetPosition(5);
    ProgressRedraw();
    while (!release) QThread::msleep(5);
  };
  ASSERT_NE(TThreadedProgress::Start(*job), nullptr);

  QProgressBar* bar = nullptr;
  QElapsedTimer t;
  t.start();
  // The row appears asynchronously, so the test polls for up to 5 seconds until the bar shows both
  // the text and a value.
  while (t.elapsed() < 5000) {
    Pump(20);
    bar = window->findChild<QProgressBar*>(QStringLiteral("Progress"));
    if (bar && bar->value() > 0 && bar->format() == QStringLiteral("Scanning /music")) break;
  }
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->format(), QStringLiteral("Scanning /music"));
  EXPECT_EQ(bar->value(), 50000);
  // The bar's parent must be the tool bar titled "Progress", docked in the bottom area.
  auto* row = qobject_cast<QToolBar*>(bar->parentWidget());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->windowTitle(), QStringLiteral("Progress"));
  EXPECT_EQ(window->toolBarArea(row), Qt::BottomToolBarArea);

  // Letting the job finish must make the row disappear again, which the loop below polls for.
  release = true;
  t.restart();
  while (window->findChild<QProgressBar*>(QStringLiteral("Progress")) && t.elapsed() < 5000) Pump(20);
  EXPECT_EQ(window->findChild<QProgressBar*>(QStringLiteral("Progress")), nullptr);
}

// The Play menu offers Stop with fade and Stop after current song next to Stop; the latter is
// checked while the player will stop after the track and unchecked once a stop clears it. No
// key works two commands of the window.
TEST_F(MainWindowTest, PlayMenuStopsAndShortcutsOfTheirOwn) {
  Start({});
  QMenu* play = nullptr;
  for (QMenu* m : window->findChildren<QMenu*>())
    if (m->title() == QStringLiteral("&Play")) play = m;
  ASSERT_NE(play, nullptr);
  QStringList texts;
  for (const QAction* a : play->actions()) texts << a->text();
  const qsizetype stop = texts.indexOf(QStringLiteral("&Stop"));
  ASSERT_GE(stop, 0) << texts.join(u'|').toStdString();
  // Both stop variants must directly follow "&Stop", in this order.
  ASSERT_EQ(texts.mid(stop + 1, 2), (QStringList{QStringLiteral("Stop with &fade"), QStringLiteral("Stop &after current song")}));
  QAction* fade = play->actions()[stop + 1];
  QAction* after = play->actions()[stop + 2];
  EXPECT_EQ(fade->shortcut(), QKeySequence(QStringLiteral("Shift+Ctrl+S")));
  EXPECT_EQ(after->shortcut(), QKeySequence(QStringLiteral("Shift+Ctrl+A")));

  TFullPlayer& p = *window->Player();
  ASSERT_TRUE(after->isCheckable());
  // The command is checkable, so each trigger flips it: the first trigger sets stop-after-current
  // and the second clears it.
  after->trigger();
  EXPECT_TRUE(after->isChecked());
  EXPECT_TRUE(p.StopAfterCurrent());
  after->trigger();
  EXPECT_FALSE(p.StopAfterCurrent());
  // Setting the flag on the player side must also check the action, so the action follows the
  // player's state.
  p.SetStopAfterCurrent(true);
  EXPECT_TRUE(after->isChecked());
  fade->trigger();  // nothing plays: it stops at once, which clears the stop after the track
  EXPECT_FALSE(after->isChecked());
  EXPECT_FALSE(p.IsPlaying());

  // Each window-wide shortcut must belong to one action only. Shortcuts scoped to a widget are
  // skipped, because they act only while that widget has the focus.
  QMap<QString, QString> owners;
  for (const QAction* a : window->findChildren<QAction*>()) {
    if (a->shortcut().isEmpty() || a->shortcutContext() == Qt::WidgetShortcut) continue;
    const QString key = a->shortcut().toString();
    EXPECT_FALSE(owners.contains(key)) << key.toStdString() << ": " << owners.value(key).toStdString() << " and "
                                       << a->text().toStdString();
    owners.insert(key, a->text());
  }
  // Requiring more than 10 keys shows that the check ran over a real set of actions.
  EXPECT_GT(owners.size(), 10);
}

// The cover art pane starts hidden. The "Cover &Art" command shows it, and the next start brings
// it back.
TEST_F(MainWindowTest, TheCoverArtPaneIsShownFromTheViewMenuAndRemembered) {
  Start("");
  QDockWidget* pane = window->CoverArtPane();
  ASSERT_NE(pane, nullptr);
  EXPECT_FALSE(pane->isVisible());  // hidden by default
  QAction* toggle = nullptr;
  for (QAction* a : window->findChildren<QAction*>())
    if (a->text() == QStringLiteral("Cover &Art")) toggle = a;
  ASSERT_NE(toggle, nullptr);
  ASSERT_TRUE(toggle->isCheckable());
  EXPECT_FALSE(toggle->isChecked());
  toggle->trigger();
  EXPECT_TRUE(pane->isVisible());
  EXPECT_TRUE(toggle->isChecked());

  // The window's saved state brings it back at the next start.
  window.reset();
  core.reset();
  // Start rewrites Cadenzo.ini with only the tip setting, so the visible pane is not restored from
  // this file's earlier contents.
  AppState() = TAppState{};
  Start("");
  ASSERT_NE(window->CoverArtPane(), nullptr);
  EXPECT_TRUE(window->CoverArtPane()->isVisible());
}

// The equalizer window is created on first use. The checkable command and
// Settings()->EqualizerVisible follow its visibility in both directions.
TEST_F(MainWindowTest, TheEqualizerCommandShowsAndHidesItsWindow) {
  Start({});
  QAction* command = nullptr;
  for (QAction* a : window->findChildren<QAction*>())
    if (a->text() == QStringLiteral("E&qualizer")) command = a;
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->shortcut(), QKeySequence(QStringLiteral("Shift+Ctrl+E")));
  ASSERT_TRUE(command->isCheckable());
  EXPECT_EQ(window->EqualizerWindow(), nullptr);  // made when first shown
  command->trigger();
  ASSERT_NE(window->EqualizerWindow(), nullptr);
  EXPECT_TRUE(window->EqualizerWindow()->isVisible());
  EXPECT_TRUE(Settings()->EqualizerVisible);
  // Closing the window itself unchecks the command.
  window->EqualizerWindow()->close();
  EXPECT_FALSE(command->isChecked());
  EXPECT_FALSE(Settings()->EqualizerVisible);
  command->trigger();
  EXPECT_TRUE(window->EqualizerWindow()->isVisible());
  command->trigger();
  EXPECT_FALSE(window->EqualizerWindow()->isVisible());
}

TEST_F(MainWindowTest, ThePlayerBarKeepsItsTimeModeAndStickinessAcrossStarts) {
  Start("");
  auto* view = window->findChild<TWinampSkinView*>(QStringLiteral("WinampSkin"));
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->Skin().IsRemainingTime());
  // Emitting the skin's signals stands in for the user's clicks on the player bar.
  Q_EMIT view->Skin().ProgressClick();  // a click on the time
  Q_EMIT view->Skin().StickyClick(false);
  EXPECT_TRUE(view->Skin().IsRemainingTime());
  EXPECT_TRUE(Settings()->ShowRemainingTime);
  EXPECT_TRUE(Settings()->PlayerSticky);

  // The close sequence writes them, and the next start reads them back.
  window.reset();
  // The close sequence runs before the core is destroyed, so the settings are written before the
  // file is read back.
  core->Close();
  core.reset();
  AppState() = TAppState{};
  const QByteArray ini = ReadAll(home.file(QStringLiteral("Cadenzo.ini")));
  EXPECT_TRUE(ini.contains("ShowRemainingTime=1")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("PlayerSticky=1"));
  // The file is rewritten before the second start, so the next start is given the same two values
  // that were just checked in the saved file.
  Start("[Player]\nShowRemainingTime=1\n[Appearance]\nPlayerSticky=1\n");
  view = window->findChild<TWinampSkinView*>(QStringLiteral("WinampSkin"));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->Skin().IsRemainingTime());
  EXPECT_TRUE(view->Skin().Sticky());
}
