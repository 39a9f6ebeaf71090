#include "Comps/LatestJob.h"

#include "Comps/GenThread.h"
#include "Comps/MainThread.h"

namespace {
// What one start hands to its worker and from there to the main thread: shared, so that
// neither side copies the callables (and what they hold) on another thread.
struct TJobRun {
  std::function<void()> work, deliver;
  quint64 generation = 0;
};
}  // namespace

TLatestJob::TLatestJob() : state_(std::make_shared<TState>()) {}

TLatestJob::~TLatestJob() { ++state_->generation; }

void TLatestJob::Cancel() { ++state_->generation; }


void TLatestJob::Run(std::function<void()> work, std::function<void()> deliver) {
  auto run = std::make_shared<TJobRun>();
  run->work = std::move(work);
  run->deliver = std::move(deliver);
  run->generation = ++state_->generation;
  auto* threader = new TThreader;  // frees itself when the thread ends
  threader->CanBeEasilyTerminated = true;
  threader->Priority = TThreadPriority::Lower;
  threader->OnCallProcObj = [run, state = state_](TGenThread& thread, const QVariant&) {
    if (thread.Terminated() || state->generation.load() != run->generation) return;
    run->work();
    PostToMainThread([run, state] {
      if (state->generation.load() == run->generation) run->deliver();
    });
  };
  threader->Start();
}
