// cadenzo-cli convert as a user runs it: files to each format through the helper and the
// encoders, checked by another decoder; a mask that leads out of the folder and a target that
// exists are refused.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>

#include "formats/TagFixtures.h"
#include "support/TestSupport.h"

namespace {
// The file's duration (to 0.1 s, a WMA file may be one frame longer), sample rate and
// channels as ffprobe reads them ("3.0 44100 2").
QByteArray Probe(const QString& path) {
  // With nw=1:nk=1, ffprobe prints only the values, one per line.
  const QByteArray out = RunTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                             QStringLiteral("format=duration:stream=sample_rate,channels"), QStringLiteral("-of"),
                                                             QStringLiteral("default=nw=1:nk=1"), path});
  // simplified() joins the lines with single spaces, giving sample rate, channels and then
  // duration, which is why v[2] is the seconds.
  const QList<QByteArray> v = out.simplified().split(' ');
  // With fewer than three values the raw output is returned, so the failed comparison shows what
  // ffprobe printed.
  if (v.size() < 3) return out;
  // A file slightly short also reads 3.0: 2.99 gives 29.9 + 0.2 = 30.1, whose floor is 30.
  const double seconds = std::floor(v[2].toDouble() * 10 + 0.2) / 10;  // 3.05 (WMA) reads 3.0
  return QByteArray::number(seconds, 'f', 1) + ' ' + v[0] + ' ' + v[1];
}

class CliConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    tagtest::MakeTone(wav, 3);
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("Song"), wav, mp3});
    // The plug-in path is written into the home's settings file before any CLI run reads it.
    WriteAll(home.file(QStringLiteral("Cadenzo.ini")), "[System]\nWAPluginPath=" + BuiltProgram(QStringLiteral("plugins")).toUtf8() + "\n");
  }
  // Every run gets the test home and the convert command ahead of the test's own arguments.
  TCliResult Convert(const QStringList& args) {
    return RunCli(QStringList{QStringLiteral("--home"), home.path(), QStringLiteral("convert")} + args);
  }
  // Declared first because the wav and mp3 paths are built from the home's folder.
  TempHome home;
  const QString wav = home.file(QStringLiteral("tone.wav"));
  const QString mp3 = home.file(QStringLiteral("song.mp3"));
};
}  // namespace

TEST_F(CliConvert, EachFormatWithTwoJobs) {
  // Each format converts both inputs with two jobs into its own folder, where the outputs take the
  // inputs' base names.
  for (const char* format : {"mp3", "ogg", "wma", "wav"}) {
    SCOPED_TRACE(format);
    const QString out = home.file(QStringLiteral("out-") + QLatin1String(format));
    const TCliResult r = Convert({QStringLiteral("--format"), QLatin1String(format), QStringLiteral("--out"), out,
                                  QStringLiteral("--jobs"), QStringLiteral("2"), mp3, wav});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    for (const char* name : {"song", "tone"}) {
      const QString made = out + u'/' + QLatin1String(name) + u'.' + QLatin1String(format);
      ASSERT_TRUE(QFile::exists(made)) << made.toStdString();
      // A decoder other than the program's own checks each output: 3 s long, at 44100 Hz, with 2
      // channels.
      EXPECT_EQ(Probe(made), "3.0 44100 2") << made.toStdString();
    }
  }
}

TEST_F(CliConvert, MaskLeadingOutAndExistingTargetsAreRefused) {
  const QString out = home.file(QStringLiteral("out"));
  // "../%F" would put the file beside the out folder; the run fails with exit code 1 and nothing
  // appears there.
  TCliResult r = Convert({QStringLiteral("--out"), out, QStringLiteral("--mask"), QStringLiteral("../%F"), mp3});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("leads out"))) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("song.ogg"))));

  QDir().mkpath(out);
  // A file that is already there with the target name is left as it is unless --replace is given.
  WriteAll(out + QStringLiteral("/song.ogg"), "mine");
  r = Convert({QStringLiteral("--format"), QStringLiteral("ogg"), QStringLiteral("--out"), out, mp3});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(ReadAll(out + QStringLiteral("/song.ogg")), "mine");
  r = Convert({QStringLiteral("--format"), QStringLiteral("ogg"), QStringLiteral("--out"), out, QStringLiteral("--replace"), mp3});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(Probe(out + QStringLiteral("/song.ogg")), "3.0 44100 2");
}

// cadenzo-cli analyze: the loudness agrees with FFmpeg's EBU R128 meter, and the ReplayGain tags
// it writes are read back by mutagen with the printed values.
TEST_F(CliConvert, AnalyzeAgreesWithAnotherMeterAndTagsTheFiles) {
  const QString ogg = home.file(QStringLiteral("tone.ogg"));
  // The Ogg copy is scaled to a quarter of the volume, so its gain differs from the MP3's, and the
  // album gain must fall between the two.
  tagtest::Run(QStringLiteral("sox"), {QStringLiteral("-v"), QStringLiteral("0.25"), wav, ogg});
  const TCliResult r = RunCli({QStringLiteral("--home"), home.path(), QStringLiteral("analyze"), QStringLiteral("--album"),
                               QStringLiteral("--write-tags"), mp3, ogg});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // One JSON line for each file and a final line for the album.
  const QList<QByteArray> lines = r.out.toUtf8().trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
  // Reads the track gain from an ID3 TXXX frame if the file has one, else from a Vorbis comment,
  // so one script serves both the MP3 and the Ogg.
  const char* mutagenGain =
      "import mutagen\nf = mutagen.File(path)\n"
      "print(f.tags['TXXX:REPLAYGAIN_TRACK_GAIN'].text[0] if 'TXXX:REPLAYGAIN_TRACK_GAIN' in f.tags else "
      "f.tags['REPLAYGAIN_TRACK_GAIN'][0])\n";
  for (int i = 0; i < 2; ++i) {
    const QString file = i == 0 ? mp3 : ogg;
    const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
    EXPECT_TRUE(o.value(QStringLiteral("tagged")).toBool()) << lines[i].toStdString();
    // ffmpeg's ebur128 filter prints running values; sed keeps the integrated "I:" figures and
    // tail takes the last one, the summary. The path is passed as $0 so that it stays one word.
    const QByteArray meter = RunTool(QStringLiteral("sh"), {QStringLiteral("-c"),
        QStringLiteral("ffmpeg -nostats -hide_banner -i \"$0\" -af ebur128 -f null - 2>&1 | sed -n 's/^ *I: *\\(-[0-9.]*\\) LUFS/\\1/p' | tail -1"), file});
    EXPECT_NEAR(o.value(QStringLiteral("loudness")).toDouble(), meter.trimmed().toDouble(), 0.1) << file.toStdString();
    const QString tagged = QString::fromUtf8(tagtest::Python(file, mutagenGain)).trimmed();
    // The tag holds the printed gain with two decimals followed by " dB".
    EXPECT_EQ(tagged, QString::asprintf("%.2f dB", o.value(QStringLiteral("gain")).toDouble())) << file.toStdString();
  }
  const QJsonObject albumLine = QJsonDocument::fromJson(lines[2]).object();
  EXPECT_TRUE(albumLine.value(QStringLiteral("album")).toBool());
  const double a = QJsonDocument::fromJson(lines[0]).object().value(QStringLiteral("gain")).toDouble();
  const double b = QJsonDocument::fromJson(lines[1]).object().value(QStringLiteral("gain")).toDouble();
  const double album = albumLine.value(QStringLiteral("gain")).toDouble();
  EXPECT_TRUE(album > std::min(a, b) && album < std::max(a, b)) << a << " " << b << " " << album;
}
