// The library schema on a real SQLite file: a new library through the whole upgrade chain, the
// fixed rows, re-runs that must add nothing, a failing step, the serial-number repair, the
// first-time rows, the cascades from a track to its child rows, and the upgrade of a library
// whose indexes were on UCASE to the look-up keys.
#include <QFile>
#include <gtest/gtest.h>

#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/SqlEngine.h"
#include "support/TestSupport.h"

namespace {

const QString kUpgradeProblem = QStringLiteral("There was a problem with updating database to the newest version.");

void Exec(const QString& sql, const QVariantList& params = {}) {
  ASSERT_TRUE(ExecuteString(sql, params)) << sql.toStdString();
}

QList<QVariantList> Rows(const QString& sql, const QVariantList& params = {}) {
  QList<QVariantList> rows;
  auto q = OpenString(sql, params);
  for (; !q->Eof(); q->Next()) {
    QVariantList row;
    for (int i = 0; i < q->FieldCount(); ++i) row.append(q->Value(i));
    rows.append(row);
  }
  return rows;
}

qint64 Scalar(const QString& sql, const QVariantList& params = {}) {
  auto q = OpenString(sql, params);
  return q->Eof() ? -12345 : q->Int(0);
}

QString Text(const QString& sql, const QVariantList& params = {}) {
  auto q = OpenString(sql, params);
  return q->Eof() ? QStringLiteral("<no row>") : q->Str(0);
}

QString Version() {
  QStringList parts;
  for (const QVariantList& r : Rows(QStringLiteral("SELECT InfoValue FROM DBInfo ORDER BY IDInfo"))) parts << r[0].toString();
  return parts.join(QLatin1Char('.'));
}

bool HasColumn(const char* table, const char* column) {
  TDatabaseLockGuard lock;
  return LibraryConnection()->ColumnExists(QLatin1String(table), QLatin1String(column));
}

// Every object and every row of the library, for "nothing changed" comparisons.
QStringList Dump() {
  QStringList out;
  for (const QVariantList& r : Rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"))) {
    out << r[0].toString() + QLatin1Char(' ') + r[1].toString() + QLatin1Char(' ') + r[2].toString();
    if (r[0].toString() != QLatin1String("table")) continue;
    for (const QVariantList& row : Rows(QStringLiteral("SELECT * FROM ") + r[1].toString())) {
      QStringList cells;
      for (const QVariant& v : row) cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
      out << r[1].toString() + QLatin1String(": ") + cells.join(QLatin1Char('|'));
    }
  }
  return out;
}

// The statements that ran while the capture lived, in order.
QStringList Statements(const TraceCapture& trace) {
  QStringList out;
  for (const QString& line : trace.lines()) {
    for (const QLatin1String marker : {QLatin1String(" DB open SQL: "), QLatin1String(" DB exec SQL: ")}) {
      const qsizetype at = line.indexOf(marker);
      if (at >= 0) out << line.mid(at + marker.size());
    }
  }
  return out;
}

class Schema : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(OpenSqliteLibrary(home.file(QStringLiteral("Cadenzo.db"))), QString()); }
  void TearDown() override { SetLibraryConnection(nullptr); }

  static void NewLibrary() {
    CreateBaseSchema();
    CheckDatabaseVersion();
  }

  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
};

const QString kTop50 = QStringLiteral(
    "[Common]\r\nQueryVersion=1\r\nQueryType=2\r\n"
    "[Adv]\r\nConditionsCount=1\r\nOrdersCount=2\r\nLimitTop=1\r\nTop=50\r\n"
    "[AdvCond1]\r\nDBField=Songs.PlayCounter\r\nCondition=32\r\nValue=0\r\n"
    "[AdvSO1]\r\nOrder=Songs.PlayCounter\r\nAsc=0\r\n"
    "[AdvSO2]\r\nOrder=Songs.LastTimePlayed\r\nAsc=1");
const QString kLast50 = QStringLiteral(
    "[Common]\r\nQueryVersion=1\r\nQueryType=2\r\n"
    "[Adv]\r\nConditionsCount=1\r\nOrdersCount=1\r\nLimitTop=1\r\nTop=50\r\n"
    "[AdvCond1]\r\nDBField=Songs.PlayCounter\r\nCondition=32\r\nValue=0\r\n"
    "[AdvSO1]\r\nOrder=Songs.LastTimePlayed\r\nAsc=0");

// The fixed rows the upgrade chain adds, compared as a whole (order, values, no extras).
void ExpectFixedRowsOfCurrentVersion() {
  QStringList lists;
  auto q = OpenString(QStringLiteral("SELECT IDListType, TextData, SortOrder FROM Lists ORDER BY ID"));
  for (; !q->Eof(); q->Next()) lists << QStringLiteral("%1 %2 %3").arg(q->Str(0), q->Str(1), q->Str(2));
  EXPECT_EQ(lists, QStringList({
                       QStringLiteral("1 Very slow 0"),  QStringLiteral("1 Slow 1"),       QStringLiteral("1 Moderate 2"),
                       QStringLiteral("1 Fast 3"),       QStringLiteral("1 Very Fast 4"),  QStringLiteral("2 Comatose 0"),
                       QStringLiteral("2 Happy 1"),      QStringLiteral("2 Mellow 2"),     QStringLiteral("2 Morose 3"),
                       QStringLiteral("2 Tranquil 4"),   QStringLiteral("2 Upbeat 5"),     QStringLiteral("2 Wild 6"),
                       QStringLiteral("3 Background 0"), QStringLiteral("3 Dance 1"),      QStringLiteral("3 Dinner 2"),
                       QStringLiteral("3 Drunken 3"),    QStringLiteral("3 Party 4"),      QStringLiteral("3 Rave 5"),
                       QStringLiteral("3 Romantic 6"),   QStringLiteral("3 Seasonal 7"),   QStringLiteral("4 Excellent 0"),
                       QStringLiteral("4 Very Good 1"),  QStringLiteral("4 Good 2"),       QStringLiteral("4 Fair 3"),
                       QStringLiteral("4 Poor 4"),       QStringLiteral("4 Very Poor 5"),
                   }));

  auto p = OpenString(QStringLiteral("SELECT PlaylistName, ParentPlaylist, IsAutoPlaylist, QueryData FROM Playlists WHERE IsAutoPlaylist<>0 ORDER BY IDPlaylist"));
  ASSERT_FALSE(p->Eof());
  EXPECT_EQ(p->Str(0), QStringLiteral("Top 50"));
  EXPECT_EQ(p->Int(1), 0);
  EXPECT_EQ(p->Int(2), 1);
  EXPECT_EQ(p->Str(3).toUtf8(), kTop50.toUtf8());
  p->Next();
  ASSERT_FALSE(p->Eof());
  EXPECT_EQ(p->Str(0), QStringLiteral("Last 50 played"));
  EXPECT_EQ(p->Int(1), 0);
  EXPECT_EQ(p->Int(2), 1);
  EXPECT_EQ(p->Str(3).toUtf8(), kLast50.toUtf8());
  p->Next();
  EXPECT_TRUE(p->Eof());

  auto g = OpenString(QStringLiteral("SELECT COUNT(*), MIN(IDGenre), MAX(IDGenre) FROM Genres"));
  EXPECT_EQ(g->Int(0), 148);
  EXPECT_EQ(g->Int(1), 0);
  EXPECT_EQ(g->Int(2), 147);
  const struct {
    int id;
    const char* name;
  } genres[] = {{0, "Blues"},   {79, "Hard Rock"},          {80, "Folk"},           {117, "Power Ballad"},
                {125, "Dance Hall"}, {126, "Goa"},          {136, "Christian Gangsta"}, {140, "Contemporary C"},
                {146, "JPop"},    {147, "SynthPop"}};
  for (const auto& c : genres)
    EXPECT_EQ(Text(QStringLiteral("SELECT GenreName FROM Genres WHERE IDGenre=?"), {c.id}), QLatin1String(c.name)) << c.id;
}

}  // namespace

// A library at 0.0.0 with a track, a medium and a playlist in it goes through every step.
TEST_F(Schema, NewLibraryGoesThroughEveryStepToTheCurrentVersion) {
  CreateBaseSchema();
  EXPECT_EQ(Version(), QStringLiteral("0.0.0"));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Genres")), 126);
  EXPECT_EQ(Text(QStringLiteral("SELECT GenreName FROM Genres WHERE IDGenre=117")), QStringLiteral("Power Ballade"));
  EXPECT_FALSE(HasColumn("Songs", "MaxSample"));
  EXPECT_TRUE(HasColumn("Medias", "VolumeKey"));
  Exec(QStringLiteral("INSERT INTO Songs (SongPath, IDMedia) VALUES (':/old.mp3', 1)"));
  Exec(QStringLiteral("INSERT INTO Medias (SerialNumber, DriveType, Label) VALUES (305419896, 3, 'disk')"));
  Exec(QStringLiteral("INSERT INTO Playlists (PlaylistName) VALUES ('mine')"));

  CheckDatabaseVersion();

  EXPECT_TRUE(dialogs->asked.empty());
  EXPECT_EQ(Version(), QStringLiteral("1.4.4"));
  ExpectFixedRowsOfCurrentVersion();
  for (const char* column : {"MaxSample", "NormalizeTrack", "Custom1", "Custom2", "Custom3"}) EXPECT_TRUE(HasColumn("Songs", column)) << column;
  for (const char* column : {"IsAutoPlaylist", "QueryData", "srcMedia", "srcPath", "Persistent"})
    EXPECT_TRUE(HasColumn("Playlists", column)) << column;
  EXPECT_TRUE(HasColumn("Medias", "TurnedSN"));
  for (const auto& [table, column] : {std::pair{"Songs", "SongPathKey"}, {"Artists", "ArtistKey"}, {"Albums", "AlbumKey"}})
    EXPECT_TRUE(HasColumn(table, column)) << column;
  // No index, view or trigger needs a function only this program has.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%UCASE%'")), 0);
  EXPECT_TRUE(Text(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='Lists'")).contains(QLatin1String("CONSTRAINT PkLists")));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('IdxMaxSample', 'IdxListsTypeIdSort')")), 2);

  // Rows that were there before: the added columns read as "not analysed", the medium is marked
  // with this platform's flag and keeps its serial number, the user's playlist is no AutoPlaylist.
  auto old = OpenString(QStringLiteral("SELECT MaxSample, NormalizeTrack, Custom1, SongPathKey FROM Songs WHERE SongPath=':/old.mp3'"));
  EXPECT_EQ(old->Float(0), -1.0);
  EXPECT_EQ(old->Float(1), -999999.0);
  EXPECT_TRUE(old->IsNull(2));
  EXPECT_EQ(old->Str(3), QStringLiteral(":/OLD.MP3"));
  EXPECT_EQ(Rows(QStringLiteral("SELECT TurnedSN, SerialNumber FROM Medias")), QList<QVariantList>({{0, 305419896}}));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT IsAutoPlaylist FROM Playlists WHERE PlaylistName='mine'")), 0);

  // A track inserted with its path only gets the values the program reads as unknown or none.
  Exec(QStringLiteral("INSERT INTO Songs (SongPath) VALUES (':/new.mp3')"));
  auto song = OpenString(QStringLiteral(
      "SELECT PlayCounter, Rating, BPM, AudioCDTrack, FileModified, SignType, CacheStatus, PreviewState, MaxSample, "
      "NormalizeTrack, Genre, SongOrder FROM Songs WHERE SongPath=':/new.mp3'"));
  const double expected[] = {0, -1, -1, -1, -1, 0, 0, 0, -1, -999999, -1, -1};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(song->Float(i), expected[i]) << song->FieldName(i).toStdString();
}

// The lookups the program needs to be fast find their index, the path key and the rows without
// a key included.
TEST_F(Schema, LookupsUseTheirIndexes) {
  NewLibrary();
  const struct {
    const char* query;
    const char* index;
  } cases[] = {
      {"SELECT ID FROM Songs WHERE IDMedia=1 AND SongPathKey=':/A.MP3'", "IdxSongsMediaPathUnique"},
      {"SELECT ID FROM Songs WHERE SongPathKey IS NULL", "SEARCH Songs USING COVERING INDEX IdxSongsNoPathKey"},
      {"SELECT ID FROM Albums WHERE AlbumKey IS NULL", "SEARCH Albums USING COVERING INDEX IdxAlbumsNoKey"},
      {"SELECT ID FROM Songs WHERE SignPart1=1 AND SignPart2=2 AND SignPart3=3 AND SignPart4=4", "IdxSongsSign"},
      {"SELECT ID FROM Albums WHERE IDArtist=3", "IdxAlbumsArtist"},
      {"SELECT IDMedia FROM Medias WHERE SerialNumber=7", "IdxMediasSerial"},
      {"SELECT IDMedia FROM Medias WHERE VolumeKey='uuid:ext4:x'", "IdxMediasVolumeKey"},
      {"SELECT IDSong FROM PlaylistSongs WHERE IDPlaylist=2 ORDER BY SongOrder", "IdxPlaylistSongsPlaylist"},
      {"SELECT TextData FROM AddSongInfo WHERE IdSong=5", "IdxAddSongInfoSong"},
  };
  for (const auto& c : cases) {
    QStringList plan;
    for (const QVariantList& r : Rows(QStringLiteral("EXPLAIN QUERY PLAN ") + QLatin1String(c.query))) plan << r.last().toString();
    EXPECT_TRUE(plan.join(QLatin1Char(' ')).contains(QLatin1String(c.index))) << c.query << ": " << plan.join(QLatin1Char(' ')).toStdString();
  }
}

// Once at the current version, a start runs only the version read and the repair query, and
// neither the upgrade nor the base schema changes anything.
TEST_F(Schema, SecondRunExecutesNoUpgradeStatement) {
  NewLibrary();
  DoFirstTimeActions();
  const QStringList before = Dump();
  TraceCapture trace;
  CheckDatabaseVersion();
  EXPECT_EQ(Statements(trace), QStringList({QStringLiteral("SELECT * FROM DBInfo"), QStringLiteral("SELECT * FROM Medias WHERE TurnedSN<>?")}));
  CreateBaseSchema();
  EXPECT_EQ(Dump(), before);
  EXPECT_TRUE(dialogs->asked.empty());
}

// A DBInfo that says less than the schema has (rows lost, or an old number) brings the library
// up to date without adding a list entry, AutoPlaylist, genre or column twice; the user's edit
// of a value list stays.
TEST_F(Schema, OlderVersionRecordOnCurrentSchemaAddsNothing) {
  const struct {
    const char* name;
    const char* damage;
  } cases[] = {
      {"empty DBInfo", "DELETE FROM DBInfo"},
      {"rows 2 and 3 lost", "DELETE FROM DBInfo WHERE IDInfo<>1"},
      {"stored 1.0.0", "UPDATE DBInfo SET InfoValue=0 WHERE IDInfo<>1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLibraryConnection(nullptr);
    QFile::remove(home.file(QStringLiteral("Cadenzo.db")));
    ASSERT_EQ(OpenSqliteLibrary(home.file(QStringLiteral("Cadenzo.db"))), QString());
    NewLibrary();
    Exec(QStringLiteral("DELETE FROM Lists WHERE TextData='Wild'"));
    const QStringList before = Dump();
    Exec(QLatin1String(c.damage));

    CheckDatabaseVersion();

    EXPECT_TRUE(dialogs->asked.empty());
    EXPECT_EQ(Version(), QStringLiteral("1.4.4"));
    EXPECT_EQ(Dump(), before);
  }
}

// A step that fails rolls back whole, with its version record; the steps before it stay. After
// the cause is gone, the next start completes the chain and every fixed row exists once.
TEST_F(Schema, FailedStepLeavesThePreviousVersionAndARerunCompletes) {
  const struct {
    const char* name;
    const char* blocker;
    std::vector<int> answers;  // to the statement's retry question
    int questions;
    const char* versionAfter;
  } cases[] = {
      {"AutoPlaylist insert refused, Cancel",
       "CREATE TRIGGER Blocker BEFORE INSERT ON Playlists BEGIN SELECT RAISE(ABORT, 'refused'); END", {mrCancel}, 1,
       "1.0.2"},
      {"genre 140 refused, Retry then Ignore",
       "CREATE TRIGGER Blocker BEFORE INSERT ON Genres WHEN NEW.IDGenre=140 BEGIN SELECT RAISE(ABORT, 'refused'); END",
       {mrRetry, mrIgnore}, 2, "1.2.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLibraryConnection(nullptr);
    QFile::remove(home.file(QStringLiteral("Cadenzo.db")));
    ASSERT_EQ(OpenSqliteLibrary(home.file(QStringLiteral("Cadenzo.db"))), QString());
    dialogs = ScriptedDialogs::Install();
    for (int a : c.answers) dialogs->answer(a);
    CreateBaseSchema();
    Exec(QLatin1String(c.blocker));

    CheckDatabaseVersion();

    EXPECT_EQ(Version(), QLatin1String(c.versionAfter));
    ASSERT_EQ(static_cast<int>(dialogs->asked.size()), c.questions + 1);
    EXPECT_TRUE(dialogs->asked.front().text.startsWith(QLatin1String("There was following problem with querying database:")));
    EXPECT_EQ(dialogs->asked.back().text, kUpgradeProblem);
    EXPECT_EQ(dialogs->asked.back().kind, mtError);
    EXPECT_EQ(dialogs->asked.back().buttons, Btn(mbOK));
    // Nothing of the failed step is left: neither its columns nor its first rows.
    EXPECT_EQ(HasColumn("Playlists", "IsAutoPlaylist"), QLatin1String(c.versionAfter) == QLatin1String("1.2.1"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Genres WHERE IDGenre>125")), 0);
    EXPECT_EQ(Text(QStringLiteral("SELECT GenreName FROM Genres WHERE IDGenre=117")), QStringLiteral("Power Ballade"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Lists")), 26);

    Exec(QStringLiteral("DROP TRIGGER Blocker"));
    dialogs->asked.clear();
    CheckDatabaseVersion();
    EXPECT_TRUE(dialogs->asked.empty());
    EXPECT_EQ(Version(), QStringLiteral("1.4.4"));
    ExpectFixedRowsOfCurrentVersion();
  }
}

// Rows whose serial number was read on the other platform family (TurnedSN 1; Linux reads it as
// the volume reports it) are turned once; audio CDs only when they hold a data track.
TEST_F(Schema, SerialNumbersReadOnTheOtherPlatformAreTurnedOnce) {
  NewLibrary();
  const struct {
    const char* name;
    QVariant turned;
    int audioCD;
    const char* toc;
    qint64 serial;
    qint64 serialAfter;
    QVariant turnedAfter;
  } cases[] = {
      {"disk", 1, 0, "", 0x12345678, 0x78563412, 0},
      {"disk, negative serial", 1, 0, "", -1985229329 /* 0x89ABCDEF */, -271733879 /* 0xEFCDAB89 */, 0},
      {"CD without data track", 1, 1, "1 2 150 0 0 2 0 0 3 4 5", 0x12345678, 0x12345678, 0},
      {"CD with data track", 1, 1, "1 2 150 0 0 2 0 4 3 4 5", 0x12345678, 0x78563412, 0},
      {"CD, a control number that does not parse", 1, 1, "1 2 150 x 0 2 0 6 3 4 5", 0x01020304, 0x04030201, 0},
      {"CD, only a bad control number", 1, 1, "1 2 150 x 0 2 0", 0x01020304, 0x01020304, 0},
      {"CD, 4 only among the header numbers", 1, 1, "4 4 4 0 0 2 0", 0x01020304, 0x01020304, 0},
      {"already this platform's", 0, 0, "", 0x12345678, 0x12345678, 0},
      {"never marked", QVariant(), 0, "", 0x12345678, 0x12345678, QVariant()},
  };
  QList<qint64> ids;
  for (const auto& c : cases)
    ids << InsertString(QStringLiteral("INSERT INTO Medias (SerialNumber, DriveType, IsAudioCD, TOCData, TurnedSN) VALUES (?, 3, ?, ?, ?)"),
                        {c.serial, c.audioCD, QLatin1String(c.toc), c.turned});

  CheckDatabaseVersion();
  const QStringList after = Dump();
  CheckDatabaseVersion();

  EXPECT_EQ(Dump(), after);
  for (int i = 0; i < ids.size(); ++i) {
    const auto& c = cases[i];
    const QList<QVariantList> row = Rows(QStringLiteral("SELECT SerialNumber, TurnedSN FROM Medias WHERE IDMedia=?"), {ids[i]});
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row[0][0].toLongLong(), c.serialAfter) << c.name;
    EXPECT_EQ(row[0][1], c.turnedAfter) << c.name;
  }
}

// Row 0 of Artists and Albums is created where it is missing and the numbering continues above
// the old maximum + 10, also with the unique name indexes of an earlier open; the network medium
// is created once.
TEST_F(Schema, FirstTimeActionsCreateTheFixedRowsOnce) {
  NewLibrary();
  ASSERT_TRUE(EnsureLookupKeys());
  Exec(QStringLiteral("INSERT INTO Artists (ID, Artist) VALUES (7, 'Björk')"));

  DoFirstTimeActions();

  EXPECT_EQ(Rows(QStringLiteral("SELECT ID, Artist FROM Artists ORDER BY ID")),
            QList<QVariantList>({{0, QString()}, {7, QStringLiteral("Björk")}}));
  EXPECT_EQ(Rows(QStringLiteral("SELECT ID, IDArtist, Album FROM Albums")), QList<QVariantList>({{0, 0, QString()}}));
  EXPECT_EQ(InsertString(QStringLiteral("INSERT INTO Artists (Artist) VALUES ('Sigur Rós')")), 18);  // above 7 + 10
  EXPECT_EQ(InsertString(QStringLiteral("INSERT INTO Albums (IDArtist, Album) VALUES (0, 'x')")), 11);  // above 0 + 10
  const QList<QVariantList> network = Rows(QStringLiteral("SELECT IDMedia, SerialNumber, ShowLabel FROM Medias WHERE DriveType=12345"));
  ASSERT_EQ(network.size(), 1);
  EXPECT_EQ(network[0][1].toLongLong(), 0);
  EXPECT_EQ(network[0][2].toString(), QStringLiteral("Network"));
  EXPECT_EQ(NetworkMediaId(), network[0][0].toInt());

  const QStringList before = Dump();
  DoFirstTimeActions();
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(NetworkMediaId(), network[0][0].toInt());
  EXPECT_TRUE(dialogs->asked.empty());
}

// Deleting a track takes its playlist entries, plays, extra properties and memos with it;
// deleting a playlist takes its entries. Rows of other tracks stay.
TEST_F(Schema, ChildRowsGoWithTheirTrackOrPlaylist) {
  NewLibrary();
  const qint64 gone = InsertString(QStringLiteral("INSERT INTO Songs (SongPath) VALUES (':/a.mp3')"));
  const qint64 kept = InsertString(QStringLiteral("INSERT INTO Songs (SongPath) VALUES (':/b.mp3')"));
  const qint64 list = InsertString(QStringLiteral("INSERT INTO Playlists (PlaylistName) VALUES ('p')"));
  const qint64 other = InsertString(QStringLiteral("INSERT INTO Playlists (PlaylistName) VALUES ('q')"));
  for (qint64 song : {gone, kept}) {
    Exec(QStringLiteral("INSERT INTO PlaylistSongs (IDPlaylist, IDSong, SongOrder) VALUES (?, ?, 0)"), {list, song});
    Exec(QStringLiteral("INSERT INTO PlaylistSongs (IDPlaylist, IDSong, SongOrder) VALUES (?, ?, 0)"), {other, song});
    Exec(QStringLiteral("INSERT INTO Played (IdSong, PlayDate) VALUES (?, NOW())"), {song});
    Exec(QStringLiteral("INSERT INTO AddSongInfo (IdSong, DataType, TextData) VALUES (?, 100, 'c')"), {song});
    Exec(QStringLiteral("INSERT INTO AddSongInfoInt (IdSong, DataType, IntData) VALUES (?, 10000, 1999)"), {song});
    Exec(QStringLiteral("INSERT INTO Memos (IdSong, MemoType, MemoText) VALUES (?, 20000, 'la')"), {song});
  }
  Exec(QStringLiteral("DELETE FROM Songs WHERE ID=?"), {gone});
  for (const char* table : {"PlaylistSongs", "Played", "AddSongInfo", "AddSongInfoInt", "Memos"}) {
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE IdSong=?").arg(QLatin1String(table)), {gone}), 0) << table;
    EXPECT_GT(Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE IdSong=?").arg(QLatin1String(table)), {kept}), 0) << table;
  }
  Exec(QStringLiteral("DELETE FROM Playlists WHERE IDPlaylist=?"), {list});
  EXPECT_EQ(Rows(QStringLiteral("SELECT IDPlaylist, IDSong FROM PlaylistSongs")), QList<QVariantList>({{other, kept}}));
}

// A library of the previous version (1.4.2, its indexes on UCASE, the unique name indexes as
// every open made them) with names and a path in mixed case: the upgrade and the open give
// every row its key as UCASE does, leave no index on UCASE, and the same names in another
// letter case still find their rows and cannot be stored twice.
TEST_F(Schema, UpgradeFromUcaseIndexesKeepsNamesUniqueIgnoringCase) {
  CreateBaseSchema();
  UpgradeDatabaseTo(1, 4, 2);
  ASSERT_EQ(Version(), QStringLiteral("1.4.2"));
  EXPECT_FALSE(HasColumn("Artists", "ArtistKey"));
  DoFirstTimeActions();
  Exec(QStringLiteral("CREATE UNIQUE INDEX IdxArtistsUpperName ON Artists (UCASE(Artist))"));
  Exec(QStringLiteral("CREATE UNIQUE INDEX IdxAlbumsArtistUpperName ON Albums (IDArtist, UCASE(Album))"));
  const qint64 bjork = InsertString(QStringLiteral("INSERT INTO Artists (Artist) VALUES ('Björk')"));
  const qint64 strasse = InsertString(QStringLiteral("INSERT INTO Artists (Artist) VALUES ('Straße')"));
  const qint64 debut = InsertString(QStringLiteral("INSERT INTO Albums (IDArtist, Album) VALUES (?, 'Début')"), {bjork});
  Exec(QStringLiteral("INSERT INTO Songs (SongPath, IDMedia, IDArtist, IDAlbum) VALUES (':/Música/Ärger.mp3', 3, ?, ?)"),
       {bjork, debut});

  CheckDatabaseVersion();
  DoFirstTimeActions();
  EXPECT_TRUE(EnsureLookupKeys());

  EXPECT_TRUE(dialogs->asked.empty());
  EXPECT_EQ(Version(), QStringLiteral("1.4.4"));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%UCASE%'")), 0);
  EXPECT_EQ(Rows(QStringLiteral("SELECT ID, ArtistKey FROM Artists ORDER BY ID")),
            QList<QVariantList>({{0, QString()}, {bjork, QStringLiteral("BJÖRK")}, {strasse, QStringLiteral("STRASSE")}}));
  EXPECT_EQ(Text(QStringLiteral("SELECT AlbumKey FROM Albums WHERE ID=?"), {debut}), QStringLiteral("DÉBUT"));
  EXPECT_EQ(Text(QStringLiteral("SELECT SongPathKey FROM Songs")), QStringLiteral(":/MÚSICA/ÄRGER.MP3"));

  EXPECT_EQ(FindOrCreateArtist(QStringLiteral("BJÖRK"), false), bjork);
  EXPECT_EQ(FindOrCreateArtist(QStringLiteral("strasse"), false), strasse);
  EXPECT_EQ(FindOrCreateAlbum(static_cast<int>(bjork), QStringLiteral("DÉBUT"), false), debut);
  // A second row with the key of an existing one is refused, whoever inserts it.
  EXPECT_FALSE(ExecuteString(QStringLiteral("INSERT INTO Artists (Artist, ArtistKey) VALUES ('björk', 'BJÖRK')"), {}, false));
  EXPECT_FALSE(ExecuteString(QStringLiteral("INSERT INTO Albums (IDArtist, Album, AlbumKey) VALUES (?, 'début', 'DÉBUT')"),
                             {bjork}, false));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Artists")), 3);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Albums")), 2);
}

// A previous-version library holding two artists whose names differ only in letter case (its
// unique index could never be made) still upgrades without a question; the name finds the
// first of them.
TEST_F(Schema, UpgradeOfALibraryWithArtistsDifferingOnlyInCaseCompletes) {
  CreateBaseSchema();
  UpgradeDatabaseTo(1, 4, 2);
  DoFirstTimeActions();
  const qint64 first = InsertString(QStringLiteral("INSERT INTO Artists (Artist) VALUES ('ABBA')"));
  InsertString(QStringLiteral("INSERT INTO Artists (Artist) VALUES ('Abba')"));

  CheckDatabaseVersion();
  DoFirstTimeActions();
  EXPECT_FALSE(EnsureLookupKeys());  // the unique artist index cannot be made

  EXPECT_EQ(Version(), QStringLiteral("1.4.4"));
  EXPECT_TRUE(dialogs->asked.empty());
  EXPECT_EQ(FindOrCreateArtist(QStringLiteral("abba"), false), first);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Artists")), 3);
}

// A library where two scans stored the same files twice: each place keeps its oldest row, which
// takes the copies' plays, rating, playlist entries, history and memos; names that differ only
// in letter case stay apart; afterwards nobody can store a place twice.
TEST_F(Schema, TracksStoredTwiceAreMergedAndCannotBeStoredTwiceAgain) {
  CreateBaseSchema();
  UpgradeDatabaseTo(1, 4, 3);
  ASSERT_EQ(Version(), QStringLiteral("1.4.3"));
  const auto track = [](const char* path, int plays, int rating, const QVariant& lastPlayed) {
    return InsertString(QStringLiteral("INSERT INTO Songs (SongPath, SongPathKey, IDMedia, PlayCounter, Rating, LastTimePlayed) "
                                       "VALUES (?, UCASE(?), 2, ?, ?, ?)"),
                        {QLatin1String(path), QLatin1String(path), plays, rating, lastPlayed});
  };
  const qint64 keep = track(":/m/a.mp3", 3, -1, 100.0);
  const qint64 copy = track(":/m/a.mp3", 2, 80, 200.0);
  const qint64 copy2 = track(":/m/a.mp3", 0, 20, QVariant());
  const qint64 upper = track(":/m/A.mp3", 5, 60, 50.0);  // another file on a medium that tells case apart
  const qint64 list = InsertString(QStringLiteral("INSERT INTO Playlists (PlaylistName) VALUES ('mine')"));
  const qint64 news = InsertString(QStringLiteral("INSERT INTO Playlists (PlaylistName) VALUES ('New Tracks')"));
  for (const auto& [playlist, song] : {std::pair{list, copy}, {news, keep}, {news, copy}, {news, copy2}})
    Exec(QStringLiteral("INSERT INTO PlaylistSongs (IDPlaylist, IDSong) VALUES (?, ?)"), {playlist, song});
  Exec(QStringLiteral("INSERT INTO Played (IdSong, PlayDate) VALUES (?, 200)"), {copy});
  Exec(QStringLiteral("INSERT INTO Memos (IdSong, MemoType, MemoText) VALUES (?, 1, 'kept'), (?, 1, 'dropped'), (?, 2, 'moved')"),
       {keep, copy, copy2});

  CheckDatabaseVersion();

  EXPECT_TRUE(dialogs->asked.empty());
  EXPECT_EQ(Version(), QStringLiteral("1.4.4"));
  EXPECT_EQ(Rows(QStringLiteral("SELECT ID, PlayCounter, Rating, LastTimePlayed FROM Songs ORDER BY ID")),
            QList<QVariantList>({{keep, 5, 80, 200.0}, {upper, 5, 60, 50.0}}));
  EXPECT_EQ(Rows(QStringLiteral("SELECT IDPlaylist, IDSong FROM PlaylistSongs ORDER BY IDPlaylist, IDSong")),
            QList<QVariantList>({{list, keep}, {news, keep}}));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT IdSong FROM Played")), keep);
  EXPECT_EQ(Rows(QStringLiteral("SELECT IdSong, MemoType, MemoText FROM Memos ORDER BY MemoType")),
            QList<QVariantList>({{keep, 1, QStringLiteral("kept")}, {keep, 2, QStringLiteral("moved")}}));
  EXPECT_FALSE(ExecuteString(QStringLiteral("INSERT INTO Songs (SongPath, SongPathKey, IDMedia) VALUES (':/m/a.mp3', ':/M/A.MP3', 2)"),
                             {}, false));
  EXPECT_TRUE(ExecuteString(QStringLiteral("INSERT INTO Songs (SongPath, SongPathKey, IDMedia) VALUES (':/m/a.mp3', ':/M/A.MP3', 3)"),
                            {}, false));
}
