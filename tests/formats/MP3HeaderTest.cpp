// The MPEG header reader: real files made at test time by sox, lame and ffmpeg (tags by
// mutagen), hand-built frames for the header rules, and bad input.
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <cmath>
#include <memory>

#include "formats/MP3Manage.h"
#include "library/SongData.h"
#include "support/TestSupport.h"

namespace {

// A sine tone of exactly `samples` samples per channel.
QString MakeWav(const QString& dir, const QString& name, int rate, int channels, qint64 samples) {
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".wav");
  // The rate goes before -n: synth counts samples at the rate of its (null) input.
  RunToolOk(QStringLiteral("sox"), {QStringLiteral("-r"), QString::number(rate), QStringLiteral("-n"), QStringLiteral("-c"),
                              QString::number(channels), QStringLiteral("-b"), QStringLiteral("16"), path,
                              QStringLiteral("synth"), QStringLiteral("%1s").arg(samples), QStringLiteral("sine"),
                              QStringLiteral("440")});
  return path;
}

QByteArray Header(uint32_t word) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = char(word >> (24 - 8 * i));
  return b;
}

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz, joint stereo, no padding: 417 bytes a frame.
constexpr uint32_t kMpeg1Word = 0xFFFB9040;
constexpr int kMpeg1Frame = 417;

// `count` frames of kMpeg1Word with zero bodies.
QByteArray Frames(int count) {
  QByteArray frame = Header(kMpeg1Word) + QByteArray(kMpeg1Frame - 4, '\0');
  return frame.repeated(count);
}

QByteArray Id3v1() { return QByteArray("TAG") + QByteArray(125, 'x'); }

QByteArray Syncsafe(qint64 size) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = char((size >> (21 - 7 * i)) & 0x7F);
  return b;
}

struct TResult {
  int rc = -2;
  std::unique_ptr<TMP3HeaderReader> reader;
  QStringList trace;
};

TResult ReadFile(const QString& path) {
  TraceCapture trace;
  TResult r;
  r.reader = std::make_unique<TMP3HeaderReader>(path);
  r.rc = r.reader->ReadHeader();
  r.trace = trace.lines();
  return r;
}

class MP3HeaderTest : public ::testing::Test {
 protected:
  TempHome home;
  TResult ReadBytes(const QByteArray& bytes) {
    const QString path = home.file(QStringLiteral("t.mp3"));
    WriteAll(path, bytes);
    return ReadFile(path);
  }
};

// ---- real encoder output -------------------------------------------------------------------

struct TRealCase {
  const char* name;
  int rate, channels;
  QStringList encoder;  // lame options, or "ffmpeg" followed by its options
  double version;
  bool vbr;
  int cbrKbps;  // header bitrate of a CBR file
};

TEST_F(MP3HeaderTest, RealFilesMeasureWithinOneFrameOfTheirSamples) {
  const qint64 seconds100 = 337;  // 3.37 s: not a whole number of frames at any rate
  const QList<TRealCase> cases = {
      {"vbr-xing-44100-stereo", 44100, 2, {QStringLiteral("-V"), QStringLiteral("2")}, 1.0, true, 0},
      {"cbr-info-44100-stereo", 44100, 2, {QStringLiteral("-b"), QStringLiteral("128")}, 1.0, false, 128},
      {"vbr-xing-32000-mono", 32000, 1, {QStringLiteral("-V"), QStringLiteral("4")}, 1.0, true, 0},
      {"cbr-info-22050-mono", 22050, 1, {QStringLiteral("-b"), QStringLiteral("64")}, 2.0, false, 64},
      {"vbr-xing-24000-stereo", 24000, 2, {QStringLiteral("-V"), QStringLiteral("6")}, 2.0, true, 0},
      {"cbr-info-11025-stereo", 11025, 2, {QStringLiteral("-b"), QStringLiteral("32")}, 2.5, false, 32},
      {"vbr-xing-8000-mono", 8000, 1, {QStringLiteral("-V"), QStringLiteral("7")}, 2.5, true, 0},
      {"ffmpeg-cbr-48000-stereo", 48000, 2,
       {QStringLiteral("ffmpeg"), QStringLiteral("-b:a"), QStringLiteral("192k")}, 1.0, false, 192},
      {"ffmpeg-vbr-44100-mono", 44100, 1, {QStringLiteral("ffmpeg"), QStringLiteral("-q:a"), QStringLiteral("3")},
       1.0, true, 0},
  };
  for (const TRealCase& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 samples = qint64(c.rate) * seconds100 / 100;
    const QString wav = MakeWav(home.path(), QString::fromLatin1(c.name), c.rate, c.channels, samples);
    const QString mp3 = home.file(QString::fromLatin1(c.name) + QStringLiteral(".mp3"));
    if (c.encoder.first() == QStringLiteral("ffmpeg")) {
      ASSERT_TRUE(RunToolOk(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                            QStringLiteral("-y"), QStringLiteral("-i"), wav,
                                                            QStringLiteral("-c:a"), QStringLiteral("libmp3lame")} +
                                                    c.encoder.mid(1) + QStringList{mp3}));
    } else {
      ASSERT_TRUE(RunToolOk(QStringLiteral("lame"), QStringList{QStringLiteral("--quiet")} + c.encoder + QStringList{wav, mp3}));
    }
    const qint64 fileSize = QFileInfo(mp3).size();

    TSongListData song;
    song.SongPath = mp3;
    qint64 start = -1, size = -1;
    ASSERT_EQ(ReadMpegInfo(song, &start, &size), 0);
    TResult r = ReadFile(mp3);
    ASSERT_EQ(r.rc, 0);
    const TMP3HeaderReader& h = *r.reader;

    const double frameMs = (c.version == 1.0 ? 1152.0 : 576.0) * 1000.0 / c.rate;
    const double trueMs = samples * 1000.0 / c.rate;
    EXPECT_LE(std::abs(song.SongLength - trueMs), frameMs) << song.SongLength << " vs " << trueMs;
    EXPECT_EQ(song.SongLength, h.DurationMs());
    EXPECT_EQ(h.Version, c.version);
    EXPECT_EQ(h.Layer, 3);
    EXPECT_EQ(song.SamplingFrequency, c.rate);
    EXPECT_EQ(song.Stereo, c.channels == 2 ? 1 : 0);
    EXPECT_EQ(song.VBR, c.vbr ? 1 : 0);
    EXPECT_EQ(song.Seekable, 1);
    EXPECT_GT(h.XingFrames, 0u);
    if (c.vbr) {
      // The average bitrate: audio bytes over the playing time, within the frame rounding.
      const double averageBps = h.AudioBytes * 8.0 / (h.XingFrames * frameMs / 1000.0);
      EXPECT_NEAR(song.BitRate, averageBps, 2.0);
    } else {
      EXPECT_EQ(song.BitRate, c.cbrKbps * 1000);
    }
    // ffmpeg writes an ID3v2 tag of its own before the audio.
    EXPECT_EQ(start, h.AudioRangeStart());
    EXPECT_EQ(start + size, fileSize);
    EXPECT_EQ(h.FirstFramePos, start);
  }
}

// Without a Xing/Info header the length comes from the file size and the header bitrate; the
// encoder's delay and padding then count too (at most two frames more).
TEST_F(MP3HeaderTest, CbrFileWithoutInfoHeaderUsesItsSize) {
  const qint64 samples = 44100 * 2;
  const QString wav = MakeWav(home.path(), QStringLiteral("plain"), 44100, 2, samples);
  const QString mp3 = home.file(QStringLiteral("plain.mp3"));
  ASSERT_TRUE(RunToolOk(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-t"), QStringLiteral("-b"),
                                           QStringLiteral("160"), wav, mp3}));
  TResult r = ReadFile(mp3);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.reader->XingFrames, 0u);
  EXPECT_FALSE(r.reader->IsVBR);
  EXPECT_EQ(r.reader->AudioBytes, QFileInfo(mp3).size());
  EXPECT_EQ(r.reader->DurationMs(), qint64(QFileInfo(mp3).size() * 8 / 160));
  EXPECT_GE(r.reader->DurationMs(), 2000);
  EXPECT_LE(r.reader->DurationMs(), 2000 + 3 * 1152 * 1000 / 44100);
}

// ---- tags around the audio -----------------------------------------------------------------

TEST_F(MP3HeaderTest, TagsBoundTheAudioRange) {
  const QString wav = MakeWav(home.path(), QStringLiteral("tone"), 44100, 2, 44100);
  const QString plain = home.file(QStringLiteral("plain.mp3"));
  ASSERT_TRUE(RunToolOk(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-V"), QStringLiteral("3"), wav, plain}));
  const QByteArray audio = ReadAll(plain);
  TResult base = ReadFile(plain);
  ASSERT_EQ(base.rc, 0);

  // A picture makes the tag larger than the first read, so the audio is read at an offset.
  const QString picture = home.file(QStringLiteral("cover.jpg"));
  QByteArray pictureBytes(300000, '\0');
  for (qsizetype i = 0; i < pictureBytes.size(); ++i) pictureBytes[i] = char((i * 7919) >> 3);
  WriteAll(picture, pictureBytes);

  enum TV1 { kNoV1, kHandV1, kMutagenV1 };
  struct TCase {
    const char* name;
    QStringList mid3v2;
    TV1 v1;
  };
  const QList<TCase> cases = {
      {"v2 title", {QStringLiteral("-t"), QStringLiteral("A title")}, kNoV1},
      {"v2 picture", {QStringLiteral("-p"), picture + QStringLiteral(":cover:3:image/jpeg")}, kNoV1},
      {"v1 only", {}, kHandV1},
      {"v2 and v1", {QStringLiteral("-a"), QStringLiteral("Someone")}, kMutagenV1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = home.file(QStringLiteral("tagged.mp3"));
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(plain, path));
    if (!c.mid3v2.isEmpty()) {
      ASSERT_TRUE(RunToolOk(QStringLiteral("mid3v2"), c.mid3v2 + QStringList{path}));
    }
    if (c.v1 == kHandV1) WriteAll(path, ReadAll(path) + Id3v1());
    if (c.v1 == kMutagenV1) {
      ASSERT_TRUE(RunToolOk(QStringLiteral("/usr/bin/python3"),  // the interpreter mid3v2 runs with
                      {QStringLiteral("-c"),
                       QStringLiteral("import sys, mutagen.id3 as m\n"
                                      "m.ID3(sys.argv[1]).save(sys.argv[1], v1=2)"),
                       path}));
    }
    const QByteArray tagged = ReadAll(path);
    const qsizetype before = tagged.indexOf(audio.left(64));
    ASSERT_GE(before, 0);
    ASSERT_EQ(tagged.mid(before, audio.size()), audio);
    const qsizetype after = tagged.size() - before - audio.size();
    ASSERT_EQ(after, c.v1 != kNoV1 ? 128 : 0);

    TResult r = ReadFile(path);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.reader->AudioRangeStart(), before);
    EXPECT_EQ(r.reader->AudioRangeSize(), audio.size());
    EXPECT_EQ(r.reader->HasID3v1, c.v1 != kNoV1);
    EXPECT_EQ(r.reader->FirstFramePos, before);
    EXPECT_EQ(r.reader->DurationMs(), base.reader->DurationMs());
    EXPECT_EQ(r.reader->BitrateBps, base.reader->BitrateBps);
  }
}

// An ID3v2.4 tag with a footer: the audio starts after the footer's ten bytes. A "3DI" footer
// looks like nothing the frame search would stop at, so only the measure finds the true start.
TEST_F(MP3HeaderTest, Id3v24FooterIsPartOfTheTag) {
  const QByteArray body = QByteArray("TIT2") + Syncsafe(6) + QByteArray("\0\0\3Title", 9);
  const QByteArray flags("\x04\x00\x10", 3);  // v2.4, revision 0, footer present
  const QByteArray tag = QByteArray("ID3") + flags + Syncsafe(body.size()) + body + QByteArray("3DI") + flags +
                         Syncsafe(body.size());
  TResult r = ReadBytes(tag + Frames(3));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.reader->AudioRangeStart(), tag.size());
  EXPECT_EQ(r.reader->AudioRangeSize(), 3 * kMpeg1Frame);

  // The footer flag means nothing in a v2.3 tag.
  QByteArray v23 = QByteArray("ID3\x03\x00\x10", 6) + Syncsafe(body.size()) + body;
  r = ReadBytes(v23 + Frames(3));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.reader->AudioRangeStart(), v23.size());
}

// ---- header rules, hand-built ---------------------------------------------------------------

TEST_F(MP3HeaderTest, ParseHeaderRules) {
  struct TCase {
    uint32_t word;
    int rc;
    double version;
    int bitrate, rate, frameLength;
  };
  const TCase cases[] = {
      {0xFFFB9040, 0, 1.0, 128000, 44100, 417},
      {0xFFFB9240, 0, 1.0, 128000, 44100, 418},   // padding
      {0xFFFBE8C0, 0, 1.0, 320000, 32000, 1440},  // single channel, 320 kbit/s at 32 kHz
      {0xFFF38200, 0, 2.0, 64000, 22050, 209},    // MPEG-2 64 kbit/s 22050 Hz with padding
      {0xFFE3E800, 0, 2.5, 160000, 8000, 1440},   // MPEG-2.5 160 kbit/s 8000 Hz
      {0xFFE31400, 0, 2.5, 8000, 12000, 48},
      {0xFFEB9040, -1, 0, 0, 0, 0},  // version bits 01
      {0xFFFD9040, -1, 0, 0, 0, 0},  // Layer II
      {0xFFFF9040, -1, 0, 0, 0, 0},  // Layer I
      {0xFFF99040, -1, 0, 0, 0, 0},  // layer bits 00
      {0xFFFB0040, -1, 0, 0, 0, 0},  // free format
      {0xFFFBF040, -1, 0, 0, 0, 0},  // bitrate index 15
      {0xFFFB9C40, -1, 0, 0, 0, 0},  // sampling index 3
      {0xFFFB9042, -1, 0, 0, 0, 0},  // emphasis 2
      {0xFFDB9040, -1, 0, 0, 0, 0},  // sync one bit short
      {0xFFFFFFFF, -1, 0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    TMP3HeaderReader h(QStringLiteral("none"), QByteArray());
    ASSERT_EQ(h.ParseHeader(c.word), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(h.Version, c.version);
    EXPECT_EQ(h.BitrateBps, c.bitrate);
    EXPECT_EQ(h.SampleRate, c.rate);
    EXPECT_EQ(h.FrameLength, c.frameLength);
  }
  TMP3HeaderReader h(QStringLiteral("none"), QByteArray());
  ASSERT_EQ(h.ParseHeader(0xFFFBE4CD), 0);  // mode 3, copyright, original, emphasis 1
  EXPECT_EQ(h.IsStereo, 0);
  EXPECT_EQ(h.CopyrightBit, 1);
  EXPECT_EQ(h.OriginalBit, 1);
  EXPECT_EQ(h.Emphasis, 1);
}

TEST_F(MP3HeaderTest, FrameSearch) {
  // Two frames at the start.
  TResult r = ReadBytes(Frames(2));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.reader->FirstFramePos, 0);

  // A single frame ending the file, after junk.
  r = ReadBytes(QByteArray(1000, 'j') + Frames(1));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.reader->FirstFramePos, 1000);

  // A false sync whose successor is not a header is passed over.
  r = ReadBytes(Header(kMpeg1Word) + QByteArray(500, '\0') + Frames(2));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.reader->FirstFramePos, 504);

  // Layer II frames are never taken.
  QByteArray layer2 = Header(0xFFFD9040) + QByteArray(413, '\0');
  r = ReadBytes(layer2.repeated(20));
  EXPECT_EQ(r.rc, -1);

  // The last position searched after an ID3v2 tag is 65535.
  const QByteArray tag = QByteArray("ID3\x03\0\0", 6) + Syncsafe(100) + QByteArray(100, '\0');
  r = ReadBytes(tag + QByteArray(65535, '\0') + Frames(2));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.reader->FirstFramePos, 110 + 65535);
  r = ReadBytes(tag + QByteArray(65536, '\0') + Frames(2));
  EXPECT_EQ(r.rc, -1);
  r = ReadBytes(tag + QByteArray(70000, '\0') + Frames(2));
  EXPECT_EQ(r.rc, -1);
  ASSERT_EQ(r.trace.size(), 1);
  EXPECT_TRUE(r.trace.first().contains(QStringLiteral("no MPEG Layer III frame"))) << r.trace.first().toStdString();
}

TEST_F(MP3HeaderTest, LengthWithoutXingHeader) {
  // 1,000,000 audio bytes at 128 kbit/s: 62500 ms, with or without an ID3v1 tag after them.
  QByteArray audio = Frames(2) + QByteArray(1000000 - 2 * kMpeg1Frame, '\0');
  for (bool v1 : {false, true}) {
    SCOPED_TRACE(v1);
    TResult r = ReadBytes(v1 ? audio + Id3v1() : audio);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.reader->HasID3v1, v1);
    EXPECT_EQ(r.reader->AudioBytes, 1000000);
    EXPECT_EQ(r.reader->AudioRangeSize(), 1000000);
    EXPECT_EQ(r.reader->DurationMs(), 62500);
  }
}

// A Xing header in the first frame: at offset 36 for MPEG-1 stereo.
QByteArray XingFrame(const char* id, uint32_t flags, uint32_t frames, uint32_t bytes) {
  QByteArray f = Frames(1);
  QByteArray tag = QByteArray(id, 4) + Header(flags);
  if (flags & 1) tag += Header(frames);
  if (flags & 2) tag += Header(bytes);
  f.replace(36, tag.size(), tag);
  return f;
}

TEST_F(MP3HeaderTest, XingHeaderFields) {
  // Frame and byte counts: VBR, the bitrate from the average frame size.
  TResult r = ReadBytes(XingFrame("Xing", 3, 1000, 500000) + Frames(4));
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(r.reader->IsVBR);
  EXPECT_EQ(r.reader->XingFrames, 1000u);
  EXPECT_EQ(r.reader->AudioBytes, 500000);
  EXPECT_DOUBLE_EQ(r.reader->BitrateBps, 44100 * 500.0 / 144);
  EXPECT_EQ(r.reader->DurationMs(), 1000LL * 1152 * 1000 / 44100);

  // No byte count: not VBR, the header's bitrate; the frame count still gives the length.
  r = ReadBytes(XingFrame("Xing", 1, 1000, 0) + Frames(4));
  ASSERT_EQ(r.rc, 0);
  EXPECT_FALSE(r.reader->IsVBR);
  EXPECT_EQ(r.reader->BitrateBps, 128000);
  EXPECT_EQ(r.reader->DurationMs(), 1000LL * 1152 * 1000 / 44100);

  // A frame count of 0 leaves the header's bitrate and the size-based length.
  r = ReadBytes(XingFrame("Xing", 3, 0, 500000) + Frames(4));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.reader->BitrateBps, 128000);
  EXPECT_EQ(r.reader->DurationMs(), 500000LL * 8 / 128);

  // Counts that overflow the record's fields are clamped, not wrapped.
  r = ReadBytes(XingFrame("Xing", 3, 1, 0xFFFFFFFF) + Frames(1));
  ASSERT_EQ(r.rc, 0);
  TMpegSongInfo info = MpegSongInfo(*r.reader);
  EXPECT_EQ(info.BitRate, INT32_MAX);
  r = ReadBytes(XingFrame("Xing", 3, 0xFFFFFFFF, 1) + Frames(1));
  ASSERT_EQ(r.rc, 0);
  info = MpegSongInfo(*r.reader);
  EXPECT_EQ(info.SongLength, INT32_MAX);
  EXPECT_EQ(info.BitRate, 0);

  // "Info" (CBR): never VBR; a truncated Xing header reads as none.
  r = ReadBytes(XingFrame("Info", 3, 10, 4170) + Frames(10));
  ASSERT_EQ(r.rc, 0);
  EXPECT_FALSE(r.reader->IsVBR);
  EXPECT_EQ(r.reader->DurationMs(), 10LL * 1152 * 1000 / 44100);
  r = ReadBytes(XingFrame("Xing", 3, 1000, 500000).left(44));
  ASSERT_EQ(r.rc, 0);
  EXPECT_FALSE(r.reader->IsVBR);
}

// ---- bad input ------------------------------------------------------------------------------

TEST_F(MP3HeaderTest, BadInputFailsWithATrace) {
  QByteArray random(100000, '\0');
  QRandomGenerator gen(4711);
  for (qsizetype i = 0; i < random.size(); ++i) random[i] = char(gen.generate() & 0xFF);
  struct TCase {
    const char* name;
    QByteArray bytes;
    const char* reason;
  };
  const QList<TCase> cases = {
      {"zero length", QByteArray(), "empty file"},
      {"three bytes of a header", Header(kMpeg1Word).left(3), "no MPEG"},
      {"ID3v2 header only", QByteArray("ID3\x03\0\0\0\0\0\0", 10), "no MPEG"},
      {"tag cut short", QByteArray("ID3\x03\0\0", 6) + Syncsafe(5000) + QByteArray(100, '\0') + Frames(2),
       "reaches past the end"},
      {"largest syncsafe size", QByteArray("ID3\x04\0\x10\x7f\x7f\x7f\x7f", 10) + Frames(2), "reaches past the end"},
      {"all 0xFF", QByteArray(200000, '\xFF'), "no MPEG"},
      {"random bytes", random, "no MPEG"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TResult r = ReadBytes(c.bytes);
    EXPECT_EQ(r.rc, -1);
    ASSERT_EQ(r.trace.size(), 1);
    EXPECT_TRUE(r.trace.first().contains(QString::fromLatin1(c.reason))) << r.trace.first().toStdString();
    EXPECT_TRUE(r.trace.first().contains(home.file(QStringLiteral("t.mp3"))));
  }

  // ReadMpegInfo leaves the record and the range alone.
  WriteAll(home.file(QStringLiteral("t.mp3")), random);
  TSongListData song;
  song.SongPath = home.file(QStringLiteral("t.mp3"));
  song.BitRate = 7;
  qint64 start = -5;
  EXPECT_EQ(ReadMpegInfo(song, &start, nullptr), -1);
  EXPECT_EQ(song.BitRate, 7);
  EXPECT_EQ(start, -5);
}

TEST_F(MP3HeaderTest, FilesThatCannotBeReadFailWithATrace) {
  const QString fifo = home.file(QStringLiteral("pipe.mp3"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  for (const QString& path : {home.file(QStringLiteral("missing.mp3")), home.path(), fifo}) {
    SCOPED_TRACE(path.toStdString());
    TResult r = ReadFile(path);  // a FIFO without a writer must not block
    EXPECT_EQ(r.rc, -1);
    ASSERT_EQ(r.trace.size(), 1);
    EXPECT_TRUE(r.trace.first().contains(QStringLiteral("cannot be opened"))) << r.trace.first().toStdString();
  }
}

}  // namespace
