/*
 * Walks the RIFF or RF64 chunks of a wave file once, keeping the first fmt chunk, the last data
 * chunk met and any ds64 data size. Only when the walk succeeds does it store the format, record
 * the audio range and set the song's technical fields. Milliseconds turns the data size into a
 * length, and PrintableId decides where the chunk after an odd-sized one starts.
 */
#include "formats/WAVUtils.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "library/SongData.h"

namespace {
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

int32_t Clamp32(uint64_t v) { return static_cast<int32_t>(std::min<uint64_t>(v, kInt32Max)); }

bool IsId(const char* id, const char* want) { return std::memcmp(id, want, 4) == 0; }


bool PrintableId(const char* id) {
  for (int i = 0; i < 4; ++i)
    if (static_cast<unsigned char>(id[i]) < 0x20 || static_cast<unsigned char>(id[i]) >= 0x7F) return false;
  return true;
}

// Whole milliseconds of `bytes` at `rate` bytes per second, truncated, without overflow.
int32_t Milliseconds(uint64_t bytes, uint64_t rate) {
  const uint64_t whole = bytes / rate;
  // A whole above INT32_MAX / 1000 + 1 cannot give a length that fits; below it, whole * 1000
  // stays far inside 64 bits. e.g. 10,000,000 bytes at 176,400 bytes/s: whole is 56, the remainder
  // 121,600 adds 689, giving 56,689 ms.
  if (whole > static_cast<uint64_t>(kInt32Max) / 1000 + 1) return static_cast<int32_t>(kInt32Max);
  return Clamp32(whole * 1000 + (bytes % rate) * 1000 / rate);
}
}  // namespace

int TWAVReader::ReadWAV(TSongListData& song) {
  TFileWindow* window = OpenWindow();
  if (!window) return -1;
  TFileWindow& w = *window;
  const int64_t size = w.Size();
  char head[12];
  if (!w.Read(0, head, 12)) return Fail(QStringLiteral("too short for a RIFF header (%1 bytes)").arg(size));
  const bool rf64 = IsId(head, "RF64");
  if ((!rf64 && !IsId(head, "RIFF")) || !IsId(head + 8, "WAVE")) return Fail(QStringLiteral("no RIFF/WAVE signature"));

  TFormat format;
  bool haveFormat = false, haveData = false, haveDs64 = false;
  int64_t dataStart = 0, dataSize = 0;
  uint64_t ds64DataSize = 0;
  int64_t pos = 12;
  while (pos < size) {
    char id[4];
    uint32_t size32 = 0;
    if (!w.Read(pos, id, 4) || !w.U32LE(pos + 4, size32)) break;  // a few stray bytes at the end
    const int64_t body = pos + 8;
    const bool isData = IsId(id, "data");
    int64_t length = size32;
    // An RF64 data chunk whose size field is 0xFFFFFFFF takes its real size from a ds64 chunk read
    // earlier, capped to the int64 range.
    if (isData && rf64 && haveDs64 && size32 == 0xFFFFFFFFu)
      length = static_cast<int64_t>(std::min<uint64_t>(ds64DataSize, std::numeric_limits<int64_t>::max()));

    // Comparing against the bytes left cannot overflow.
    if (length > size - body) {
      if (isData) {  // a recording cut short: the audio that is there
        Note(QStringLiteral("data chunk of %1 bytes at %2 runs past the end; %3 bytes present")
                 .arg(length).arg(pos).arg(size - body));
        dataStart = body;
        dataSize = size - body;
        haveData = true;
        break;
      }
      // Once both fmt and data are known, a later broken chunk only ends the walk.
      if (haveFormat && haveData) {
        Note(QStringLiteral("chunk \"%1\" at %2 runs past the end; later chunks ignored").arg(ChunkIdText(id)).arg(pos));
        break;
      }
      return Fail(QStringLiteral("chunk \"%1\" at %2 claims %3 bytes, past the end of the file (%4 bytes)")
                      .arg(ChunkIdText(id)).arg(pos).arg(length).arg(size));
    }

    // Only the first fmt chunk is read; any later ones are skipped.
    if (IsId(id, "fmt ") && !haveFormat) {
      if (length < 16) return Fail(QStringLiteral("fmt chunk of %1 bytes is too short").arg(length));
      w.U16LE(body, format.FormatTag);
      w.U16LE(body + 2, format.Channels);
      w.U32LE(body + 4, format.SamplesPerSec);
      w.U32LE(body + 8, format.AvgBytesPerSec);
      w.U16LE(body + 12, format.BlockAlign);
      w.U16LE(body + 14, format.BitsPerSample);
      haveFormat = true;
    } else if (IsId(id, "ds64") && rf64 && length >= 16) {
      // In the ds64 body the data size follows the 8-byte RIFF size. haveDs64 is true only when
      // that size could be read.
      haveDs64 = w.U64LE(body + 8, ds64DataSize);
    } else if (isData) {
      dataStart = body;
      dataSize = length;
      haveData = true;
    }

    pos = body + length;
    if (length & 1) {
      // The pad byte of an odd-sized chunk. Some writers leave it out: when the padded position
      // holds no chunk id and the unpadded one does, go on from there.
      char next[4], unpadded[4];
      const bool paddedOk = w.Read(pos + 1, next, 4) && PrintableId(next);
      // e.g. a 5-byte chunk whose body starts at 100 leaves pos at 105. When bytes 106 to 109 are
      // not a printable id but 105 to 108 are, the walk continues at 105.
      if (!paddedOk && w.Read(pos, unpadded, 4) && PrintableId(unpadded)) {
        Note(QStringLiteral("chunk \"%1\" at %2 has no pad byte").arg(ChunkIdText(id)).arg(body - 8));
      } else {
        ++pos;
      }
    }
  }

  if (!haveFormat) return Fail(QStringLiteral("no fmt chunk"));
  if (!haveData) return Fail(QStringLiteral("no data chunk"));
  // This check also keeps Milliseconds below from dividing by zero.
  if (format.AvgBytesPerSec == 0) return Fail(QStringLiteral("byte rate of 0 in the fmt chunk"));

  format_ = format;
  SetFound(size, dataStart, dataSize);
  song.SongLength = Milliseconds(static_cast<uint64_t>(dataSize), format.AvgBytesPerSec);
  song.FileLength = size;
  song.Seekable = 1;
  song.VBR = 0;
  // e.g. 176,400 bytes/s gives 1,411,200.
  song.BitRate = Clamp32(uint64_t{format.AvgBytesPerSec} * 8);
  song.SamplingFrequency = Clamp32(format.SamplesPerSec);
  // Zero channels counts as stereo too.
  song.Stereo = format.Channels == 1 ? 0 : 1;
  return 0;
}
