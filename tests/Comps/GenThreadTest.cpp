/*
 * Tests TThreader, TGenThread and TThreadsManager: the traced life of a thread, where the body and
 * callbacks run, exceptions, ownership and deletion, terminating all threads, invalidated callback
 * receivers and throttled notifications. Workers start through TThreader::Start, and the main
 * thread serves their Notify calls and final callbacks only while a test pumps events with
 * PumpUntil or PumpFor. Trace lines are collected through a sink that may be called from any
 * thread. TearDown waits until no thread is registered and then allows thread starts again, so a
 * test that left starting refused does not affect the next one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>
#include <stdexcept>
#include <thread>

#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/ThreadContext.h"
#include "Pump.h"
#include "Comps/Trace.h"

namespace {
// Collects trace lines like TraceCapture, but hands out deep copies: a QStringList shared with
// the tracing worker would be grown in place by the worker once the reader's copy is gone,
// which ThreadSanitizer reports (Qt checks for sharing with a relaxed load).
class ThreadTraceLog {
 public:
  ThreadTraceLog() {
    // Lines may arrive from worker threads, so each append happens under the mutex.
    SetTraceSink([this](const QString& line) {
      std::lock_guard<std::mutex> lock(m_);
      lines_.push_back(line);
    });
  }
  // Clearing the sink on destruction stops later tracing from calling into a destroyed log.
  ~ThreadTraceLog() { SetTraceSink({}); }
  QStringList lines() const {
    std::lock_guard<std::mutex> lock(m_);
    // The reader gets a freshly built list, one the worker never appends to.
    QStringList out;
    for (const QString& l : lines_) out.append(l);
    return out;
  }
  bool contains(const QString& line) const { return lines().contains(line); }
  void clear() {
    std::lock_guard<std::mutex> lock(m_);
    lines_.clear();
  }

 private:
  mutable std::mutex m_;
  std::vector<QString> lines_;
};
using TraceCapture = ThreadTraceLog;

// The seven lines of a thread's life, in order; the first two stand alone, the other five are
// followed by the thread's id.
const QStringList kLifeLines = {
    QStringLiteral("New thread starting 1"),  QStringLiteral("New thread starting 2"),
    QStringLiteral("Thread has started "),    QStringLiteral("Thread registered, going to initialize "),
    QStringLiteral("Thread initialized "),    QStringLiteral("Going to make final callback "),
    QStringLiteral("Thread has finished ")};

// Keeps only lifecycle lines, in trace order, dropping exception and manager lines.
QStringList LifeLines(const TraceCapture& trace) {
  QStringList out;
  for (const QString& line : trace.lines())
    for (const QString& l : kLifeLines)
      if (line.startsWith(l)) out.append(line);
  return out;
}

bool HasLine(const TraceCapture& trace, const QString& line) { return trace.contains(line); }

// True once every thread has made its final callbacks and unregistered. Tests wait for it
// before their locals, which the callbacks use, go away.
bool NoThreads() { return TThreadsManager::Instance().RegisteredCount() == 0; }

// Each test leaves no thread behind.
class GenThreadTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Fails the test if a thread is still registered once PumpUntil gives up.
    EXPECT_TRUE(PumpUntil(NoThreads));
    // Undoes the refusal of new threads that TerminateAllThreads leaves in place.
    TThreadsManager::Instance().AllowThreadsAgain();
  }
};

TEST_F(GenThreadTest, LifeIsTracedInOrderAndFinishedRunsOnTheMainThread) {
  TraceCapture trace;
  std::atomic<bool> bodyOnWorker{false}, currentThreadSet{false};
  int finishedCode = 99;
  bool finishedOnMain = false;
  auto* threader = new TThreader;  // frees itself
  threader->Params = QStringLiteral("p");
  threader->OnCallProcObj = [&](TGenThread& t, const QVariant& params) {
    bodyOnWorker = !IsMainThread() && params == QVariant(QStringLiteral("p"));
    // Checked inside the body: the worker's context points at its own TGenThread and allows
    // dialogs.
    currentThreadSet = CurrentThread() == &t && MayShowDialogs();
  };
  threader->OnFinished = [&](TThreader& th, int code) {
    finishedCode = code;
    finishedOnMain = IsMainThread() && th.Finished();
  };
  threader->Start();
  ASSERT_TRUE(PumpUntil([&] { return LifeLines(trace).size() == kLifeLines.size(); }));

  const QStringList lines = LifeLines(trace);
  // The id is whatever follows "Thread has started "; if that line reads "Thread has started 7",
  // the later three lines must also end in "7".
  const QString tid = lines[2].mid(kLifeLines[2].size());
  ASSERT_FALSE(tid.isEmpty());
  for (qsizetype i = 0; i < kLifeLines.size(); ++i)
    EXPECT_EQ(lines[i], i < 2 ? kLifeLines[i] : kLifeLines[i] + tid);
  EXPECT_TRUE(bodyOnWorker);
  EXPECT_TRUE(currentThreadSet);
  // A body that returns normally reports code 0.
  EXPECT_EQ(finishedCode, 0);
  EXPECT_TRUE(finishedOnMain);
}

TEST_F(GenThreadTest, StartWithoutBodyDoesNothing) {
  TraceCapture trace;
  TThreader threader;
  threader.Start();
  EXPECT_TRUE(threader.Finished());
  EXPECT_EQ(threader.Thread(), nullptr);
  // Without OnCallProcObj, Start traces only its first line, creates no thread and leaves the
  // threader finished.
  EXPECT_EQ(trace.lines(), QStringList{QStringLiteral("New thread starting 1")});
}

TEST_F(GenThreadTest, BodyExceptionIsTracedAndFinishedGetsMinusOne) {
  TraceCapture trace;
  int code = 99;
  int callbacksAfterEnd = 0;
  auto* threader = new TThreader;
  threader->OnCallProcObj = [](TGenThread&, const QVariant&) { throw std::runtime_error("disk gone"); };
  // Counts callbacks made after the thread finished, which must be exactly the one final
  // notification.
  threader->OnCallBack = [&](TGenThread& t) { callbacksAfterEnd += t.Finished() ? 1 : 0; };
  threader->OnFinished = [&](TThreader&, int c) { code = c; };
  threader->Start();
  ASSERT_TRUE(PumpUntil([&] { return LifeLines(trace).size() == kLifeLines.size(); }));
  EXPECT_EQ(code, -1);
  EXPECT_EQ(callbacksAfterEnd, 1) << "the final notification still runs";
  bool traced = false;
  // The exception text follows the thread id, as in "Exception in thread <id>: disk gone".
  for (const QString& l : trace.lines()) traced = traced || (l.startsWith(QLatin1String("Exception in thread ")) && l.endsWith(QLatin1String(": disk gone")));
  EXPECT_TRUE(traced) << trace.lines().join(QLatin1Char('\n')).toStdString();
}

// An owner that frees its threader from OnFinished (the usual end of an owned job).
TEST_F(GenThreadTest, OwnerMayFreeItsThreaderInOnFinished) {
  bool finished = false;
  auto* threader = new TThreader;
  // Owned, so the threader does not free itself and OnFinished deletes it.
  threader->HasOwner = true;
  threader->OnCallProcObj = [](TGenThread&, const QVariant&) {};
  threader->OnFinished = [&](TThreader& th, int) {
    finished = true;
    delete &th;
  };
  threader->Start();
  ASSERT_TRUE(PumpUntil([&] { return finished; }));
}

TEST_F(GenThreadTest, DestroyingARunningThreaderStopsItWithoutEndHandling) {
  bool finishedCalled = false;
  std::atomic<bool> running{false};
  auto* threader = new TThreader;
  threader->HasOwner = true;
  // Notify(false) keeps the worker calling into the main thread until it is asked to terminate.
  threader->OnCallProcObj = [&](TGenThread& t, const QVariant&) {
    running = true;
    while (!t.Terminated()) t.Notify(false);  // keeps calling the main thread while it waits
  };
  threader->OnCallBack = [](TGenThread&) {};
  threader->OnFinished = [&](TThreader&, int) { finishedCalled = true; };
  threader->Start();
  ASSERT_TRUE(PumpUntil([&] { return running.load(); }));
  // Deleting a running owned threader terminates its worker; the thread still unregisters, but
  // OnFinished never runs.
  delete threader;
  ASSERT_TRUE(PumpUntil(NoThreads));
  EXPECT_FALSE(finishedCalled);
}

// A worker that holds until released.
struct Gate {
  std::atomic<bool> open{false};
  std::atomic<int> entered{0};
  // With honourTerminate false only the gate releases the worker, which gives the stubborn case.
  TThreadBody Body(bool honourTerminate) {
    return [this, honourTerminate](TGenThread& t, const QVariant&) {
      ++entered;
      while (!open && !(honourTerminate && t.Terminated())) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
  }
};

// The returned threader frees itself; callers use it only to reach its thread.
TThreader* StartHeld(Gate& gate, bool easilyTerminated, bool honourTerminate) {
  auto* threader = new TThreader;
  threader->CanBeEasilyTerminated = easilyTerminated;
  threader->OnCallProcObj = gate.Body(honourTerminate);
  threader->Start();
  return threader;
}

TEST_F(GenThreadTest, ThreadsRunningIgnoresThreadsThatCanBeEasilyTerminated) {
  Gate gate;
  TThreadsManager& mgr = TThreadsManager::Instance();
  // Easily terminated: registered, yet not counted by ThreadsRunning or ExistsThread.
  StartHeld(gate, true, true);
  ASSERT_TRUE(PumpUntil([&] { return gate.entered == 1; }));
  EXPECT_EQ(mgr.RegisteredCount(), 1);
  EXPECT_EQ(mgr.ThreadsRunning(), 0);
  EXPECT_FALSE(mgr.ExistsThread());
  StartHeld(gate, false, true);
  ASSERT_TRUE(PumpUntil([&] { return gate.entered == 2; }));
  EXPECT_EQ(mgr.ThreadsRunning(), 1);
  EXPECT_TRUE(mgr.ExistsThread());
  // Opening the gate releases both held workers so TearDown finds none.
  gate.open = true;
  ASSERT_TRUE(PumpUntil(NoThreads));
}

TEST_F(GenThreadTest, TerminateAllThreadsWaitsAndGivesUpOnAThreadThatIgnoresIt) {
  TraceCapture trace;
  TThreadsManager& mgr = TThreadsManager::Instance();
  Gate cooperative, stubborn;
  // The cooperative worker keeps calling the main thread, which must go on serving it.
  auto* coop = new TThreader;
  coop->OnCallProcObj = [&](TGenThread& t, const QVariant&) {
    ++cooperative.entered;
    while (!t.Terminated()) t.Notify(false);
  };
  coop->OnCallBack = [](TGenThread&) {};
  bool coopFinished = false;
  coop->OnFinished = [&](TThreader&, int) { coopFinished = true; };
  coop->Start();
  TThreader* stub = StartHeld(stubborn, false, false);
  // The shared_ptr keeps the stubborn TGenThread alive after its threader frees itself, so its Id
  // can be read later.
  const std::shared_ptr<TGenThread> stubThread = stub->Thread();
  ASSERT_TRUE(PumpUntil([&] { return cooperative.entered == 1 && stubborn.entered == 1; }));

  // With a 400 ms limit the call returns false: the cooperative worker ends during the wait (its
  // OnFinished has run), the stubborn one stays registered.
  EXPECT_FALSE(mgr.TerminateAllThreads(true, 400));
  EXPECT_TRUE(coopFinished);
  EXPECT_EQ(mgr.RegisteredCount(), 1);
  const QString stubLine = QStringLiteral("Thread %1 did not terminate in time.").arg(stubThread->Id());
  QStringList expected = {QStringLiteral("Termination of all threads started."),
                          QStringLiteral("There is currently 2 threads running."),
                          QStringLiteral("All threads were asked to terminate."), stubLine,
                          QStringLiteral("Termination of all threads finished.")};
  // Keeps only the manager's lines, whose exact order is checked against expected.
  QStringList manager;
  for (const QString& l : trace.lines())
    if (l.startsWith(QLatin1String("Termination")) || l.startsWith(QLatin1String("There is")) ||
        l.startsWith(QLatin1String("All threads")) || l.endsWith(QLatin1String("in time.")))
      manager.append(l);
  EXPECT_EQ(manager, expected);

  // No new thread may start now: it is refused without running its body or any callback.
  stubborn.open = true;
  // Waits for the released stubborn thread to unregister so the refusal below is not mixed with
  // its end.
  ASSERT_TRUE(PumpUntil([&] { return mgr.RegisteredCount() == 0; }));
  trace.clear();
  bool ran = false, finished = false;
  TThreader late;
  // The threader lives on the stack, so it must not free itself.
  late.FreeOnTerminate = false;
  late.OnCallProcObj = [&](TGenThread&, const QVariant&) { ran = true; };
  late.OnFinished = [&](TThreader&, int) { finished = true; };
  late.Start();
  // Read after Start so the refusal line's id can be matched.
  const std::shared_ptr<TGenThread> lateThread = late.Thread();
  // A refused thread still marks its threader finished, though neither body nor OnFinished runs.
  ASSERT_TRUE(PumpUntil([&] { return late.Finished(); })) << "a refused thread left its threader running";
  EXPECT_TRUE(HasLine(trace, QStringLiteral("Thread is not allowed to start %1").arg(lateThread->Id())));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(finished);

  // With every thread cooperating the wait ends when they are gone.
  mgr.AllowThreadsAgain();
  Gate easy;
  // After AllowThreadsAgain, a worker that honours Terminated ends within the wait, so
  // TerminateAllThreads returns true.
  StartHeld(easy, false, true);
  ASSERT_TRUE(PumpUntil([&] { return easy.entered == 1; }));
  trace.clear();
  EXPECT_TRUE(mgr.TerminateAllThreads(true));
  EXPECT_TRUE(HasLine(trace, QStringLiteral("All threads really terminated.")));
  ASSERT_TRUE(PumpUntil(NoThreads));
}

TEST_F(GenThreadTest, InvalidateCallbackStopsCallbacksToThatReceiver) {
  int receiverCalls = 0, otherCalls = 0, ownCalls = 0;
  int receiver = 0, other = 0;  // their addresses identify the receivers
  std::atomic<bool> invalidated{false};
  std::atomic<int> notifiesAfter{0};
  auto* threader = new TThreader;
  threader->OnCallProcObj = [&](TGenThread& t, const QVariant&) {
    while (!t.Terminated()) {
      t.Notify(false);
      if (invalidated) ++notifiesAfter;
    }
  };
  threader->OnCallBack = [&](TGenThread&) { ++ownCalls; };
  // Ties OnCallBack to &receiver as well, so invalidating receiver stops both it and the
  // receiver's added callback, while the one for &other continues.
  threader->CallBackOwner = &receiver;
  threader->AddCallback(0, [&](TGenThread&) { ++otherCalls; }, &other);
  threader->AddCallback(0, [&](TGenThread&) { ++receiverCalls; }, &receiver);
  threader->Start();
  ASSERT_TRUE(PumpUntil([&] { return receiverCalls >= 5; }));

  // Invalidated before the flag is set, so every pass counted in notifiesAfter comes after it.
  TThreadsManager::Instance().InvalidateCallback(&receiver);
  invalidated = true;
  const int receiverAt = receiverCalls, ownAt = ownCalls, otherAt = otherCalls;
  // Five further passes give the stopped callbacks chances to run; their counts must not move.
  ASSERT_TRUE(PumpUntil([&] { return notifiesAfter >= 5; }));
  EXPECT_EQ(receiverCalls, receiverAt);
  EXPECT_EQ(ownCalls, ownAt);
  EXPECT_GT(otherCalls, otherAt);
  // Ends the body's loop so TearDown finds no thread.
  threader->Terminate();
  ASSERT_TRUE(PumpUntil(NoThreads));
}

// A receiver may go away from inside one of its own callbacks.
TEST_F(GenThreadTest, InvalidateCallbackFromInsideACallbackReturns) {
  int calls = 0;
  int receiver = 0;
  auto* threader = new TThreader;
  threader->OnCallProcObj = [](TGenThread& t, const QVariant&) {
    while (!t.Terminated()) t.Notify(false);
  };
  threader->AddCallback(0, [&](TGenThread&) {
    // Invalidates its own receiver during the third call; that call must return and no later call
    // may arrive.
    if (++calls == 3) TThreadsManager::Instance().InvalidateCallback(&receiver);
  }, &receiver);
  threader->Start();
  ASSERT_TRUE(PumpUntil([&] { return calls >= 3; }));
  // Gives the worker time for more Notify passes, none of which may reach the receiver.
  PumpFor(100);
  EXPECT_EQ(calls, 3);
  threader->Terminate();
  ASSERT_TRUE(PumpUntil(NoThreads));
}

TEST_F(GenThreadTest, ThrottledNotifyHonoursEachTargetsInterval) {
  constexpr int kInterval = 150;
  int throttledCalls = 0, everyCalls = 0;
  std::atomic<int> notifies{0};
  std::atomic<qint64> firstTick{0}, lastTick{0};
  auto* threader = new TThreader;
  // NotifyInt throttles OnCallBack; the target added with interval 0 runs on every Notify.
  threader->NotifyInt = kInterval;
  // The Finished() check leaves the final callback out of the count.
  threader->OnCallBack = [&](TGenThread& t) { throttledCalls += t.Finished() ? 0 : 1; };
  threader->AddCallback(0, [&](TGenThread& t) { everyCalls += t.Finished() ? 0 : 1; });
  threader->OnCallProcObj = [&](TGenThread& t, const QVariant&) {
    firstTick = TickCount();
    // Notifies for 4 * 150 = 600 ms, about every 3 ms, so roughly 200 passes.
    while (TickCount() - firstTick < 4 * kInterval) {
      t.Notify();
      ++notifies;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    lastTick = TickCount();
  };
  bool done = false;
  threader->OnFinished = [&](TThreader&, int) { done = true; };
  threader->Start();
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_EQ(everyCalls, notifies.load()) << "an interval of 0 is called on every pass";
  // Calls to the throttled target are more than kInterval apart and fall between the first
  // and the last Notify.
  EXPECT_GE(throttledCalls, 2);
  // Calls more than 150 ms apart within the span: a 600 ms span allows at most 600 / 150 + 1 = 5.
  EXPECT_LE(throttledCalls, (lastTick - firstTick) / kInterval + 1);
  EXPECT_LT(throttledCalls, notifies.load());
}
}  // namespace
