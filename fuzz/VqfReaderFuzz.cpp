// Fuzzes TVQFHeaderReader with whole files held in memory, once as a new song (tags applied)
// and once as a library song (technical data only): the result is 0 or -1; a success reports
// an audio range inside the input, a failure leaves the song untouched. Anything else aborts.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "formats/VQFManage.h"
#include "library/SongData.h"

namespace {
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "vqf_reader_fuzz: %s\n", what);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto n = static_cast<int64_t>(size);
  int first = 0;
  for (const int id : {-1, 7}) {
    TVQFHeaderReader reader(QStringLiteral("fuzz.vqf"), bytes);
    TSongListData song;
    song.ID = id;
    const int result = reader.ReadVQF(song);
    if (id == -1) first = result;
    else if (result != first) Fail("result depends on the song being in the library");
    if (result == 0) {
      const int64_t start = reader.AudioRangeStart(), length = reader.AudioRangeSize();
      if (start < 12 || length < 0 || start > n || length > n - start) Fail("audio range outside the file");
      if (!song.AddInfo) Fail("no AddInfo after a successful read");
      if (song.Stereo != -1 && song.Stereo != 0 && song.Stereo != 1) Fail("stereo neither 0 nor 1");
      if (id >= 0 && (!song.SongTitle.isEmpty() || !song.AddInfo->Comment.isEmpty()))
        Fail("a library song got tags");
    } else if (result == -1) {
      if (song.BitRate != -1 || song.SongLength != -1 || !song.SongTitle.isEmpty() || song.AddInfo)
        Fail("a failed read changed the song");
    } else {
      Fail("result neither 0 nor -1");
    }
  }
  return 0;
}
