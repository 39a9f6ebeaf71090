// cadenzo-cli remove-missing and compact as a user runs them, on a library made by its own scan.
#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "formats/TagFixtures.h"
#include "support/TestSupport.h"

namespace {
// The library file under a --home folder.
QString LibraryFile(const QString& home) {
  // Searches the home folder and its subfolders; gives the first Cadenzo.db found, or an empty
  // string when there is none.
  QDirIterator it(home, {QStringLiteral("Cadenzo.db")}, QDir::Files, QDirIterator::Subdirectories);
  return it.hasNext() ? it.next() : QString();
}
}  // namespace

TEST(CliMaintenance, RemoveMissingThenCompact) {
  TempHome home;
  const QString music = home.file(QStringLiteral("music"));
  QDir().mkpath(music);
  tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 3);  // shorter files are not taken by a scan
  for (const char* title : {"One", "Two", "Three"})
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QString::fromLatin1(title),
                                          QStringLiteral("--ta"), QStringLiteral("Band"), home.file(QStringLiteral("tone.wav")),
                                          music + u'/' + QString::fromLatin1(title) + QStringLiteral(".mp3")});
  const QString lib = home.file(QStringLiteral("lib"));
  // Every command gets "--home lib" first, so all of them work on the one library the scan builds.
  const auto cli = [&](QStringList args) {
    args.prepend(lib);
    args.prepend(QStringLiteral("--home"));
    return RunCli(args);
  };
  TCliResult r = cli({QStringLiteral("scan"), music});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // One of the three scanned files goes, so the library now holds a track whose file is missing.
  ASSERT_TRUE(QFile::remove(music + QStringLiteral("/Two.mp3")));

  // A dry run names the track and changes nothing.
  r = cli({QStringLiteral("remove-missing"), QStringLiteral("--dry-run")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  // Output is the missing path, then the count.
  EXPECT_EQ(r.out, music + QStringLiteral("/Two.mp3\n1 track(s) missing\n"));
  // Still 3 tracks: the dry run left the library unchanged.
  EXPECT_TRUE(cli({QStringLiteral("stats")}).out.contains(QStringLiteral("tracks 3\n")));

  r = cli({QStringLiteral("remove-missing")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.endsWith(QStringLiteral("1 track(s) removed\n"))) << r.out.toStdString();
  EXPECT_TRUE(cli({QStringLiteral("stats")}).out.contains(QStringLiteral("tracks 2\n")));

  r = cli({QStringLiteral("compact")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral(" bytes -> "))) << r.out.toStdString();
  const QString file = LibraryFile(lib);
  ASSERT_FALSE(file.isEmpty());
  // Compact leaves neither a .bak copy nor a ~ file beside the library.
  EXPECT_FALSE(QFile::exists(file + QStringLiteral(".bak")));
  EXPECT_FALSE(QFile::exists(file + u'~'));
  r = cli({QStringLiteral("stats")});
  EXPECT_TRUE(r.out.contains(QStringLiteral("tracks 2\n"))) << r.out.toStdString();
  // One artist: all three tracks were tagged "Band".
  EXPECT_TRUE(r.out.contains(QStringLiteral("artists 1\n"))) << r.out.toStdString();

  // An artist another program left without tracks goes at the next start (its first drive update).
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
  // An artist row with no tracks is written straight into the library, out of the CLI's hands.
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO Artists (Artist, ArtistKey) VALUES ('Orphan', 'ORPHAN')", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  r = cli({QStringLiteral("stats")});
  // Still one artist: the orphan is gone by the time stats reports.
  EXPECT_TRUE(r.out.contains(QStringLiteral("artists 1\n"))) << r.out.toStdString();

  // Extra or unknown arguments make the command fail with exit code 64.
  EXPECT_EQ(cli({QStringLiteral("compact"), QStringLiteral("now")}).code, 64);
  EXPECT_EQ(cli({QStringLiteral("remove-missing"), QStringLiteral("--all")}).code, 64);
}
