// Fuzzes TWAVReader with whole files held in memory: the result is 0 or -1; a success reports
// an audio range inside the input and sane technical data, a failure leaves the song untouched.
// Anything else aborts.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "formats/WAVUtils.h"
#include "library/SongData.h"

namespace {
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "wav_reader_fuzz: %s\n", what);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TWAVReader reader(QStringLiteral("fuzz.wav"), bytes);
  TSongListData song;
  const int result = reader.ReadWAV(song);
  const auto n = static_cast<int64_t>(size);
  if (result == 0) {
    const int64_t start = reader.AudioRangeStart(), length = reader.AudioRangeSize();
    if (start < 12 || length < 0 || start > n || length > n - start) Fail("audio range outside the file");
    if (song.SongLength < 0 || song.BitRate <= 0 || song.SamplingFrequency < 0) Fail("bad technical data");
    if (song.FileLength != n) Fail("file length differs from the input");
    if (song.Stereo != 0 && song.Stereo != 1) Fail("stereo neither 0 nor 1");
  } else if (result == -1) {
    if (song.SongLength != -1 || song.BitRate != -1 || song.FileLength != -1 || reader.AudioRangeSize() != 0)
      Fail("a failed read changed the song");
  } else {
    Fail("result neither 0 nor -1");
  }
  return 0;
}
