#pragma once
// The image burner: a disc written as NAME.bin (raw 2352-byte sectors of CD audio, 16-bit
// little-endian stereo, the tracks back to back) and NAME.cue (`FILE "NAME.bin" BINARY`, one
// `TRACK nn AUDIO` with `INDEX 01 mm:ss:ff` per track, and CD-Text as TITLE/PERFORMER of the
// disc and of each track when asked). libcdio opens such an image as it opens a drive.
//
// Both files are written under hidden names beside the target and take their names only once
// complete; existing files are replaced only when the writer was told so. A test run writes
// nothing.
//
// Threads: used by one thread.
#include "cdaudio/CdBurn.h"

class TCueImageWriter : public TBurnTarget {
 public:
  // cue: the sheet's path (".cue" is appended when missing); capacity: the medium it stands for.
  explicit TCueImageWriter(const QString& cue, bool replace = false, int64_t capacityFrames = kCd80MinFrames);

  const QString& CuePath() const { return cue_; }
  QString BinPath() const;

  int64_t CapacityFrames(QString* error) override;
  bool CheckRoom(int64_t bytes, QString* error) override;
  int Write(const TBurnDisc& disc, const TBurnOptions& options, bool simulate, const TBurnControl& control,
            QString* error, bool* spoilt) override;

  // Free bytes of a folder for the room check (tests give a small figure); empty: the file system's.
  std::function<int64_t(const QString&)> FreeBytes;

 private:
  QString cue_;
  bool replace_;
  int64_t capacity_;
};

// The sheet of disc whose audio is in binName; CD-Text lines when cdText.
QString CueSheetText(const TBurnDisc& disc, const QString& binName, bool cdText);
// Text as a quoted CUE value: quotes, control characters and line breaks dropped, at most 80
// characters, surrounding spaces trimmed.
QString CueQuoted(const QString& text);
// "mm:ss:ff" of frames.
QString CueTime(int64_t frames);
