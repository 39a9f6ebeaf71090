#pragma once
// The conversion pipeline: a track's file decoded by the input plug-in that plays it (in the
// decoder helper process), through the front end, into one of the four encoders; the new file
// named by a mask, added to the library with the source's tags and tagged.
//
// A conversion never leaves a partial file: the encoder writes a hidden file beside the target
// that takes the target's name only once it is complete, so a failure, a cancel or a full disk
// leaves what was there before (a file the user agreed to replace is replaced only by a
// complete one).
//
// Threads: ConvertFile and RunConversion run on any thread that may block (a job's worker, a
// command-line tool); RunConversion asks its questions on the thread it runs on and encodes on
// up to Jobs threads of its own. TConvertEnvironment::Of runs on the main thread.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "cdaudio/CdRip.h"
#include "cdaudio/DecoderProcess.h"
#include "cdaudio/FormatSettings.h"
#include "cdaudio/PcmSource.h"
#include "library/SongData.h"
#include "playback/WAPluginEngine.h"

class TGenDecode;

// What the pipeline needs of the program, taken once on the main thread for a whole job.
struct TConvertEnvironment {
  std::vector<TWAPluginEngine::TInputChoice> Inputs;  // input plug-ins, in the order they are tried
  QString Helper = TWinAmpDecode::DefaultHelper();
  TWinAmpDecode::TTimeouts Timeouts;
  int Jobs = 1;          // tracks encoded at once
  bool Replace = false;  // an existing target is replaced without asking
  TRipOptions Rip;       // how audio-CD tracks are read

  // The player's input plug-ins; one job per processor.
  static TConvertEnvironment Of(const TWAPluginEngine& engine);
  // The input plug-in for path; empty when none takes it.
  QString InputFor(const QString& path) const;
};

// A decoder on path with a front end over it; none (and *error, "Don't know how to decode
// file ….") when no plug-in takes the file or the plug-in cannot open it.
std::unique_ptr<TGenDecode> OpenDecoder(const QString& path, const TConvertEnvironment& env, QString* error);

// Encodes source to target in the settings' active format. gain: the leveling gain (1: none).
// erOk, erCancelled, or a failure with *error. Refuses a target that is the source file itself
// (the same file by device and inode, whatever the name). The target's folder is created; an
// existing target is replaced only when the caller has decided so. A source that names an
// audio-CD track ("/dev/sr0/Track03.cda", an image's "disc.cue/Track03.cda") is read from the
// disc (env.Rip) and *rip, when given, gets the track's rip report.
int ConvertFile(const QString& source, double gain, const QString& target, const TFormatSettings& settings,
                const TConvertEnvironment& env, const TEncodeControl& control, QString* error,
                TRipTrackReport* rip = nullptr);

// The hidden new file beside target an encoder writes (with the mode a new file gets), and its
// taking the target's name once complete (removed when that fails). Empty / false with *error.
QString NewPartFile(const QString& target, QString* error);
bool CommitPartFile(const QString& part, const QString& target, QString* error);

// The target of song by mask: the mask's name made absolute against the source's folder, with
// the active format's extension unless it already ends with it.
QString ConversionTarget(TSongListData& song, const QString& sourcePath, const QString& mask,
                         const TFormatSettings& settings);

// The library record of a converted file: a file the library does not hold gets a new record
// with the source's tags and the new file's technical data; a file it holds keeps its id, path
// and medium and takes the source's tags and the new technical data. Stored, then its tags are
// written into the file. False when the library refused.
bool StoreConvertedTrack(TSongListData& source, const QString& target);

// One track's outcome.
struct TConvertOutcome {
  QString Target;
  int Result = erFailed;  // erOk, erCancelled, or a failure
  QString Error;
  bool Ripped = false;    // an audio-CD track: Rip says how it read
  TRipTrackReport Rip;
};

// Converts the tracks one after another in the list's order (the encodings of up to env.Jobs
// tracks overlap, audio-CD tracks one at a time; questions, messages and library changes stay in order on this thread): the
// medium asked for, the target named and an existing one offered for replacing, the file
// converted, the new track stored and tagged. Progress: "Converting file %d of %d". A failed
// track says "File … was not successfully created." and the job goes on; a cancel stops it.
std::vector<TConvertOutcome> RunConversion(const std::vector<TSongListData*>& songs, const QString& mask,
                                           const TFormatSettings& settings, const TConvertEnvironment& env);

// RunConversion on a worker with a progress display, the tracks held until it ends; finished
// (main thread) gets the outcomes. False when nothing was started.
bool StartConversion(const std::vector<TSongListData*>& songs, const QString& mask, const TFormatSettings& settings,
                     const TConvertEnvironment& env,
                     std::function<void(const std::vector<TConvertOutcome>&)> finished = {});
