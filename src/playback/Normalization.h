#pragma once
// Volume leveling at playback: the gain of a track from its stored analysis (peak and gain in
// dB), and its installation in the player, which hands it to the host's sample chain at every
// track start and whenever leveling is switched.
//
// Threads: main thread (the host reads the gain it is given atomically).
class TFullPlayer;
class TSongListData;

// The leveling factor of a track whose peak (fraction of full scale) is maxSample and whose
// gain is gainDb: 1 when not analysed (maxSample ≤ 0, |gainDb| ≥ 50, or values that are not
// numbers); else 10^(gainDb/20), lowered to 1/maxSample when preventClipping is on and the peak
// would pass full scale.
double LevelingGain(double maxSample, double gainDb, bool preventClipping);

// LevelingGain of song with the "prevent clipping" setting; 1 for no song.
double TrackGain(const TSongListData* song);

// Multiplies count 16-bit samples by gain, rounded to nearest; a product outside 16 bits is held
// at the limit instead of wrapping round. A gain within 0.005 of 1 leaves the samples as they are.
void ApplyLevelingGain(short* samples, long count, double gain);

// The player's gain rule: with leveling on and a current track, TrackGain of it; else 1.
void InstallLeveling(TFullPlayer& player);
