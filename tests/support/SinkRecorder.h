#pragma once
// Records the monitor of the test sound server's sink (tests/support/with-pulse) on a thread of
// its own, in 5 ms pieces, and knows when each piece arrived, so a frame of the recording can
// be put on the steady clock. Plus the few measures the sound tests and benchmarks take of a
// recording: where sound starts, where it stops, the longest silence, the level and how well it
// matches a source.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sound {

inline int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// 16-bit stereo frames as left-channel samples (the tests play the same on both channels).
inline std::vector<int16_t> Left(const QByteArray& pcm) {
  std::vector<int16_t> out(static_cast<size_t>(pcm.size()) / 4);
  for (size_t i = 0; i < out.size(); ++i) std::memcpy(&out[i], pcm.constData() + 4 * i, 2);
  return out;
}

class SinkRecorder {
 public:
  static constexpr int kRate = 44100;
  static constexpr int kPieceFrames = kRate / 200;

  ~SinkRecorder() { Stop(); }

  // Starts recording; false (with error()) when the server refuses.
  bool Start() {
    const char* sink = std::getenv("CADENZO_TEST_SINK");
    const std::string device = std::string(sink ? sink : "cdz_sink") + ".monitor";
    pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = kPieceFrames * 4;
    int err = 0;
    pa_ = pa_simple_new(nullptr, "Cadenzo test recorder", PA_STREAM_RECORD, device.c_str(), "monitor", &format, nullptr,
                        &attr, &err);
    if (!pa_) {
      error_ = pa_strerror(err);
      return false;
    }
    d_->stop = false;
    thread_ = std::thread([d = d_.get(), pa = pa_] { Run(*d, pa); });
    // Once the first piece is in, everything played from now on is recorded.
    const int64_t until = SteadyNs() + 5'000'000'000;
    while (Frames() == 0 && SteadyNs() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Frames() > 0;
  }

  void Stop() {
    if (!thread_.joinable()) return;
    d_->stop = true;
    thread_.join();
    pa_simple_free(pa_);
    pa_ = nullptr;
  }

  std::string error() const { return error_; }

  size_t Frames() {
    std::lock_guard<std::mutex> g(d_->m);
    return d_->left.size();
  }
  std::vector<int16_t> Samples() {
    std::lock_guard<std::mutex> g(d_->m);
    return d_->left;
  }
  std::vector<int16_t> RightSamples() {
    std::lock_guard<std::mutex> g(d_->m);
    return d_->right;
  }
  // The steady-clock time at which frame was recorded (its piece's arrival, less what followed it).
  int64_t FrameNs(size_t frame) {
    std::lock_guard<std::mutex> g(d_->m);
    for (const auto& [end, ns] : d_->arrivals)
      if (frame < end) return ns - static_cast<int64_t>(end - frame) * 1'000'000'000 / kRate;
    return d_->arrivals.empty() ? 0 : d_->arrivals.back().second;
  }
  // The first frame recorded at or after ns.
  size_t FrameAt(int64_t ns) {
    std::lock_guard<std::mutex> g(d_->m);
    for (const auto& [end, at] : d_->arrivals)
      if (at >= ns) {
        const int64_t back = (at - ns) * kRate / 1'000'000'000;
        return end > static_cast<size_t>(back) ? end - static_cast<size_t>(back) : 0;
      }
    return d_->left.size();
  }

 private:
  // What the recording thread shares, on the heap (ThreadSanitizer misreads objects that two
  // threads share on the main thread's stack).
  struct State {
    std::atomic<bool> stop{false};
    std::mutex m;
    std::vector<int16_t> left, right;
    std::vector<std::pair<size_t, int64_t>> arrivals;  // (frames after the piece, when it came)
  };

  static void Run(State& d, pa_simple* pa) {
    std::vector<int16_t> piece(kPieceFrames * 2);
    while (!d.stop) {
      int err = 0;
      if (pa_simple_read(pa, piece.data(), piece.size() * 2, &err) < 0) break;
      const int64_t now = SteadyNs();
      std::lock_guard<std::mutex> g(d.m);
      for (int i = 0; i < kPieceFrames; ++i) {
        d.left.push_back(piece[2 * i]);
        d.right.push_back(piece[2 * i + 1]);
      }
      d.arrivals.push_back({d.left.size(), now});
    }
  }

  pa_simple* pa_ = nullptr;
  std::thread thread_;
  std::unique_ptr<State> d_ = std::make_unique<State>();
  std::string error_;
};

constexpr int kQuiet = 64;  // below this a sample is silence (of 32767)

// The first frame at or after from that is not silence; s.size() when there is none.
inline size_t FirstSound(const std::vector<int16_t>& s, size_t from = 0) {
  for (size_t i = from; i < s.size(); ++i)
    if (std::abs(s[i]) > kQuiet) return i;
  return s.size();
}

// The frame after the last one that is not silence (0 when all is silence).
inline size_t EndOfSound(const std::vector<int16_t>& s) {
  for (size_t i = s.size(); i > 0; --i)
    if (std::abs(s[i - 1]) > kQuiet) return i;
  return 0;
}

// The longest run of silent frames between from and to.
inline size_t LongestSilence(const std::vector<int16_t>& s, size_t from, size_t to) {
  size_t best = 0, run = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) {
    run = std::abs(s[i]) <= kQuiet ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

inline double Rms(const std::vector<int16_t>& s, size_t from, size_t count) {
  double sum = 0;
  const size_t to = std::min(s.size(), from + count);
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// The best normalised correlation of source with the recording, for source placed anywhere
// within `search` frames of at; where sets the offset it was found at.
inline double BestMatch(const std::vector<int16_t>& source, const std::vector<int16_t>& recording, size_t at,
                        size_t search, size_t* where = nullptr) {
  double best = -1;
  const size_t first = at > search ? at - search : 0;
  double sourceEnergy = 0;
  for (int16_t v : source) sourceEnergy += double(v) * v;
  for (size_t off = first; off <= at + search && off + source.size() <= recording.size(); ++off) {
    double dot = 0, energy = 0;
    for (size_t i = 0; i < source.size(); ++i) {
      const double r = recording[off + i];
      dot += source[i] * r;
      energy += r * r;
    }
    const double c = energy > 0 && sourceEnergy > 0 ? dot / std::sqrt(energy * sourceEnergy) : 0;
    if (c > best) {
      best = c;
      if (where) *where = off;
    }
  }
  return best;
}

}  // namespace sound
