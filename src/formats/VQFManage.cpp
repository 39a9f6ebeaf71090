/*
 * Reads a TwinVQ header in two steps: the chunk walk gathers the COMM values, the DSIZ size and
 * each known tag chunk into locals, and fails on any bad length while the song is still untouched;
 * only after that are the ranges recorded, the technical fields set and, for a song not yet in the
 * library, the tags copied in.
 */
#include "formats/VQFManage.h"

#include <QByteArray>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "library/SongData.h"

namespace {
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// Longest text taken from one chunk; the rest of a longer chunk is skipped.
constexpr int64_t kMaxText = 1024 * 1024;

// Keeps a derived rate within -1 to INT32_MAX; e.g. a COMM bitrate of 3,000,000 kbit/s gives
// 3,000,000,000, which is stored as 2147483647.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -1, kInt32Max)); }


// Tag text: up to the first NUL; UTF-8 when it is valid UTF-8, else one character per byte.
QString DecodeText(QByteArray bytes) {
  if (const auto nul = bytes.indexOf('\0'); nul >= 0) bytes.truncate(nul);
  // Stateless makes a multibyte sequence cut off at the end count as an error rather than as state
  // kept for a later call, so hasError covers this text alone.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(bytes);
  // Bytes that are not valid UTF-8 fall back to Latin-1, so a lone 0xE9 becomes é.
  if (utf8.hasError()) text = QString::fromLatin1(bytes);
  return text;
}

enum class TTagKind { Title, Author, Album, Singer, Composer, Lyricist, Isrc, Lyrics, Year, Track, Comment, Copyright, Band };

struct TTagChunk {
  const char* Id;
  TTagKind Kind;
};
constexpr TTagChunk kTagChunks[] = {
    {"NAME", TTagKind::Title},    {"AUTH", TTagKind::Author},   {"ALBM", TTagKind::Album},
    {"SING", TTagKind::Singer},   {"MUSC", TTagKind::Composer}, {"WORD", TTagKind::Lyricist},
    {"ISRC", TTagKind::Isrc},     {"LYRC", TTagKind::Lyrics},   {"YEAR", TTagKind::Year},
    {"TRAC", TTagKind::Track},    {"COMT", TTagKind::Comment},  {"(c) ", TTagKind::Copyright},
    {"BAND", TTagKind::Band},
};

struct TTagValue {
  TTagKind Kind;
  QString Text;
  int Number = 0;
};
}  // namespace

int TVQFHeaderReader::ReadVQF(TSongListData& song) {
  TFileWindow* window = OpenWindow();
  if (!window) return -1;
  TFileWindow& w = *window;
  const int64_t size = w.Size();
  char head[12];
  if (!w.Read(0, head, 12) || std::memcmp(head, "TWIN", 4) != 0 ||
      !std::all_of(head + 4, head + 12, [](char c) { return c >= '0' && c <= '9'; }))
    return Fail(QStringLiteral("no TWIN signature"));
  uint32_t h = 0;
  if (!w.U32BE(12, h)) return Fail(QStringLiteral("too short for a header size (%1 bytes)").arg(size));
  // The sum is taken in 64 bits, so a size field of 0xFFFFFFFF cannot wrap; e.g. h = 100 puts the
  // audio at byte 112.
  const int64_t headerEnd = int64_t{h} + 12;
  if (headerEnd > size)
    return Fail(QStringLiteral("header size %1 runs past the end of the file (%2 bytes)").arg(h).arg(size));
  int64_t dataSize = size - headerEnd;

  // First the whole header is read and checked; the song changes only when all of it is sound.
  bool hasComm = false;
  TComm comm;
  std::vector<TTagValue> tags;
  int64_t pos = 16;
  while (true) {
    char id[4];
    uint32_t size32 = 0;
    if (!w.Read(pos, id, 4) || !w.U32BE(pos + 4, size32)) break;
    pos += 8;
    // pos now points at the chunk body. A DATA id, or a body that starts at or past the end of the
    // header or the file, ends the walk.
    if (pos >= size || std::memcmp(id, "DATA", 4) == 0 || pos >= headerEnd) break;
    const int64_t length = size32;
    // Comparing against the bytes left, rather than computing pos + length, keeps this check free
    // of overflow.
    if (length > size - pos)
      return Fail(QStringLiteral("chunk \"%1\" at %2 claims %3 bytes, past the end of the file (%4 bytes)")
                      .arg(ChunkIdText(id)).arg(pos - 8).arg(length).arg(size));
    auto tooShort = [&](int need) {
      return Fail(QStringLiteral("chunk \"%1\" at %2 has %3 bytes, fewer than %4")
                      .arg(ChunkIdText(id)).arg(pos - 8).arg(length).arg(need));
    };

    if (std::memcmp(id, "COMM", 4) == 0) {
      if (length < 12) return tooShort(12);
      uint32_t v[4] = {0, 0, 0, 0};
      // The security level is read only when the chunk has 16 bytes, so a 12-byte chunk leaves it
      // at 0. The length check above keeps these reads inside the file.
      for (int i = 0; i < (length >= 16 ? 4 : 3); ++i) w.U32BE(pos + 4 * i, v[i]);
      comm = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
              static_cast<int32_t>(v[3])};
      hasComm = true;
    } else if (std::memcmp(id, "DSIZ", 4) == 0) {
      if (length < 4) return tooShort(4);
      uint32_t dsiz = 0;
      w.U32BE(pos, dsiz);
      if (int64_t{dsiz} > size - headerEnd) {
        Note(QStringLiteral("DSIZ of %1 bytes, but %2 audio bytes present").arg(dsiz).arg(size - headerEnd));
        dataSize = size - headerEnd;
      } else {
        dataSize = dsiz;
      }
    } else {
      const auto tag = std::find_if(std::begin(kTagChunks), std::end(kTagChunks),
                                    [&](const TTagChunk& t) { return std::memcmp(id, t.Id, 4) == 0; });
      if (tag != std::end(kTagChunks)) {
        TTagValue value{tag->Kind, {}, 0};
        if (tag->Kind == TTagKind::Year || tag->Kind == TTagKind::Track) {
          // YEAR is followed by a month byte, which is not used.
          uint16_t n = 0;
          if (length < 2) return tooShort(2);
          w.U16BE(pos, n);
          value.Number = n;
        } else {
          // Text beyond kMaxText is not read, but pos still advances by the full length below.
          value.Text = DecodeText(w.Bytes(pos, std::min(length, kMaxText)));
        }
        // Repeated chunks are all kept and applied in file order, so the last one wins for a field
        // and comments accumulate.
        tags.push_back(std::move(value));
      }
    }
    // A zero-length chunk still moves pos on by its 8-byte head, so the walk always advances.
    pos += length;
  }

  SetFound(size, headerEnd, dataSize);

  song.EnsureAddInfo();
  if (hasComm) {
    // e.g. 80 kbit/s and 44 kHz give 80000 and 44000; any value that is not positive gives -1.
    song.BitRate = comm.BitrateKbps > 0 ? Clamp32(int64_t{comm.BitrateKbps} * 1000) : -1;
    song.SamplingFrequency = comm.SampleRateKHz > 0 ? Clamp32(int64_t{comm.SampleRateKHz} * 1000) : -1;
    song.Stereo = comm.ChannelMode == 0 ? 0 : 1;
    if (comm.BitrateKbps > 0)
      song.SongLength = Clamp32(std::llround(static_cast<double>(dataSize) * 8.0 / comm.BitrateKbps));
  }
  if (song.ID >= 0) return 0;  // a library song keeps its tags

  TSongAddInfo& add = *song.AddInfo;
  for (const TTagValue& tag : tags) {
    switch (tag.Kind) {
      case TTagKind::Title: song.SongTitle = tag.Text; break;
      case TTagKind::Author: song.Author = tag.Text; break;
      case TTagKind::Album: song.Album = tag.Text; break;
      case TTagKind::Singer:
        // AlbArt follows only when it equalled the old artist, which includes the case where both
        // are empty.
        if (song.AlbArt == song.Artist) song.AlbArt = tag.Text;
        song.Artist = tag.Text;
        break;
      case TTagKind::Composer: add.MusicComposer = tag.Text; break;
      case TTagKind::Lyricist: add.Lyricist = tag.Text; break;
      case TTagKind::Isrc: add.ISRC = tag.Text; break;
      case TTagKind::Lyrics: add.Lyrics = tag.Text; break;
      case TTagKind::Year: song.SetYear(tag.Number); break;
      // TRAC is 1-based, so TRAC 3 gives order 2 and TRAC 0 gives -1.
      case TTagKind::Track: song.SetSongOrder(tag.Number - 1); break;
      case TTagKind::Comment: add.Comment += tag.Text + QStringLiteral("\n\r"); break;
      case TTagKind::Copyright: add.Comment += QStringLiteral("Copyright: ") + tag.Text + QStringLiteral("\n\r"); break;
      case TTagKind::Band: add.Comment += QStringLiteral("Band: ") + tag.Text + QStringLiteral("\n\r"); break;
    }
  }
  return 0;
}
