// The content signature (MD5 of at most 15 MiB of a range) and the file-type codes.
#include <QCryptographicHash>
#include <QFile>
#include <array>
#include <gtest/gtest.h>

#include "formats/Signature.h"
#include "support/TestSupport.h"

namespace {

// Bytes in a mebibyte (2^20); the 15 MiB limit and the 5 MiB pieces below are multiples of it.
constexpr qint64 MiB = 1048576;

// Bytes that differ from position to position, so that a piece taken from the wrong place
// gives another digest.
QByteArray Noise(qint64 size) {
  // Uninitialized is enough because the loop below overwrites every byte.
  QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
  uint32_t x = 2463534242u;
  for (char& b : bytes) {
    // One xorshift step per byte: from a nonzero seed the state never becomes zero, and each byte
    // takes the state's low 8 bits, so pieces taken from different places differ.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

// The four words as the record keeps them: little-endian, first byte lowest.
std::array<int32_t, 4> Words(const QByteArray& digest) {
  std::array<int32_t, 4> words{};
  for (int w = 0; w < 4; ++w) {
    uint32_t v = 0;
    // Walking i from 3 down leaves byte w*4 in the lowest place: digest bytes 01 02 03 04 give the
    // word 0x04030201.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(digest[w * 4 + i]);
    words[static_cast<size_t>(w)] = static_cast<int32_t>(v);
  }
  return words;
}

std::array<int32_t, 4> Words(const TSignatureData& s) { return {s.SignPart1, s.SignPart2, s.SignPart3, s.SignPart4}; }

QByteArray Md5(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Md5); }

class Signature : public ::testing::Test {
 protected:
  QString Write(const QString& name, const QByteArray& bytes) { return home.write(name, bytes); }
  TempHome home;
};

TEST_F(Signature, RangesFromFifteenMebibytesOnAreDigestedInThreePieces) {
  // The range starts 333 bytes into the file and the file runs 128 bytes past the largest range,
  // so a digest that ignored the offset or read on to the end would not match.
  const qint64 head = 333, tail = 128;
  const QByteArray file = Noise(head + 20 * MiB + 1 + tail);
  const QString path = Write(QStringLiteral("audio.mp3"), file);
  const auto range = [&](qint64 from, qint64 length) { return file.mid(static_cast<qsizetype>(head + from), static_cast<qsizetype>(length)); };

  struct Case {
    qint64 size;
    QByteArray expected;  // what the digest must cover
  };
  const qint64 limit = 15 * MiB, piece = 5 * MiB;
  // The middle piece starts at piece + (size - 3 * piece) / 2 and the last at size - piece. For
  // limit + 2001 the 2001 uncovered bytes halve to 1000, and the last piece starts at 2 * piece +
  // 2001. For 20 MiB + 1 the uncovered 5 MiB + 1 halve by integer division, and the last piece
  // starts at 15 MiB + 1.
  const Case cases[] = {
      {limit - 1, range(0, limit - 1)},
      {limit, range(0, limit)},  // the three pieces meet
      {limit + 2001, range(0, piece) + range(piece + 1000, piece) + range(2001 + 2 * piece, piece)},
      {20 * MiB + 1, range(0, piece) + range(piece + (5 * MiB + 1) / 2, piece) + range(15 * MiB + 1, piece)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TSongListData song;
    // Each case passes the range start as offset and the case size as size, against the same file.
    ASSERT_TRUE(ComputeSignature(song, path, head, c.size));
    ASSERT_NE(song.Signature, nullptr);
    EXPECT_EQ(song.Signature->SignType, 2);
    EXPECT_EQ(Words(*song.Signature), Words(Md5(c.expected)));
  }
  // The long cases really skipped bytes: a whole-range digest would differ.
  TSongListData song;
  ASSERT_TRUE(ComputeSignature(song, path, head, limit + 2001));
  EXPECT_NE(Words(*song.Signature), Words(Md5(range(0, limit + 2001))));
}

TEST_F(Signature, NoRangeMeansTheWholeFileAndARangeStopsAtTheEnd) {
  const QByteArray file = Noise(70000);
  const QString path = Write(QStringLiteral("Track.WMA"), file);
  TSongListData song;
  // EnsureSignature creates the record, so a type-1 value can be in place before the call.
  song.EnsureSignature();
  song.Signature->SignType = 1;  // a stored older signature is replaced
  ASSERT_TRUE(ComputeSignature(song, path));
  EXPECT_EQ(song.Signature->SignType, 2);
  EXPECT_EQ(Words(*song.Signature), Words(Md5(file)));

  // An offset of -1 digests the whole file even though a size of 100 is given.
  ASSERT_TRUE(ComputeSignature(song, path, -1, 100));
  EXPECT_EQ(Words(*song.Signature), Words(Md5(file)));

  ASSERT_TRUE(ComputeSignature(song, path, 60000, 50000));  // a reader's range past the end
  // Of the 50000 bytes asked for from offset 60000, only the 10000 before the end at 70000 are
  // digested.
  EXPECT_EQ(Words(*song.Signature), Words(Md5(file.mid(60000))));
}

TEST_F(Signature, NothingIsComputedWithoutBytesToDigest) {
  const QString data = Write(QStringLiteral("a.wav"), Noise(1000));
  const QString empty = Write(QStringLiteral("empty.mp3"), {});
  // The cda file holds 44 real bytes, so it is refused for its type, not for being empty.
  const QString cd = Write(QStringLiteral("Track01.cda"), Noise(44));
  TraceCapture trace;
  struct Case {
    const char* what;
    QString path;
    qint64 offset, size;
    int32_t cdTrack;
  };
  const Case cases[] = {
      {"missing file", home.file(QStringLiteral("gone.mp3")), -1, -1, -1},
      {"empty file", empty, -1, -1, -1},
      {"empty range", data, 10, 0, -1},
      {"range after the end", data, 1000, 10, -1},
      {"audio-CD track", data, -1, -1, 3},
      {"cda file", cd, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSongListData song;
    // -1 in every case but the audio-CD one, which refuses a file that does hold data.
    song.AudioCDTrack = c.cdTrack;
    EXPECT_FALSE(ComputeSignature(song, c.path, c.offset, c.size));
    EXPECT_EQ(song.Signature, nullptr);
  }
  // Only the missing file is required to leave a trace line naming it.
  ASSERT_FALSE(trace.lines().filter(QStringLiteral("gone.mp3")).isEmpty());
}

// The type comes from the text after the last dot of the file name, compared without case. A dot
// in a directory name or a trailing '.part' gives sftOther, a bare 'mp3' has no extension, and a
// name that is only '.mp3' still counts as MP3.
TEST(SongFileType, ExtensionsMatchIgnoringCase) {
  struct Case {
    const char* path;
    TSongFileType type;
    const char* extension;
  };
  const Case cases[] = {
      {"/m/a.mp3", sftMP3, "mp3"},        {"/m/a.MP3", sftMP3, "MP3"},      {"/m/a.Wma", sftWMA, "Wma"},
      {"/m/a.wav", sftWAV, "wav"},        {"/m/a.VQF", sftVQF, "VQF"},      {"/m/a.ogg", sftOGG, "ogg"},
      {"/dev/sr0/Track01.cda", sftCDA, "cda"}, {"/m/a.flac", sftOther, "flac"}, {"/m/a.mp3.part", sftOther, "part"},
      {"/m/track.", sftOther, ""},        {"/m/music.d/track", sftOther, ""}, {"mp3", sftOther, ""},
      {"/m/.mp3", sftMP3, "mp3"},         {"", sftOther, ""},
  };
  for (const Case& c : cases) {
    const QString path = QString::fromUtf8(c.path);
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ClassifySongFile(path), c.type);
    EXPECT_EQ(SongFileExtension(path), QString::fromUtf8(c.extension));
  }
}

}  // namespace
