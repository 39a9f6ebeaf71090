// cadenzo-cli as a user runs it: scan, stats and info, with their output and exit status.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "formats/TagFixtures.h"
#include "support/TestSupport.h"

TEST(Cli, ScanStatsAndInfo) {
  TempHome home;
  const QString music = home.file(QStringLiteral("music/Band's Best"));
  QDir().mkpath(music);
  tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 3);
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("Première"),
                                        QStringLiteral("--ta"), QStringLiteral("Band"), QStringLiteral("--tn"),
                                        QStringLiteral("4"), home.file(QStringLiteral("tone.wav")),
                                        music + QStringLiteral("/a.mp3")});
  WriteAll(music + QStringLiteral("/broken.wav"), QByteArray("RIFF\x10\0\0\0WAVEjunk", 16) + QByteArray(30000, 'x'));
  const QString lib = home.file(QStringLiteral("lib"));
  // WAV is not among the default scan types: broken.wav is not examined as audio.
  TCliResult r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("scan"), home.file(QStringLiteral("music"))});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("added 1, updated 0, unchanged 0, skipped 0, failed 0, seconds ")))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("files/s "))) << r.out.toStdString();
  // A file named on the command line is read whatever its type; a bad one is counted and named.
  r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("scan"), home.file(QStringLiteral("music")),
           music + QStringLiteral("/broken.wav")});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("added 0, updated 0, unchanged 1, skipped 0, failed 1,"))) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("failed: ") + music + QStringLiteral("/broken.wav"))) << r.err.toStdString();
  // A path that does not exist: status 1, the rest is still scanned.
  r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("scan"), home.file(QStringLiteral("nowhere")),
           home.file(QStringLiteral("music"))});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.contains(QStringLiteral("unchanged 1"))) << r.out.toStdString();

  r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("stats")});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.contains(QStringLiteral("tracks 1\n"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("artists 1\n"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("mounted"))) << r.out.toStdString();

  r = RunCli({QStringLiteral("info"), music + QStringLiteral("/a.mp3"), music + QStringLiteral("/broken.wav"),
           home.file(QStringLiteral("none.mp3"))});
  EXPECT_EQ(r.code, 1);
  const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  const QJsonObject a = QJsonDocument::fromJson(lines[0].toUtf8()).object();
  EXPECT_EQ(a[QStringLiteral("title")].toString(), QStringLiteral("Première"));
  EXPECT_EQ(a[QStringLiteral("artist")].toString(), QStringLiteral("Band"));
  EXPECT_EQ(a[QStringLiteral("track")].toInt(), 4);
  EXPECT_EQ(a[QStringLiteral("sample_rate")].toInt(), 44100);
  EXPECT_EQ(a[QStringLiteral("channels")].toInt(), 2);
  EXPECT_NEAR(a[QStringLiteral("length_ms")].toInt(), 3000, 100);
  EXPECT_TRUE(QJsonDocument::fromJson(lines[1].toUtf8()).object().contains(QStringLiteral("error")));
  EXPECT_EQ(QJsonDocument::fromJson(lines[2].toUtf8()).object()[QStringLiteral("error")].toString(),
            QStringLiteral("no such file"));

  // A library that cannot be opened: status 2.
  QDir().mkpath(home.file(QStringLiteral("bad")));
  WriteAll(home.file(QStringLiteral("bad/Cadenzo.db")), QByteArray(4096, 'z'));
  r = RunCli({QStringLiteral("--home"), home.file(QStringLiteral("bad")), QStringLiteral("stats")});
  EXPECT_EQ(r.code, 2) << r.err.toStdString();
}
