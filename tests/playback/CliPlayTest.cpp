// cadenzo-cli play as a user runs it: files through the player and its plug-ins, written by the
// disk output, with its report and exit status.
#include <QDir>
#include <QFile>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

#include "core/FileNames.h"
#include "formats/TagFixtures.h"
#include "support/TestSupport.h"

namespace {

quint32 U32(const QByteArray& b, qsizetype at) {
  const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
  return p[0] | p[1] << 8 | p[2] << 16 | quint32(p[3]) << 24;
}

// The format chunk's first 16 bytes and the samples of a RIFF WAVE file (empty when it is not one).
struct TWave {
  QByteArray format, data;
};
TWave ReadWave(const QString& path) {
  const QByteArray b = ReadAll(path);
  TWave w;
  if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return w;
  for (qsizetype at = 12; at + 8 <= b.size();) {
    const QByteArray id = b.mid(at, 4);
    const qsizetype size = U32(b, at + 4);
    if (id == "fmt ") w.format = b.mid(at + 8, 16);
    if (id == "data") w.data = b.mid(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return w;
}
}  // namespace

TEST(CliPlay, TwoFilesThroughTheDiskOutput) {
  TempHome home;
  const QString a = home.file(QStringLiteral("a.wav")), b = home.file(QStringLiteral("b.wav"));
  // 16-bit PCM in two formats, so a file written with the other's format would show.
  const auto tone = [](const QString& path, const char* seconds, const char* rate, const char* channels) {
    tagtest::Run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QLatin1String(rate), QStringLiteral("-c"),
                                         QLatin1String(channels), QStringLiteral("-b"), QStringLiteral("16"), path,
                                         QStringLiteral("synth"), QLatin1String(seconds), QStringLiteral("sine"),
                                         QStringLiteral("300-3000")});
  };
  tone(a, "1.5", "44100", "2");
  tone(b, "1", "22050", "1");
  const QString notes = home.write(QStringLiteral("notes.xyz"), QByteArray(4096, 'n'));
  const QString out = home.file(QStringLiteral("out"));
  const TCliResult r = RunCli({QStringLiteral("--home"), home.path(), QStringLiteral("play"), QStringLiteral("--output"),
                         QStringLiteral("out_disk"), QStringLiteral("--out"), out, a, notes, b,
                         home.file(QStringLiteral("none.wav"))});
  // A missing file and one no plug-in plays fail the command; the others still play.
  EXPECT_EQ(r.code, 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("none.wav: no such file"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(notes + QStringLiteral(": no plug-in plays this file"))) << r.err.toStdString();
  const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
  EXPECT_TRUE(lines[0].startsWith(a + QStringLiteral(": "))) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("(in_"))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("  played 0:01.500 in "))) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith(b + QStringLiteral(": "))) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("  played 0:01.000 in "))) << lines[3].toStdString();

  // What the disk output wrote is the source's format and samples, one file per track.
  const QStringList written = QDir(out).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
  ASSERT_EQ(written.size(), 2) << written.join(u' ').toStdString();
  std::vector<QByteArray> got, want;
  for (const QString& f : written) {
    const TWave w = ReadWave(out + u'/' + f);
    got.push_back(w.format + w.data);
  }
  for (const QString& f : {a, b}) {
    const TWave w = ReadWave(f);
    ASSERT_FALSE(w.data.isEmpty());
    want.push_back(w.format + w.data);
  }
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_TRUE(got == want) << "the written audio differs from the sources";
}

TEST(CliPlay, BadUsage) {
  TempHome home;
  const QString a = home.file(QStringLiteral("a.wav"));
  tagtest::MakeTone(a, 0.2);
  const struct {
    QStringList args;
    int code;
  } cases[] = {
      {{QStringLiteral("play")}, 64},
      {{QStringLiteral("play"), a, QStringLiteral("--out")}, 64},
      {{QStringLiteral("play"), QStringLiteral("--output"), QStringLiteral("out_nowhere"), a}, 64},
      {{QStringLiteral("play"), home.file(QStringLiteral("none.wav"))}, 1},
  };
  for (const auto& c : cases) {
    const TCliResult r = RunCli(QStringList{QStringLiteral("--home"), home.path()} + c.args);
    EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString() << "\n" << r.err.toStdString();
  }
}

// The disk output on a full disk: the user hears why (not that no plug-in plays the file), and
// no empty WAV file is left behind.
TEST(CliPlay, TheDiskOutputOnAFullDiskSaysSoAndLeavesNoFiles) {
  TempHome home;
  const QString out = home.file(QStringLiteral("out"));
  TestMount mount(out, TestMount::Tmpfs("64k"));
  if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  FillDisk(out);
  const QString a = home.file(QStringLiteral("a.wav"));
  tagtest::MakeTone(a, 1);
  const TCliResult r = RunCli({QStringLiteral("--home"), home.path(), QStringLiteral("play"), QStringLiteral("--output"),
                               QStringLiteral("out_disk"), QStringLiteral("--out"), out, a});
  EXPECT_EQ(r.code, 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("the disk is full"))) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("no plug-in plays this file"))) << r.err.toStdString();
  EXPECT_EQ(QDir(out).entryList({QStringLiteral("*.wav")}, QDir::Files), QStringList());
}

// A file whose name is not UTF-8 plays from its own bytes: the input plug-in opens it (not the
// neighbour a lossy decoding would name) and the disk output names its copy after those bytes.
TEST(CliPlay, ANameThatIsNotUtf8PlaysFromItsOwnBytes) {
  TempHome home;
  const QByteArray folder = QFile::encodeName(home.path()) + '/';
  const QByteArray latin1 = "caf\xe9.wav", lossy = "caf\xef\xbf\xbd.wav";
  for (const auto& [name, seconds] : {std::pair{latin1, 1.0}, std::pair{lossy, 0.5}}) {
    const QString made = home.file(QStringLiteral("made.wav"));
    tagtest::Run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                         QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), made,
                                         QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                                         QStringLiteral("440")});
    ASSERT_EQ(::rename(QFile::encodeName(made).constData(), (folder + name).constData()), 0);
  }
  const QString path = DecodePath(folder + latin1), out = home.file(QStringLiteral("out"));
  const TCliResult r = RunCli({QStringLiteral("--home"), home.path(), QStringLiteral("play"), QStringLiteral("--output"),
                               QStringLiteral("out_disk"), QStringLiteral("--out"), out, path});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
  EXPECT_TRUE(lines[0].startsWith(home.path() + QStringLiteral("/caf\uFFFD.wav: "))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("  played 0:01.000 in "))) << lines[1].toStdString();
  const auto bytesOf = [](const QByteArray& file) {
    QByteArray all;
    if (FILE* f = std::fopen(file.constData(), "rb")) {
      char buf[65536];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, static_cast<qsizetype>(n));
      std::fclose(f);
    }
    return all;
  };
  const TWave copy = ReadWave(home.write(QStringLiteral("copy.wav"), bytesOf(QFile::encodeName(out) + '/' + latin1)));
  const TWave source = ReadWave(home.write(QStringLiteral("source.wav"), bytesOf(folder + latin1)));
  ASSERT_FALSE(source.data.isEmpty());
  EXPECT_TRUE(copy.format + copy.data == source.format + source.data) << "the written audio differs from the source";
}

// play --eq: the preset's boost is in what the disk output wrote, on its own channel; a preset
// that cannot be read stops the command before anything plays.
TEST(CliPlay, ThroughTheEqualizerWithAPreset) {
  TempHome home;
  const QString source = home.file(QStringLiteral("tone.wav"));
  tagtest::Run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                       QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), source, QStringLiteral("synth"),
                                       QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("880"), QStringLiteral("vol"),
                                       QStringLiteral("0.2")});
  // Band 9 is 880 Hz: +12 dB on the left, −6 dB preamp on the right.
  const QString preset = home.write(QStringLiteral("boost.cze"), "[Equalizer]\nLeft9=12\nRightPreamp=-6\n");
  const QString out = home.file(QStringLiteral("out"));
  const TCliResult r = RunCli({QStringLiteral("--home"), home.path(), QStringLiteral("play"), QStringLiteral("--output"),
                               QStringLiteral("out_disk"), QStringLiteral("--out"), out, QStringLiteral("--eq"), preset, source});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QStringList written = QDir(out).entryList({QStringLiteral("*.wav")}, QDir::Files);
  ASSERT_EQ(written.size(), 1);
  const TWave in = ReadWave(source), eq = ReadWave(out + u'/' + written[0]);
  ASSERT_EQ(eq.data.size(), in.data.size());
  // RMS per channel over the second half, past the start.
  const auto rms = [](const QByteArray& data, int channel) {
    const auto* s = reinterpret_cast<const qint16*>(data.constData());
    const qsizetype frames = data.size() / 4;
    double sum = 0;
    for (qsizetype f = frames / 2; f < frames; ++f) sum += double(s[2 * f + channel]) * s[2 * f + channel];
    return std::sqrt(sum / double(frames - frames / 2));
  };
  EXPECT_NEAR(20 * std::log10(rms(eq.data, 0) / rms(in.data, 0)), 12.0, 0.5);
  EXPECT_NEAR(20 * std::log10(rms(eq.data, 1) / rms(in.data, 1)), -6.0, 0.5);

  const TCliResult bad = RunCli({QStringLiteral("--home"), home.path(), QStringLiteral("play"), QStringLiteral("--output"),
                                 QStringLiteral("out_null"), QStringLiteral("--eq"), home.file(QStringLiteral("none.cze")), source});
  EXPECT_EQ(bad.code, 1);
  EXPECT_TRUE(bad.err.contains(QStringLiteral("none.cze: cannot read the equalizer preset: no such file"))) << bad.err.toStdString();
  EXPECT_TRUE(bad.out.isEmpty()) << bad.out.toStdString();
}
