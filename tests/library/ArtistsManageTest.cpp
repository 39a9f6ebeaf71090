// Artists, albums, genres and value lists on a real SQLite library: identity ignoring case
// (rows without a look-up key included), concurrent find-or-create, user genres, value-list
// order, and the edits that move tracks between artists and albums or merge them.
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <thread>

#include "Comps/MainThread.h"
#include "core/Settings.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/Lists.h"
#include "library/SongData.h"
#include "core/EventHub.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"

namespace {

// Returns the first column of the first row as an integer, or -1 when the query gives no row.
qint64 Scalar(const QString& sql, const QVariantList& params = {}) {
  auto q = OpenString(sql, params);
  return q->Eof() ? -1 : q->Int(0);
}

QString Text(const QString& sql, const QVariantList& params = {}) {
  auto q = OpenString(sql, params);
  return q->Eof() ? QStringLiteral("<none>") : q->Str(0);
}

// Collects every row of sql, each as its column values in order.
QList<QVariantList> Rows(const QString& sql) {
  QList<QVariantList> rows;
  for (auto q = OpenString(sql); !q->Eof(); q->Next()) {
    QVariantList row;
    for (int i = 0; i < q->FieldCount(); ++i) row.append(q->Value(i));
    rows.append(row);
  }
  return rows;
}

// Polls done about once a millisecond for up to ms milliseconds, running queued main-thread calls
// each time, then runs them once more after the loop.
void PumpUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    ProcessPendingMainThreadCalls();
    QThread::msleep(1);
  }
  ProcessPendingMainThreadCalls();
}

// Each test gets a fresh library in its own TempHome. Any scripted dialog left in dialogs->asked
// fails the test at TearDown, so tests that expect dialogs clear the list.
class ArtistsManage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    LoadValueLists();
  }
  // Runs calls still queued for the main thread before the settings are reset and the connection
  // is dropped.
  void TearDown() override {
    ProcessPendingMainThreadCalls();
    ResetSettings();
    SetLibraryConnection(nullptr);
    // gtest evaluates the message only when the expectation fails, so front() is read only when
    // the list is not empty.
    EXPECT_TRUE(dialogs->asked.empty()) << dialogs->asked.front().text.toStdString();
  }

  // Inserts a bare song row and returns its id. cdTrack -1, the default, is used for songs that
  // are not audio-CD tracks.
  static int AddSong(int artistId, int albumId, int cdTrack = -1) {
    return static_cast<int>(
        InsertString(QStringLiteral("INSERT INTO Songs (IDArtist, IDAlbum, AudioCDTrack) VALUES (?, ?, ?)"),
                     {artistId, albumId, cdTrack}));
  }
  // The record of a stored song, as a track list would hold it.
  static TSongRef Track(int id) {
    // Only ID, IDArtist, IDAlbum and AudioCDTrack are filled: names stay empty and AddInfo is not
    // loaded.
    TSongRef t = MakeRef<TSongListData>();
    auto q = OpenString(QStringLiteral("SELECT ID, IDArtist, IDAlbum, AudioCDTrack FROM Songs WHERE ID = ?"), {id});
    t->ID = static_cast<int>(q->Int(0));
    t->IDArtist = static_cast<int>(q->Int(1));
    t->IDAlbum = static_cast<int>(q->Int(2));
    t->AudioCDTrack = static_cast<int>(q->Int(3));
    return t;
  }
  // These helpers give -1 when the row does not exist, through Scalar.
  static int SongArtist(int id) { return static_cast<int>(Scalar(QStringLiteral("SELECT IDArtist FROM Songs WHERE ID=?"), {id})); }
  static int SongAlbum(int id) { return static_cast<int>(Scalar(QStringLiteral("SELECT IDAlbum FROM Songs WHERE ID=?"), {id})); }
  static int AlbumArtist(int id) { return static_cast<int>(Scalar(QStringLiteral("SELECT IDArtist FROM Albums WHERE ID=?"), {id})); }

  TempHome home;
  QObject listener_;  // the test's connections to the event hub end with it
  // Installed per test; a test scripts answers with answer() and reads the dialogs shown from
  // asked.
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
};

// ---- Identity -----------------------------------------------------------------------------

TEST_F(ArtistsManage, ArtistNamesDifferingOnlyInCaseAreOneArtist) {
  // Each pair is one name in two case forms, and one pair also differs in outer spaces.
  struct Case {
    const char16_t* first;
    const char16_t* other;
  };
  const Case cases[] = {{u"björk", u"BJÖRK"}, {u"ÉTÉ", u"été"}, {u"Sigur Rós", u"sIGUR rÓS"}, {u"  ABBA ", u"abba"}};
  for (const Case& c : cases) {
    const QString first = QString::fromUtf16(c.first), other = QString::fromUtf16(c.other);
    SCOPED_TRACE(first.toStdString());
    // The false flag keeps the stored spelling on a later match; the true flag at the end of the
    // loop replaces it with the new trimmed form.
    const int id = FindOrCreateArtist(first, false);
    ASSERT_GT(id, 0);
    EXPECT_EQ(FindOrCreateArtist(other, false), id);
    EXPECT_EQ(Text(QStringLiteral("SELECT Artist FROM Artists WHERE ID=?"), {id}), first.trimmed());  // first form stays
    EXPECT_EQ(FindOrCreateArtist(other, true), id);
    EXPECT_EQ(Text(QStringLiteral("SELECT Artist FROM Artists WHERE ID=?"), {id}), other.trimmed());
  }
  // Letters that differ by more than case are other artists; an empty name is no artist.
  EXPECT_NE(FindOrCreateArtist(QStringLiteral("Bjork"), false), FindOrCreateArtist(QStringLiteral("Björk"), false));
  EXPECT_EQ(FindOrCreateArtist(QStringLiteral("   "), false), 0);
  // One row the ready library already holds, the four case pairs, and "Bjork". "Björk" matched the
  // "björk" of the first pair, so it added no row.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Artists")), 1 + 4 + 1);
  // The unique key index keeps even a direct insert from adding a second spelling.
  EXPECT_FALSE(ExecuteString(QStringLiteral("INSERT INTO Artists (Artist, ArtistKey) VALUES (?, ?)"),
                             {QStringLiteral("ÉTÉ"), QStringLiteral("ÉTÉ")}, false));
}

// Album identity is the album artist plus the name, compared ignoring case and outer spaces. The
// true flag rewrites only that one album's spelling.
TEST_F(ArtistsManage, AlbumsAreOnePerAlbumArtistAndNameIgnoringCase) {
  const int a = FindOrCreateArtist(QStringLiteral("A"), false), b = FindOrCreateArtist(QStringLiteral("B"), false);
  const int hitsA = FindOrCreateAlbum(a, QStringLiteral("Greatest Hits"), false);
  const int hitsB = FindOrCreateAlbum(b, QStringLiteral("Greatest Hits"), false);
  EXPECT_GT(hitsA, 0);
  EXPECT_GT(hitsB, 0);
  EXPECT_NE(hitsA, hitsB);
  EXPECT_EQ(FindOrCreateAlbum(a, QStringLiteral("GREATEST HITS "), false), hitsA);
  EXPECT_EQ(Text(QStringLiteral("SELECT Album FROM Albums WHERE ID=?"), {hitsA}), QStringLiteral("Greatest Hits"));
  EXPECT_EQ(FindOrCreateAlbum(a, QStringLiteral("greatest hits"), true), hitsA);
  EXPECT_EQ(Text(QStringLiteral("SELECT Album FROM Albums WHERE ID=?"), {hitsA}), QStringLiteral("greatest hits"));
  EXPECT_EQ(Text(QStringLiteral("SELECT Album FROM Albums WHERE ID=?"), {hitsB}), QStringLiteral("Greatest Hits"));
  // An empty album name gives 0, the same as an empty artist name.
  EXPECT_EQ(FindOrCreateAlbum(a, QString(), false), 0);
}

// GetAlbum also fills the album's artist record, comment included; unknown ids give no record.
TEST_F(ArtistsManage, GetArtistAndAlbumReadTheRows) {
  const int artist = FindOrCreateArtist(QStringLiteral("Nina"), false);
  ExecuteString(QStringLiteral("UPDATE Artists SET Comment='jazz' WHERE ID=?"), {artist});
  const int album = FindOrCreateAlbum(artist, QStringLiteral("Pastel Blues"), false);
  TAlbumRef got = GetAlbum(album);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Album, QStringLiteral("Pastel Blues"));
  ASSERT_TRUE(got->Artist);
  EXPECT_EQ(got->Artist->ID, artist);
  EXPECT_EQ(got->Artist->Artist, QStringLiteral("Nina"));
  EXPECT_EQ(got->Artist->Comment, QStringLiteral("jazz"));
  EXPECT_FALSE(GetArtist(9999));
  EXPECT_FALSE(GetAlbum(9999));
  // A failing read shows the message and gives none.
  ExecuteString(QStringLiteral("ALTER TABLE Artists RENAME TO Gone"));
  // The scripted answer to the error dialog the failing read shows.
  dialogs->answer(mrIgnore);
  EXPECT_FALSE(GetArtist(artist));
  // The failure shows two dialogs; the second is the ArtistsManage message checked here.
  ASSERT_EQ(dialogs->asked.size(), 2u);
  EXPECT_EQ(dialogs->asked[1].text, QStringLiteral("ArtistsManage: Cannot get an artist."));
  EXPECT_EQ(dialogs->asked[1].kind, mtError);
  // Cleared so TearDown does not count these expected dialogs.
  dialogs->asked.clear();
  ExecuteString(QStringLiteral("ALTER TABLE Gone RENAME TO Artists"));
}

// Eight threads ask for the same 60 artists, with albums, user genres and moods, in different
// orders and cases. Every thread must get the same ids, and each name must get one row.
TEST_F(ArtistsManage, ConcurrentFindOrCreateMakesNoDuplicates) {
  constexpr int kThreads = 8, kNames = 60;
  std::atomic<int> created{0};
  // A direct connection runs the slot on whichever thread creates the artist, so the counter is
  // atomic.
  QObject::connect(&Events(), &TEventHub::ArtistCreated, &listener_, [&](int, const QString&) { created.fetch_add(1); }, Qt::DirectConnection);
  // Every thread asks for the same names, in its own order and spelling.
  // name index -> (artist, album, genre, mood entry)
  std::vector<std::map<int, std::array<int, 4>>> seen(kThreads);
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen, &finished] {
      for (int k = 0; k < kNames; ++k) {
        // 7 and 60 have no common factor, so k = 0..59 visits every name once per thread; thread t
        // starts at 13t mod 60, e.g. thread 1 goes 13, 20, 27 and so on.
        const int n = (k * 7 + t * 13) % kNames;
        QString name = QStringLiteral("Ärtist %1").arg(n);
        // Odd threads use the upper-case spelling, so case-insensitive matching is tested across
        // threads.
        if (t % 2) name = name.toUpper();
        const int artist = FindOrCreateArtist(name, false);
        const int album = FindOrCreateAlbum(artist, QStringLiteral("Älbum %1").arg(n % 5), false);
        const int genre = GenreIdOfName(QStringLiteral("Scan genre %1").arg(n % 7), true);
        // Only three moods exist, so several threads race to add each one.
        const int mood = ValueList(vlMood)->FindOrAdd(QStringLiteral("Scan mood %1").arg(n % 3));
        seen[static_cast<size_t>(t)][n] = {artist, album, genre, mood};
        EXPECT_EQ(GenreNameOfId(genre).toUpper(), QStringLiteral("SCAN GENRE %1").arg(n % 7));
      }
      finished.fetch_add(1);
    });
  }
  // Runs queued main-thread calls until all eight workers have finished, then joins them.
  PumpUntil([&] { return finished.load() == kThreads; });
  for (auto& th : threads) th.join();
  // Gives the ArtistCreated signals up to 2 seconds to reach the 60 expected.
  PumpUntil([&] { return created.load() >= kNames; }, 2000);

  // The ids a thread saw for each name equal thread 0's, so no thread got a duplicate row.
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[static_cast<size_t>(t)], seen[0]) << "thread " << t;
  for (const auto& [n, ids] : seen[0])
    for (int id : ids) EXPECT_GT(id, 0);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Artists WHERE ID > 0")), kNames);
  // Each artist has one album "Älbum n%5" of its own, so there are 60 albums as well.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Albums WHERE ID > 0")), kNames);
  EXPECT_EQ(created.load(), kNames);
  // Seven user genres take the first user ids, 100000 to 100006, as the next check shows.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Genres WHERE IDGenre >= 100000")), 7);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT MAX(IDGenre) FROM Genres")), 100006);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Lists WHERE TextData LIKE 'Scan mood%'")), 3);
  // Holds when positions run 0..max with none skipped, e.g. 0, 1, 2 with max 2 gives 3 - 2 = 1.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(DISTINCT SortOrder) - MAX(SortOrder) FROM Lists WHERE IDListType=2")), 1);
}

// ---- Genres -------------------------------------------------------------------------------

TEST_F(ArtistsManage, UserGenresTakeIdsFrom100000AndAreFoundById) {
  // Built-in names are found ignoring case; an unknown name without create gives -1, and a blank
  // name gives -1 even with create.
  EXPECT_EQ(GenreIdOfName(QStringLiteral("ROCK"), false), 17);
  EXPECT_EQ(GenreIdOfName(QStringLiteral("Chillwave"), false), -1);
  EXPECT_EQ(GenreIdOfName(QStringLiteral("  "), true), -1);
  // Outer spaces are trimmed before the match and before the new user genre is stored.
  EXPECT_EQ(GenreIdOfName(QStringLiteral(" Chillwave "), true), 100000);
  EXPECT_EQ(GenreIdOfName(QStringLiteral("CHILLWAVE"), true), 100000);
  EXPECT_EQ(GenreIdOfName(QStringLiteral("Émo Été"), true), 100001);
  EXPECT_EQ(GenreIdOfName(QStringLiteral("émo été"), false), 100001);
  EXPECT_EQ(GenreNameOfId(100001), QStringLiteral("Émo Été"));
  EXPECT_EQ(GenreNameOfId(17), QStringLiteral("Rock"));
  EXPECT_EQ(GenreNameOfId(147), Text(QStringLiteral("SELECT GenreName FROM Genres WHERE IDGenre=147")));
  // Neither an id in the gap below 100000 nor -1 has a name.
  EXPECT_EQ(GenreNameOfId(99999), QString());
  EXPECT_EQ(GenreNameOfId(-1), QString());

  // Rows the cache has not seen yet: a gap below 147, a higher user id, a name that differs
  // from an existing one only in case.
  const QString name51 = Text(QStringLiteral("SELECT GenreName FROM Genres WHERE IDGenre=51"));
  // The delete and the inserts bypass the genre cache; LoadGenreLists rereads the table.
  ExecuteString(QStringLiteral("DELETE FROM Genres WHERE IDGenre=50"));
  ExecuteString(QStringLiteral("INSERT INTO Genres VALUES (100050, 'Zouk'), (100060, 'DANCE')"));
  LoadGenreLists();
  EXPECT_EQ(GenreNameOfId(51), name51);
  EXPECT_EQ(GenreNameOfId(50), QString());
  EXPECT_EQ(GenreNameOfId(100050), QStringLiteral("Zouk"));
  // The next user id follows the highest one present: 100060 + 1.
  EXPECT_EQ(GenreIdOfName(QStringLiteral("Vaporwave"), true), 100061);
  // DANCE at 100060 and the built-in id 3 share a name ignoring case; a lookup gives the lower id.
  EXPECT_EQ(GenreIdOfName(QStringLiteral("dance"), false), 3);  // the lowest id of a name

  const std::vector<TNamedId> byName = GenreListByName();
  // 147 for the built-in rows left after deleting 50, plus the five user genres added here. DANCE
  // shares a name with a built-in entry and is listed once, hence the minus one.
  EXPECT_EQ(byName.size(), 147u + 5u - 1);  // one name twice
  EXPECT_TRUE(std::is_sorted(byName.begin(), byName.end(),
                             [](auto& x, auto& y) { return x.Name.toUpper() < y.Name.toUpper(); }));
  // Names are compared in upper case by UTF-16 code unit, so "ÉMO ÉTÉ" sorts after every ASCII
  // name.
  EXPECT_EQ(byName.back().Name, QStringLiteral("Émo Été"));
}

// ---- Value lists --------------------------------------------------------------------------

class ValueLists : public ArtistsManage {
 protected:
  // Empties Lists, then gives tempo and mood three entries each, named "type-i" with SortOrder i,
  // and reloads the value lists.
  void SetUp() override {
    ArtistsManage::SetUp();
    ExecuteString(QStringLiteral("DELETE FROM Lists"));
    for (int type : {vlTempo, vlMood})
      for (int i = 0; i < 3; ++i)
        ids[type].push_back(static_cast<int>(
            InsertString(QStringLiteral("INSERT INTO Lists (IDListType, TextData, SortOrder) VALUES (?, ?, ?)"),
                         {type, QStringLiteral("%1-%2").arg(type).arg(i), i})));
    LoadValueLists();
  }
  // (id, SortOrder) of a type's rows as stored, in order.
  static std::vector<std::pair<int, int>> StoredOrder(int type) {
    std::vector<std::pair<int, int>> rows;
    auto q = OpenString(QStringLiteral("SELECT ID, SortOrder FROM Lists WHERE IDListType=? ORDER BY SortOrder"), {type});
    for (; !q->Eof(); q->Next()) rows.emplace_back(static_cast<int>(q->Int(0)), static_cast<int>(q->Int(1)));
    return rows;
  }
  // Ids of the rows inserted in SetUp by list type, in SortOrder.
  std::map<int, std::vector<int>> ids;
};

// Deletes the middle mood and checks that only mood rows pointing at it are removed, and that
// positions close up as 0, 1.
TEST_F(ValueLists, DeletingAMoodRemovesItFromTracksAndKeepsPositionsContiguous) {
  const int sad = ids[vlMood][1], happy = ids[vlMood][0], angry = ids[vlMood][2];
  for (int song : {AddSong(0, 0), AddSong(0, 0)}) {
    // Each song gets a mood row and a tempo row with the same number, so the delete must match on
    // DataType as well as on the id.
    ExecuteString(QStringLiteral("INSERT INTO AddSongInfoInt (IdSong, DataType, IntData) VALUES (?, ?, ?)"), {song, ListDataType(vlMood), sad});
    ExecuteString(QStringLiteral("INSERT INTO AddSongInfoInt (IdSong, DataType, IntData) VALUES (?, ?, ?)"), {song, ListDataType(vlTempo), sad});
  }
  TDBList* mood = ValueList(vlMood);
  ASSERT_TRUE(mood->Delete(sad));
  // A second delete of the same id gives false.
  EXPECT_FALSE(mood->Delete(sad));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM AddSongInfoInt WHERE DataType=?"), {ListDataType(vlMood)}), 0);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM AddSongInfoInt WHERE DataType=?"), {ListDataType(vlTempo)}), 2);
  const std::vector<std::pair<int, int>> expected{{happy, 0}, {angry, 1}};
  EXPECT_EQ(StoredOrder(vlMood), expected);
  EXPECT_EQ(mood->Items(), (std::vector<TNamedId>{{QStringLiteral("2-0"), happy}, {QStringLiteral("2-2"), angry}}));
  // A new entry goes after the last one, without a gap.
  const int calm = mood->FindOrAdd(QStringLiteral(" Calm "));
  EXPECT_EQ(StoredOrder(vlMood).back(), std::make_pair(calm, 2));
}

TEST_F(ValueLists, MovingAnEntryPutsItBeforeOrAfterTheTarget) {
  TDBList* tempo = ValueList(vlTempo);
  const int slow = ids[vlTempo][0], medium = ids[vlTempo][1], fast = ids[vlTempo][2];
  auto order = [&] {
    std::vector<int> result;
    for (const TNamedId& item : tempo->Items()) result.push_back(item.ID);
    return result;
  };
  // Moving slow onto medium swaps them; moving fast onto medium then puts fast first, and every
  // position is stored.
  ASSERT_TRUE(tempo->Move(slow, medium));  // down below its successor: takes its old position
  EXPECT_EQ(order(), (std::vector<int>{medium, slow, fast}));
  EXPECT_EQ(StoredOrder(vlTempo), (std::vector<std::pair<int, int>>{{medium, 0}, {slow, 1}, {fast, 2}}));
  ASSERT_TRUE(tempo->Move(fast, medium));  // up: before the target
  EXPECT_EQ(order(), (std::vector<int>{fast, medium, slow}));
  // A move onto itself or onto an unknown id gives false.
  EXPECT_FALSE(tempo->Move(fast, fast));
  EXPECT_FALSE(tempo->Move(fast, 9999));
  // Reloading from the table gives the same order, so the moves were stored.
  tempo->Load();
  EXPECT_EQ(order(), (std::vector<int>{fast, medium, slow}));
  EXPECT_EQ(ValueList(vlMood)->Items().size(), 3u);  // other lists untouched
}

// Covers FindOrAdd on an empty list, case-insensitive matching, NameOfId across lists, the
// announcement of new entries, and list types out of range.
TEST_F(ValueLists, FindOrAddMatchesIgnoringCaseAndAnnouncesNewEntries) {
  std::atomic<int> refreshed{0};
  QObject::connect(&Events(), &TEventHub::ValueListsChanged, &listener_, [&] { refreshed.fetch_add(1); }, Qt::DirectConnection);
  TDBList* quality = ValueList(vlQuality);
  // An empty name adds nothing and gives 0.
  EXPECT_EQ(quality->FindOrAdd(QString()), 0);
  const int good = quality->FindOrAdd(QStringLiteral("Très bien"));
  ASSERT_GT(good, 0);
  EXPECT_EQ(quality->FindOrAdd(QStringLiteral("TRÈS BIEN ")), good);
  EXPECT_EQ(quality->NameOfId(good), QStringLiteral("Très bien"));
  // A tempo id is not found in the quality list.
  EXPECT_EQ(quality->NameOfId(ids[vlTempo][0]), QString());
  const std::vector<TNamedId> items = quality->Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Name, QStringLiteral("Très bien"));
  EXPECT_EQ(items[0].ID, good);
  PumpUntil([&] { return refreshed.load() > 0; }, 2000);
  // Only the first FindOrAdd added an entry, so ValueListsChanged came once.
  EXPECT_EQ(refreshed.load(), 1);
  // 0 and 5 are outside the list types and give nullptr.
  EXPECT_EQ(ValueList(0), nullptr);
  EXPECT_EQ(ValueList(5), nullptr);
}

// Song 1 has a tempo value of 7 that must survive. t2 has no AddInfo, and unstored has AddInfo but
// no stored row.
TEST_F(ValueLists, SetTracksListValueWritesOnlyThatValue) {
  const int song1 = AddSong(0, 0), song2 = AddSong(0, 0);
  ExecuteString(QStringLiteral("INSERT INTO AddSongInfoInt (IdSong, DataType, IntData) VALUES (?, ?, 7)"), {song1, ListDataType(vlTempo)});
  TSongRef t1 = Track(song1), t2 = Track(song2), unstored = MakeRef<TSongListData>();
  t1->AddInfo = new TSongAddInfo;
  unstored->AddInfo = new TSongAddInfo;
  const std::vector<TSongListData*> tracks{t1.get(), t2.get(), unstored.get()};
  auto moodRows = [](int value) {
    return Scalar(QStringLiteral("SELECT COUNT(*) FROM AddSongInfoInt WHERE DataType=? AND IntData=?"),
                  {ListDataType(vlMood), value});
  };
  const int a = ids[vlMood][0], b = ids[vlMood][1];
  SetTracksListValue(tracks, vlMood, a);
  // Two rows: the two stored songs. The unstored record changes only in memory.
  EXPECT_EQ(moodRows(a), 2);
  SetTracksListValue(tracks, vlMood, b);  // replaces, never a second row
  EXPECT_EQ(moodRows(a), 0);
  EXPECT_EQ(moodRows(b), 2);
  EXPECT_EQ(t1->AddInfo->Mood, b);
  EXPECT_EQ(unstored->AddInfo->Mood, b);
  // A record without AddInfo gets its row written but no AddInfo allocated.
  EXPECT_EQ(t2->AddInfo, nullptr);  // not loaded for this
  EXPECT_EQ(Scalar(QStringLiteral("SELECT IntData FROM AddSongInfoInt WHERE IdSong=? AND DataType=?"),
                   {song1, ListDataType(vlTempo)}),
            7);
  SetTracksListValue(tracks, vlMood, 0);  // no value: no row
  EXPECT_EQ(moodRows(b), 0);
  EXPECT_EQ(t1->AddInfo->Mood, 0);

  // 7 is no list type: a dialog is shown and no row is written.
  SetTracksListValue(tracks, 7, a);
  ASSERT_EQ(dialogs->asked.size(), 1u);
  EXPECT_EQ(dialogs->asked[0].text, QStringLiteral("Unknown list category."));
  EXPECT_EQ(moodRows(a), 0);
  dialogs->asked.clear();
}

// ---- Edits of tracks ----------------------------------------------------------------------

TEST_F(ArtistsManage, GenreYearAndRatingReachRowsAndRecords) {
  const int song = AddSong(0, 0);
  TSongRef stored = Track(song), unstored = MakeRef<TSongListData>();
  unstored->ID = 0;
  const std::vector<TSongListData*> tracks{stored.get(), unstored.get()};
  int notified = 0;
  QObject::connect(&Events(), &TEventHub::TracksChanged, &listener_, [&](const std::vector<TSongListData*>& changed) {
    EXPECT_EQ(changed, tracks);
    ++notified;
  }, Qt::DirectConnection);
  SetTracksGenre(tracks, 17);
  SetTracksYear(tracks, 1999);
  EXPECT_EQ(Text(QStringLiteral("SELECT Genre || '/' || Year FROM Songs WHERE ID=?"), {song}), QStringLiteral("17/1999"));
  for (TSongListData* t : tracks) {
    EXPECT_EQ(t->Genre, 17);
    EXPECT_EQ(t->GenreName, QStringLiteral("Rock"));
    EXPECT_EQ(t->Year, 1999);
  }
  // Half stars are stored times ten, and a negative value is stored as -1: 7 gives 70, 0 gives 0,
  // -3 gives -1.
  const std::pair<int, int> ratings[] = {{7, 70}, {0, 0}, {-3, -1}};
  for (const auto& [halfStars, stored_] : ratings) {
    SetTracksRating(tracks, halfStars);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Rating FROM Songs WHERE ID=?"), {song}), stored_);
    EXPECT_EQ(unstored->Rating, stored_);
  }
  // Five TracksChanged: genre, year and three ratings.
  EXPECT_EQ(notified, 5);
}

// Artist X owns album "Blue" (two tracks by X) and album "Mix" (one track by X, one by Z).
class TrackEdits : public ArtistsManage {
 protected:
  void SetUp() override {
    ArtistsManage::SetUp();
    x = FindOrCreateArtist(QStringLiteral("X"), false);
    y = FindOrCreateArtist(QStringLiteral("Y"), false);
    z = FindOrCreateArtist(QStringLiteral("Z"), false);
    blue = FindOrCreateAlbum(x, QStringLiteral("Blue"), false);
    mix = FindOrCreateAlbum(x, QStringLiteral("Mix"), false);
    blue1 = AddSong(x, blue);
    blue2 = AddSong(x, blue);
    mixX = AddSong(x, mix);
    mixZ = AddSong(z, mix);
  }
  // Ids set in SetUp for artists X, Y, Z, albums Blue and Mix, and their four songs.
  int x = 0, y = 0, z = 0, blue = 0, mix = 0, blue1 = 0, blue2 = 0, mixX = 0, mixZ = 0;
};

// Moving every track of Blue to Y gives Blue a new album under Y, while Mix keeps its album
// because Z still has a track there.
TEST_F(TrackEdits, NewArtistTakesASingleArtistAlbumAlongButNotAMixedOne) {
  bool removalAsked = false;
  QObject::connect(&Events(), &TEventHub::UnusedRemovalDue, &listener_, [&](bool albums, bool artists) {
    EXPECT_TRUE(albums);
    EXPECT_FALSE(artists);
    removalAsked = true;
  }, Qt::DirectConnection);
  // Only unused albums are set for removal, so UnusedRemovalDue must report albums and not
  // artists.
  EditSettings([](TSettingsValues& s) {
    s.autoRemoveAlbums = true;
    s.autoRemoveArtists = false;
  });
  TSongRef t1 = Track(blue1), t2 = Track(blue2), t3 = Track(mixX);
  SetTracksArtist({t1.get(), t2.get(), t3.get()}, y);
  // Both Blue tracks moved to the same new "Blue" album of Y.
  const int blueY = SongAlbum(blue1);
  EXPECT_NE(blueY, blue);
  EXPECT_EQ(SongAlbum(blue2), blueY);
  EXPECT_EQ(AlbumArtist(blueY), y);
  EXPECT_EQ(Text(QStringLiteral("SELECT Album FROM Albums WHERE ID=?"), {blueY}), QStringLiteral("Blue"));
  EXPECT_EQ(SongAlbum(mixX), mix);
  for (int song : {blue1, blue2, mixX}) EXPECT_EQ(SongArtist(song), y);
  EXPECT_EQ(t1->IDAlbum, blueY);
  // The records get the new album, album artist and artist names as well as the ids.
  EXPECT_EQ(t1->Album, QStringLiteral("Blue"));
  EXPECT_EQ(t1->IDAlbArt, y);
  EXPECT_EQ(t1->AlbArt, QStringLiteral("Y"));
  EXPECT_EQ(t1->Artist, QStringLiteral("Y"));
  EXPECT_EQ(t3->IDAlbum, mix);
  EXPECT_TRUE(removalAsked);

  // An audio-CD track keeps its album; so does an edit to an artist that does not exist.
  const int cd = AddSong(x, FindOrCreateAlbum(x, QStringLiteral("Live"), false), 3);
  TSongRef cdTrack = Track(cd);
  const int liveAlbum = cdTrack->IDAlbum;
  SetTracksArtist({cdTrack.get()}, z);
  EXPECT_EQ(SongAlbum(cd), liveAlbum);
  EXPECT_EQ(SongArtist(cd), z);
  // 9999 is no artist, and the song keeps Z.
  SetTracksArtist({cdTrack.get()}, 9999);
  EXPECT_EQ(SongArtist(cd), z);
}

// SetTracksAlbum with true gives the tracks the album artist only when they all have one artist
// and the album has no tracks by other artists.
TEST_F(TrackEdits, TracksTakeTheAlbumArtistOnlyWhenTheyShareOneArtist) {
  const int red = FindOrCreateAlbum(y, QStringLiteral("Red"), false);
  TSongRef t1 = Track(blue1), t2 = Track(blue2), t3 = Track(mixZ);
  // t1 is by X and t3 by Z, so both keep their artists; the records still take Red's album artist
  // and name.
  SetTracksAlbum({t1.get(), t3.get()}, red, true);  // two artists: they keep them
  EXPECT_EQ(SongArtist(blue1), x);
  EXPECT_EQ(SongArtist(mixZ), z);
  EXPECT_EQ(SongAlbum(blue1), red);
  EXPECT_EQ(t3->IDAlbArt, y);
  EXPECT_EQ(t3->Album, QStringLiteral("Red"));
  // Now Red has tracks by other artists than Y: another track keeps its artist as well.
  SetTracksAlbum({t2.get()}, red, true);
  EXPECT_EQ(SongArtist(blue2), x);

  // With false the artist is never changed, even though both tracks are by X.
  SetTracksAlbum({t1.get(), t2.get()}, FindOrCreateAlbum(y, QStringLiteral("Teal"), false), false);  // not asked
  EXPECT_EQ(SongArtist(blue1), x);
  const int green = FindOrCreateAlbum(y, QStringLiteral("Green"), false);
  // Green is Y's and empty, and both tracks are by X, so they take Y as artist, in the rows and in
  // the records.
  SetTracksAlbum({t1.get(), t2.get()}, green, true);
  EXPECT_EQ(SongArtist(blue1), y);
  EXPECT_EQ(SongArtist(blue2), y);
  EXPECT_EQ(t2->IDArtist, y);
  EXPECT_EQ(t2->Artist, QStringLiteral("Y"));
}

// Renaming X to "y" matches Y, so Y's rows move into X, which keeps its id. Y's "BLUE" meets X's
// "Blue" and merges into it, while "Green" moves over whole.
TEST_F(TrackEdits, RenamingAnArtistOntoAnotherMergesThem) {
  // Y has its own "BLUE" and "Green"; renaming X to "y" joins Y into X.
  const int blueY = FindOrCreateAlbum(y, QStringLiteral("BLUE"), false);
  const int green = FindOrCreateAlbum(y, QStringLiteral("Green"), false);
  const int songBlueY = AddSong(y, blueY), songGreen = AddSong(y, green);
  std::vector<std::pair<int, int>> artistsMerged, albumsMerged;
  QObject::connect(&Events(), &TEventHub::ArtistMerged, &listener_, [&](int gone, int kept) { artistsMerged.emplace_back(gone, kept); }, Qt::DirectConnection);
  QObject::connect(&Events(), &TEventHub::AlbumMerged, &listener_, [&](int gone, int kept) { albumsMerged.emplace_back(gone, kept); }, Qt::DirectConnection);
  // With tags written after edits, the tracks of the artist and of its albums are handed on
  // as they now are.
  EditSettings([](TSettingsValues& s) { s.StoreID3AfterEdit = true; });
  std::map<int, std::pair<QString, QString>> handedOn;  // id -> (artist, album artist)
  QObject::connect(&Events(), &TEventHub::TracksChanged, &listener_, [&](const std::vector<TSongListData*>& songs) {
    for (const TSongListData* song : songs) handedOn[song->ID] = {song->Artist, song->AlbArt};
  }, Qt::DirectConnection);

  ASSERT_TRUE(RenameArtist(x, QStringLiteral("y")));
  // Waits up to 2 seconds for the ArtistMerged signal.
  PumpUntil([&] { return !artistsMerged.empty(); }, 2000);
  EXPECT_EQ(Text(QStringLiteral("SELECT Artist FROM Artists WHERE ID=?"), {x}), QStringLiteral("y"));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Artists WHERE ID=?"), {y}), 0);
  for (int song : {blue1, songBlueY, songGreen}) EXPECT_EQ(SongArtist(song), x);
  EXPECT_EQ(SongAlbum(songBlueY), blue);
  EXPECT_EQ(SongAlbum(songGreen), green);
  EXPECT_EQ(AlbumArtist(green), x);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Albums WHERE ID=?"), {blueY}), 0);
  EXPECT_EQ(artistsMerged, (std::vector<std::pair<int, int>>{{y, x}}));
  EXPECT_EQ(albumsMerged, (std::vector<std::pair<int, int>>{{blueY, blue}}));
  const std::pair<QString, QString> byY{QStringLiteral("y"), QStringLiteral("y")};
  // Every track of X, Y and their albums is sent with artist and album artist "y"; mixZ keeps Z as
  // its artist.
  EXPECT_EQ(handedOn, (std::map<int, std::pair<QString, QString>>{{blue1, byY},
                                                                   {blue2, byY},
                                                                   {mixX, byY},
                                                                   {mixZ, {QStringLiteral("Z"), QStringLiteral("y")}},
                                                                   {songBlueY, byY},
                                                                   {songGreen, byY}}));

  // A plain rename, and one that changes only the case.
  ASSERT_TRUE(RenameArtist(z, QStringLiteral("Zed")));
  // A rename that changes only case is not a merge and keeps the id.
  ASSERT_TRUE(RenameArtist(z, QStringLiteral("ZED")));
  EXPECT_EQ(Text(QStringLiteral("SELECT Artist FROM Artists WHERE ID=?"), {z}), QStringLiteral("ZED"));
  // A blank name and artist 0 are refused.
  EXPECT_FALSE(RenameArtist(z, QStringLiteral(" ")));
  EXPECT_FALSE(RenameArtist(0, QStringLiteral("Nobody")));
}

// Moving Blue to Y meets Y's "blue", so the two join under Blue's id and blueY is removed. The
// tracks end up by Y.
TEST_F(TrackEdits, EditingAnAlbumOntoAnotherJoinsThem) {
  const int blueY = FindOrCreateAlbum(y, QStringLiteral("blue"), false);
  const int songBlueY = AddSong(y, blueY);
  std::vector<std::pair<int, int>> albumsMerged;
  QObject::connect(&Events(), &TEventHub::AlbumMerged, &listener_, [&](int gone, int kept) { albumsMerged.emplace_back(gone, kept); }, Qt::DirectConnection);

  // Blue moves to Y, where "blue" exists: one album, the tracks follow their album artist.
  ASSERT_TRUE(EditAlbum(blue, QString(), y, false));
  // Waits up to 2 seconds for the AlbumMerged signal.
  PumpUntil([&] { return !albumsMerged.empty(); }, 2000);
  EXPECT_EQ(AlbumArtist(blue), y);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Albums WHERE ID=?"), {blueY}), 0);
  for (int song : {blue1, blue2, songBlueY}) {
    EXPECT_EQ(SongAlbum(song), blue);
    EXPECT_EQ(SongArtist(song), y);
  }
  EXPECT_EQ(albumsMerged, (std::vector<std::pair<int, int>>{{blueY, blue}}));

  // A mixed album changes its album artist and name; its tracks keep their artists.
  ASSERT_TRUE(EditAlbum(mix, QStringLiteral("Mixtape"), z, true));
  EXPECT_EQ(AlbumArtist(mix), z);
  EXPECT_EQ(Text(QStringLiteral("SELECT Album FROM Albums WHERE ID=?"), {mix}), QStringLiteral("Mixtape"));
  EXPECT_EQ(SongArtist(mixX), x);
  EXPECT_EQ(SongArtist(mixZ), z);
  // An empty name with -1 as artist gives false, as does an unknown album.
  EXPECT_FALSE(EditAlbum(mix, QString(), -1, true));
  EXPECT_FALSE(EditAlbum(9999, QStringLiteral("None"), -1, true));
}

// Rows another program added without a look-up key are found by name (after a keyed row of
// the same name); the next open keys those whose names are free. Renames write the key with
// the name and merge every row of the new name, keyless ones too.
TEST_F(TrackEdits, KeylessRowsAreFoundByNameAndRenamesKeepTheKeys) {
  // Albums without tracks stay here: the renames are the subject.
  EditSettings([](TSettingsValues& s) { s.autoRemoveAlbums = s.autoRemoveArtists = false; });
  const auto insert = [](const char* sql, const QVariantList& params = {}) {
    return static_cast<int>(InsertString(QString::fromUtf8(sql), params));
  };
  const int keylessX = insert("INSERT INTO Artists (Artist) VALUES ('x')");
  const int nico = insert("INSERT INTO Artists (Artist) VALUES ('Nico')");
  const int chelsea = insert("INSERT INTO Albums (IDArtist, Album) VALUES (?, 'Chelsea Girl')", {nico});
  const int songKeylessX = AddSong(keylessX, 0);
  // The keyed X is found first; the keyless 'x' only shares its name.
  EXPECT_EQ(FindOrCreateArtist(QStringLiteral("X"), false), x);
  EXPECT_EQ(FindOrCreateArtist(QStringLiteral("NICO"), false), nico);
  EXPECT_EQ(FindOrCreateAlbum(nico, QStringLiteral("chelsea girl"), false), chelsea);
  // The ready library's own row, X, Y, Z, the keyless 'x' and Nico.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Artists")), 6);

  {
    TraceCapture trace;
    // Nico and Chelsea Girl get keys. The keyless 'x' stays without one, since X already holds
    // "X", and the trace counts that one row.
    EXPECT_TRUE(EnsureLookupKeys());
    EXPECT_TRUE(trace.contains(QStringLiteral(
        "DB - artists without a look-up key (another row has the same key): 1.")));
  }
  EXPECT_EQ(Text(QStringLiteral("SELECT ArtistKey FROM Artists WHERE ID=?"), {nico}), QStringLiteral("NICO"));
  EXPECT_EQ(Text(QStringLiteral("SELECT AlbumKey FROM Albums WHERE ID=?"), {chelsea}), QStringLiteral("CHELSEA GIRL"));

  // Y renamed "x" takes in both X rows; Mix renamed "BLUE" takes in Blue and a keyless "blue".
  ASSERT_TRUE(RenameArtist(y, QStringLiteral("x")));
  for (int song : {blue1, mixX, songKeylessX}) EXPECT_EQ(SongArtist(song), y);
  const int keylessBlue = insert("INSERT INTO Albums (IDArtist, Album) VALUES (?, 'blue')", {y});
  const int songKeylessBlue = AddSong(y, keylessBlue);
  // Renaming Mix to "BLUE" takes in keyed Blue and the keyless "blue" of Y.
  ASSERT_TRUE(EditAlbum(mix, QStringLiteral("BLUE"), -1, true));
  for (int song : {blue1, blue2, mixX, songKeylessBlue}) EXPECT_EQ(SongAlbum(song), mix);
  ASSERT_TRUE(EditAlbum(chelsea, QStringLiteral("Chelsea Girls"), -1, true));

  // Keys are the upper-case names, written with each rename: "x" has key "X".
  EXPECT_EQ(Rows(QStringLiteral("SELECT ID, Artist, ArtistKey FROM Artists WHERE ID > 0 ORDER BY ID")),
            QList<QVariantList>({{y, QStringLiteral("x"), QStringLiteral("X")},
                                 {z, QStringLiteral("Z"), QStringLiteral("Z")},
                                 {nico, QStringLiteral("Nico"), QStringLiteral("NICO")}}));
  EXPECT_EQ(Rows(QStringLiteral("SELECT ID, Album, AlbumKey FROM Albums WHERE ID > 0 ORDER BY ID")),
            QList<QVariantList>({{mix, QStringLiteral("BLUE"), QStringLiteral("BLUE")},
                                 {chelsea, QStringLiteral("Chelsea Girls"), QStringLiteral("CHELSEA GIRLS")}}));
}

// Finding and creating by name, renames that merge, and the open's filling of missing keys
// search their indexes: none of the statements they run walks a whole table.
TEST_F(TrackEdits, NameStatementsSearchTheirIndexes) {
  // The removal of unused rows looks at every album and artist by nature; not measured here.
  EditSettings([](TSettingsValues& s) { s.autoRemoveAlbums = s.autoRemoveArtists = false; });
  // A keyless row, so the renames below also take the path that matches keyless rows.
  InsertString(QStringLiteral("INSERT INTO Artists (Artist) VALUES ('keyless')"));
  TraceCapture trace;
  FindOrCreateArtist(QStringLiteral("x"), false);
  FindOrCreateArtist(QStringLiteral("New"), true);
  FindOrCreateAlbum(x, QStringLiteral("BLUE"), true);
  FindOrCreateAlbum(x, QStringLiteral("New"), false);
  ASSERT_TRUE(RenameArtist(y, QStringLiteral("KEYLESS")));
  ASSERT_TRUE(RenameArtist(x, QStringLiteral("keyless")));
  ASSERT_TRUE(EditAlbum(mix, QStringLiteral("blue"), -1, true));
  EnsureLookupKeys();
  QStringList statements;
  // Statements are the text after " DB open SQL: " or " DB exec SQL: ", each kept once.
  for (const QString& line : trace.lines())
    for (const QLatin1String marker : {QLatin1String(" DB open SQL: "), QLatin1String(" DB exec SQL: ")})
      if (const qsizetype at = line.indexOf(marker); at >= 0 && !statements.contains(line.mid(at + marker.size())))
        statements << line.mid(at + marker.size());
  int planned = 0;
  for (const QString& sql : statements) {
    if (!sql.startsWith(QLatin1String("SELECT")) && !sql.startsWith(QLatin1String("UPDATE")) &&
        !sql.startsWith(QLatin1String("DELETE")))
      continue;
    ++planned;
    // Every parameter is bound to NULL; the plan depends only on the statement text.
    const QVariantList nulls(sql.count(u'?'), QVariant());
    // Column 3 of EXPLAIN QUERY PLAN is the detail text, where "SCAN " marks a walk over a whole
    // table and "SEARCH" an index use.
    for (auto q = OpenString(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, nulls); !q->Eof(); q->Next())
      EXPECT_FALSE(q->Str(3).startsWith(QLatin1String("SCAN "))) << sql.toStdString() << ": " << q->Str(3).toStdString();
  }
  // At least ten statements were checked, so the trace parsing found the statements it looks for.
  EXPECT_GE(planned, 10);
}

}  // namespace
