// Library maintenance on a real SQLite library file: unused artists and albums (after edits,
// by id list and set-based), duplicate albums, multi-artist albums, moving tracks to an album by
// name, the Virtual CD and preview checks, and compacting the file (with a second connection
// reading meanwhile, and with a swap that fails).
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "Comps/MainThread.h"
#include "core/EventHub.h"
#include "core/Settings.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/LibraryMaintenance.h"
#include "library/SongData.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"

namespace {

// Runs the query and returns the first column of its first row as an integer, or -1 when there is
// no row, so a missing row never reads as a count of 0.
qint64 Scalar(const QString& sql, const QVariantList& params = {}) {
  auto q = OpenString(sql, params);
  return q->Eof() ? -1 : q->Int(0);
}

// Each test gets a new library file in its own temporary home. Settings point the library, cache
// and preview folders there, and both automatic removals start switched off, so a test that wants
// them must turn them on.
class LibraryMaintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(file));
    EditSettings([this](TSettingsValues& v) {
      v.DBName = file;
      v.CacheDir = home.file(QStringLiteral("cache/"));
      v.PreviewDir = home.file(QStringLiteral("previews/"));
      v.autoRemoveAlbums = false;
      v.autoRemoveArtists = false;
    });
    // The cache and preview checks look for files inside these folders, so the folders must exist
    // before any test writes into them.
    QDir().mkpath(home.file(QStringLiteral("cache")));
    QDir().mkpath(home.file(QStringLiteral("previews")));
  }
  // Queued main-thread calls are drained first, so work left over from the test still runs against
  // this test's settings and connection before either is reset.
  void TearDown() override {
    ProcessPendingMainThreadCalls();
    ResetSettings();
    SetLibraryConnection(nullptr);
  }

  // Inserts the song row directly, without any of the library's look-ups. The value InsertString
  // returns is used as the new song's id.
  static int AddSong(int artistId, int albumId, const QString& title = QString()) {
    return static_cast<int>(InsertString(QStringLiteral("INSERT INTO Songs (IDArtist, IDAlbum, SongTitle) VALUES (?, ?, ?)"),
                                         {artistId, albumId, title}));
  }
  // An album another program inserted without a look-up key (the unique index allows such twins).
  static int KeylessAlbum(int artistId, const QString& name) {
    return static_cast<int>(InsertString(QStringLiteral("INSERT INTO Albums (IDArtist, Album) VALUES (?, ?)"), {artistId, name}));
  }
  // Fills only ID, IDArtist and IDAlbum from the stored row. Every other field keeps its default,
  // which is why a test sets Artist by hand when it needs it.
  static TSongRef Track(int id) {
    TSongRef t = MakeRef<TSongListData>();
    auto q = OpenString(QStringLiteral("SELECT ID, IDArtist, IDAlbum FROM Songs WHERE ID = ?"), {id});
    t->ID = static_cast<int>(q->Int(0));
    t->IDArtist = static_cast<int>(q->Int(1));
    t->IDAlbum = static_cast<int>(q->Int(2));
    return t;
  }
  // True when exactly one row has that id. The table name is put into the SQL text, so only the
  // fixed names these tests use are passed.
  static bool Exists(const QString& table, int id) {
    return Scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE ID = ?").arg(table), {id}) == 1;
  }

  // Members are initialised in the order they are declared, and file is built from home, so home
  // must stay declared above it.
  TempHome home;
  QString file = home.file(QStringLiteral("Cadenzo.db"));
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  // Used as the context object for every signal connection. Qt drops those connections when the
  // fixture is destroyed, so no lambda that captures test locals by reference outlives its test.
  QObject listener;
};

// ---- Unused artists and albums --------------------------------------------------------------

TEST_F(LibraryMaintenance, AnEditThatEmptiesAnArtistRemovesItAndItsAlbumAsConfigured) {
  // X owns the album Blue and the only track. Y is the artist the track is later moved to.
  const int x = FindOrCreateArtist(QStringLiteral("X"), false), y = FindOrCreateArtist(QStringLiteral("Y"), false);
  const int blue = FindOrCreateAlbum(x, QStringLiteral("Blue"), false);
  TSongRef t = Track(AddSong(x, blue));
  std::vector<int> removedArtists, removedAlbums;
  QObject::connect(&Events(), &TEventHub::ArtistRemoved, &listener, [&](int id) { removedArtists.push_back(id); });
  QObject::connect(&Events(), &TEventHub::AlbumRemoved, &listener, [&](int id) { removedAlbums.push_back(id); });

  // Switched off: nothing goes.
  SetTracksAlbum({t.get()}, 0, false);
  EXPECT_TRUE(Exists(QStringLiteral("Albums"), blue));
  // The track is put back on Blue so the second edit starts from the same state as the first.
  SetTracksAlbum({t.get()}, blue, false);

  EditSettings([](TSettingsValues& v) { v.autoRemoveAlbums = v.autoRemoveArtists = true; });
  SetTracksArtist({t.get()}, y);  // the single-artist album moves along: X is left with nothing
  // The removal and its signals may come from queued main-thread calls, so they are drained before
  // anything is checked.
  ProcessPendingMainThreadCalls();
  EXPECT_FALSE(Exists(QStringLiteral("Artists"), x));
  EXPECT_FALSE(Exists(QStringLiteral("Albums"), blue));
  EXPECT_TRUE(Exists(QStringLiteral("Artists"), y));
  // The rows with id 0 stay even when no track uses them.
  EXPECT_TRUE(Exists(QStringLiteral("Artists"), 0));
  EXPECT_TRUE(Exists(QStringLiteral("Albums"), 0));
  EXPECT_EQ(removedArtists, std::vector<int>{x});
  EXPECT_EQ(removedAlbums, std::vector<int>{blue});
}

TEST_F(LibraryMaintenance, UnusedRowsGoByIdListOrSetBasedAndRowsInUseStay) {
  // The test body runs once for each count, which the test name ties to the id-list path and the
  // set-based path of the removal.
  for (const int count : {40, 41}) {
    SCOPED_TRACE(count);
    const int keep = FindOrCreateArtist(QStringLiteral("Keep"), false);
    const int keptAlbum = FindOrCreateAlbum(keep, QStringLiteral("Kept"), false);
    AddSong(keep, keptAlbum);
    // An artist without tracks but with an album stays while the album does.
    const int albumOnly = FindOrCreateArtist(QStringLiteral("Album artist"), false);
    const int hisAlbum = FindOrCreateAlbum(albumOnly, QStringLiteral("His"), false);
    // His is used by a track of Keep, so the album stays, and through it so does its artist, who
    // has no tracks of his own.
    AddSong(keep, hisAlbum);
    for (int i = 0; i < count; ++i) {
      const int a = FindOrCreateArtist(QStringLiteral("Gone %1").arg(i), false);
      FindOrCreateAlbum(a, QStringLiteral("Empty %1").arg(i), false);
    }
    // Albums are removed first. Only then does each "Gone" artist lose its last album, so the
    // artist pass that follows can count all of them as unused.
    EXPECT_EQ(RemoveUnusedAlbums(), count);
    EXPECT_EQ(RemoveUnusedArtists(), count);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Albums")), 3);   // 0, Kept, His
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Artists")), 3);  // 0, Keep, Album artist
    // Clears everything except the id 0 rows, so the second count starts from an empty library
    // again.
    ExecuteString(QStringLiteral("DELETE FROM Songs"));
    ExecuteString(QStringLiteral("DELETE FROM Albums WHERE ID <> 0"));
    ExecuteString(QStringLiteral("DELETE FROM Artists WHERE ID <> 0"));
  }
}

// ---- Albums ---------------------------------------------------------------------------------

TEST_F(LibraryMaintenance, DuplicateAlbumsJoinTheOldestAndTracksKeepTheirArtists) {
  const int five = FindOrCreateArtist(QStringLiteral("Five"), false);
  const int guest = FindOrCreateArtist(QStringLiteral("Guest"), false);
  const int kept = FindOrCreateAlbum(five, QStringLiteral("Hits"), false);
  // Differs only in letter case from Hits. Because it has no look-up key, the unique index lets it
  // exist next to Hits.
  const int twin = KeylessAlbum(five, QStringLiteral("HITS"));
  // Two album-artist-0 albums whose names also differ only in case. The later one, various2, is
  // expected to join the earlier one.
  const int various = KeylessAlbum(0, QStringLiteral("Mix")), various2 = KeylessAlbum(0, QStringLiteral("mix"));
  const int own = AddSong(five, twin), compilation = AddSong(guest, twin), mixed = AddSong(guest, various2);
  std::vector<std::pair<int, int>> merged;
  QObject::connect(&Events(), &TEventHub::AlbumMerged, &listener, [&](int gone, int k) { merged.emplace_back(gone, k); });

  // Two joins are expected, one for each pair: HITS into Hits and mix into Mix.
  EXPECT_EQ(JoinDuplicateAlbums(), 2);
  ProcessPendingMainThreadCalls();
  EXPECT_FALSE(Exists(QStringLiteral("Albums"), twin));
  EXPECT_FALSE(Exists(QStringLiteral("Albums"), various2));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT IDAlbum FROM Songs WHERE ID=?"), {own}), kept);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT IDAlbum FROM Songs WHERE ID=?"), {compilation}), kept);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT IDAlbum FROM Songs WHERE ID=?"), {mixed}), various);
  // A compilation's track keeps its artist.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT IDArtist FROM Songs WHERE ID=?"), {compilation}), guest);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT IDArtist FROM Songs WHERE ID=?"), {mixed}), guest);
  // AlbumMerged reports the album that went first and the album that was kept second.
  EXPECT_EQ(merged, (std::vector<std::pair<int, int>>{{twin, kept}, {various2, various}}));
  // With the twins gone, a second run finds nothing to join.
  EXPECT_EQ(JoinDuplicateAlbums(), 0);
}

TEST_F(LibraryMaintenance, ARefusedDeleteWhileJoiningIsAnsweredOnceAndChangesNothing) {
  const int a = FindOrCreateArtist(QStringLiteral("A"), false);
  const int kept = FindOrCreateAlbum(a, QStringLiteral("Twice"), false);
  const int twin = KeylessAlbum(a, QStringLiteral("Twice"));
  const int song = AddSong(a, twin);
  // The trigger aborts every delete on Albums, so the join fails at the point where it removes the
  // twin.
  ExecuteString(QStringLiteral("CREATE TRIGGER NoAlbumDelete BEFORE DELETE ON Albums BEGIN SELECT RAISE(ABORT, 'kept'); END"));
  // Two answers are queued but only one may be used. The check below counts the questions that
  // were actually asked.
  dialogs->answer(mrIgnore);
  dialogs->answer(mrIgnore);  // a second question would mean the join went round again
  // -1 reports the failure. The song's move to the kept album is rolled back with the failed
  // delete.
  EXPECT_EQ(JoinDuplicateAlbums(), -1);
  EXPECT_EQ(dialogs->asked.size(), 1u);
  EXPECT_TRUE(Exists(QStringLiteral("Albums"), twin));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT IDAlbum FROM Songs WHERE ID=?"), {song}), twin);  // rolled back
  EXPECT_NE(kept, twin);
}

TEST_F(LibraryMaintenance, MultiArtistAlbumsJoinTheSmallAlbumsOfOneName) {
  const int a = FindOrCreateArtist(QStringLiteral("A"), false), b = FindOrCreateArtist(QStringLiteral("B"), false),
            c = FindOrCreateArtist(QStringLiteral("C"), false);
  const int hitsA = FindOrCreateAlbum(a, QStringLiteral("Hits"), false);
  const int hitsB = FindOrCreateAlbum(b, QStringLiteral("hits"), false);
  // Each of the other two Hits albums has a single track. This one has eight, which is enough to
  // keep it out of the candidates.
  const int hitsC = FindOrCreateAlbum(c, QStringLiteral("Hits"), false);  // 8 tracks: a real album
  const int solo = FindOrCreateAlbum(a, QStringLiteral("Solo"), false);
  const int songA = AddSong(a, hitsA), songB = AddSong(b, hitsB);
  for (int i = 0; i < 8; ++i) AddSong(c, hitsC);
  AddSong(a, solo);

  std::vector<TAlbumData> candidates = MultiArtistCandidates();
  ASSERT_EQ(candidates.size(), 1u);
  // Compared in upper case because the test does not fix which of the two spellings the candidate
  // takes.
  EXPECT_EQ(candidates[0].Album.toUpper(), QStringLiteral("HITS"));
  EXPECT_EQ(candidates[0].Artist, QStringLiteral("Various"));
  EXPECT_EQ(candidates[0].AlbumIds, (std::vector<int>{hitsA, hitsB}));

  // Interactive: the chooser takes them all, then "remove unused albums now?" is answered Yes.
  dialogs->answer(mrYes);
  // true asks for the interactive path. The chooser accepts the list as given, and the queued Yes
  // answers the question about removing unused albums.
  EXPECT_TRUE(CreateMultiArtistAlbums(true, [](std::vector<TAlbumData>&) { return true; }));
  const int joined = static_cast<int>(Scalar(QStringLiteral("SELECT IDAlbum FROM Songs WHERE ID=?"), {songA}));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT IDAlbum FROM Songs WHERE ID=?"), {songB}), joined);
  EXPECT_EQ(OpenString(QStringLiteral("SELECT a.Artist FROM Albums l JOIN Artists a ON a.ID = l.IDArtist WHERE l.ID=?"), {joined})
                ->Str(0),
            QStringLiteral("Various"));
  // Each track keeps its own artist. Only the album is shared, and that album belongs to Various.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT IDArtist FROM Songs WHERE ID=?"), {songA}), a);  // own artists kept
  EXPECT_EQ(Scalar(QStringLiteral("SELECT IDArtist FROM Songs WHERE ID=?"), {songB}), b);
  EXPECT_FALSE(Exists(QStringLiteral("Albums"), hitsA));  // removed as unused on Yes
  EXPECT_TRUE(Exists(QStringLiteral("Albums"), hitsC));

  // None left: the information, and nothing joined.
  dialogs->asked.clear();
  EXPECT_FALSE(CreateMultiArtistAlbums(true, [](std::vector<TAlbumData>&) { return true; }));
  ASSERT_EQ(dialogs->asked.size(), 1u);
  EXPECT_EQ(dialogs->asked[0].text, QStringLiteral("There are no candidate albums to join."));
}

TEST_F(LibraryMaintenance, ChangingTheAlbumArtistKeepsTheAlbumCommentUnlessANewOneIsGiven) {
  const int a = FindOrCreateArtist(QStringLiteral("A"), false), b = FindOrCreateArtist(QStringLiteral("B"), false);
  const int various = FindOrCreateArtist(QStringLiteral("Various"), false);
  const int target = FindOrCreateAlbum(various, QStringLiteral("Party"), false);
  ExecuteString(QStringLiteral("UPDATE Albums SET Comment = 'liner notes' WHERE ID = ?"), {target});
  const int from = FindOrCreateAlbum(a, QStringLiteral("Single"), false);
  // ta starts on the album Single and tb on album 0, so the two tracks have different artists and
  // different albums.
  TSongRef ta = Track(AddSong(a, from)), tb = Track(AddSong(b, 0));
  ta->Artist = QStringLiteral("A");
  tb->Artist = QStringLiteral("B");

  // For tracks by A and B the proposal is the artist Various with no album name.
  const TAlbumChoice proposed = ProposedAlbum({ta.get(), tb.get()});
  EXPECT_EQ(proposed.Artist, QStringLiteral("Various"));
  EXPECT_TRUE(proposed.Album.isEmpty());

  // The lower-case artist and upper-case album still find the existing Various and Party rows. The
  // tracks then carry the stored spelling "Party", and with std::nullopt the album's comment is
  // left untouched.
  ASSERT_TRUE(ChangeAlbumArtist({ta.get(), tb.get()}, QStringLiteral("various"), QStringLiteral("PARTY"), std::nullopt));
  EXPECT_EQ(ta->IDAlbum, target);
  EXPECT_EQ(tb->IDAlbum, target);
  EXPECT_EQ(ta->IDAlbArt, various);
  EXPECT_EQ(ta->Album, QStringLiteral("Party"));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT IDArtist FROM Songs WHERE ID=?"), {tb->ID}), b);
  EXPECT_EQ(OpenString(QStringLiteral("SELECT Comment FROM Albums WHERE ID=?"), {target})->Str(0), QStringLiteral("liner notes"));
  // A comment that is given replaces the one stored on the album.
  ASSERT_TRUE(ChangeAlbumArtist({ta.get()}, QStringLiteral("Various"), QStringLiteral("Party"), QStringLiteral("new")));
  EXPECT_EQ(OpenString(QStringLiteral("SELECT Comment FROM Albums WHERE ID=?"), {target})->Str(0), QStringLiteral("new"));
  // An album name that is only spaces is refused.
  EXPECT_FALSE(ChangeAlbumArtist({ta.get()}, QStringLiteral("Various"), QStringLiteral("  "), std::nullopt));
}

// ---- Virtual CD copies and previews ---------------------------------------------------------

TEST_F(LibraryMaintenance, CacheChecksClearRowsWhoseFileIsMissingOrOutsideTheFolder) {
  WriteAll(home.file(QStringLiteral("cache/here.wav")), "x");
  WriteAll(home.file(QStringLiteral("outside.wav")), "x");
  const struct {
    const char* name;
    bool kept;
  } cases[] = {{"here.wav", true}, {"gone.wav", false}, {"../outside.wav", false}, {"", false}, {"..", false}};
  std::vector<int> ids;
  for (const auto& c : cases) {
    const int id = AddSong(0, 0);
    // The same name is used for the cache copy and for the preview, so both checks judge each row
    // by the same name.
    ExecuteString(QStringLiteral("UPDATE Songs SET CacheStatus = 1, CacheName = ?, PreviewState = 1, PreviewName = ? WHERE ID = ?"),
                  {QString::fromLatin1(c.name), QString::fromLatin1(c.name), id});
    ids.push_back(id);
  }
  WriteAll(home.file(QStringLiteral("previews/here.wav")), "x");
  // Each check returns the number of rows it cleared: four of the five cases.
  EXPECT_EQ(CheckCachedFiles(), 4);
  EXPECT_EQ(CheckPreviewFiles(), 4);
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT CacheStatus FROM Songs WHERE ID=?"), {ids[i]}), cases[i].kept ? 1 : 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT PreviewState FROM Songs WHERE ID=?"), {ids[i]}), cases[i].kept ? 1 : 0);
  }
  // A name that points outside the folder clears its row but never touches the file it points to.
  EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("outside.wav"))));
  // FileInFolder returns an empty path for an empty name, for "." or "..", and for any name with a
  // folder part.
  for (const char* bad : {"", ".", "..", "../x", "a/b"})
    EXPECT_TRUE(FileInFolder(home.file(QStringLiteral("cache")), QString::fromLatin1(bad)).isEmpty()) << bad;
}

// ---- Compacting -----------------------------------------------------------------------------

class Compacting : public LibraryMaintenance {
 protected:
  // Adds 3000 songs with 200-character titles, whose letter cycles a to z, in a single
  // transaction. Deleting the even ids then leaves kSongs / 2 rows, as long as the ids run on
  // without gaps.
  void SetUp() override {
    LibraryMaintenance::SetUp();
    const int a = FindOrCreateArtist(QStringLiteral("A"), false);
    TDbTransaction t;
    for (int i = 0; i < kSongs; ++i) AddSong(a, 0, QString(200, QChar(u'a' + i % 26)));
    ASSERT_TRUE(t.Commit());
    // Half of them go: free pages for the compaction to drop.
    ExecuteString(QStringLiteral("DELETE FROM Songs WHERE ID % 2 = 0"));
  }
  static constexpr int kSongs = 3000;
  static qint64 Songs() { return Scalar(QStringLiteral("SELECT count(*) FROM Songs")); }
  // The -wal file is counted too, because in WAL mode recent writes can still sit there instead of
  // in the main file.
  qint64 FileSize() const { return QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size(); }
};

TEST_F(Compacting, TheCompactFileTakesTheLibrarysPlaceWithItsRows) {
  const qint64 before = FileSize();
  // An empty string means the compaction succeeded. Any other value is the reason it did not.
  EXPECT_EQ(CompactLibraryFile(), QString());
  EXPECT_EQ(Songs(), kSongs / 2);
  EXPECT_LT(FileSize(), before);
  // After a successful swap, neither the backup nor the "~" file is left next to the library.
  EXPECT_FALSE(QFile::exists(CompactBackupPath(file)));
  EXPECT_FALSE(QFile::exists(file + u'~'));
  // The library is open in log mode again and takes new rows.
  EXPECT_EQ(OpenString(QStringLiteral("PRAGMA journal_mode"))->Str(0), QStringLiteral("wal"));
  EXPECT_GT(AddSong(0, 0), 0);
}

TEST_F(Compacting, ASecondConnectionReadingMeanwhileAlwaysSeesTheWholeLibrary) {
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, wrong{0};
  // The reader opens a new read-only connection on every pass. The busy timeout lets it wait up to
  // 5000 ms for locks, and any count other than kSongs / 2 is counted as wrong.
  std::thread reader([&] {
    while (!stop) {
      sqlite3* db = nullptr;
      if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM Songs", -1, &stmt, nullptr) == SQLITE_OK) {
          if (sqlite3_step(stmt) == SQLITE_ROW) {
            if (sqlite3_column_int(stmt, 0) != kSongs / 2) ++wrong;
            ++reads;
          }
          sqlite3_finalize(stmt);
        }
      }
      // Called even when the open failed: SQLite may still hand back a handle that needs closing,
      // and closing a null handle does nothing.
      sqlite3_close_v2(db);
    }
  });
  int done = 0, refused = 0;
  // Each attempt either succeeds or refuses with exactly this reason. Either way, the main
  // connection must still see all the rows afterwards.
  for (int i = 0; i < 10; ++i) {
    const QString why = CompactLibraryFile();
    (why.isEmpty() ? done : refused)++;
    if (!why.isEmpty()) {
      EXPECT_EQ(why, QStringLiteral("another program has the library open"));
    }
    EXPECT_EQ(Songs(), kSongs / 2);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(done + refused, 10);
  // Once the reader is gone the compaction goes through, and the file is sound.
  EXPECT_EQ(CompactLibraryFile(), QString());
  EXPECT_EQ(OpenString(QStringLiteral("PRAGMA integrity_check"))->Str(0), QStringLiteral("ok"));
  EXPECT_EQ(Songs(), kSongs / 2);
}

TEST_F(Compacting, AnOpenReaderMakesItRefuseBeforeAnythingIsRenamed) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // The connection stays open after the query has run, and that open connection alone is enough to
  // make the compaction refuse.
  sqlite3_exec(db, "SELECT count(*) FROM Songs", nullptr, nullptr, nullptr);
  const QByteArray before = ReadAll(file);
  EXPECT_EQ(CompactLibraryFile(), QStringLiteral("another program has the library open"));
  EXPECT_FALSE(QFile::exists(file + u'~'));
  EXPECT_FALSE(QFile::exists(CompactBackupPath(file)));
  EXPECT_EQ(Songs(), kSongs / 2);
  sqlite3_close_v2(db);
  // Once the reader has closed, the library still accepts new rows.
  EXPECT_GT(AddSong(0, 0), 0);
}

TEST_F(Compacting, AFailedSwapPutsTheOldFileBackAndNeverOpensAnEmptyLibrary) {
  struct Case {
    const char* what;
    int failAt;   // the rename that fails (1: library -> backup, 2: new -> library, 3: backup -> library too)
    bool fromBackup;  // the library is then open from the backup file
  };
  for (const Case c : {Case{"old file not renamed", 1, false}, Case{"new file not renamed", 2, false},
                       Case{"neither renamed back", 3, true}}) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    TCompactSteps steps;
    // Counts every rename call. The call numbered failAt fails, and in case 3 every call from the
    // second on fails, so neither the new file nor the backup reaches the library's name. All
    // other calls do a real rename, but only when the source exists.
    steps.Rename = [&](const QString& from, const QString& to) {
      ++calls;
      if (calls == c.failAt || (c.failAt == 3 && calls >= 2)) {
        // As a folder that became read-only would answer.
        errno = EACCES;
        return false;
      }
      return QFile::exists(from) && ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    const QString why = CompactLibraryFile(steps);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(QFile::exists(file + u'~'));
    // The library is still open with all its rows and still accepts writes, whichever rename
    // failed.
    EXPECT_EQ(Songs(), kSongs / 2);  // the rows are there: nothing empty was opened
    EXPECT_GT(AddSong(0, 0), 0);
    // Removes the song added above, which is the only one with artist 0, so the next case starts
    // with kSongs / 2 rows.
    ExecuteString(QStringLiteral("DELETE FROM Songs WHERE IDArtist = 0"));
    // In case 3 the library's own name is gone and the connection is on the backup. The test
    // closes that connection, renames the backup back and reopens the library before the next
    // case.
    if (c.fromBackup) {
      EXPECT_TRUE(why.contains(QStringLiteral("the library is open from"))) << why.toStdString();
      EXPECT_FALSE(QFile::exists(file));
      // Put back for the next case.
      SetLibraryConnection(nullptr);
      ASSERT_TRUE(QFile::rename(CompactBackupPath(file), file));
      ASSERT_EQ(OpenSqliteLibrary(file, false), QString());
    } else {
      EXPECT_TRUE(QFile::exists(file));
      EXPECT_FALSE(QFile::exists(CompactBackupPath(file)));
    }
  }
  // A library file that is gone is not made anew by the reopen.
  SetLibraryConnection(nullptr);
  QFile::remove(file + QStringLiteral("-wal"));
  QFile::remove(file + QStringLiteral("-shm"));
  ASSERT_TRUE(QFile::rename(file, home.file(QStringLiteral("elsewhere.db"))));
  EXPECT_FALSE(OpenSqliteLibrary(file, false).isEmpty());
  EXPECT_FALSE(QFile::exists(file));
}

}  // namespace
