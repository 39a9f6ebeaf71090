#pragma once
// TLatestJob: work for what the user looks at now (the playing track's picture, say) done on a
// worker and handed to the main thread only while it is still the latest. Each Start and Cancel
// moves the job's generation on; a result of an earlier generation is dropped on the main thread,
// so a slow result for the previous track never replaces the one for the current track.
//
// Threads: Start, Cancel and the destructor on the main thread. The work runs on a worker of its
// own (a TThreader at a lower priority, which may be stopped freely); done runs on the main
// thread. A job that has gone (destroyed) delivers nothing.
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class TLatestJob {
 public:
  TLatestJob();
  ~TLatestJob();
  TLatestJob(const TLatestJob&) = delete;
  TLatestJob& operator=(const TLatestJob&) = delete;

  // Runs work on a worker, then done(result) on the main thread unless Start or Cancel was
  // called meanwhile. Work that has become stale before its worker starts is not run at all.
  template <class T>
  void Start(std::function<T()> work, std::function<void(T&)> done) {
    auto result = std::make_shared<std::optional<T>>();
    Run([work = std::move(work), result] { result->emplace(work()); },
        [done = std::move(done), result] {
          if (result->has_value()) done(**result);
        });
  }
  // Drops the result of the job under way.
  void Cancel();

 private:
  struct TState {
    std::atomic<quint64> generation{0};
  };
  void Run(std::function<void()> work, std::function<void()> deliver);
  std::shared_ptr<TState> state_;
};
