// The folder scanner on real MP3 files (made by lame) and a real library file, and that file as
// other SQLite tools see and change it.
#include <sys/stat.h>
#include <utime.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "Comps/GenThread.h"
#include "Comps/ThreadContext.h"
#include "MediaFixture.h"
#include "formats/TagFixtures.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "scanning/FolderScanner.h"
#include "formats/ReadSong.h"
#include "scanning/ScanSetting.h"
#include "scanning/SongStore.h"
#include "core/EventHub.h"
#include "support/LibraryFixture.h"

namespace {
qint64 Count(const QString& sql, const QVariantList& params = {}) {
  auto q = OpenString(sql, params);
  return q && !q->Eof() ? q->Int(0) : -1;
}
QString Text(const QString& sql, const QVariantList& params = {}) {
  auto q = OpenString(sql, params);
  return q && !q->Eof() ? q->Str(0) : QStringLiteral("<none>");
}

void SetModified(const QString& path, qint64 secondsFromNow) {
  const qint64 t = QDateTime::currentSecsSinceEpoch() + secondsFromNow;
  utimbuf times{static_cast<time_t>(t), static_cast<time_t>(t)};
  ::utime(QFile::encodeName(path).constData(), &times);
}
}  // namespace

class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    EditSettings([this](TSettingsValues& v) {
      v.CacheDir = home.file(QStringLiteral("music/VirtualCD/"));
      v.PreviewDir = home.file(QStringLiteral("previews/"));
    });
    tone_ = home.file(QStringLiteral("tone.wav"));
    tagtest::MakeTone(tone_, 3);
    mounts.Apply();
  }
  void TearDown() override {
    ResetSettings();
    SetLibraryConnection(nullptr);
  }
  // An MP3 of 3 s (about 48 KB) with the given tags, folders made on the way.
  QString Mp3(const QString& rel, const QString& title, const QString& artist = QStringLiteral("Artist"),
              const QString& album = QStringLiteral("Album")) {
    const QString path = home.file(rel);
    QDir().mkpath(QFileInfo(path).path());
    QStringList args{QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("--tt"), title};
    if (!artist.isEmpty()) args << QStringLiteral("--ta") << artist;
    if (!album.isEmpty()) args << QStringLiteral("--tl") << album;
    tagtest::Run(QStringLiteral("lame"), args << tone_ << path);
    return path;
  }
  TScanCounters Scan(const QString& rel, std::function<void(TScanSetting&)> adjust = {}) {
    TScanSetting setting;
    setting.Extensions = Settings()->ScanExts;
    if (adjust) adjust(setting);
    const QStringList folders{home.file(rel)};
    ResetScanCounters();
    EXPECT_EQ(ScanFolders(&folders, setting), 0);
    return ScanCounters();
  }
  int SongId(const QString& rel) { return StoredSongIdOfPath(home.file(rel)); }

  TempHome home;
  QObject listener_;  // the test's connections to the event hub end with it
  FakeMounts mounts{home};
  QString tone_;
};

TEST_F(ScannerTest, FirstScanStoresNewFilesAndARescanReadsAndWritesNothing) {
  Mp3(QStringLiteral("music/Art's Band/Ünïcode Album/01.mp3"), QStringLiteral("One"), QStringLiteral("Art's Band"),
      QStringLiteral("Ünïcode Album"));
  Mp3(QStringLiteral("music/Art's Band/Ünïcode Album/02.mp3"), QStringLiteral("Two"), QStringLiteral("Art's Band"),
      QStringLiteral("Ünïcode Album"));
  Mp3(QStringLiteral("music/Other/03.mp3"), QStringLiteral("Three"), QStringLiteral("Other"));
  Mp3(QStringLiteral("music/.hidden/04.mp3"), QStringLiteral("Hidden"));
  Mp3(QStringLiteral("music/VirtualCD/05.mp3"), QStringLiteral("Copy"));
  const QString small = home.write(QStringLiteral("music/small.mp3"),
                                   ReadAll(home.file(QStringLiteral("music/Other/03.mp3"))).left(10 * 1024));
  home.write(QStringLiteral("music/notes.txt"), "not music");

  TScanCounters c = Scan(QStringLiteral("music"));
  EXPECT_EQ(c.New, 3);
  EXPECT_EQ(c.Skipped, 2);  // 10 KB is below the 20 KB minimum; notes.txt is not audio
  EXPECT_EQ(c.Failed, 0);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Songs")), 3);
  EXPECT_EQ(Text(QStringLiteral("SELECT Artist FROM Artists, Songs WHERE Songs.IDArtist = Artists.ID AND SongTitle = 'One'")),
            QStringLiteral("Art's Band"));
  EXPECT_EQ(Text(QStringLiteral("SELECT Album FROM Albums, Songs WHERE Songs.IDAlbum = Albums.ID AND SongTitle = 'Two'")),
            QStringLiteral("Ünïcode Album"));
  EXPECT_EQ(Text(QStringLiteral("SELECT SongPath FROM Songs WHERE SongTitle = 'One'")),
            u':' + home.file(QStringLiteral("music/Art's Band/Ünïcode Album/01.mp3")));
  // The new tracks went into one dated playlist under "New Tracks".
  const QString added = Text(QStringLiteral("SELECT p.PlaylistName FROM Playlists p, Playlists n WHERE p.ParentPlaylist = "
                                            "n.IDPlaylist AND n.PlaylistName = 'New Tracks'"));
  EXPECT_TRUE(added.startsWith(QStringLiteral("Added ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))))
      << added.toStdString();
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM PlaylistSongs")), 3);

  // Unchanged files are neither read nor written.
  c = Scan(QStringLiteral("music"));
  EXPECT_EQ(c.Unchanged, 3);
  EXPECT_EQ(c.New + c.Updated, 0);
  EXPECT_EQ(c.FilesRead, 1);  // only the small file, which is still new and still skipped
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Songs")), 3);

  // A changed file is read again and keeps its row.
  const int id = SongId(QStringLiteral("music/Other/03.mp3"));
  Mp3(QStringLiteral("music/Other/03.mp3"), QStringLiteral("Three, remastered"), QStringLiteral("Other"));
  SetModified(home.file(QStringLiteral("music/Other/03.mp3")), 3600);
  c = Scan(QStringLiteral("music"));
  EXPECT_EQ(c.Updated, 1);
  EXPECT_EQ(SongId(QStringLiteral("music/Other/03.mp3")), id);
  EXPECT_EQ(Text(QStringLiteral("SELECT SongTitle FROM Songs WHERE ID = ?"), {id}), QStringLiteral("Three, remastered"));

  // A small file already in the library stays and is updated.
  Scan(QStringLiteral("music"), [](TScanSetting& s) { s.doIgnoreShorterKB = false; });
  ASSERT_GT(SongId(QStringLiteral("music/small.mp3")), 0);
  SetModified(small, 7200);
  c = Scan(QStringLiteral("music"));
  EXPECT_EQ(c.Updated, 1);
  EXPECT_EQ(c.Skipped, 1);  // notes.txt
}

TEST_F(ScannerTest, PathIdentityFollowsTheMediumsCaseRuleAndMountsInsideAFolder) {
  QDir().mkpath(home.file(QStringLiteral("music/stick")));
  mounts.Add(home.file(QStringLiteral("music/stick")), QStringLiteral("vfat"), QStringLiteral("sdb1"),
             QStringLiteral("1A2B-3C4D"))
      .Apply();
  Mp3(QStringLiteral("music/a.mp3"), QStringLiteral("lower"));
  QFile::copy(home.file(QStringLiteral("music/a.mp3")), home.file(QStringLiteral("music/A.mp3")));
  Mp3(QStringLiteral("music/stick/Song.mp3"), QStringLiteral("On the stick"));
  TScanCounters c = Scan(QStringLiteral("music"));
  EXPECT_EQ(c.New, 3);  // "a.mp3" and "A.mp3" are two files on ext4
  const int stickMedium = MediaIdOfPath(home.file(QStringLiteral("music/stick")), false);
  ASSERT_GT(stickMedium, 0);
  EXPECT_NE(stickMedium, MediaIdOfPath(home.file(QStringLiteral("music")), false));
  EXPECT_EQ(Text(QStringLiteral("SELECT SongPath FROM Songs WHERE IDMedia = ?"), {stickMedium}), QStringLiteral(":/Song.mp3"));

  // A case-only rename on the FAT stick keeps its row.
  const int id = SongId(QStringLiteral("music/stick/Song.mp3"));
  QFile::rename(home.file(QStringLiteral("music/stick/Song.mp3")), home.file(QStringLiteral("music/stick/SONG.MP3")));
  c = Scan(QStringLiteral("music"));
  EXPECT_EQ(c.New, 0);
  EXPECT_EQ(c.Unchanged, 3);
  EXPECT_EQ(SongId(QStringLiteral("music/stick/SONG.MP3")), id);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Songs")), 3);
}

TEST_F(ScannerTest, LinkLoopsEndAndLinkedFoldersAreScannedOnce) {
  Mp3(QStringLiteral("music/x/1.mp3"), QStringLiteral("One"));
  QFile::link(home.file(QStringLiteral("music")), home.file(QStringLiteral("music/x/loop")));
  QFile::link(home.file(QStringLiteral("music/x")), home.file(QStringLiteral("music/again")));
  const TScanCounters c = Scan(QStringLiteral("music"));
  EXPECT_EQ(c.New, 1);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Songs")), 1);
}

TEST_F(ScannerTest, PlaylistsGiveTrackNumbersFromTheDeeperListAndAreImportedOnce) {
  EditSettings([](TSettingsValues& v) {
    v.UseTrackNumbersFromPlaylists = true;
    v.TrackNumbersFromPlaylists = true;
  });
  Mp3(QStringLiteral("music/Sub/01.mp3"), QStringLiteral("One"));
  Mp3(QStringLiteral("music/Sub/02.mp3"), QStringLiteral("Two"));
  home.write(QStringLiteral("music/small.mp3"), ReadAll(home.file(QStringLiteral("music/Sub/01.mp3"))).left(10 * 1024));
  home.write(QStringLiteral("music/list.m3u"),
             "#EXTM3U\r\nmissing.mp3\r\nhttp://radio.example/stream.mp3\r\nSub/01.mp3\r\nSub\\02.mp3\r\nsmall.mp3\r\n");
  home.write(QStringLiteral("music/Sub/sub.m3u"), "\xEF\xBB\xBF" "02.mp3\n");
  const TScanCounters c = Scan(QStringLiteral("music"));
  EXPECT_EQ(c.Skipped, 1);  // small.mp3, once, though a playlist names it too
  // Positions count every entry line; the deeper playlist wins for 02.mp3.
  EXPECT_EQ(Count(QStringLiteral("SELECT SongOrder FROM Songs WHERE SongTitle = 'One'")), 2);
  EXPECT_EQ(Count(QStringLiteral("SELECT SongOrder FROM Songs WHERE SongTitle = 'Two'")), 0);
  const QString entries = QStringLiteral(
      "SELECT GROUP_CONCAT(SongTitle, ',') FROM (SELECT SongTitle FROM PlaylistSongs ps, Playlists p, Songs s WHERE "
      "ps.IDPlaylist = p.IDPlaylist AND ps.IDSong = s.ID AND p.PlaylistName = ? ORDER BY ps.SongOrder)");
  EXPECT_EQ(Text(entries, {QStringLiteral("list")}), QStringLiteral("One,Two"));
  EXPECT_EQ(Text(entries, {QStringLiteral("sub")}), QStringLiteral("Two"));
  const QString imported = QStringLiteral(
      "SELECT COUNT(*) FROM Playlists p, Playlists top WHERE p.ParentPlaylist = top.IDPlaylist AND top.PlaylistName = "
      "'Imported m3u playlists'");
  EXPECT_EQ(Count(imported), 2);
  Scan(QStringLiteral("music"));
  EXPECT_EQ(Count(imported), 2);
}

TEST_F(ScannerTest, SingleFilesAreAdded) {
  const QString path = Mp3(QStringLiteral("inbox/new.mp3"), QStringLiteral("Fresh"));
  TSongListData song;
  song.SongPath = path;
  ASSERT_EQ(AddSingleFile(song), 0);
  EXPECT_GT(song.ID, 0);
  EXPECT_EQ(song.SongTitle, QStringLiteral("Fresh"));
  EXPECT_EQ(Text(QStringLiteral("SELECT p.PlaylistName FROM Playlists p, PlaylistSongs ps WHERE ps.IDPlaylist = "
                                "p.IDPlaylist AND ps.IDSong = ?"),
                 {song.ID}),
            QStringLiteral("Auto-Added ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
  // Automatic additions of one day share one playlist; a file without artist gets artist 0.
  TSongListData other;
  other.SongPath = Mp3(QStringLiteral("inbox/anonymous.mp3"), QStringLiteral("Nobody's"), QString(), QString());
  ASSERT_EQ(AddSingleFile(other), 0);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(DISTINCT IDPlaylist) FROM PlaylistSongs")), 1);
  EXPECT_EQ(Count(QStringLiteral("SELECT IDArtist FROM Songs WHERE ID = ?"), {other.ID}), 0);
  TSongListData missing;
  missing.SongPath = home.file(QStringLiteral("inbox/none.mp3"));
  EXPECT_NE(AddSingleFile(missing), 0);
}

// A new track takes its leveling values from its ReplayGain tags; a rescan of a changed file
// keeps the values the library has (a later analysis), whatever the tags say.
TEST_F(ScannerTest, ReplayGainTagsFillTheLevelingValuesButNeverReplaceTheLibrarys) {
  const QString path = Mp3(QStringLiteral("music/rg.mp3"), QStringLiteral("Loud"));
  const char* tag = "from mutagen.id3 import ID3, TXXX\nt = ID3(path)\nt.add(TXXX(encoding=3, desc='REPLAYGAIN_TRACK_GAIN', text=[arg]))\n"
                    "t.add(TXXX(encoding=3, desc='REPLAYGAIN_TRACK_PEAK', text=['0.5']))\nt.save(path)\n";
  tagtest::Python(path, tag, QStringLiteral("-4.25 dB"));
  EXPECT_EQ(Scan(QStringLiteral("music")).New, 1);
  const int id = SongId(QStringLiteral("music/rg.mp3"));
  const QString leveling = QStringLiteral("SELECT MaxSample || '/' || NormalizeTrack FROM Songs WHERE ID = ?");
  EXPECT_EQ(Text(leveling, {id}), QStringLiteral("0.5/-4.25"));

  ExecuteString(QStringLiteral("UPDATE Songs SET MaxSample = 0.75, NormalizeTrack = 2.5 WHERE ID = ?"), {id}, false);
  tagtest::Python(path, tag, QStringLiteral("+9 dB"));
  SetModified(path, 3600);
  EXPECT_EQ(Scan(QStringLiteral("music")).Updated, 1);
  EXPECT_EQ(Text(leveling, {id}), QStringLiteral("0.75/2.5"));
}

TEST_F(ScannerTest, CancellingKeepsTheRowsStoredSoFar) {
  for (int i = 0; i < 4; ++i) Mp3(QStringLiteral("music/%1.mp3").arg(i), QStringLiteral("T%1").arg(i));
  // The scan is asked to end at its first progress report, right after the first file.
  QObject::connect(&Events(), &TEventHub::ScanProgress, &listener_, [](const TScanCounters&, const QString&) {
    if (TGenThread* t = CurrentThread()) t->Terminate();
  }, Qt::DirectConnection);
  std::atomic<bool> ended{false};
  auto* threader = new TThreader;
  threader->OnCallProcObj = [this](TGenThread&, const QVariant&) {
    TScanSetting setting;
    setting.Extensions = Settings()->ScanExts;
    const QStringList folders{home.file(QStringLiteral("music"))};
    ScanFolders(&folders, setting);
  };
  threader->OnFinished = [&ended](TThreader&, int) { ended = true; };
  threader->Start();
  QElapsedTimer t;
  t.start();
  while (!ended && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(ended);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Songs")), 1);
}

// The library file as other SQLite tools see it. The stock shell finds it sound and inserts what
// a user mending the library might: a track, an artist and its album, and a second spelling of
// a scanned artist, all without look-up keys. The program finds those rows by path (on a medium
// that ignores case) and by name and stores none of them again; the second spelling stays
// apart and the first keeps its key. A track the shell adds while the library is open is found
// as well.
TEST_F(ScannerTest, RowsTheSqliteShellInsertsAreFoundAndNotStoredAgain) {
  const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
  if (shell.isEmpty()) GTEST_SKIP() << "no sqlite3 shell on the PATH (scripts/install-deps.sh installs it)";
  const QString db = home.file(QStringLiteral("Cadenzo.db"));
  const auto shellSql = [&](const QString& statements) {
    QByteArray out;
    EXPECT_TRUE(RunToolOk(shell, {QStringLiteral("-bail"), db, statements}, &out)) << statements.toStdString();
    return QString::fromUtf8(out).trimmed();
  };
  QDir().mkpath(home.file(QStringLiteral("music/stick")));
  mounts.Add(home.file(QStringLiteral("music/stick")), QStringLiteral("vfat"), QStringLiteral("sdb1"),
             QStringLiteral("1A2B-3C4D"))
      .Apply();
  Mp3(QStringLiteral("music/stick/Known.mp3"), QStringLiteral("Known"), QStringLiteral("Björk"), QStringLiteral("Début"));
  ASSERT_EQ(Scan(QStringLiteral("music")).New, 1);
  const int stick = MediaIdOfPath(home.file(QStringLiteral("music/stick")), false);
  const qint64 bjork = Count(QStringLiteral("SELECT ID FROM Artists WHERE Artist = 'Björk'"));
  ASSERT_GT(bjork, 0);
  SetLibraryConnection(nullptr);

  EXPECT_EQ(shellSql(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
  shellSql(QStringLiteral("INSERT INTO Artists (Artist) VALUES ('Sigur Rós');"
                          "INSERT INTO Albums (IDArtist, Album) VALUES (last_insert_rowid(), 'Takk...');"
                          "INSERT INTO Artists (Artist) VALUES ('BJÖRK');"
                          "INSERT INTO Songs (SongPath, IDMedia, SongTitle) VALUES (':/Takk.mp3', %1, 'Takk');")
               .arg(stick));
  EXPECT_EQ(shellSql(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));

  ASSERT_TRUE(OpenReadyLibrary(db));
  EXPECT_EQ(Text(QStringLiteral("SELECT SongPathKey FROM Songs WHERE SongTitle = 'Takk'")), QStringLiteral(":/TAKK.MP3"));
  EXPECT_EQ(Text(QStringLiteral("SELECT AlbumKey FROM Albums WHERE Album = 'Takk...'")), QStringLiteral("TAKK..."));
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Artists WHERE Artist = 'BJÖRK' AND ArtistKey IS NULL")), 1);

  // The shell's track in another letter case on the FAT stick, with its names in other cases.
  const qint64 takk = Count(QStringLiteral("SELECT ID FROM Songs WHERE SongTitle = 'Takk'"));
  Mp3(QStringLiteral("music/stick/TAKK.MP3"), QStringLiteral("Takk"), QStringLiteral("sigur rós"), QStringLiteral("TAKK..."));
  Mp3(QStringLiteral("music/stick/Joga.mp3"), QStringLiteral("Jóga"), QStringLiteral("björk"), QStringLiteral("début"));
  const TScanCounters c = Scan(QStringLiteral("music"));
  EXPECT_EQ(c.New, 1);
  EXPECT_EQ(c.Updated, 1);  // the shell stored no size or date
  EXPECT_EQ(SongId(QStringLiteral("music/stick/TAKK.MP3")), takk);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Songs")), 3);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Artists WHERE ID > 0")), 3);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Albums WHERE ID > 0")), 2);
  EXPECT_EQ(Count(QStringLiteral("SELECT IDArtist FROM Songs WHERE SongTitle = 'Jóga'")), bjork);
  EXPECT_EQ(Text(QStringLiteral("SELECT Album FROM Albums, Songs WHERE Songs.IDAlbum = Albums.ID AND SongTitle = 'Takk'")),
            QStringLiteral("Takk..."));

  shellSql(QStringLiteral("INSERT INTO Songs (SongPath, IDMedia, SongTitle) VALUES (':/Hoppípolla.mp3', %1, 'Hoppípolla');")
               .arg(stick));
  const qint64 hoppipolla = Count(QStringLiteral("SELECT ID FROM Songs WHERE SongTitle = 'Hoppípolla'"));
  ASSERT_GT(hoppipolla, 0);
  EXPECT_EQ(SongId(QStringLiteral("music/stick/HOPPÍPOLLA.MP3")), hoppipolla);
  const TTrackTest below = TracksBelowFolder(stick, QStringLiteral(":/"));
  EXPECT_EQ(LoadSongs(below.Condition, below.Params).size(), 4u);
}

// Path look-ups search the (IDMedia, SongPathKey) index, alone and inside the track query, never
// walking every track of a medium. A track's test also searches the rows another program left
// without a key; a folder's does so only while the medium has such a row (the OR that reaches
// them costs on every row of the range), and then in both branches.
TEST_F(ScannerTest, PathLookupsSearchThePathKeyIndex) {
  const auto plans = [](const TTrackTest& t) {
    QStringList out;
    for (const QString& select : {QStringLiteral("SELECT Songs.ID FROM Songs WHERE 1=1 "), TrackQuery()}) {
      QStringList plan;
      for (auto q = OpenString(QStringLiteral("EXPLAIN QUERY PLAN ") + select + t.Condition, t.Params); !q->Eof(); q->Next())
        plan << q->Str(3);
      out << plan.join(QStringLiteral(" | "));
    }
    return out;
  };
  // "USING INDEX" or "USING COVERING INDEX", as the planner likes.
  const QString range = QStringLiteral("INDEX IdxSongsMediaPathUnique (IDMedia=? AND SongPathKey>? AND SongPathKey<?)");
  for (const bool keyless : {false, true}) {
    SCOPED_TRACE(keyless ? "with a keyless row" : "all rows keyed");
    if (keyless) {
      ASSERT_GT(InsertString(QStringLiteral("INSERT INTO Songs (SongPath, IDMedia) VALUES (':/Music/b.mp3', 1)")), 0);
    }
    for (const QString& plan : plans(TracksBelowFolder(1, QStringLiteral(":/Music/")))) {
      SCOPED_TRACE(plan.toStdString());
      EXPECT_TRUE(plan.contains(range));
      EXPECT_EQ(plan.contains(QStringLiteral("MULTI-INDEX OR")), keyless);
      EXPECT_FALSE(plan.contains(QStringLiteral("SCAN Songs")));
    }
    for (const bool caseInsensitive : {false, true})
      for (const QString& plan : plans(TrackAtPath(1, QStringLiteral(":/Music/a.mp3"), caseInsensitive))) {
        SCOPED_TRACE(plan.toStdString());
        EXPECT_TRUE(plan.contains(QStringLiteral("MULTI-INDEX OR")));
        EXPECT_TRUE(plan.contains(QStringLiteral("INDEX IdxSongsMediaPathUnique (IDMedia=? AND SongPathKey=?")));
        EXPECT_FALSE(plan.contains(QStringLiteral("SCAN Songs")));
      }
  }
}

TEST_F(ScannerTest, UntaggedFilesGetTheirTagsFromTheirPaths) {
  InstallMaskGuesser();
  const auto untagged = [this](const QString& rel) {
    const QString path = home.file(rel);
    QDir().mkpath(QFileInfo(path).path());
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"), tone_, path});
  };
  untagged(QStringLiteral("music/loose/Artist Name - Song Title.mp3"));
  untagged(QStringLiteral("music/loose/weird name.mp3"));
  Mp3(QStringLiteral("music/loose/Other - Named.mp3"), QStringLiteral("Tagged"), QStringLiteral("Tagged Artist"));
  const TScanCounters c = Scan(QStringLiteral("music"));
  SetPathTagGuesser({});
  EXPECT_EQ(c.New, 3);
  EXPECT_EQ(Text(QStringLiteral("SELECT Artist FROM Artists, Songs WHERE Songs.IDArtist = Artists.ID AND SongTitle = 'Song Title'")),
            QStringLiteral("Artist Name"));
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Songs WHERE SongTitle = 'weird name'")), 1);
  // Tags win over the path.
  EXPECT_EQ(Text(QStringLiteral("SELECT Artist FROM Artists, Songs WHERE Songs.IDArtist = Artists.ID AND SongTitle = 'Tagged'")),
            QStringLiteral("Tagged Artist"));
}
