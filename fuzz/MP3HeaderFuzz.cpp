// Fuzzes the MPEG header reader over bytes held in memory (the same window and parse as a
// file). A found frame must lie in the file, the audio range inside it, and the values for the
// song record must be in range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "formats/MP3Manage.h"

namespace {
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "mp3_header_fuzz: %s\n", what);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TMP3HeaderReader reader(QStringLiteral("fuzz.mp3"), bytes);
  const int rc = reader.ReadHeader();
  if (rc == -1) return 0;
  if (rc != 0) Fail("ReadHeader returned neither 0 nor -1");

  if (reader.Layer != 3) Fail("a frame that is not Layer III");
  if (reader.SampleRate < 8000 || reader.SampleRate > 48000) Fail("sampling frequency out of range");
  if (reader.FrameLength < 24 || reader.FrameLength > 1441) Fail("frame length out of range");
  if (reader.FirstFramePos < reader.AudioStart ||
      reader.FirstFramePos >= reader.AudioStart + TMP3HeaderReader::kSearchPositions)
    Fail("first frame outside the searched positions");
  if (reader.FirstFramePos + 4 > reader.FileSize) Fail("first frame header past the end");
  if (reader.AudioRangeStart() < 0 || reader.AudioRangeSize() < 0 ||
      reader.AudioRangeStart() + reader.AudioRangeSize() > reader.FileSize)
    Fail("audio range outside the file");
  if (reader.DurationMs() < 0) Fail("negative length");
  if (reader.IsVBR && reader.XingFrames == 0 && reader.BitrateBps <= 0) Fail("VBR without a bitrate");

  const TMpegSongInfo info = MpegSongInfo(reader);
  if (info.SongLength < 0 || info.BitRate < 0) Fail("negative length or bitrate for the record");
  if (info.SamplingFrequency != reader.SampleRate || info.Seekable != 1) Fail("values not copied");
  return 0;
}
