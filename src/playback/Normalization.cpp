/*
 * Converts a track's stored peak and dB gain into a linear factor, and installs the rule the
 * player runs to pass that factor to its engine.
 */
#include "playback/Normalization.h"

#include <algorithm>
#include <cmath>

#include "core/Settings.h"
#include "library/SongData.h"
#include "playback/FullPlayer.h"
#include "playback/WAPluginEngine.h"

double LevelingGain(double maxSample, double gainDb, bool preventClipping) {
  if (!std::isfinite(maxSample) || !std::isfinite(gainDb) || maxSample <= 0 || std::fabs(gainDb) >= 50) return 1.0;
  double gain = std::pow(10.0, gainDb / 20.0);
  // Example: gainDb 6 gives about 1.995; with a peak of 0.8 that reaches 1.596, so the gain drops
  // to 1.25 and the peak lands exactly at full scale.
  if (preventClipping && maxSample * gain > 1.0) gain = 1.0 / maxSample;
  return gain;
}

double TrackGain(const TSongListData* song) {
  if (!song) return 1.0;
  return LevelingGain(song->MaxSample, song->NormalizeTrack, Settings()->NormalizePreventClipping);
}

void ApplyLevelingGain(short* samples, long count, double gain) {
  // The negated comparison also returns untouched for a NaN gain.
  if (!samples || !(std::fabs(gain - 1.0) > 0.005)) return;
  for (long i = 0; i < count; ++i)
    samples[i] = static_cast<short>(std::clamp(std::lrint(samples[i] * gain), -32768L, 32767L));
}

void InstallLeveling(TFullPlayer& player) {
  // Normalize is read at each call, so switching leveling needs no reinstall; without an engine
  // nothing is set.
  player.ApplyGain = [](TFullPlayer& p) {
    double gain = 1.0;
    if (p.Normalize && p.CurrentEntry()) gain = TrackGain(p.CurrentSong());
    if (p.Engine()) p.Engine()->SetGain(gain);
  };
}
