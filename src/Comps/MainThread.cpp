#include "Comps/MainThread.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {
// Static initialisation runs on the process's first thread.
const std::thread::id gFirstThread = std::this_thread::get_id();

// Calls for the main thread wait in our own queue, guarded by a standard mutex; the event that
// makes the main thread take the next one carries no data. So everything a call shares with
// its caller is handed over under a lock every tool can see (Qt's own event queue is not
// visible to ThreadSanitizer when Qt is not built with it).
std::mutex gQueueMutex;
// Calls still queued when the process ends (a worker's last post after the loop stopped) are
// taken out under the lock and freed outside it.
struct TCallQueue : std::deque<std::function<void()>> {
  ~TCallQueue() {
    std::deque<std::function<void()>> left;
    {
      std::lock_guard<std::mutex> lock(gQueueMutex);
      left.swap(*this);
    }
  }
};
TCallQueue gQueue;

class TMainThreadCalls : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void RunOne() {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(gQueueMutex);
      if (gQueue.empty()) return;
      call = std::move(gQueue.front());
      gQueue.pop_front();
    }
    call();
  }
};

// Made on the main thread as the application object is constructed, so that no other thread
// ever touches a QObject that the main thread's event loop uses.
std::atomic<TMainThreadCalls*> gInvoker{nullptr};

void CreateInvoker() {
  if (!gInvoker.load()) gInvoker = new TMainThreadCalls;
}

TMainThreadCalls* Invoker(QCoreApplication* app) {
  TMainThreadCalls* invoker = gInvoker.load();
  if (!invoker) {  // only when calls come before the application object's constructor returned
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    invoker = gInvoker.load();
    if (!invoker) {
      invoker = new TMainThreadCalls;
      invoker->moveToThread(app->thread());
      gInvoker = invoker;
    }
  }
  return invoker;
}

void Enqueue(QCoreApplication* app, std::function<void()> fn) {
  TMainThreadCalls* invoker = Invoker(app);
  // One event per call: a call that lets events run (a dialog, a pumping wait) still lets the
  // calls queued after it run. The event is posted under the queue's lock, so that the main
  // thread, which takes the lock before it is done with the event, is seen to free it after
  // this thread made it.
  std::lock_guard<std::mutex> lock(gQueueMutex);
  gQueue.push_back(std::move(fn));
  QMetaObject::invokeMethod(invoker, "RunOne", Qt::QueuedConnection);
}
}  // namespace

Q_COREAPP_STARTUP_FUNCTION(CreateInvoker)

bool IsMainThread() {
  if (QCoreApplication* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
  return std::this_thread::get_id() == gFirstThread;
}

void RunOnMainThread(const std::function<void()>& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || IsMainThread()) {
    fn();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr failure;
  Enqueue(app, [&] {
    try {
      fn();
    } catch (...) {
      failure = std::current_exception();  // rethrown on the calling thread
    }
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return done; });
  if (failure) std::rethrow_exception(failure);
}

void PostToMainThread(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    fn();
    return;
  }
  Enqueue(app, std::move(fn));
}

void ProcessPendingMainThreadCalls() {
  if (!QCoreApplication::instance() || !IsMainThread()) return;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

#include "MainThread.moc"
