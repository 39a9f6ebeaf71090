#pragma once
// The 18-band equalizer filter on 16-bit interleaved PCM.
//
// Design: per channel, a plain gain and a cascade of RBJ peaking biquads, one per band, in
// double precision. The factors handed in are the wanted amplitude at each band's centre; the
// band gains are solved so that the cascade meets them exactly at the centres even though
// neighbouring bells overlap (a few Newton steps on an 18×18 system). The common part of all
// bands (their lower median) is taken out first as the plain gain, so a setting that only moves
// every band together costs a multiplication. A band at or above 95 % of the Nyquist frequency
// (19 kHz at 32 kHz, 14 kHz and 19 kHz at 22.05 kHz) is left out.
//
// Threads: SetValues and ClearBuf may be called from any thread (the window's, or the player's
// before a seek); Samples is called from the decoding thread only. New values are handed over
// under a mutex that the decoding thread only try-locks, so it never waits; the filter is
// designed on the decoding thread (it knows the sample rate) and the output crossfades from the
// old filter to the new one over 20 ms, so a change while playing makes no click. ClearBuf only
// raises a flag that the next block honours.
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

constexpr int kEqualizerBands = 18;
using TEqualizerFactors = std::array<double, kEqualizerBands>;
// The centre of each band, in Hz.
extern const std::array<int, kEqualizerBands> kEqualizerBandHz;

class TEqualizerFilter {
 public:
  TEqualizerFilter();
  ~TEqualizerFilter();
  TEqualizerFilter(const TEqualizerFilter&) = delete;
  TEqualizerFilter& operator=(const TEqualizerFilter&) = delete;

  // The linear amplitude factor of every band for the left and the right channel, preamp
  // included (1 everywhere: the samples pass unchanged). A factor that is not a finite positive
  // number counts as 1; factors are limited to ±60 dB.
  void SetValues(const TEqualizerFactors& left, const TEqualizerFactors& right);
  // Processes frames of interleaved samples in place and returns the frame count. Only 16 bits
  // per sample are processed; other blocks pass unchanged. Channels beyond the eighth pass
  // unchanged; even channels take the left factors, odd ones the right.
  int Samples(short* samples, int frames, int bits, int channels, int rate);
  // Forgets the filter's history before the next block (seek, stop, switching on).
  void ClearBuf();
  // Back to no change and no history (program end).
  void Quit();

  static constexpr int kMaxChannels = 8;
  static constexpr double kRampSeconds = 0.02;

 private:
  struct TBiquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  };
  struct TChannelDesign {
    double gain = 1;
    int stages = 0;
    std::array<TBiquad, kEqualizerBands> biquad{};
    bool Identity() const { return stages == 0 && gain == 1.0; }
  };
  using TDesign = std::array<TChannelDesign, 2>;  // left, right
  using TChannelState = std::array<std::array<double, 2>, kEqualizerBands>;
  using TState = std::array<TChannelState, kMaxChannels>;

  static TChannelDesign DesignChannel(const TEqualizerFactors& factors, int rate);
  static void Run(const TChannelDesign& d, TChannelState& s, double* x, int n);
  void TakeNewValues(int rate);
  void ZeroHistory();

  // Handed over from SetValues; pendingSeq_ is also readable without the lock as a hint.
  std::mutex pendingLock_;
  TEqualizerFactors pendingLeft_{}, pendingRight_{};
  std::atomic<unsigned> pendingSeq_{0};
  std::atomic<bool> clearRequested_{false};

  // Decoding thread only.
  unsigned seenSeq_ = 0;
  int rate_ = 0;
  TEqualizerFactors left_{}, right_{};
  TDesign design_{}, previous_{};
  TState state_{}, previousState_{};
  int rampLength_ = 0, rampDone_ = 0;  // crossfade from previous_ while rampDone_ < rampLength_
  std::vector<double> buffer_, previousBuffer_;
};
