#pragma once
// "Analyze Volume": a track decoded through the conversion's decoder, its loudness measured
// (GainAnalysis.h) and its peak found; the results stored as the track's leveling values
// (Songs.MaxSample, Songs.NormalizeTrack), from which TrackGain (playback/Normalization.h)
// computes the gain at playback and in conversions.
//
// A measure that did not reach the end of the file (a decode error, a cancel) is never stored:
// the track keeps its "not analysed" markers and is analysed again next time. A gain that is
// not a number (silence) is stored as the marker too.
//
// Threads: MeasureLoudness and MeasureEach run on any thread that may block; MeasureEach
// measures on up to Jobs threads of its own and reports on the calling thread. Records and
// rows are written on the main thread (the player reads the records there).
#include <QString>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "cdaudio/Conversion.h"
#include "cdaudio/GainAnalysis.h"
#include "library/SongData.h"

// The stored markers of a track not analysed.
constexpr double kNoMaxSample = -1.0;
constexpr double kNoTrackGain = -999999.0;

struct TTrackLoudness {
  double Loudness = -HUGE_VAL;                             // integrated, LUFS
  double Gain = std::numeric_limits<double>::quiet_NaN();  // dB toward the reference; NaN: not measurable
  double Peak = 0.0;                                       // largest sample magnitude / 32768
  std::unique_ptr<TGainAnalysis> Analysis;                 // kept for an album's gain
};

// Decodes path and measures it: erOk; erCancelled; erFailed with *error (no decoder, samples
// that are not 16-bit, a decode error part way).
int MeasureLoudness(const QString& path, const TConvertEnvironment& env, const TEncodeControl& control,
                    TTrackLoudness* out, QString* error);

// Measures the files on up to env.Jobs threads. started(i) is called when file i is taken up,
// done(i, result, measure, error) once it ended, both on the calling thread and done in the
// list's order; progress gets the fraction of the whole list. Cancel stops taking up files
// and ends the running ones as cancelled.
struct TMeasureCalls {
  std::function<void(size_t)> started;
  std::function<void(size_t, int, TTrackLoudness&, const QString&)> done;
  std::function<void(double)> progress;
  std::function<bool()> cancelled;
};
void MeasureEach(const std::vector<QString>& paths, const TConvertEnvironment& env, const TMeasureCalls& calls);

// Whether the track has leveling values (a peak above 0 and a gain below 50 dB).
bool IsAnalysed(const TSongListData& song);
// The leveling values of a measure: MaxSample := the peak; NormalizeTrack := the gain, or the
// marker when it is not measurable.
void TakeLoudness(TSongListData& song, const TTrackLoudness& measure);
// Writes the two columns of the track's row (main thread; tracks without an id: nothing).
bool StoreLeveling(const TSongListData& song);
// TakeLoudness and StoreLeveling on the main thread, from any thread.
void StoreLoudness(TSongListData& song, const TTrackLoudness& measure);

// One track: skipped (0) when "analyse only new" is on and it is analysed; a track outside the
// library is added first; the file is path, else its Virtual CD copy, else its own file when
// its medium is mounted (-1 when none is there). 0 when measured and stored, -1 otherwise.
int AnalyzeTrack(TSongListData& song, const QString& path, const TConvertEnvironment& env,
                 const TEncodeControl& control);

// The tracks on up to env.Jobs threads with progress ("Analyzing Volume 3 of 10 (Artist -
// Title)"), until cancelled. Per track 0 (analysed or skipped) or -1; tracks not reached stay -1.
std::vector<int> AnalyzeTracks(const std::vector<TSongListData*>& songs, const TConvertEnvironment& env);

// AnalyzeTracks on a worker with a progress display, the tracks held until it ends; finished
// (main thread) gets the results. False when nothing was started.
bool StartVolumeAnalysis(const std::vector<TSongListData*>& songs, const TConvertEnvironment& env,
                         std::function<void(const std::vector<int>&)> finished = {});
