#include "playback/EqualizerFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

const std::array<int, kEqualizerBands> kEqualizerBandHz = {55,   77,   110,  156,  220,  311,  440,   622,   880,
                                                           1200, 1800, 2500, 3500, 5000, 7000, 10000, 14000, 19000};

namespace {
// About 2/3 octave wide: neighbours half an octave apart overlap enough to leave no dips
// between centres, little enough that a band two octaves away is untouched.
constexpr double kQ = 2.1;
constexpr double kMaxBandDb = 30;  // a solved band gain never exceeds this
constexpr double kMaxFactorDb = 60;
constexpr int kSolveSteps = 4;

struct TPeak {
  double b0, b1, b2, a1, a2;
};
TPeak Peaking(double centreHz, double gainDb, int rate) {
  const double a = std::pow(10.0, gainDb / 40.0);
  const double w0 = 2.0 * std::numbers::pi * centreHz / rate;
  const double alpha = std::sin(w0) / (2.0 * kQ);
  const double c = std::cos(w0);
  const double a0 = 1.0 + alpha / a;
  return {(1.0 + alpha * a) / a0, -2.0 * c / a0, (1.0 - alpha * a) / a0, -2.0 * c / a0, (1.0 - alpha / a) / a0};
}
// The response in dB of a peaking band at points z1 = e^(−jω) (z2 = z1²).
double ResponseDb(const TPeak& p, std::complex<double> z1, std::complex<double> z2) {
  const std::complex<double> h = (p.b0 + p.b1 * z1 + p.b2 * z2) / (1.0 + p.a1 * z1 + p.a2 * z2);
  return 20.0 * std::log10(std::abs(h));
}
// Solves m·x = v in place (Gauss-Jordan with partial pivoting); n ≤ kEqualizerBands.
void Solve(std::array<std::array<double, kEqualizerBands>, kEqualizerBands>& m, std::array<double, kEqualizerBands>& v,
           int n) {
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
    std::swap(m[c], m[p]);
    std::swap(v[c], v[p]);
    if (std::fabs(m[c][c]) < 1e-12) continue;
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      for (int k = c; k < n; ++k) m[r][k] -= f * m[c][k];
      v[r] -= f * v[c];
    }
  }
  for (int r = 0; r < n; ++r) v[r] = std::fabs(m[r][r]) < 1e-12 ? 0 : v[r] / m[r][r];
}
double FactorDb(double f) {
  if (!std::isfinite(f) || f <= 0) return 0;
  return std::clamp(20.0 * std::log10(f), -kMaxFactorDb, kMaxFactorDb);
}
short Saturate(double v) {
  return static_cast<short>(std::clamp(std::lrint(v), -32768L, 32767L));
}
}  // namespace

TEqualizerFilter::TEqualizerFilter() {
  pendingLeft_.fill(1.0);
  pendingRight_.fill(1.0);
  left_.fill(1.0);
  right_.fill(1.0);
}
TEqualizerFilter::~TEqualizerFilter() = default;

void TEqualizerFilter::SetValues(const TEqualizerFactors& left, const TEqualizerFactors& right) {
  std::lock_guard<std::mutex> lock(pendingLock_);
  pendingLeft_ = left;
  pendingRight_ = right;
  pendingSeq_.fetch_add(1, std::memory_order_release);
}

void TEqualizerFilter::ClearBuf() { clearRequested_.store(true, std::memory_order_release); }

void TEqualizerFilter::Quit() {
  TEqualizerFactors flat;
  flat.fill(1.0);
  SetValues(flat, flat);
  ClearBuf();
}

TEqualizerFilter::TChannelDesign TEqualizerFilter::DesignChannel(const TEqualizerFactors& factors, int rate) {
  TChannelDesign d;
  // The bands the rate can carry, with their wanted level in dB.
  std::array<int, kEqualizerBands> band{};
  std::array<double, kEqualizerBands> want{};
  int n = 0;
  for (int i = 0; i < kEqualizerBands; ++i)
    if (kEqualizerBandHz[i] < 0.95 * rate / 2.0) {
      band[n] = i;
      want[n++] = FactorDb(factors[i]);
    }
  if (n == 0) return d;
  // The common level: the lower median, so that a setting with most bands alike (or all alike)
  // leaves those bands out of the cascade.
  std::array<double, kEqualizerBands> sorted = want;
  std::sort(sorted.begin(), sorted.begin() + n);
  const double common = sorted[(n - 1) / 2];
  d.gain = std::pow(10.0, common / 20.0);
  bool flat = true;
  for (int j = 0; j < n; ++j) {
    want[j] -= common;
    flat = flat && want[j] == 0;
  }
  if (flat) return d;

  // The band gains g that give the wanted level at every centre: Newton steps with the
  // response to 1 dB per band as the (fixed) slope. Each band's coefficients are made once per
  // step and evaluated at every centre.
  std::array<std::complex<double>, kEqualizerBands> z1{}, z2{};
  for (int j = 0; j < n; ++j) {
    z1[j] = std::polar(1.0, -2.0 * std::numbers::pi * kEqualizerBandHz[band[j]] / rate);
    z2[j] = z1[j] * z1[j];
  }
  const auto responses = [&](const std::array<double, kEqualizerBands>& gains, auto&& use) {
    for (int i = 0; i < n; ++i) {
      if (gains[i] == 0) continue;
      const TPeak p = Peaking(kEqualizerBandHz[band[i]], gains[i], rate);
      for (int j = 0; j < n; ++j) use(j, i, ResponseDb(p, z1[j], z2[j]));
    }
  };
  std::array<std::array<double, kEqualizerBands>, kEqualizerBands> slope{};
  std::array<double, kEqualizerBands> unit{};
  std::fill(unit.begin(), unit.begin() + n, 1.0);
  responses(unit, [&](int j, int i, double db) { slope[j][i] = db; });
  std::array<double, kEqualizerBands> g{};
  for (int step = 0; step < kSolveSteps; ++step) {
    std::array<double, kEqualizerBands> miss = want;
    responses(g, [&](int j, int, double db) { miss[j] -= db; });
    auto m = slope;
    Solve(m, miss, n);
    for (int i = 0; i < n; ++i) g[i] = std::clamp(g[i] + (std::isfinite(miss[i]) ? miss[i] : 0), -kMaxBandDb, kMaxBandDb);
  }
  for (int i = 0; i < n; ++i) {
    if (std::fabs(g[i]) < 1e-4) continue;
    const TPeak p = Peaking(kEqualizerBandHz[band[i]], g[i], rate);
    d.biquad[d.stages++] = {p.b0, p.b1, p.b2, p.a1, p.a2};
  }
  return d;
}

// Transposed direct form II, stage by stage over the block.
void TEqualizerFilter::Run(const TChannelDesign& d, TChannelState& s, double* x, int n) {
  for (int k = 0; k < d.stages; ++k) {
    const TBiquad& q = d.biquad[k];
    double z1 = s[k][0], z2 = s[k][1];
    for (int i = 0; i < n; ++i) {
      const double in = x[i];
      const double out = q.b0 * in + z1;
      z1 = q.b1 * in - q.a1 * out + z2;
      z2 = q.b2 * in - q.a2 * out;
      x[i] = out;
    }
    // Tiny values left after silence would slow the arithmetic down (denormals).
    s[k][0] = std::fabs(z1) < 1e-15 ? 0 : z1;
    s[k][1] = std::fabs(z2) < 1e-15 ? 0 : z2;
  }
  if (d.gain != 1.0)
    for (int i = 0; i < n; ++i) x[i] *= d.gain;
}

void TEqualizerFilter::ZeroHistory() {
  state_ = {};
  previousState_ = {};
}

void TEqualizerFilter::TakeNewValues(int rate) {
  if (rate != rate_) {
    // A new rate: the filter is designed anew and starts without history (the stream restarts).
    rate_ = rate;
    design_ = {DesignChannel(left_, rate), DesignChannel(right_, rate)};
    ZeroHistory();
    rampDone_ = rampLength_ = 0;
  }
  if (rampDone_ < rampLength_ || pendingSeq_.load(std::memory_order_acquire) == seenSeq_) return;
  std::unique_lock<std::mutex> lock(pendingLock_, std::try_to_lock);
  if (!lock.owns_lock()) return;  // being written: taken at the next block
  seenSeq_ = pendingSeq_.load(std::memory_order_relaxed);
  left_ = pendingLeft_;
  right_ = pendingRight_;
  lock.unlock();
  previous_ = design_;
  previousState_ = state_;
  design_ = {DesignChannel(left_, rate), DesignChannel(right_, rate)};
  rampLength_ = std::max(1, static_cast<int>(rate * kRampSeconds));
  rampDone_ = 0;
}

int TEqualizerFilter::Samples(short* samples, int frames, int bits, int channels, int rate) {
  if (!samples || frames <= 0 || bits != 16 || channels <= 0 || rate <= 0) return frames;
  if (clearRequested_.exchange(false, std::memory_order_acq_rel)) {
    ZeroHistory();
    rampDone_ = rampLength_;
  }
  TakeNewValues(rate);
  const bool ramping = rampDone_ < rampLength_;
  if (!ramping && design_[0].Identity() && design_[1].Identity()) return frames;

  if (buffer_.size() < static_cast<size_t>(frames)) {
    buffer_.resize(frames);
    previousBuffer_.resize(frames);
  }
  const int used = std::min(channels, kMaxChannels);
  for (int c = 0; c < used; ++c) {
    double* x = buffer_.data();
    for (int f = 0; f < frames; ++f) x[f] = samples[static_cast<long>(f) * channels + c];
    double* old = previousBuffer_.data();
    if (ramping) std::copy(x, x + frames, old);
    Run(design_[c & 1], state_[c], x, frames);
    if (ramping) {
      Run(previous_[c & 1], previousState_[c], old, frames);
      for (int f = 0; f < frames; ++f) {
        const double t = std::min(1.0, static_cast<double>(rampDone_ + f + 1) / rampLength_);
        x[f] = old[f] + (x[f] - old[f]) * t;
      }
    }
    for (int f = 0; f < frames; ++f) samples[static_cast<long>(f) * channels + c] = Saturate(x[f]);
  }
  if (ramping) rampDone_ = std::min(rampLength_, rampDone_ + frames);
  return frames;
}
