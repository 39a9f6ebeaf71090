// TVQFHeaderReader on hand-built TwinVQ files: technical data, tags, the audio range, bad input.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "formats/VQFManage.h"
#include "library/SongData.h"
#include "support/TestSupport.h"

namespace {
// Most significant byte first: 441000 (0x0006BAA8) becomes 00 06 BA A8.
QByteArray Be32(uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  return b;
}
QByteArray Be16(uint16_t v) {
  QByteArray b(2, '\0');
  b[0] = static_cast<char>(v >> 8);
  b[1] = static_cast<char>(v & 0xFF);
  return b;
}
// A 4-character id, the body size as a big-endian 32-bit word, then the body, with no pad byte
// after an odd size.
QByteArray Chunk(const char* id, const QByteArray& body) { return QByteArray(id, 4) + Be32(static_cast<uint32_t>(body.size())) + body; }
// Sixteen bytes: mode, kilobits per second, kilohertz and a zero fourth word. Mode 1 reads as
// stereo and mode 0 as mono, and 96 and 44 become 96000 bit/s and 44000 Hz.
QByteArray Comm(uint32_t mode, uint32_t kbps, uint32_t khz) { return Chunk("COMM", Be32(mode) + Be32(kbps) + Be32(khz) + Be32(0)); }

// "TWIN97012000", the header size, the chunks, the "DATA" marker and the audio, which starts at
// header size + 12.
QByteArray Vqf(const QByteArray& chunks, const QByteArray& audio) {
  // With the 12-byte signature and the 4-byte size in front and 'DATA' after the chunks, the audio
  // starts at 16 + chunks + 4, which is the header size (chunks + 8) plus 12.
  return QByteArray("TWIN97012000") + Be32(static_cast<uint32_t>(chunks.size() + 8)) + chunks + "DATA" + audio;
}

class VQFReader : public ::testing::Test {
 protected:
  // Reads bytes written to a file; returns the result and keeps the reader's range.
  int Read(const QByteArray& bytes, TSongListData& song) {
    // Each call rewrites the same file; path stays set so that trace lines can be checked against
    // it.
    path = home.file(QStringLiteral("song.vqf"));
    WriteAll(path, bytes);
    TVQFHeaderReader reader(path);
    const int result = reader.ReadVQF(song);
    start = reader.AudioRangeStart();
    size = reader.AudioRangeSize();
    return result;
  }
  TempHome home;
  TraceCapture trace;
  QString path;
  int64_t start = 0, size = 0;
};

// Every tag chunk the reader maps, two COMT chunks with others between them to show the comment
// order, and a FILE chunk that leaves no trace in the song.
const QByteArray kTags = Chunk("NAME", "Title") + Chunk("AUTH", "Author") + Chunk("ALBM", "Album") +
                         Chunk("SING", "Singer") + Chunk("MUSC", "Composer") + Chunk("WORD", "Words") +
                         Chunk("ISRC", "USABC0000001") + Chunk("LYRC", "la la") + Chunk("YEAR", Be16(1999) + "\x05") +
                         Chunk("TRAC", Be16(7)) + Chunk("COMT", "first") + Chunk("(c) ", "NTT") +
                         Chunk("BAND", "The Band") + Chunk("COMT", "second") + Chunk("FILE", "ignored.vqf");
}  // namespace

TEST_F(VQFReader, HeaderGivesTechnicalDataTagsAndAudioRange) {
  const QByteArray chunks = Comm(1, 96, 44) + Chunk("DSIZ", Be32(441000)) + kTags;
  TSongListData song;
  // With DSIZ equal to the audio present, the length is 441000 bytes × 8 / 96000 bit/s = 36.75 s,
  // the 36750 ms below.
  ASSERT_EQ(Read(Vqf(chunks, QByteArray(441000, 'q')), song), 0);
  EXPECT_EQ(song.SamplingFrequency, 44000);
  EXPECT_EQ(song.Stereo, 1);
  EXPECT_EQ(song.BitRate, 96000);
  EXPECT_EQ(song.SongLength, 36750);
  EXPECT_EQ(start, 16 + chunks.size() + 4);
  EXPECT_EQ(size, 441000);

  EXPECT_EQ(song.SongTitle, QStringLiteral("Title"));
  EXPECT_EQ(song.Author, QStringLiteral("Author"));
  EXPECT_EQ(song.Album, QStringLiteral("Album"));
  EXPECT_EQ(song.Artist, QStringLiteral("Singer"));
  EXPECT_EQ(song.AlbArt, QStringLiteral("Singer"));  // it was the (empty) old artist
  EXPECT_EQ(song.Year, 1999);
  // TRAC 7 is kept as 6, because the record holds the track number less one.
  EXPECT_EQ(song.SongOrder, 6);
  ASSERT_NE(song.AddInfo, nullptr);
  EXPECT_EQ(song.AddInfo->MusicComposer, QStringLiteral("Composer"));
  EXPECT_EQ(song.AddInfo->Lyricist, QStringLiteral("Words"));
  EXPECT_EQ(song.AddInfo->ISRC, QStringLiteral("USABC0000001"));
  EXPECT_EQ(song.AddInfo->Lyrics, QStringLiteral("la la"));
  EXPECT_EQ(song.AddInfo->Comment,
            QStringLiteral("first\n\rCopyright: NTT\n\rBand: The Band\n\rsecond\n\r"));
}

TEST_F(VQFReader, SongInTheLibraryGetsTechnicalDataButKeepsItsTags) {
  TSongListData song;
  // An ID of 12 stands for a song already in the library: the technical data is refreshed, the tag
  // chunks are not applied, and AddInfo is created with an empty comment.
  song.ID = 12;
  song.SongTitle = QStringLiteral("Stored");
  // Without DSIZ the 6000 audio bytes count: 6000 × 8 / 48000 bit/s = 1 s, the 1000 ms below. Mode
  // 0 and 22 kHz give mono and 22000 Hz.
  ASSERT_EQ(Read(Vqf(Comm(0, 48, 22) + kTags, QByteArray(6000, 'q')), song), 0);
  EXPECT_EQ(song.SamplingFrequency, 22000);
  EXPECT_EQ(song.Stereo, 0);
  EXPECT_EQ(song.BitRate, 48000);
  EXPECT_EQ(song.SongLength, 1000);  // no DSIZ: the bytes after the header
  EXPECT_EQ(song.SongTitle, QStringLiteral("Stored"));
  EXPECT_EQ(song.Year, -1);
  ASSERT_NE(song.AddInfo, nullptr);
  EXPECT_EQ(song.AddInfo->Comment, QString());
}

// Valid UTF-8 is read as UTF-8, other text one byte per character (0xE9 gives é), and a NUL ends
// the text. The album artist takes the new artist only when it equalled the old artist.
TEST_F(VQFReader, TagTextsAndTheAlbumArtist) {
  struct Case {
    const char* what;
    QByteArray chunks;
    QString artistBefore, albArtBefore;
    QString title, artist, albArt;
  };
  const Case cases[] = {
      {"UTF-8 text", Chunk("NAME", "Caf\xc3\xa9 \xe6\x97\xa5"), {}, {}, QStringLiteral(u"Café 日"), {}, {}},
      {"8-bit text", Chunk("NAME", "Caf\xe9"), {}, {}, QStringLiteral(u"Café"), {}, {}},
      {"text ends at a NUL", Chunk("NAME", QByteArray("Name\0junk", 9)), {}, {}, QStringLiteral("Name"), {}, {}},
      {"the album artist follows the artist", Chunk("SING", "New"), QStringLiteral("Old"), QStringLiteral("Old"), {},
       QStringLiteral("New"), QStringLiteral("New")},
      {"another album artist stays", Chunk("SING", "New"), QStringLiteral("Old"), QStringLiteral("Various"), {},
       QStringLiteral("New"), QStringLiteral("Various")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSongListData song;
    // Both values are set before the read, so the album-artist rule has an old value to compare
    // against.
    song.Artist = c.artistBefore;
    song.AlbArt = c.albArtBefore;
    ASSERT_EQ(Read(Vqf(c.chunks, "audio"), song), 0);
    EXPECT_EQ(song.SongTitle, c.title);
    EXPECT_EQ(song.Artist, c.artist);
    EXPECT_EQ(song.AlbArt, c.albArt);
  }
}

// Where the header walk stops, and what a bitrate or DSIZ out of line does.
TEST_F(VQFReader, HeaderBoundsAndOddValues) {
  TSongListData song;
  // A chunk after the end the header size gives is audio, not a tag.
  QByteArray file = Vqf(Comm(1, 80, 44), "audio") + Chunk("NAME", "not a tag");
  ASSERT_EQ(Read(file, song), 0);
  EXPECT_EQ(song.SongTitle, QString());
  EXPECT_EQ(size, 5 + 8 + 9);

  // DSIZ larger than the audio present: the bytes present.
  TSongListData cut;
  ASSERT_EQ(Read(Vqf(Comm(1, 80, 44) + Chunk("DSIZ", Be32(1000000)), QByteArray(10000, 'a')), cut), 0);
  EXPECT_EQ(size, 10000);
  // Only the 10000 bytes present count: 10000 × 8 / 80000 bit/s = 1 s.
  EXPECT_EQ(cut.SongLength, 1000);

  // A bitrate of 0 gives no length; no COMM leaves the technical data unknown.
  TSongListData zero;
  ASSERT_EQ(Read(Vqf(Comm(1, 0, 44), QByteArray(100, 'a')), zero), 0);
  // Without a bitrate no length is computed, but the sampling frequency from COMM is still set.
  EXPECT_EQ(zero.SongLength, -1);
  EXPECT_EQ(zero.SamplingFrequency, 44000);
  TSongListData noComm;
  ASSERT_EQ(Read(Vqf(Chunk("NAME", "x"), QByteArray(100, 'a')), noComm), 0);
  EXPECT_EQ(noComm.SongLength, -1);
  EXPECT_EQ(noComm.BitRate, -1);
  // Without COMM the tag chunks are still read.
  EXPECT_EQ(noComm.SongTitle, QStringLiteral("x"));

  // A year the record does not take, a track number of 0.
  TSongListData odd;
  ASSERT_EQ(Read(Vqf(Chunk("YEAR", Be16(20000) + "\1") + Chunk("TRAC", Be16(0)), "a"), odd), 0);
  EXPECT_EQ(odd.Year, -1);
  EXPECT_EQ(odd.SongOrder, -1);
}

TEST_F(VQFReader, BadInputFailsWithATraceAndLeavesTheSongAlone) {
  QByteArray random(4096, '\0');
  // A fixed seed gives the same random bytes on every run.
  QRandomGenerator rng(815);
  for (char& b : random) b = static_cast<char>(rng.bounded(256));
  const QByteArray good = Vqf(Comm(1, 96, 44) + Chunk("NAME", "Title"), QByteArray(100, 'a'));
  QByteArray headerPastEnd = good;
  // The header-size word at offset 12 is set to the whole file's size, so the header claims to run
  // past the end.
  headerPastEnd.replace(12, 4, Be32(static_cast<uint32_t>(good.size())));
  struct Case {
    const char* what;
    QByteArray file;
  };
  const Case cases[] = {
      {"zero-length file", {}},
      {"not TWIN", QByteArray("RIFF") + good.mid(4)},
      {"a letter among the version digits", QByteArray("TWIN9701200x") + good.mid(12)},
      {"cut inside the signature", good.left(10)},
      {"cut inside the header size", good.left(14)},
      {"header size past the end", headerPastEnd},
      {"header size 0xFFFFFFFF", QByteArray("TWIN97012000") + Be32(0xFFFFFFFFu) + Comm(1, 96, 44)},
      {"chunk running past the end", Vqf(Comm(1, 96, 44) + QByteArray("NAME") + Be32(0x7FFFFFFF), "abc")},
      {"cut inside the header", good.left(16 + 8 + 10)},
      {"COMM of 8 bytes", Vqf(Chunk("COMM", Be32(1) + Be32(96)), "abc")},
      {"DSIZ of 2 bytes", Vqf(Chunk("DSIZ", Be16(1)), "abc")},
      {"YEAR of 1 byte", Vqf(Chunk("YEAR", "\7"), "abc")},
      {"TRAC of 0 bytes", Vqf(Chunk("TRAC", {}), "abc")},
      {"random bytes", random},
      {"random bytes after a TWIN header", QByteArray("TWIN97012000") + Be32(4000) + random},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case so that exactly one trace line per failure can be counted.
    trace.clear();
    TSongListData song;
    EXPECT_EQ(Read(c.file, song), -1);
    // BitRate -1, no title and no AddInfo show that the song kept its initial values.
    EXPECT_EQ(song.BitRate, -1);
    EXPECT_EQ(song.SongTitle, QString());
    EXPECT_EQ(song.AddInfo, nullptr);
    ASSERT_EQ(trace.lines().size(), 1) << trace.lines().join(u'\n').toStdString();
    EXPECT_TRUE(trace.lines().first().startsWith(QStringLiteral("VQF - ") + path + QStringLiteral(": ")))
        << trace.lines().first().toStdString();
  }

  trace.clear();
  TSongListData song;
  // Built directly because Read would create the file first.
  TVQFHeaderReader missing(home.file(QStringLiteral("missing.vqf")));
  EXPECT_EQ(missing.ReadVQF(song), -1);
  ASSERT_EQ(trace.lines().size(), 1);
  EXPECT_TRUE(trace.lines().first().contains(QStringLiteral("cannot be opened")));
}
