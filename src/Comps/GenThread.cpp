/*
 * Runs a TThreader's body on a std::thread through a TGenThread, which copies the threader's
 * settings. Callbacks and the end handling are delivered on the main thread. Notify sends a
 * notification pass through RunOnMainThread; the pass picks the due callbacks under mutex_ and
 * runs them outside it. When the body has finished, the pass hands the exit code to the owner's
 * endHandling once. TThreadsManager lists registered threads under ThreadManageLock and counts
 * passes against callback invalidations so InvalidateCallback can wait for running passes. It also
 * keeps the std::thread objects until the main thread can join them.
 */
#include "Comps/GenThread.h"

#include <chrono>
#include <exception>
#include <sys/resource.h>
#include <thread>

#include "Comps/MainThread.h"
#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"

namespace {
// Notification passes the calling thread is running right now (nested when a callback lets
// pending main-thread calls run).
thread_local int tPassesRunning = 0;
// Scoped counter of passes the calling thread is inside, read by InvalidateCallback so it does not
// wait on itself.
struct TPassRunning {
  TPassRunning() { ++tPassesRunning; }
  ~TPassRunning() { --tPassesRunning; }
  TPassRunning(const TPassRunning&) = delete;
  TPassRunning& operator=(const TPassRunning&) = delete;
};

void TraceThread(const char* text, long id) {
  Trace(TraceCat::Threads, QString::fromLatin1(text) + QString::number(id));
}
// Linux threads of the normal scheduling class differ only in their nice value. Raising the
// priority above normal needs privileges; without them the thread stays at normal.
void ApplyNice(long tid, TThreadPriority p) {
  // Indexed by priority in the order of PriorityName: Idle gets 19, Normal 0, Highest -10. The
  // result of setpriority is ignored.
  static constexpr int kNice[] = {19, 15, 5, 0, -5, -10};
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNice[static_cast<int>(p)]);
}
}  // namespace

qint64 TickCount() {
  using namespace std::chrono;
  // Uses the steady clock, so intervals are unaffected by wall-clock changes.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString PriorityName(TThreadPriority p) {
  static const char* const kNames[] = {"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest"};
  return QString::fromLatin1(kNames[static_cast<int>(p)]);
}

// ---- TThreader -------------------------------------------------------------------------

TThreader::~TThreader() {
  // Copied first, so the TGenThread outlives any reset of thread_ during the wait.
  std::shared_ptr<TGenThread> t = thread_;
  if (!t) return;
  t->Terminate();
  // The end handling must not reach this object any more.
  RunOnMainThread([&] { t->DetachOwner(); });
  while (!t->Finished()) {
    // The worker's final notification goes through the main thread; pumping pending calls lets it
    // proceed instead of stalling while this waits.
    ProcessPendingMainThreadCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void TThreader::SetFinished(bool value) {
  // Only starts a thread when currently finished and a body is set; SetFinished(true) does
  // nothing.
  if (value || !finished_) return;  // only the change to false does something
  Trace(TraceCat::Threads, "New thread starting 1");
  if (!OnCallProcObj) return;
  Trace(TraceCat::Threads, "New thread starting 2");
  finished_ = false;
  // The thread copies the threader's settings now; later changes to the threader do not reach it.
  thread_ = std::make_shared<TGenThread>(this, *this);
  // Callbacks added before the start are handed over; pendingCallbacks_ keeps them for the next
  // run too.
  for (TCallBackData& cb : pendingCallbacks_) thread_->AddCallback(cb);
  // The thread object is let go on the main thread: what the body captured is freed there, after
  // everything the main thread did with it, not on the worker as it leaves.
  TThreadsManager::Instance().LiveWorkers++;
  auto left = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([t = thread_, left]() mutable {
    t->Run();
    // The lambda holds the last worker-side reference, so the TGenThread is released on the main
    // thread after the call runs.
    PostToMainThread([t = std::move(t)] { TThreadsManager::Instance().JoinLeftWorkers(); });
    // Set after the post, so JoinLeftWorkers only joins a thread whose body and posting are done.
    left->store(true);
    TThreadsManager::Instance().LiveWorkers--;  // the last thing this thread does
  });
  // The std::thread stays with the manager until the main thread joins it or the manager detaches
  // it.
  TThreadsManager::Instance().KeepWorker(std::move(worker), std::move(left));
}

void TThreader::AddCallback(int intervalMs, TThreadCallback proc, const void* owner) {
  // Id 0 here is replaced by TGenThread::AddCallback; the stored copy keeps 0 and gets a fresh id
  // per thread.
  TCallBackData cb{std::move(proc), owner, intervalMs, 0};
  pendingCallbacks_.push_back(cb);
  if (thread_) thread_->AddCallback(std::move(cb));
}

void TThreader::Terminate() {
  if (thread_) thread_->Terminate();
}

void TThreader::endHandling(int code, bool callOnFinished) {
  finished_ = true;
  // Keeps the TGenThread alive until this returns, even though thread_ is cleared.
  std::shared_ptr<TGenThread> keep = std::move(thread_);
  // OnFinished may free an owned threader: nothing of it is read afterwards, and the handler
  // runs from a copy so that it is not destroyed while it runs.
  const bool freeSelf = FreeOnTerminate && !HasOwner;
  if (callOnFinished && OnFinished) {
    const TFinishedHandler handler = OnFinished;
    handler(*this, code);
  }
  if (freeSelf) delete this;
}

// ---- TGenThread ------------------------------------------------------------------------

TGenThread::TGenThread(TThreader* owner, const TThreader& s)
    : owner_(owner),
      body_(s.OnCallProcObj),
      params_(s.Params),
      synchronizer_(s.Synchronizer),
      notifyInt_(s.NotifyInt),
      canBeEasilyTerminated_(s.CanBeEasilyTerminated),
      priority_(s.Priority),
      onCallBack_(s.OnCallBack),
      onCallBackOwner_(s.CallBackOwner) {}

void TGenThread::SetPriority(TThreadPriority p) {
  priority_ = p;
  // Once the thread has exited its id may belong to another thread (or process).
  std::lock_guard<std::mutex> lock(mutex_);
  if (tid_ && !exited_) ApplyNice(tid_, p);
}

void TGenThread::markExited() {
  std::lock_guard<std::mutex> lock(mutex_);
  exited_ = true;
}

void TGenThread::SetPayload(QVariantList payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  payload_ = std::move(payload);
}

QVariantList TGenThread::Payload() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return payload_;
}


void TGenThread::AddCallback(TCallBackData cb) {
  // Starts at 1, so no callback gets id 0, which notificationPass reserves for OnCallBack.
  static std::atomic<quint64> nextId{1};
  cb.id = nextId++;
  std::lock_guard<std::mutex> lock(mutex_);
  callbacks_.push_back(std::move(cb));
}

void TGenThread::RemoveCallbacksOf(const void* owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clears OnCallBack too when it belongs to owner.
  if (onCallBackOwner_ == owner) onCallBack_ = nullptr;
  std::erase_if(callbacks_, [owner](const TCallBackData& c) { return c.owner == owner; });
}

void TGenThread::DetachOwner() {
  std::lock_guard<std::mutex> lock(mutex_);
  owner_ = nullptr;
}

void TGenThread::Notify(bool throttled) {
  if (throttled) {  // nothing to call: spare the round trip to the main thread
    const qint64 now = TickCount();
    std::lock_guard<std::mutex> lock(mutex_);
    // For example, notifyInt_ 100 with lastNotify_ 1000: at 1050 nothing is due, at 1101 it is; 0
    // means every call is due.
    bool due = onCallBack_ && (notifyInt_ == 0 || now - lastNotify_ > notifyInt_);
    for (const TCallBackData& c : callbacks_) due = due || c.intervalMs == 0 || now - c.lastTick > c.intervalMs;
    if (!due) return;
  }
  TThreadsManager& mgr = TThreadsManager::Instance();
  // Counted so InvalidateCallback can wait until no pass is using a callback it removes; may wait
  // while an invalidation is pending.
  mgr.BeginPass();
  RunOnMainThread([&] { notificationPass(throttled); });
  mgr.EndPass();
}

bool TGenThread::stillRegistered(quint64 callbackId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (callbackId == 0) return static_cast<bool>(onCallBack_);
  for (const TCallBackData& c : callbacks_)
    if (c.id == callbackId) return true;
  return false;
}

void TGenThread::notificationPass(bool throttled) {
  const qint64 now = TickCount();
  // An unthrottled or final pass runs every callback regardless of intervals.
  const bool all = !throttled || finished_;
  std::vector<std::pair<quint64, TThreadCallback>> due;  // id 0: OnCallBack
  TThreader* owner = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (onCallBack_ && (all || notifyInt_ == 0 || now - lastNotify_ > notifyInt_)) {
      due.emplace_back(0, onCallBack_);
      // Timestamps move only on throttled passes, so a forced pass does not delay the next regular
      // one.
      if (throttled) lastNotify_ = now;
    }
    for (TCallBackData& c : callbacks_) {
      if (all || c.intervalMs == 0 || now - c.lastTick > c.intervalMs) {
        due.emplace_back(c.id, c.proc);
        if (throttled) c.lastTick = now;
      }
    }
    // Swapping owner_ to null means a later pass or the destructor's DetachOwner sees no owner.
    if (finished_) std::swap(owner, owner_);  // end handling runs once
  }
  TPassRunning running;
  for (auto& [id, cb] : due)
    // A callback run earlier in this pass may have invalidated a later one.
    if (cb && stillRegistered(id)) cb(*this);
  // Runs after the callbacks, so OnFinished follows the final progress callbacks.
  if (owner) owner->endHandling(exitCode_, true);
}

void TGenThread::Run() {
  const long id = CurrentThreadId();
  tid_ = id;
  TraceThread("Thread has started ", id);
  // Lets code on this thread find its TGenThread through ThreadContext.
  ThreadContext().thread = this;
  ApplyNice(id, priority_);
  TThreadsManager& mgr = TThreadsManager::Instance();
  // TerminateAllThreads clears this, so threads starting afterwards skip their body.
  if (!mgr.ThreadsAllowed()) {
    TraceThread("Thread is not allowed to start ", id);
    finished_ = true;
    ThreadContext().thread = nullptr;
    markExited();
    // No callback runs, but the threader must not stay "running" for ever (nor leak when it
    // frees itself).
    PostToMainThread([self = shared_from_this()] {
      TThreader* owner = nullptr;
      {
        std::lock_guard<std::mutex> lock(self->mutex_);
        std::swap(owner, self->owner_);
      }
      if (owner) owner->endHandling(0, false);
    });
    return;
  }
  mgr.RegisterThread(shared_from_this());
  // A Terminate before the start skips the body, but the final notification and end handling still
  // happen.
  if (!terminate_) {
    try {
      body_(*this, params_);
    } catch (const std::exception& e) {
      // Exceptions are caught so they never leave the thread; -1 reaches OnFinished through
      // exitCode_.
      exitCode_ = -1;
      Trace(TraceCat::Threads, QStringLiteral("Exception in thread %1: %2").arg(id).arg(QString::fromUtf8(e.what())));
    } catch (...) {
      exitCode_ = -1;
      Trace(TraceCat::Threads, QStringLiteral("Exception in thread %1").arg(id));
    }
  }
  finished_ = true;
  TraceThread("Going to make final callback ", id);
  // Cleared before the final pass, so the last callbacks see an empty payload.
  SetPayload({});
  // Unthrottled: every callback runs once more, and the end handling follows in the same pass.
  Notify(false);
  mgr.UnregisterThread(this);
  TraceThread("Thread has finished ", id);
  ThreadContext().thread = nullptr;
  markExited();
}

// ---- TThreadsManager -------------------------------------------------------------------

TThreadsManager& TThreadsManager::Instance() {
  // Function-local static: built on first use, with thread-safe initialization.
  static TThreadsManager manager;
  return manager;
}

void TThreadsManager::SetCallbacks(std::function<void()> onRegister, std::function<void()> onUnregister) {
  std::lock_guard<std::mutex> lock(counterMutex_);
  onRegister_ = std::move(onRegister);
  onUnregister_ = std::move(onUnregister);
}

void TThreadsManager::RegisterThread(const std::shared_ptr<TGenThread>& t) {
  {
    TWriteLock lock(ThreadManageLock);
    threadList_.push_back(t);
  }
  TraceThread("Thread registered, going to initialize ", t->Id());
  // Marks the worker's own context, since this runs on the worker thread.
  ThreadContext().mayShowDialogs = true;
  std::function<void()> cb;
  {
    std::lock_guard<std::mutex> lock(counterMutex_);
    // Copied under the lock and called outside it, so the callback may call SetCallbacks without
    // deadlocking.
    cb = onRegister_;
  }
  if (cb) cb();
  TraceThread("Thread initialized ", t->Id());
}

void TThreadsManager::UnregisterThread(TGenThread* t) {
  std::function<void()> cb;
  {
    std::lock_guard<std::mutex> lock(counterMutex_);
    cb = onUnregister_;
  }
  if (cb) cb();
  // Declared before the lock, so it is destroyed after the lock is released.
  std::shared_ptr<TGenThread> removed;  // released outside the lock
  TWriteLock lock(ThreadManageLock);
  for (auto it = threadList_.begin(); it != threadList_.end(); ++it) {
    if (it->get() == t) {
      removed = std::move(*it);
      threadList_.erase(it);
      return;
    }
  }
  Trace(TraceCat::Threads, "Thread cannot be found for unregistration.");
}

int TThreadsManager::ThreadsRunning() {
  TReadLock lock(ThreadManageLock);
  int n = 0;
  for (const auto& t : threadList_)
    if (!t->CanBeEasilyTerminated()) ++n;
  return n;
}

int TThreadsManager::RegisteredCount() {
  TReadLock lock(ThreadManageLock);
  return static_cast<int>(threadList_.size());
}

std::vector<std::shared_ptr<TGenThread>> TThreadsManager::Threads() {
  TReadLock lock(ThreadManageLock);
  return threadList_;
}

bool TThreadsManager::WaitForWorkersToLeave(int timeoutMs) {
  const qint64 end = TickCount() + timeoutMs;
  while (LiveWorkers.load() > 0 && TickCount() < end) {
    // Runs posted releases and joins while workers leave; LiveWorkers drops only when a worker's
    // last statement runs.
    ProcessPendingMainThreadCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ProcessPendingMainThreadCalls();
  JoinLeftWorkers();
  // True when no worker is still inside its thread function.
  return LiveWorkers.load() == 0;
}

TThreadsManager::~TThreadsManager() {
  std::lock_guard<std::mutex> lock(workersMutex_);
  // A joinable std::thread destroyed without join or detach calls std::terminate.
  for (auto& w : workers_) w.first.detach();
}

void TThreadsManager::KeepWorker(std::thread worker, std::shared_ptr<std::atomic<bool>> left) {
  std::lock_guard<std::mutex> lock(workersMutex_);
  workers_.emplace_back(std::move(worker), std::move(left));
}

void TThreadsManager::JoinLeftWorkers() {
  std::vector<std::thread> leaving;
  {
    std::lock_guard<std::mutex> lock(workersMutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->second->load()) {
        leaving.push_back(std::move(it->first));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside workersMutex_, so KeepWorker is not blocked while this waits.
  for (std::thread& t : leaving) t.join();  // it has left its code: only its teardown is left
}

bool TThreadsManager::TerminateAllThreads(bool wait, int timeoutMs) {
  Trace(TraceCat::Threads, "Termination of all threads started.");
  // New threads' Run sees this and skips the body.
  allowed_ = false;
  {
    TReadLock lock(ThreadManageLock);
    Trace(TraceCat::Threads, QStringLiteral("There is currently %1 threads running.").arg(threadList_.size()));
    for (const auto& t : threadList_) t->Terminate();
  }
  Trace(TraceCat::Threads, "All threads were asked to terminate.");
  bool allEnded = RegisteredCount() == 0;
  if (wait) {
    const qint64 deadline = TickCount() + timeoutMs;
    for (;;) {
      if (RegisteredCount() == 0) {
        Trace(TraceCat::Threads, "All threads really terminated.");
        allEnded = true;
        break;
      }
      if (TickCount() > deadline) {
        for (const auto& t : Threads())
          Trace(TraceCat::Threads, QStringLiteral("Thread %1 did not terminate in time.").arg(t->Id()));
        break;
      }
      // Workers finish through main-thread calls, so waiting without pumping them could stall
      // until the deadline.
      ProcessPendingMainThreadCalls();
      std::this_thread::sleep_for(std::chrono::milliseconds(IsMainThread() ? 50 : 5));
    }
  }
  Trace(TraceCat::Threads, "Termination of all threads finished.");
  return allEnded;
}

void TThreadsManager::BeginPass() {
  std::unique_lock<std::mutex> lock(counterMutex_);
  while (invalidations_ > 0) {
    lock.unlock();
    // The lock is dropped while waiting, so the invalidating thread can update the counters.
    std::this_thread::yield();
    lock.lock();
  }
  ++passes_;
}

void TThreadsManager::EndPass() {
  std::lock_guard<std::mutex> lock(counterMutex_);
  --passes_;
}

void TThreadsManager::InvalidateCallback(const void* owner) {
  {
    std::lock_guard<std::mutex> lock(counterMutex_);
    // Raised first, so BeginPass holds back new passes while this waits for running ones.
    ++invalidations_;
  }
  for (;;) {
    {
      // Passes this thread is running itself (the caller may be one of their callbacks)
      // cannot end while it waits.
      std::lock_guard<std::mutex> lock(counterMutex_);
      // For example, with passes_ at 1 when called from inside one callback, tPassesRunning is 1
      // and the wait ends at once.
      if (passes_ <= tPassesRunning) break;
    }
    ProcessPendingMainThreadCalls();
    std::this_thread::yield();
  }
  // After this, passes that start later see none of owner's callbacks, and running passes skip
  // them through stillRegistered.
  for (const auto& t : Threads()) t->RemoveCallbacksOf(owner);
  std::lock_guard<std::mutex> lock(counterMutex_);
  --invalidations_;
}
