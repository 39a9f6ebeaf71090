#pragma once
// TWAVReader: the technical data of a RIFF wave file (.wav) from its "fmt " and "data" chunks,
// and the byte range of its audio data, which bounds the content signature.
//
// Chunks are walked from the one after "WAVE", each skipped by its size plus the pad byte an
// odd-sized chunk carries. Every length is checked against the file size before it is used.
// RF64 files (64-bit sizes in a "ds64" chunk) are read too.
#include <cstdint>

#include "formats/HeaderReader.h"

class TSongListData;

class TWAVReader : public TFileHeaderReader {
 public:
  explicit TWAVReader(const QString& path) : TFileHeaderReader("WAV", path) {}
  TWAVReader(const QString& name, const QByteArray& bytes) : TFileHeaderReader("WAV", name, bytes) {}

  // 0 on success: the song gets SongLength (whole milliseconds, truncated), BitRate (bytes per
  // second × 8), SamplingFrequency, Stereo (1 unless the file has one channel), FileLength,
  // Seekable = 1 and VBR = 0. -1, with a trace line and the song untouched, when the file is
  // not a wave file or its header is damaged: no RIFF/WAVE signature, no "fmt " chunk or one
  // shorter than 16 bytes, a byte rate of 0, no "data" chunk, a chunk before them running past
  // the end of the file. A "data" chunk longer than the file (a recording cut short) counts the
  // bytes present; when several "data" chunks exist the last one counts.
  int ReadWAV(TSongListData& song);

  // The "fmt " fields found by the last successful ReadWAV (AudioRangeStart, AudioRangeSize and
  // FileSize too).
  struct TFormat {
    uint16_t FormatTag = 0;  // 1 PCM, 3 float, 0xFFFE extensible, ...
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
  };
  const TFormat& Format() const { return format_; }

 private:
  TFormat format_;
};
