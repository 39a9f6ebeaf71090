#pragma once
// Worker threads: TThreader (the settings and handlers of one job), TGenThread (the running
// thread) and TThreadsManager (the registry of running threads).
//
// Threads: the body runs on the worker; OnCallBack, the extra callbacks and OnFinished run on
// the main thread. A worker reaches the main thread only through Notify() or RunOnMainThread();
// both block the worker until the main thread has run them.
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Comps/RWSync.h"

class TGenThread;
class TThreader;

enum class TThreadPriority { Idle = 0, Lowest, Lower, Normal, Higher, Highest };

using TThreadBody = std::function<void(TGenThread& thread, const QVariant& params)>;
using TThreadCallback = std::function<void(TGenThread& thread)>;
// code: 0 the body returned, -1 it failed with an exception.
using TFinishedHandler = std::function<void(TThreader& threader, int code)>;

struct TCallBackData {
  TThreadCallback proc;
  const void* owner = nullptr;  // identifies the receiver for InvalidateCallback
  int intervalMs = 0;
  qint64 lastTick = 0;
  quint64 id = 0;  // set when the callback is added to a thread
};

class TThreader {
 public:
  TThreader() = default;
  ~TThreader();  // a running thread is asked to end and waited for
  TThreader(const TThreader&) = delete;
  TThreader& operator=(const TThreader&) = delete;

  QVariant Params;
  TGTMREWSync* Synchronizer = nullptr;
  int NotifyInt = 0;
  bool FreeOnTerminate = true;
  bool HasOwner = false;  // an owned threader is freed by its owner, never by itself
  TThreadPriority Priority = TThreadPriority::Normal;
  bool CanBeEasilyTerminated = false;
  TThreadBody OnCallProcObj;
  TThreadCallback OnCallBack;
  const void* CallBackOwner = nullptr;
  TFinishedHandler OnFinished;

  bool Finished() const { return finished_; }
  // Setting Finished to false starts the thread.
  void SetFinished(bool value);
  void Start() { SetFinished(false); }
  void AddCallback(int intervalMs, TThreadCallback proc, const void* owner = nullptr);
  void Terminate();  // asks the running thread to end
  std::shared_ptr<TGenThread> Thread() const { return thread_; }

 private:
  friend class TGenThread;
  void endHandling(int code, bool callOnFinished);  // main thread
  std::atomic<bool> finished_{true};
  std::shared_ptr<TGenThread> thread_;
  std::vector<TCallBackData> pendingCallbacks_;
};

class TGenThread : public std::enable_shared_from_this<TGenThread> {
 public:
  TGenThread(TThreader* owner, const TThreader& settings);

  long Id() const { return tid_.load(); }
  bool Terminated() const { return terminate_.load(); }
  void Terminate() { terminate_ = true; }
  bool Finished() const { return finished_.load(); }
  bool CanBeEasilyTerminated() const { return canBeEasilyTerminated_; }
  TGTMREWSync* Synchronizer() const { return synchronizer_; }
  TThreadPriority Priority() const { return priority_.load(); }
  void SetPriority(TThreadPriority p);

  // The notification payload: a list whose first element is a message code.
  void SetPayload(QVariantList payload);
  QVariantList Payload() const;

  // Publishes the payload to the main thread's callbacks; throttled passes call only the
  // targets whose interval has passed. Blocks until the main thread has run them.
  void Notify(bool throttled = true);

  void AddCallback(TCallBackData cb);        // main thread
  void RemoveCallbacksOf(const void* owner);  // main thread
  void DetachOwner();                         // the owning threader goes away (main thread)

  void Run();  // the thread's own entry, called once on the new thread

 private:
  void notificationPass(bool throttled);  // main thread
  bool stillRegistered(quint64 callbackId) const;
  void markExited();

  TThreader* owner_;
  TThreadBody body_;
  QVariant params_;
  TGTMREWSync* synchronizer_;
  int notifyInt_;
  bool canBeEasilyTerminated_;
  std::atomic<TThreadPriority> priority_;
  std::atomic<long> tid_{0};
  std::atomic<bool> terminate_{false};
  std::atomic<bool> finished_{false};
  std::atomic<qint64> lastNotify_{0};
  int exitCode_ = 0;

  mutable std::mutex mutex_;  // payload and callbacks
  QVariantList payload_;
  TThreadCallback onCallBack_;
  const void* onCallBackOwner_ = nullptr;
  std::vector<TCallBackData> callbacks_;
  bool exited_ = false;  // Run() has returned: the thread id is no longer ours
};

class TThreadsManager {
 public:
  static TThreadsManager& Instance();
  ~TThreadsManager();  // lets go of workers still running at the end of the process

  // Callbacks the main window installs: run on the worker right after it registered and right
  // before it unregisters.
  void SetCallbacks(std::function<void()> onRegister, std::function<void()> onUnregister);

  void RegisterThread(const std::shared_ptr<TGenThread>& t);
  void UnregisterThread(TGenThread* t);
  int ThreadsRunning();  // registered threads not marked CanBeEasilyTerminated
  int RegisteredCount();
  bool ExistsThread() { return ThreadsRunning() > 0; }
  std::vector<std::shared_ptr<TGenThread>> Threads();

  // Asks every thread to end; with wait, pumps the main thread's events until they have
  // ended or timeoutMs passed (threads still running are traced). True when none is left.
  bool TerminateAllThreads(bool wait, int timeoutMs = 10000);
  bool ThreadsAllowed() const { return allowed_.load(); }
  // Waits (pumping the main thread's calls) until every worker thread has left its code, at
  // most timeoutMs; for the end of the process, so that none is still on its way out when the
  // process's exit handlers run. True when none is left.
  bool WaitForWorkersToLeave(int timeoutMs = 2000);
  std::atomic<int> LiveWorkers{0};  // worker threads started and not yet returned
  // Keeps a worker thread's handle; left says when its body has returned. Workers that have
  // left are joined (main thread), so nothing of them, their thread-local data among it, is
  // still being torn down when the process ends.
  void KeepWorker(std::thread worker, std::shared_ptr<std::atomic<bool>> left);
  void JoinLeftWorkers();
  void AllowThreadsAgain() { allowed_ = true; }  // a new start after all threads were stopped

  // Before a receiver of callbacks goes away (main thread): waits for passes in progress,
  // then removes its callbacks from every thread.
  void InvalidateCallback(const void* owner);

  // Notification and invalidation counters (see TGenThread::Notify).
  void BeginPass();
  void EndPass();

  TGTMREWSync ThreadManageLock;

 private:
  std::mutex workersMutex_;
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> workers_;

 public:

 private:
  std::vector<std::shared_ptr<TGenThread>> threadList_;
  std::function<void()> onRegister_, onUnregister_;
  std::atomic<bool> allowed_{true};
  std::mutex counterMutex_;
  int passes_ = 0;
  int invalidations_ = 0;
};

// Milliseconds of a monotonic clock.
qint64 TickCount();
QString PriorityName(TThreadPriority p);  // "Idle" ... "Highest"
