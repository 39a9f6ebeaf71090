#pragma once
// The progress display of a worker thread.
//
// The worker drives it with the Progress...() operations below; each sends one payload (see
// TProgressCode) from the calling worker thread and does nothing on the main thread.
// Position updates (ProgressSetPosition) are throttled: one that comes less than
// TThreadedProgress::kCallbackIntervalMs after the last one the display received is dropped.
// Every other payload is delivered: the worker waits until the display has applied it.
//
// On the main thread, TThreadedProgress::Start attaches a display to a threader and starts its
// thread. The drawing is left to a TProgressView that the GUI supplies through a factory; with
// no factory (headless runs, tests) the progress runs without a view.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

#include "Comps/GenThread.h"
#include "Comps/ProgressModel.h"

class TThreadedProgress;

// The drawing of one progress display (main thread only). Initially visible, empty text, value 0.
class TProgressView {
 public:
  virtual ~TProgressView() = default;
  virtual void SetValue(int value) = 0;  // 0..TProgressModel::kBarMax
  virtual void SetText(const QString& text) = 0;
  virtual void SetVisible(bool visible) = 0;
  // The thread has ended: take the display away. The view is destroyed right after.
  virtual void Remove() = 0;
};

using TProgressViewFactory = std::function<std::unique_ptr<TProgressView>(TThreadedProgress& progress)>;
// Installs the factory used for every new TThreadedProgress (empty: no views). Main thread.
void SetProgressViewFactory(TProgressViewFactory factory);

class TThreadedProgress {
 public:
  static constexpr int kCallbackIntervalMs = 80;

  // Main thread. Registers a progress display as an extra callback of threader (every
  // kCallbackIntervalMs for position updates), then starts the thread. The display frees
  // itself after the thread has ended (deferred through Destroyer()). Returns it, or null
  // when no thread started (no body, or threads no longer allowed).
  static TThreadedProgress* Start(TThreader& threader);
  // Main thread. A display without a worker thread, driven by its owner through the view
  // (automation); "Terminate" only sets TerminateAsked.
  static std::unique_ptr<TThreadedProgress> StartWithoutThread();
  bool TerminateAsked() const { return terminateAsked_; }

  // Deleting a running display detaches it: the thread goes on without it.
  ~TThreadedProgress();
  TThreadedProgress(const TThreadedProgress&) = delete;
  TThreadedProgress& operator=(const TThreadedProgress&) = delete;

  // For the view's context menu: "Terminate" and "Priority" (see PriorityName).
  void Terminate();
  void SetPriority(TThreadPriority priority);
  TThreadPriority Priority() const;

  const TProgressModel& Model() const { return model_; }
  TProgressView* View() const { return view_.get(); }
  static int Instances();  // displays alive in the process

 private:
  struct Link;
  TThreadedProgress();
  void onCallback(TGenThread& thread);
  void threadEnded();

  TProgressModel model_;
  std::unique_ptr<TProgressView> view_;
  std::shared_ptr<Link> link_;
  std::shared_ptr<TGenThread> thread_;
  TThreadPriority priority_ = TThreadPriority::Normal;
  bool ended_ = false;
  bool terminateAsked_ = false;
};

// Worker-side operations (no effect on the main thread).
void ProgressPushStage(double weight);                                        // 30
void ProgressPopStage();                                                      // 31
void ProgressSetText(const QString& templ, const QVariantList& args, double total);  // 35, then 33
void ProgressSetPosition(double position);                                    // 34, throttled
void ProgressRedraw();                                                        // 33
void ProgressSetVariable(const QString& name, const QVariant& value);         // 37
void ProgressSetVisible(bool visible);                                        // 41 / 40
void ProgressSuspend();                                                       // 51
void ProgressResume();                                                        // 50
