// cadenzo-cli convert as a user runs it: files to each format through the helper and the
// encoders, checked by another decoder; a mask that leads out of the folder and a target that
// exists are refused.
#include <QDir>
#include <cmath>
#include <gtest/gtest.h>

#include "formats/TagFixtures.h"
#include "support/TestSupport.h"

namespace {
// The file's duration (to 0.1 s, a WMA file may be one frame longer), sample rate and
// channels as ffprobe reads them ("3.0 44100 2").
QByteArray Probe(const QString& path) {
  const QByteArray out = RunTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                             QStringLiteral("format=duration:stream=sample_rate,channels"), QStringLiteral("-of"),
                                                             QStringLiteral("default=nw=1:nk=1"), path});
  const QList<QByteArray> v = out.simplified().split(' ');
  if (v.size() < 3) return out;
  const double seconds = std::floor(v[2].toDouble() * 10 + 0.2) / 10;  // 3.05 (WMA) reads 3.0
  return QByteArray::number(seconds, 'f', 1) + ' ' + v[0] + ' ' + v[1];
}

class CliConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    tagtest::MakeTone(wav, 3);
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("Song"), wav, mp3});
    WriteAll(home.file(QStringLiteral("Cadenzo.ini")), "[System]\nWAPluginPath=" + BuiltProgram(QStringLiteral("plugins")).toUtf8() + "\n");
  }
  TCliResult Convert(const QStringList& args) {
    return RunCli(QStringList{QStringLiteral("--home"), home.path(), QStringLiteral("convert")} + args);
  }
  TempHome home;
  const QString wav = home.file(QStringLiteral("tone.wav"));
  const QString mp3 = home.file(QStringLiteral("song.mp3"));
};
}  // namespace

TEST_F(CliConvert, EachFormatWithTwoJobs) {
  for (const char* format : {"mp3", "ogg", "wma", "wav"}) {
    SCOPED_TRACE(format);
    const QString out = home.file(QStringLiteral("out-") + QLatin1String(format));
    const TCliResult r = Convert({QStringLiteral("--format"), QLatin1String(format), QStringLiteral("--out"), out,
                                  QStringLiteral("--jobs"), QStringLiteral("2"), mp3, wav});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    for (const char* name : {"song", "tone"}) {
      const QString made = out + u'/' + QLatin1String(name) + u'.' + QLatin1String(format);
      ASSERT_TRUE(QFile::exists(made)) << made.toStdString();
      EXPECT_EQ(Probe(made), "3.0 44100 2") << made.toStdString();
    }
  }
}

TEST_F(CliConvert, MaskLeadingOutAndExistingTargetsAreRefused) {
  const QString out = home.file(QStringLiteral("out"));
  TCliResult r = Convert({QStringLiteral("--out"), out, QStringLiteral("--mask"), QStringLiteral("../%F"), mp3});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("leads out"))) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("song.ogg"))));

  QDir().mkpath(out);
  WriteAll(out + QStringLiteral("/song.ogg"), "mine");
  r = Convert({QStringLiteral("--format"), QStringLiteral("ogg"), QStringLiteral("--out"), out, mp3});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(ReadAll(out + QStringLiteral("/song.ogg")), "mine");
  r = Convert({QStringLiteral("--format"), QStringLiteral("ogg"), QStringLiteral("--out"), out, QStringLiteral("--replace"), mp3});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_EQ(Probe(out + QStringLiteral("/song.ogg")), "3.0 44100 2");
}
