/*
 * Measures EBU R128 integrated loudness with libebur128, keeping the library's state behind an
 * opaque pointer. InitGainAnalysis checks the rate and channel count and creates the state in
 * histogram mode. AnalyzeSamples then feeds it interleaved 16-bit frames. Loudness reads one
 * state, and AlbumLoudness reads several states measured as one programme. GainForLoudness turns
 * either result into a gain toward kReferenceLoudness, and NaN stands for "not measurable".
 */
#include "cdaudio/GainAnalysis.h"

#include <ebur128.h>

#include <cmath>
#include <limits>

namespace {
constexpr double kNoGain = std::numeric_limits<double>::quiet_NaN();
ebur128_state* State(void* state) { return static_cast<ebur128_state*>(state); }
constexpr int kModes = EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM;  // histogram: memory stays flat for long tracks
}  // namespace

std::unique_ptr<TGainAnalysis> InitGainAnalysis(double rate, int channels, QString* error) {
  // The rate is rounded before the range check, so 44099.6 Hz is measured as 44100.
  const long hz = std::lround(rate);
  if (!std::isfinite(rate) || hz < 8000 || hz > 384000 || channels < 1 || channels > 8) {
    if (error) *error = QStringLiteral("The loudness of audio with %1 channels at %2 Hz cannot be measured.").arg(channels).arg(rate);
    return nullptr;
  }
  std::unique_ptr<TGainAnalysis> a(new TGainAnalysis);
  a->state_ = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(hz), kModes);
  if (!a->state_) {
    if (error) *error = QStringLiteral("The loudness analyser could not be set up.");
    return nullptr;
  }
  a->channels_ = channels;
  return a;
}

TGainAnalysis::~TGainAnalysis() {
  if (ebur128_state* s = State(state_)) ebur128_destroy(&s);
}

bool TGainAnalysis::AnalyzeSamples(const int16_t* samples, size_t frames) {
  // An empty call succeeds without touching the analyser, even when samples is null.
  if (frames == 0) return true;
  return samples && ebur128_add_frames_short(State(state_), samples, frames) == EBUR128_SUCCESS;
}

double TGainAnalysis::Loudness() const {
  double lufs = -HUGE_VAL;
  if (ebur128_loudness_global(State(state_), &lufs) != EBUR128_SUCCESS) return -HUGE_VAL;
  return lufs;
}

double TGainAnalysis::GetTitleGain() const { return GainForLoudness(Loudness()); }

double TGainAnalysis::AlbumLoudness(const std::vector<const TGainAnalysis*>& parts) {
  std::vector<ebur128_state*> states;
  // Null entries and analyses without a state are skipped; when none remain, the result is
  // -infinity, which becomes NaN as a gain.
  for (const TGainAnalysis* p : parts)
    if (p && p->state_) states.push_back(State(p->state_));
  if (states.empty()) return -HUGE_VAL;
  double lufs = -HUGE_VAL;
  if (ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS) return -HUGE_VAL;
  return lufs;
}

double TGainAnalysis::AlbumGain(const std::vector<const TGainAnalysis*>& parts) {
  return GainForLoudness(AlbumLoudness(parts));
}

// For example, -23 LUFS gives -18 - (-23) = +5 dB, and -infinity (silence) gives NaN.
double GainForLoudness(double lufs) { return std::isfinite(lufs) ? kReferenceLoudness - lufs : kNoGain; }
