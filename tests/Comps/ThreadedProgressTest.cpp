/*
 * Runs TThreadedProgress end to end: a worker started on a TThreader calls the Progress*
 * functions, the display receives them on the main thread while the test pumps, and a view made by
 * the installed factory records what reaches it in a ViewLog. The fixture frees deferred objects
 * through Destroyer and checks that no thread or TThreadedProgress instance is left. Every test
 * must therefore let its worker finish before TearDown. The tests cover the order of texts and bar
 * values, the dropping of position updates that come too close together, and priority and
 * termination without a view.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Comps/MyUtils.h"
#include "Comps/Progress.h"
#include "Pump.h"

namespace {
// Filled only by the view's methods and read after PumpUntil returns; destroyed counts view
// destructions, so a test can wait for the display to go.
struct ViewLog {
  std::vector<int> values;
  QStringList texts;
  std::vector<bool> visibility;
  int removed = 0;
  int destroyed = 0;
};

class RecordingView : public TProgressView {
 public:
  // Holds a reference, so the log must outlive the view.
  explicit RecordingView(ViewLog& log) : log_(log) {}
  ~RecordingView() override { ++log_.destroyed; }
  void SetValue(int value) override { log_.values.push_back(value); }
  void SetText(const QString& text) override { log_.texts.append(text); }
  void SetVisible(bool visible) override { log_.visibility.push_back(visible); }
  void Remove() override { ++log_.removed; }

 private:
  ViewLog& log_;
};

class ThreadedProgress : public ::testing::Test {
 protected:
  void UseRecordingViews() {
    SetProgressViewFactory([this](TThreadedProgress&) { return std::make_unique<RecordingView>(log); });
  }
  void TearDown() override {
    // Threads are waited for first, so no worker still posts to a view while the factory is reset
    // and deferred objects are freed.
    EXPECT_TRUE(PumpUntil([] { return TThreadsManager::Instance().RegisteredCount() == 0; }));
    // Resetting the factory keeps this fixture's log out of later tests.
    SetProgressViewFactory({});
    Destroyer().FreeAll();
    EXPECT_EQ(TThreadedProgress::Instances(), 0);
  }
  // Starts body on a self-freeing threader with a progress display.
  TThreadedProgress* StartJob(TThreadBody body) {
    auto* threader = new TThreader;
    threader->OnCallProcObj = std::move(body);
    return TThreadedProgress::Start(*threader);
  }
  ViewLog log;
};

TEST_F(ThreadedProgress, WorkerDrivesTheDisplayUntilItFreesItself) {
  UseRecordingViews();
  ProgressSetText(QStringLiteral("on the main thread"), {}, 1);  // does nothing there
  TThreadedProgress* progress = StartJob([](TGenThread&, const QVariant&) {
    // A total of 2, with one stage of weight 1 per track, makes each pop add half the bar, so the
    // second pop reaches kBarMax.
    ProgressSetText(QStringLiteral("Importing %s $n$"), {QStringLiteral("album")}, 2);
    for (int track = 1; track <= 2; ++track) {
      ProgressPushStage(1);
      ProgressSetText(QStringLiteral("track %d of %d"), {track, 2}, 4);
      for (int k = 1; k <= 4; ++k) ProgressSetPosition(k);
      ProgressPopStage();
    }
    ProgressSetVariable(QStringLiteral("n"), QStringLiteral("(2 tracks)"));
    ProgressRedraw();
    ProgressSetVisible(false);
  });
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(TThreadedProgress::Instances(), 1);
  ASSERT_TRUE(PumpUntil([&] { return log.destroyed == 1; }));
  EXPECT_EQ(log.removed, 1);
  // Each push, pop and redraw yields one text; the unset $n$ stays literal until
  // ProgressSetVariable and ProgressRedraw replace it.
  EXPECT_EQ(log.texts, QStringList({QStringLiteral("Importing album $n$"),
                                    QStringLiteral("Importing album $n$ track 1 of 2"),
                                    QStringLiteral("Importing album $n$"),
                                    QStringLiteral("Importing album $n$ track 2 of 2"),
                                    QStringLiteral("Importing album $n$"),
                                    QStringLiteral("Importing album (2 tracks)")}));
  ASSERT_FALSE(log.values.empty());
  EXPECT_EQ(log.values.back(), TProgressModel::kBarMax);
  // Strictly rising values also show that no value was sent twice.
  for (size_t i = 1; i < log.values.size(); ++i) EXPECT_GT(log.values[i], log.values[i - 1]);
  // Only the final hide reached the view; no show was sent before it.
  EXPECT_EQ(log.visibility, std::vector<bool>{false});

  EXPECT_EQ(TThreadedProgress::Instances(), 1) << "freed inside the notification pass";
  Destroyer().FreeAll();
  EXPECT_EQ(TThreadedProgress::Instances(), 0);
}

// A position update less than the callback interval after the last one the display received
// is dropped; every other payload reaches the display.
TEST_F(ThreadedProgress, CloseUpdatesOfThePositionAreDroppedOtherPayloadsAreNot) {
  UseRecordingViews();
  std::atomic<int> cleanAttempt{-1};
  std::atomic<int> attempts{0};
  StartJob([&](TGenThread&, const QVariant&) {
    ProgressSetText(QString(), {}, 100);
    for (int attempt = 0; attempt < 20; ++attempt) {
      // Sleeping longer than the interval makes the first position of each attempt due.
      std::this_thread::sleep_for(std::chrono::milliseconds(TThreadedProgress::kCallbackIntervalMs + 20));
      const int position = 2 * attempt + 1;
      const qint64 t0 = TickCount();
      ProgressSetPosition(position);      // due: shown
      ProgressSetPosition(position + 1);  // right after: dropped
      const qint64 t1 = TickCount();
      // The text set while suspended must never reach the view.
      ProgressSuspend();
      ProgressSetText(QStringLiteral("hidden"), {}, 1);
      ProgressResume();
      ProgressSetText(QStringLiteral("step %d"), {attempt}, 100);
      attempts = attempt + 1;
      // Only an attempt whose two calls fell within the interval proves anything about dropping;
      // slower attempts retry, up to 20.
      if (t1 - t0 < TThreadedProgress::kCallbackIntervalMs) {
        cleanAttempt = attempt;  // the two updates were close enough for the check
        break;
      }
    }
  });
  ASSERT_TRUE(PumpUntil([&] { return log.destroyed == 1; }));
  ASSERT_GE(cleanAttempt, 0) << "the machine was too slow for two calls within the interval";
  // With a total of 100 each position unit is 1000 of the bar, so position 2a+1 appears as (2a+1)
  // * 1000.
  const int shown = (2 * cleanAttempt + 1) * 1000, dropped = (2 * cleanAttempt + 2) * 1000;
  EXPECT_NE(std::find(log.values.begin(), log.values.end(), shown), log.values.end());
  EXPECT_EQ(std::find(log.values.begin(), log.values.end(), dropped), log.values.end());
  for (int a = 0; a < attempts; ++a) EXPECT_TRUE(log.texts.contains(QStringLiteral("step %1").arg(a))) << a;
  EXPECT_FALSE(log.texts.contains(QStringLiteral("hidden")));
}

TEST_F(ThreadedProgress, TerminateAndPriorityReachTheThreadWithoutAView) {
  TThreader threader;  // kept and reused after the display has gone
  threader.FreeOnTerminate = false;
  threader.Priority = TThreadPriority::Lower;
  std::atomic<bool> running{false};
  threader.OnCallProcObj = [&](TGenThread& t, const QVariant&) {
    running = true;
    ProgressSetText(QStringLiteral("waiting"), {}, 0);
    while (!t.Terminated()) {
      ProgressSetPosition(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  TThreadedProgress* progress = TThreadedProgress::Start(threader);
  ASSERT_NE(progress, nullptr);
  // UseRecordingViews was not called in this test, and the display is expected to run without a
  // view.
  EXPECT_EQ(progress->View(), nullptr);
  // The priority set on the threader before Start is read back from the display.
  EXPECT_EQ(progress->Priority(), TThreadPriority::Lower);
  ASSERT_TRUE(PumpUntil([&] { return running.load(); }));
  progress->SetPriority(TThreadPriority::Lowest);
  EXPECT_EQ(progress->Priority(), TThreadPriority::Lowest);
  // SetPriority reaches the running thread, not only the display.
  EXPECT_EQ(threader.Thread()->Priority(), TThreadPriority::Lowest);
  // The worker loop ends only once Terminated is set, so the thread finishing shows that Terminate
  // reached it.
  progress->Terminate();
  ASSERT_TRUE(PumpUntil([&] { return threader.Finished(); }));
  Destroyer().FreeAll();
  EXPECT_EQ(TThreadedProgress::Instances(), 0);

  // The threader still lists the display's callback; a new run must not reach the freed display.
  running = false;
  threader.OnCallProcObj = [&](TGenThread&, const QVariant&) {
    running = true;
    ProgressSetText(QStringLiteral("again"), {}, 1);
  };
  // The rerun only checks that the body runs and the thread finishes while the display is gone.
  threader.Start();
  ASSERT_TRUE(PumpUntil([&] { return threader.Finished(); }));
  EXPECT_TRUE(running);

  TThreader noBody;
  // A threader without a body gets no display, and no instance is counted.
  EXPECT_EQ(TThreadedProgress::Start(noBody), nullptr);
  EXPECT_EQ(TThreadedProgress::Instances(), 0);
}
}  // namespace
