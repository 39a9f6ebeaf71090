/*
 * Exercises TGTMREWSync, a read-write lock under which the writing thread may take nested writes
 * and reads, a thread that is the only reader may take the write lock, and unbalanced ends are
 * traced instead of failing. Threads are started with std::async and joined through
 * ExpectCompletes, and TReadLock and TWriteLock scope each hold. TotalReads and IsWriting are
 * checked after each scenario to show that every lock was given back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "Comps/RWSync.h"
#include "support/TestSupport.h"

namespace {
using namespace std::chrono_literals;

// Waits for a future; a lock that never opens would otherwise hang the whole run.
template <typename T>
void ExpectCompletes(std::future<T>& f, const char* what) {
  // Aborting is needed because the destructor of a std::async future also waits for its task, so a
  // deadlocked worker would block the run forever even after the failure was recorded.
  if (f.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not complete: deadlock";
    std::abort();
  }
}

TEST(RWSync, NestedWriteAndOwnReadsDoNotBlockButKeepOthersOut) {
  TGTMREWSync sync;
  std::atomic<bool> foreignRead{false};
  sync.BeginWrite();
  sync.BeginWrite();  // nested: must not wait for itself
  sync.BeginRead();   // inside the own write: not counted
  EXPECT_EQ(sync.TotalReads(), 0);
  EXPECT_TRUE(sync.IsWriting());

  // The foreign reader starts while the write is held twice, so it must stay blocked until the
  // outer EndWrite.
  auto reader = std::async(std::launch::async, [&] {
    TReadLock lock(sync);
    foreignRead = true;
  });
  sync.EndRead();
  sync.EndWrite();
  // The 50 ms pause gives a wrongly admitted reader time to set the flag before it is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(foreignRead) << "a foreign reader got in while the outer write was still held";
  EXPECT_TRUE(sync.IsWriting());
  sync.EndWrite();
  ExpectCompletes(reader, "the foreign reader");
  EXPECT_TRUE(foreignRead);
  EXPECT_FALSE(sync.IsWriting());
  EXPECT_EQ(sync.TotalReads(), 0);
}

TEST(RWSync, UnbalancedEndsAreTracedAndIgnored) {
  TraceCapture trace;
  TGTMREWSync sync;
  sync.EndRead();
  sync.EndWrite();
  // Each unbalanced end yields exactly one assertion trace, two in all.
  EXPECT_EQ(trace.lines().count(QStringLiteral("Assertion failure")), 2);
  // still usable afterwards
  sync.BeginRead();
  sync.BeginRead();
  // The count is exact after the ignored ends, so the stray EndRead left no negative count behind.
  EXPECT_EQ(sync.TotalReads(), 2);
  sync.EndRead();
  sync.EndRead();
  TWriteLock w(sync);
  EXPECT_TRUE(sync.IsWriting());
}

TEST(RWSync, WriterWaitsForForeignReadersAndLoneReaderMayUpgrade) {
  TGTMREWSync sync;
  std::promise<void> readTaken, releaseRead;
  auto reader = std::async(std::launch::async, [&] {
    sync.BeginRead();
    readTaken.set_value();
    releaseRead.get_future().wait();
    sync.EndRead();
  });
  // The writer starts only after the read is held, so what it waits for is a reader on another
  // thread.
  readTaken.get_future().wait();

  std::atomic<bool> wrote{false};
  auto writer = std::async(std::launch::async, [&] {
    TWriteLock lock(sync);
    wrote = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(wrote) << "the writer did not wait for the foreign reader";
  releaseRead.set_value();
  ExpectCompletes(writer, "the writer");
  ExpectCompletes(reader, "the reader");
  EXPECT_TRUE(wrote);

  // A thread that is the only reader takes the write lock without waiting for itself.
  auto upgrade = std::async(std::launch::async, [&] {
    TReadLock r(sync);
    // Both nested reads belong to this thread, so the write is taken without waiting for them.
    TReadLock r2(sync);
    TWriteLock w(sync);
    return sync.IsWriting();
  });
  ExpectCompletes(upgrade, "the upgrade of a lone reader");
  EXPECT_TRUE(upgrade.get());
  // All three locks are released when the lambda returns, so no reads remain counted.
  EXPECT_EQ(sync.TotalReads(), 0);
}

TEST(RWSync, TwoReadersThatBothUpgradeDoNotDeadlock) {
  // Twenty rounds vary the interleaving; writes is a plain int, so a write let in without
  // exclusion could also show as a lost increment.
  for (int round = 0; round < 20; ++round) {
    TGTMREWSync sync;
    std::atomic<int> reading{0};
    int writes = 0;
    auto upgrader = [&] {
      TReadLock r(sync);
      ++reading;
      while (reading < 2) std::this_thread::yield();  // both hold a read before either writes
      TWriteLock w(sync);
      ++writes;
    };
    auto a = std::async(std::launch::async, upgrader);
    auto b = std::async(std::launch::async, upgrader);
    ExpectCompletes(a, "the first upgrading reader");
    ExpectCompletes(b, "the second upgrading reader");
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(sync.TotalReads(), 0);
    EXPECT_FALSE(sync.IsWriting());
  }
}

// Writers keep two fields equal and count their writes; readers must never see them differ.
// Threads mix nested reads, nested writes and upgrades.
TEST(RWSync, ReadersAndWritersUnderLoadKeepDataConsistent) {
  TGTMREWSync sync;
  long first = 0, second = 0;
  std::atomic<int> inconsistent{0};
  std::atomic<long> writesDone{0};
  constexpr int kThreads = 6, kIterations = 1500;

  auto work = [&](int seed) {
    // Seeds 1 to 6 make each thread's mix repeatable; results 2 and 3 both read, so about half the
    // steps are reads.
    std::mt19937 rng(static_cast<unsigned>(seed));
    for (int i = 0; i < kIterations; ++i) {
      switch (rng() % 4) {
        case 0: {  // nested write with a read inside
          TWriteLock w(sync);
          // first is raised before the nested locks and second after them, so a reader let in
          // between would see the two differ.
          ++first;
          TWriteLock w2(sync);
          TReadLock r(sync);
          ++second;
          ++writesDone;
          break;
        }
        case 1: {  // read, then upgrade
          TReadLock r(sync);
          // The check runs under the read lock before the upgrade, while no writer may be in the
          // middle of a change.
          if (first != second) ++inconsistent;
          TWriteLock w(sync);
          ++first;
          ++second;
          ++writesDone;
          break;
        }
        default: {  // nested reads
          TReadLock r(sync);
          const long a = first;
          TReadLock r2(sync);
          if (a != second) ++inconsistent;
          break;
        }
      }
    }
  };
  std::vector<std::future<void>> threads;
  for (int t = 0; t < kThreads; ++t) threads.push_back(std::async(std::launch::async, work, t + 1));
  for (auto& f : threads) ExpectCompletes(f, "a worker");
  EXPECT_EQ(inconsistent, 0);
  // Each write step raises both fields once, so both must equal the number of completed writes.
  EXPECT_EQ(first, writesDone.load());
  EXPECT_EQ(second, writesDone.load());
  EXPECT_EQ(sync.TotalReads(), 0);
  EXPECT_FALSE(sync.IsWriting());
}
}  // namespace
