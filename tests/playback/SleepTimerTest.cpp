// The sleep timer's fader (stepped by hand) and its shutdown with a fake power-off.
#include <gtest/gtest.h>

#include "playback/SleepTimer.h"

namespace {

// Counts calls and reports success without touching the text argument.
struct FakePowerOff : TPowerOff {
  int* calls;
  explicit FakePowerOff(int* c) : calls(c) {}
  bool PowerOff(QString*) override {
    ++*calls;
    return true;
  }
};

TEST(SleepTimerTest, TheFaderReachesItsTargetInItsSteps) {
  struct Case {
    double start, target;
    int steps;
  } cases[] = {{0.8, 0.0, 600}, {0.8, 0.3, 7}, {0.5, 1.0, 3}, {0.6, 0.0, 0}};
  for (const Case& c : cases) {
    double volume = c.start;
    int sets = 0;
    TVolumeFader fader(60000, c.steps, c.target, [&] { return volume; }, [&](double v) {
      volume = v;
      ++sets;
    });
    // This first Tick only reads, which is why the number of sets equals steps.
    fader.Tick();  // reads the volume
    for (int i = 0; i < c.steps; ++i) {
      const double before = volume;
      fader.Tick();
      // The volume is expected never to rise, even with target 1.0.
      EXPECT_LE(volume, before + 1e-12);
    }
    EXPECT_DOUBLE_EQ(volume, c.steps ? c.start * c.target : c.start) << c.steps;
    EXPECT_EQ(sets, c.steps);
    // The fader reports finished only after one tick beyond its steps.
    EXPECT_FALSE(fader.Finished());
    fader.Tick();
    EXPECT_TRUE(fader.Finished());
  }
}

TEST(SleepTimerTest, TheShutdownAsksFirstAndCanBeCancelled) {
  int powerOffs = 0;
  TSleepTimer timer(std::make_unique<FakePowerOff>(&powerOffs));
  bool proceed = false;
  int asked = 0;
  timer.ConfirmShutdown = [&] {
    ++asked;
    return proceed;
  };
  timer.Start(10, true, 30, 20);  // fading can only start before the shutdown
  ASSERT_NE(timer.Fader(), nullptr);
  EXPECT_TRUE(timer.Pending());
  // With ConfirmShutdown answering false, nothing is powered off and nothing remains pending.
  timer.ShutdownDue();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(powerOffs, 0);  // the count-down was cancelled
  EXPECT_FALSE(timer.Pending());

  timer.Start(5, false, 0, 0);
  EXPECT_EQ(timer.Fader(), nullptr);
  proceed = true;
  timer.ShutdownDue();
  EXPECT_EQ(powerOffs, 1);

  timer.Start(5, true, 1, 0);
  // Cancel is expected to drop both the pending shutdown and the fader.
  timer.Cancel();
  EXPECT_FALSE(timer.Pending());
  EXPECT_EQ(timer.Fader(), nullptr);
}

}  // namespace
