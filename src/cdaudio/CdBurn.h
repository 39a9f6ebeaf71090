#pragma once
// Burning audio CDs: a job (tracks in CD order, CD-Text, options), the preparation that decodes
// every track into a temporary raw file of CD audio, and the hand-over of those files to a back
// end that writes them — a drive through libburn (LibburnDrive.h) or a BIN/CUE image
// (CueImageWriter.h).
//
// Order of a run: the target says what it holds; the tracks' lengths (whole 2352-byte frames,
// plus the two-second pause before the first track) are checked against it and the temporary
// folder's free space; every track is decoded (leveled when asked, analysed first when it has no
// leveling values) — a track that fails stops the job before anything is written; then the
// target writes (a test run first, a real one, or both). Temporary files are created 0600 and
// removed whatever the outcome.
//
// Threads: RunBurn runs on any thread that may block (a job's worker, a command-line tool);
// StartBurn on the main thread.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cdaudio/Conversion.h"
#include "library/SongData.h"

struct TSettingsValues;

constexpr int kCdFrameBytes = 2352;        // one sector of CD audio: 588 stereo 16-bit samples
constexpr int kCdFramesPerSecond = 75;
constexpr int kCdPregapFrames = 150;       // the pause before the first track
constexpr int64_t kCd74MinFrames = 74 * 60 * kCdFramesPerSecond;
constexpr int64_t kCd80MinFrames = 80 * 60 * kCdFramesPerSecond;
constexpr int kCdBytesPerSecond = 176400;  // 1× speed

// "Really burn or test only?" and "Write Method", as the settings store them.
enum TBurnMode { bmTest = 0, bmTestAndBurn = 1, bmBurn = 2 };
enum TBurnMethod { bmTrackAtOnce = 0, bmDiskAtOnce = 1 };

struct TBurnOptions {
  int Mode = bmBurn;
  int Method = bmDiskAtOnce;
  bool Finalize = true;            // off: the disc stays open for further sessions
  bool UnderrunProtection = true;
  bool CdText = false;
  bool Eject = false;
  bool Level = false;              // every track at its leveling gain
  int SpeedKBs = 0;                // write speed in kB/s (1× = 176.4); 0: the drive's fastest
  bool BlankRewritable = false;    // a written CD-RW is blanked without asking

  // The section "Burn" of the settings.
  static TBurnOptions FromSettings(const TSettingsValues& v);
  void StoreInto(TSettingsValues& v) const;
};

struct TBurnTrack {
  TSongRef Song;               // the track (its file, medium and leveling values)
  QString Title, Performer;    // its CD-Text
};

struct TBurnJob {
  std::vector<TBurnTrack> Tracks;  // in CD order
  QString Title, Performer;        // CD-Text of the disc
  TBurnOptions Options;
};

// A job of songs in their order: each track's CD-Text from its artist and title, the disc's
// from the first track's artist and album.
TBurnJob BurnJobOf(const TSongRefs& songs, const TBurnOptions& options);

// One track decoded for the disc: a temporary raw file of CD audio (44.1 kHz, 16-bit
// little-endian stereo, whole frames). Freeing the item closes and deletes the file.
class TAudioBurnItem {
 public:
  // A new empty file in folder (prefix "wav", mode 0600); null with *error when it cannot be made.
  static std::unique_ptr<TAudioBurnItem> Create(const QString& folder, QString* error);
  ~TAudioBurnItem();
  TAudioBurnItem(const TAudioBurnItem&) = delete;
  TAudioBurnItem& operator=(const TAudioBurnItem&) = delete;

  const QString& File() const { return file_; }
  int Fd() const { return fd_; }
  int64_t Frames() const { return frames_; }
  int64_t Bytes() const { return frames_ * kCdFrameBytes; }
  QString Title, Performer;

  // Appends PCM; false with *error when the file cannot take it.
  bool Write(const char* data, size_t bytes, QString* error);
  // Pads a partial last frame with silence; the frame count is then final.
  bool Finish(QString* error);

 private:
  TAudioBurnItem() = default;
  QString file_;
  int fd_ = -1;
  int64_t written_ = 0;
  int64_t frames_ = 0;
};

// What a back end writes.
struct TBurnDisc {
  std::vector<std::unique_ptr<TAudioBurnItem>> Items;
  QString Title, Performer;
  int64_t Frames() const;  // the tracks' frames, without the pause before the first
};

// Progress of a run: a text for the display and the fraction of the current step.
struct TBurnControl {
  std::function<void(const QString& text, double fraction)> progress;
  std::function<bool()> cancelled;
  void Progress(const QString& text, double fraction) const {
    if (progress) progress(text, fraction);
  }
  bool Cancelled() const { return cancelled && cancelled(); }
};

// Where a disc goes.
class TBurnTarget {
 public:
  virtual ~TBurnTarget() = default;
  // Frames the medium holds, pause and all; negative with *error when it cannot be written.
  virtual int64_t CapacityFrames(QString* error) = 0;
  // Whether the target has room for an image of bytes besides the temporary files.
  virtual bool CheckRoom(int64_t bytes, QString* error) {
    (void)bytes, (void)error;
    return true;
  }
  // Writes the disc; simulate: a test run that leaves the medium as it was. erOk, erCancelled,
  // or erFailed with *error (and *spoilt when the medium may be unusable now).
  virtual int Write(const TBurnDisc& disc, const TBurnOptions& options, bool simulate, const TBurnControl& control,
                    QString* error, bool* spoilt) = 0;
};

struct TBurnEnvironment {
  TConvertEnvironment Convert;
  QString TempDir;  // the decoded tracks; empty: the settings' TempDir
  // Free bytes of a folder; empty: the file system's own figure.
  std::function<int64_t(const QString& folder)> FreeBytes;
  int64_t FreeBytesOf(const QString& folder) const;
};

struct TBurnOutcome {
  int Result = erFailed;  // erOk, erCancelled, erFailed
  QString Error;          // what failed, as the user is told
  bool Spoilt = false;    // a write failed part way: the disc may be unusable
};

// Frames of a track of ms milliseconds (rounded up), and the frames of a disc of such tracks
// with the pause before the first.
int64_t FramesOfMs(int64_t ms);
// "mm:ss" of frames (for messages).
QString FramesText(int64_t frames);
// Free bytes of the file system of folder for this user; -1 when unknown.
int64_t FolderFreeBytes(const QString& folder);
// A size in MB with one decimal, rounded up (what is needed) or down (what is free).
QString MegaBytesText(int64_t bytes, bool roundUp);

// Runs the job against target (see the order above). Progress: "Preparing track %d of %d (%s)",
// then the target's own.
TBurnOutcome RunBurn(const TBurnJob& job, TBurnTarget& target, const TBurnEnvironment& env, const TBurnControl& control);

// The text the user is told of an outcome: the failure (and the disc's state) or "Burning was
// successfully finished.".
QString BurnOutcomeText(const TBurnOutcome& outcome);

// RunBurn on a worker with a progress display, the tracks held until it ends; the outcome is
// told through the dialog service and given to finished (main thread). False when nothing
// was started.
bool StartBurn(TBurnJob job, std::unique_ptr<TBurnTarget> target, const TBurnEnvironment& env,
               std::function<void(const TBurnOutcome&)> finished = {});
