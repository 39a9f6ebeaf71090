#pragma once
// The loudness analysis behind volume leveling: EBU R128 integrated loudness (libebur128) of
// one programme, a track or an album, and the gain that brings it to the ReplayGain 2.0
// reference of −18 LUFS.
//
// Threads: one analysis is fed by one thread; finished analyses may be read together by any.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Loudness every leveled track is brought to, in LUFS.
constexpr double kReferenceLoudness = -18.0;

class TGainAnalysis {
 public:
  ~TGainAnalysis();
  TGainAnalysis(const TGainAnalysis&) = delete;
  TGainAnalysis& operator=(const TGainAnalysis&) = delete;

  // Interleaved 16-bit frames of the programme, in order. False when the analyser refused them.
  bool AnalyzeSamples(const int16_t* samples, size_t frames);
  // Integrated loudness in LUFS of everything given so far; -infinity when nothing rose above
  // the absolute gate (silence) or nothing was given.
  double Loudness() const;
  // The gain in dB toward the reference; NaN when the loudness is not measurable.
  double GetTitleGain() const;
  int Channels() const { return channels_; }

  // The gain of several programmes measured as one (an album); NaN when not measurable or when
  // the list is empty.
  static double AlbumGain(const std::vector<const TGainAnalysis*>& parts);
  static double AlbumLoudness(const std::vector<const TGainAnalysis*>& parts);

 private:
  friend std::unique_ptr<TGainAnalysis> InitGainAnalysis(double rate, int channels, QString* error);
  TGainAnalysis() = default;
  void* state_ = nullptr;  // ebur128_state* (an unnamed struct in its header, so not declarable here)
  int channels_ = 0;
};

// A new analysis for audio of the given rate (Hz) and channel count (1..8); none, with *error,
// when the analyser cannot be set up for them.
std::unique_ptr<TGainAnalysis> InitGainAnalysis(double rate, int channels, QString* error);

// Gain in dB from a loudness in LUFS; NaN for a loudness that is not finite.
double GainForLoudness(double lufs);
