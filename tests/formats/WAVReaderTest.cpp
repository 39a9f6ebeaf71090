// TWAVReader on wave files made by sox and ffmpeg, on hand-built RIFF files, and on damaged ones.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <cmath>

#include "formats/WAVUtils.h"
#include "formats/WAVWriter.h"
#include "library/SongData.h"
#include "support/TestSupport.h"

namespace {
QByteArray Le16(uint16_t v) {
  QByteArray b(2, '\0');
  b[0] = static_cast<char>(v & 0xFF);
  b[1] = static_cast<char>(v >> 8);
  return b;
}
QByteArray Le32(uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}
QByteArray Le64(uint64_t v) { return Le32(static_cast<uint32_t>(v)) + Le32(static_cast<uint32_t>(v >> 32)); }

// A chunk with its pad byte when the body is odd.
QByteArray Chunk(const char* id, const QByteArray& body, bool pad = true) {
  QByteArray c = QByteArray(id, 4) + Le32(static_cast<uint32_t>(body.size())) + body;
  if (pad && (body.size() & 1)) c += '\0';
  return c;
}
// A chunk header claiming `size` bytes, followed by whatever comes next.
QByteArray ChunkHeader(const char* id, uint32_t size) { return QByteArray(id, 4) + Le32(size); }

QByteArray Fmt(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1) {
  const uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  return Chunk("fmt ", Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits));
}
QByteArray Riff(const QByteArray& chunks, const char* magic = "RIFF") {
  return QByteArray(magic, 4) + Le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}
// 16-bit stereo 44.1 kHz: 176400 bytes per second.
QByteArray CdFmt() { return Fmt(2, 44100, 16); }

struct Outcome {
  int result = 0;
  int64_t start = 0, size = 0;
};
Outcome ReadFile(const QString& path, TSongListData& song) {
  TWAVReader reader(path);
  Outcome o;
  o.result = reader.ReadWAV(song);
  o.start = reader.AudioRangeStart();
  o.size = reader.AudioRangeSize();
  return o;
}

class WAVReader : public ::testing::Test {
 protected:
  QString Write(const QString& name, const QByteArray& bytes) { return home.write(name, bytes); }
  TempHome home;
  TraceCapture trace;
};
}  // namespace

// Files written by sox and ffmpeg: technical data against the tools' own parameters, the data
// range against the sample count (the audio is the last chunk in each, followed at most by the
// pad byte).
TEST_F(WAVReader, FilesWrittenByTheToolsGiveTheirFormatLengthAndDataRange) {
  struct Case {
    const char* name;
    QString program;
    QStringList args;
    int rate, channels, bytesPerSample, samples;
    int64_t start;  // where the tool puts the audio
  };
  const QString sine = QStringLiteral("sine=frequency=440:duration=0.75:sample_rate=48000");
  const Case cases[] = {
      {"cd.wav", QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("cd.wav"), QStringLiteral("synth"), QStringLiteral("1.5"), QStringLiteral("sine"), QStringLiteral("440")},
       44100, 2, 2, 66150, 44},
      // 613 one-byte samples: an odd data chunk followed by its pad byte
      {"mono8.wav", QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("8"), QStringLiteral("-e"), QStringLiteral("unsigned"), QStringLiteral("mono8.wav"), QStringLiteral("synth"), QStringLiteral("0.076625"), QStringLiteral("sine"), QStringLiteral("440")},
       8000, 1, 1, 613, 44},
      // 24-bit: sox writes the extensible format (40-byte fmt) and a fact chunk
      {"s24.wav", QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("24"), QStringLiteral("s24.wav"), QStringLiteral("synth"), QStringLiteral("0.75"), QStringLiteral("sine"), QStringLiteral("440")},
       48000, 2, 3, 36000, 80},
      // ffmpeg's reserve for a ds64 chunk: a JUNK chunk before "fmt "
      {"junk.wav", QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sine, QStringLiteral("-c:a"), QStringLiteral("pcm_s24le"), QStringLiteral("-rf64"), QStringLiteral("auto"), QStringLiteral("junk.wav")},
       48000, 1, 3, 36000, -1},
      // RF64: the data chunk's size is 0xFFFFFFFF and the real one is in ds64
      {"rf64.wav", QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sine, QStringLiteral("-c:a"), QStringLiteral("pcm_s24le"), QStringLiteral("-rf64"), QStringLiteral("always"), QStringLiteral("rf64.wav")},
       48000, 1, 3, 36000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess tool;
    tool.setWorkingDirectory(home.path());
    tool.start(c.program, c.args);
    ASSERT_TRUE(tool.waitForFinished(60000) && tool.exitCode() == 0) << tool.readAllStandardError().toStdString();
    const QString path = home.file(QString::fromLatin1(c.name));
    if (c.program == QStringLiteral("sox")) {  // the sample count as sox itself reports it
      QProcess soxi;
      soxi.start(QStringLiteral("soxi"), {QStringLiteral("-s"), path});
      ASSERT_TRUE(soxi.waitForFinished(60000));
      EXPECT_EQ(soxi.readAllStandardOutput().trimmed().toInt(), c.samples);
    }
    const QByteArray bytes = ReadAll(path);
    const int64_t dataBytes = int64_t{c.samples} * c.channels * c.bytesPerSample;

    TSongListData song;
    const Outcome o = ReadFile(path, song);
    ASSERT_EQ(o.result, 0);
    const double trueMs = 1000.0 * c.samples / c.rate;
    EXPECT_LE(std::abs(song.SongLength - trueMs), 1.0);
    EXPECT_EQ(song.SamplingFrequency, c.rate);
    EXPECT_EQ(song.Stereo, c.channels == 1 ? 0 : 1);
    EXPECT_EQ(song.BitRate, c.rate * c.channels * c.bytesPerSample * 8);
    EXPECT_EQ(song.FileLength, bytes.size());
    EXPECT_EQ(song.Seekable, 1);
    EXPECT_EQ(song.VBR, 0);
    EXPECT_EQ(o.size, dataBytes);
    EXPECT_EQ(o.start, bytes.size() - dataBytes - (dataBytes & 1));
    if (c.start >= 0) {
      EXPECT_EQ(o.start, c.start);
    }
    EXPECT_EQ(bytes.mid(o.start - 8, 4), QByteArray("data"));
  }
}

// The walk honours pad bytes: a LIST chunk of odd size before the audio; a writer that left the
// pad byte out is still followed.
TEST_F(WAVReader, OddSizedChunkBeforeDataIsFollowedWithOrWithoutItsPadByte) {
  const QByteArray audio(1000, 'a');
  const QByteArray list = QByteArray("INFOINAM") + Le32(5) + QByteArray("Song\0", 5);  // 17 bytes
  ASSERT_EQ(list.size() & 1, 1);
  for (const bool pad : {true, false}) {
    SCOPED_TRACE(pad ? "padded" : "unpadded");
    const QByteArray head = CdFmt() + Chunk("LIST", list, pad);
    TSongListData song;
    const Outcome o = ReadFile(Write(QStringLiteral("list.wav"), Riff(head + Chunk("data", audio))), song);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.start, 12 + head.size() + 8);
    EXPECT_EQ(o.size, 1000);
  }
}

// Hand-built files that read: the case, the audio range expected and the length in ms.
TEST_F(WAVReader, ChunkLayoutsThatRead) {
  const QByteArray second(2000, 'b');
  struct Case {
    const char* what;
    QByteArray file;
    int64_t start, size;
    int32_t ms;
  };
  const QByteArray tenSeconds(1764000, 'x');
  const Case cases[] = {
      {"176400 bytes per second, 1764000 bytes", Riff(CdFmt() + Chunk("data", tenSeconds)), 44, 1764000, 10000},
      {"two data chunks: the last counts", Riff(CdFmt() + Chunk("data", QByteArray(1000, 'a')) + Chunk("data", second)),
       44 + 1008, 2000, 11},
      {"a cut-off recording: the data present", Riff(CdFmt() + ChunkHeader("data", 176400) + QByteArray(17640, 'c')),
       44, 17640, 100},
      {"an empty data chunk", Riff(CdFmt() + Chunk("data", {})), 44, 0, 0},
      {"a damaged chunk after the data ends the walk",
       Riff(CdFmt() + Chunk("data", QByteArray(1764, 'd')) + ChunkHeader("LIST", 0x7FFFFFFF) + "xx"), 44, 1764, 10},
      {"a few stray bytes at the end", Riff(CdFmt() + Chunk("data", QByteArray(1764, 'd')) + "abc"), 44, 1764, 10},
      {"fmt after the data", Riff(Chunk("data", QByteArray(1764, 'd')) + CdFmt()), 20, 1764, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSongListData song;
    const Outcome o = ReadFile(Write(QStringLiteral("case.wav"), c.file), song);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.start, c.start);
    EXPECT_EQ(o.size, c.size);
    EXPECT_EQ(song.SongLength, c.ms);
    EXPECT_EQ(song.BitRate, 1411200);
  }
}

// Sizes past 2 GiB and 4 GiB, in sparse files: a 32-bit size is unsigned, a ds64 size 64-bit.
TEST_F(WAVReader, LargeSizesAreNotTruncated) {
  struct Case {
    const char* what;
    QByteArray head;
    int64_t dataSize;
  };
  const int64_t fiveGiB = int64_t{5} << 30;
  const Case cases[] = {
      {"RIFF data chunk of 0xFFFFFFF0 bytes", Riff(CdFmt() + ChunkHeader("data", 0xFFFFFFF0u)), 0xFFFFFFF0},
      {"RF64 data chunk of 5 GiB",
       Riff(Chunk("ds64", Le64(fiveGiB + 100) + Le64(fiveGiB) + Le64(fiveGiB / 4) + Le32(0)) + CdFmt() +
                ChunkHeader("data", 0xFFFFFFFFu),
            "RF64"),
       fiveGiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Write(QStringLiteral("large.wav"), c.head);
    {
      QFile f(path);
      ASSERT_TRUE(f.resize(c.head.size() + c.dataSize));
    }
    TSongListData song;
    const Outcome o = ReadFile(path, song);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.start, c.head.size());
    EXPECT_EQ(o.size, c.dataSize);
    EXPECT_EQ(song.SongLength, c.dataSize * 1000 / 176400);
    EXPECT_EQ(song.FileLength, c.head.size() + c.dataSize);
    QFile::remove(path);
  }
}

// Damaged and foreign files: -1, a trace line naming the file, and the song untouched.
TEST_F(WAVReader, BadInputFailsWithATraceAndLeavesTheSongAlone) {
  QByteArray random(4096, '\0');
  QRandomGenerator rng(4711);
  for (char& b : random) b = static_cast<char>(rng.bounded(256));
  QByteArray randomAfterHeader = Riff(random);

  QByteArray zeroRate = Riff(Fmt(2, 44100, 16) + Chunk("data", QByteArray(100, 'a')));
  zeroRate.replace(28, 4, Le32(0));  // average bytes per second

  const QByteArray valid = Riff(CdFmt() + Chunk("data", QByteArray(100, 'a')));
  struct Case {
    const char* what;
    QByteArray file;
  };
  const Case cases[] = {
      {"zero-length file", {}},
      {"shorter than the RIFF header", valid.left(11)},
      {"big-endian RIFX", QByteArray("RIFX") + valid.mid(4)},
      {"AVI instead of WAVE", valid.left(8) + "AVI " + valid.mid(12)},
      {"header only", valid.left(12)},
      {"cut inside the fmt chunk", valid.left(30)},
      {"cut after fmt, no data chunk", valid.left(36)},
      {"no data chunk", Riff(CdFmt() + Chunk("LIST", "INFO"))},
      {"no fmt chunk", Riff(Chunk("data", QByteArray(100, 'a')))},
      {"fmt chunk of 0 bytes", Riff(Chunk("fmt ", {}) + Chunk("data", QByteArray(100, 'a')))},
      {"fmt chunk of 14 bytes", Riff(Chunk("fmt ", QByteArray(14, '\1')) + Chunk("data", QByteArray(100, 'a')))},
      {"fmt chunk claiming 4 GiB", Riff(ChunkHeader("fmt ", 0xFFFFFFFFu) + QByteArray(16, '\1'))},
      {"chunk before fmt running past the end", Riff(ChunkHeader("JUNK", 5000) + CdFmt() + Chunk("data", "ab"))},
      {"chunk between fmt and data running past the end", Riff(CdFmt() + ChunkHeader("LIST", 0x80000000u) + "xy")},
      {"byte rate of 0", zeroRate},
      {"random bytes", random},
      {"random bytes after a RIFF/WAVE header", randomAfterHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trace.clear();
    TSongListData song;
    const QString path = Write(QStringLiteral("bad.wav"), c.file);
    EXPECT_EQ(ReadFile(path, song).result, -1);
    EXPECT_EQ(song.SongLength, -1);
    EXPECT_EQ(song.BitRate, -1);
    EXPECT_EQ(song.SamplingFrequency, -1);
    ASSERT_EQ(trace.lines().size(), 1) << trace.lines().join(u'\n').toStdString();
    EXPECT_TRUE(trace.lines().first().startsWith(QStringLiteral("WAV - ") + path + QStringLiteral(": ")))
        << trace.lines().first().toStdString();
  }
}

TEST_F(WAVReader, FileThatCannotBeOpenedFailsWithATrace) {
  TSongListData song;
  const QString path = home.file(QStringLiteral("missing.wav"));
  EXPECT_EQ(ReadFile(path, song).result, -1);
  ASSERT_EQ(trace.lines().size(), 1);
  EXPECT_TRUE(trace.lines().first().startsWith(QStringLiteral("WAV - ") + path + QStringLiteral(": cannot be opened")));
}

// The writer's files read back, by our reader and by sox, with the sizes it filled in at the end;
// an odd data size gets its pad byte; a file that cannot be finished is not left behind.
TEST(WAVWriter, FilesReadBackAndAFailedOneIsRemoved) {
  TempHome home;
  const QString path = home.file(QStringLiteral("out.wav"));
  TWAVWriter w;
  ASSERT_TRUE(w.Open(path, 22050, 2, 16)) << w.Error().toStdString();
  std::vector<int16_t> pcm(22050 * 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(10000 * std::sin(0.05 * static_cast<double>(i / 2)));
  for (int part = 0; part < 2; ++part)  // one second in two writes
    ASSERT_TRUE(w.Write(reinterpret_cast<const char*>(pcm.data()) + part * 44100, 44100));
  ASSERT_TRUE(w.Finish());
  TSongListData song;
  TWAVReader reader(path);
  ASSERT_EQ(reader.ReadWAV(song), 0);
  EXPECT_EQ(song.SongLength, 1000);
  EXPECT_EQ(song.SamplingFrequency, 22050);
  EXPECT_EQ(QFileInfo(path).size(), 44 + 88200);
  EXPECT_EQ(RunTool(QStringLiteral("soxi"), {QStringLiteral("-s"), path}).trimmed(), QByteArray("22050"));

  ASSERT_TRUE(w.Open(path, 8000, 1, 8));
  ASSERT_TRUE(w.Write("abc", 3));
  ASSERT_TRUE(w.Finish());
  const QByteArray odd = ReadAll(path);
  ASSERT_EQ(odd.size(), 48);  // header, 3 bytes, pad
  EXPECT_EQ(odd.mid(4, 4), QByteArray("\x28\0\0\0", 4));
  EXPECT_EQ(odd.mid(40, 4), QByteArray("\x03\0\0\0", 4));

  // Unfinished: removed when dropped or aborted.
  {
    TWAVWriter gone;
    ASSERT_TRUE(gone.Open(home.file(QStringLiteral("gone.wav")), 44100, 2, 16));
    ASSERT_TRUE(gone.Write("\0\0\0\0", 4));
  }
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("gone.wav"))));

  // A full disk ends the file with a clear message and nothing left.
  const QString small = home.file(QStringLiteral("small"));
  QDir().mkpath(small);
  TestMount mount(small, TestMount::Tmpfs("64k"));
  if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  TWAVWriter full;
  ASSERT_TRUE(full.Open(small + QStringLiteral("/full.wav"), 44100, 2, 16));
  const QByteArray block(16384, '\x01');
  bool ok = true;
  for (int i = 0; i < 16 && ok; ++i) ok = full.Write(block.constData(), block.size());
  if (ok) ok = full.Finish();
  EXPECT_FALSE(ok);
  EXPECT_EQ(full.Error(), QStringLiteral("the disk is full"));
  EXPECT_FALSE(QFile::exists(small + QStringLiteral("/full.wav")));
}
