#pragma once
// Reading an audio-CD track for the encoders: TCdTrackSource is a TPcmSource over a track (or
// a window of it) of a TCdDisc, read through libcdio-paranoia (overlapped, verified reads that
// correct jitter, with bounded retries) or, with paranoia off, straight. It keeps what a rip
// log says of the track: read errors, retries, skipped sectors and the checksums.
//
// Threads: one source is read by one thread, and its disc by no other meanwhile.
#include <functional>
#include <memory>
#include <vector>

#include "scanning/CdDisc.h"
#include "cdaudio/PcmSource.h"
#include "cdaudio/RipChecksums.h"

struct cdrom_drive_s;
struct cdrom_paranoia_s;

struct TRipOptions {
  bool Paranoia = true;  // overlapped, verified reads; off: one straight read per block
  int MaxRetries = 20;   // per sector, before paranoia gives up on it (a skip, counted)
  int SectorsPerRead = 27;  // sectors a straight read asks the drive for at once
  bool TestAndCopy = false; // read each track twice: a test pass for its checksum, then the copy
  // Reads sectors [lsn, lsn + sectors) into buffer and returns the sectors read, or a negative
  // value for a read error. Empty: the drive (or image) itself. Tests inject faults here.
  std::function<long(void* buffer, int32_t lsn, long sectors)> Read;
};

// What a rip log says of one track.
struct TRipTrackReport {
  int Track = 0;
  int32_t FirstLsn = 0, Sectors = 0;
  int ReadErrors = 0;  // failed reads of the drive
  int Skips = 0;       // sectors given up on after the retries (their samples are not exact)
  int Fixups = 0;      // jitter and dropped/duplicated bytes paranoia corrected
  bool Complete = false;
  bool Tested = false;     // a test pass ran before the copy: TestCrc is its checksum
  uint32_t TestCrc = 0;
  uint32_t CopyCrc = 0, AccurateRipV1 = 0, AccurateRipV2 = 0;
  int Peak = 0;
};

class TCdTrackSource : public TPcmSource {
 public:
  // The whole track, or from startMs for lengthMs (a window that does not fit is moved back
  // to end with the track, or the whole track when it is shorter).
  TCdTrackSource(TCdDisc& disc, const TCdTrack& track, TRipOptions options, int64_t startMs = 0, int64_t lengthMs = -1);
  ~TCdTrackSource() override;

  int SampleRate() const override { return 44100; }
  int SourceChannels() const override { return 2; }
  int64_t LengthMs() const override { return int64_t{count_} * 1000 / 75; }
  int ReadBlock(int& bytes, const char*& data) override;
  bool Seek(int64_t ms) override;
  QString Error() const override { return error_; }

  // The report so far; Complete once the last sector of the range was handed out without a
  // skip. Checksums cover the whole track only when the whole track was read from its start.
  TRipTrackReport Report() const;

 private:
  bool open();
  bool readSectors();  // refills block_ from next_; false on a failure (error_ set)

  TCdDisc& disc_;
  TCdTrack track_;
  TRipOptions options_;
  int32_t first_ = 0, count_ = 0;  // the range read, in sectors
  int32_t next_ = 0;               // next sector to read, from first_
  std::vector<char> block_;
  size_t pos_ = 0;
  cdrom_drive_s* drive_ = nullptr;
  long (*driveRead_)(cdrom_drive_s*, void*, int32_t, long) = nullptr;  // the drive's own read
  cdrom_paranoia_s* paranoia_ = nullptr;
  std::unique_ptr<TRipChecksums> sums_;
  TRipTrackReport report_;
  QString error_;
  bool failed_ = false;
};
