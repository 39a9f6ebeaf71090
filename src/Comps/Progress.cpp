/*
 * Connects worker-side progress calls to main-thread displays. Each Progress...() call stores a
 * payload on the current worker thread and notifies it. The threader's extra callback, registered
 * by Start, then runs on the main thread, feeds the payload to the model and pushes only the
 * changed parts to the view. A shared Link lets the callback outlive its display, because the
 * display clears it before it goes away.
 */
#include "Comps/Progress.h"

#include <atomic>
#include <mutex>

#include "Comps/MainThread.h"
#include "Comps/MyUtils.h"
#include "Comps/ThreadContext.h"

namespace {
std::mutex gFactoryMutex;
TProgressViewFactory gFactory;
std::atomic<int> gInstances{0};

void Send(QVariantList payload, bool throttled) {
  TGenThread* t = CurrentThread();
  // When there is no current worker thread, the payload is dropped.
  if (!t) return;
  t->SetPayload(std::move(payload));
  t->Notify(throttled);
}
}  // namespace

void SetProgressViewFactory(TProgressViewFactory factory) {
  std::lock_guard<std::mutex> lock(gFactoryMutex);
  gFactory = std::move(factory);
}

// The extra callback a threader keeps refers to the display through this link, so a callback
// left behind in a threader after the display has gone does nothing.
struct TThreadedProgress::Link {
  TThreadedProgress* progress = nullptr;
};

TThreadedProgress::TThreadedProgress() : link_(std::make_shared<Link>()) {
  link_->progress = this;
  ++gInstances;
  TProgressViewFactory factory;
  {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    // The factory is copied under the lock and run outside it. A factory that takes time, or that
    // installs a new factory itself, then does not hold or deadlock on the mutex.
    factory = gFactory;
  }
  if (factory) view_ = factory(*this);
}

TThreadedProgress::~TThreadedProgress() {
  // Clearing the link turns any callback still kept by a threader into a no-op.
  link_->progress = nullptr;
  if (view_) view_->Remove();
  view_.reset();
  --gInstances;
}

int TThreadedProgress::Instances() { return gInstances.load(); }

TThreadedProgress* TThreadedProgress::Start(TThreader& threader) {
  auto* progress = new TThreadedProgress;
  progress->priority_ = threader.Priority;
  threader.AddCallback(
      kCallbackIntervalMs,
      [link = progress->link_](TGenThread& thread) {
        if (link->progress) link->progress->onCallback(thread);
      },
      progress);
  // This is read before Start: when it is false the thread will be refused, so no callback would
  // ever arrive.
  const bool allowed = TThreadsManager::Instance().ThreadsAllowed();
  threader.Start();
  progress->thread_ = threader.Thread();
  // Without a thread, or with one that will be refused, no callback will ever come.
  if (!progress->thread_ || !allowed) {
    // The destructor clears the link, so the callback left registered in the threader never
    // reaches the freed object.
    delete progress;
    return nullptr;
  }
  return progress;
}

std::unique_ptr<TThreadedProgress> TThreadedProgress::StartWithoutThread() {
  return std::unique_ptr<TThreadedProgress>(new TThreadedProgress);
}

void TThreadedProgress::Terminate() {
  terminateAsked_ = true;
  if (thread_) thread_->Terminate();
}

void TThreadedProgress::SetPriority(TThreadPriority priority) {
  priority_ = priority;
  if (thread_) thread_->SetPriority(priority);
}

// While a thread is attached, the thread's live priority is reported. Otherwise the value last
// cached is reported.
TThreadPriority TThreadedProgress::Priority() const { return thread_ ? thread_->Priority() : priority_; }

void TThreadedProgress::onCallback(TGenThread& thread) {
  // After threadEnded, later passes of the same or another notification change nothing.
  if (ended_) return;
  const QVariantList payload = thread.Payload();
  const TProgressChange change = model_.Apply(payload);
  if (view_) {
    if (change.bar) view_->SetValue(model_.Bar());
    if (change.text) view_->SetText(model_.Text());
    if (change.visibility) view_->SetVisible(model_.Visible());
  }
  // Finished is checked after the payload is applied, so the last update reaches the model before
  // the view is removed.
  if (thread.Finished()) threadEnded();
}

void TThreadedProgress::threadEnded() {
  ended_ = true;
  link_->progress = nullptr;
  if (view_) view_->Remove();
  view_.reset();
  // The live priority is cached before thread_ is released, so Priority() keeps reporting it
  // afterwards.
  priority_ = Priority();
  thread_.reset();
  // We are inside the thread's notification pass: free the display once it is over.
  Destroyer().Add(this);
}

void ProgressPushStage(double weight) { Send({pcPushStage, weight}, false); }
void ProgressPopStage() { Send({pcPopStage}, false); }
void ProgressSetText(const QString& templ, const QVariantList& args, double total) {
  // The new template and arguments are sent first, then a redraw. Both are unthrottled, so the
  // worker waits for each one.
  Send({pcStageText, total, templ, QVariant(args)}, false);
  Send({pcRedrawText}, false);
}
// This is the only throttled payload: a position sent within kCallbackIntervalMs of the last one
// delivered is dropped.
void ProgressSetPosition(double position) { Send({pcStagePosition, position}, true); }
void ProgressRedraw() { Send({pcRedrawText}, false); }
void ProgressSetVariable(const QString& name, const QVariant& value) { Send({pcVariable, name, value}, false); }
void ProgressSetVisible(bool visible) { Send({visible ? pcShow : pcHide}, false); }
void ProgressSuspend() { Send({pcSuspend}, false); }
void ProgressResume() { Send({pcResume}, false); }
