// TLatestJob: the result of a job that a later Start, a Cancel or the job's end overtook never
// reaches the main thread, however the workers finish.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "Comps/LatestJob.h"
#include "Pump.h"

namespace {
// A gate the workers wait at until the test opens it.
struct TGate {
  std::atomic<bool> open{false};
  std::atomic<int> waiting{0};
  void Wait() {
    ++waiting;
    while (!open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

bool NoWorkers() { return TThreadsManager::Instance().RegisteredCount() == 0; }

TEST(LatestJob, OnlyTheLatestResultIsDelivered) {
  TGate gate;
  std::vector<int> delivered;
  TLatestJob job;
  // The first job finishes last: it is held at the gate while the second one completes.
  job.Start<int>([&] { gate.Wait(); return 1; }, [&](int& v) { delivered.push_back(v); });
  ASSERT_TRUE(PumpUntil([&] { return gate.waiting.load() == 1; }));
  job.Start<int>([] { return 2; }, [&](int& v) { delivered.push_back(v); });
  ASSERT_TRUE(PumpUntil([&] { return !delivered.empty(); }));
  gate.open = true;
  ASSERT_TRUE(PumpUntil(NoWorkers));
  PumpFor(20);
  EXPECT_EQ(delivered, std::vector<int>{2});
}

TEST(LatestJob, CancelAndDestructionDropTheResult) {
  for (const bool destroy : {false, true}) {
    TGate gate;
    int delivered = 0;
    auto job = std::make_unique<TLatestJob>();
    job->Start<int>([&] { gate.Wait(); return 1; }, [&](int&) { ++delivered; });
    ASSERT_TRUE(PumpUntil([&] { return gate.waiting.load() == 1; }));
    if (destroy) job.reset();
    else job->Cancel();
    gate.open = true;
    ASSERT_TRUE(PumpUntil(NoWorkers));
    PumpFor(20);
    EXPECT_EQ(delivered, 0) << (destroy ? "destroyed" : "cancelled");
  }
}
}  // namespace
