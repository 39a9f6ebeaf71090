// Bringing a library to the current schema version, the serial-number repair, and the fixed
// rows every library has. The base schema of a new library is in BaseSchema.cpp.
//
// The upgrade steps are a table: each step's statements, its rows and its version record commit
// in one transaction, so a failed step leaves the library at the previous version. A step also
// checks what is already there (columns, tables, indexes, rows), so a library whose DBInfo says
// an older version than its schema has is brought up to date without duplicated rows.
#include "library/DatabaseManage.h"

#include <QLatin1String>
#include <QSet>
#include <QtEndian>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "Comps/DialogService.h"
#include "Comps/Trace.h"
#include "library/DBPlus.h"
#include "library/SchemaData.h"
#include "library/SongFormat.h"
#include "library/SqlEngine.h"

namespace {

const QString kUpgradeProblem = QStringLiteral("There was a problem with updating database to the newest version.");

// 1 where serial numbers are read byte-reversed (only the Windows 9x family did that), else 0.
constexpr int kPlatformTurnedSN = 0;

std::atomic<int> gNetworkMediaId{-1};

// A statement of a step was skipped (answered with Ignore) or the library is not open.
class TStepFailed : public std::runtime_error {
 public:
  explicit TStepFailed(const QString& what) : std::runtime_error(what.toStdString()) {}
};

struct TVersion {
  int major = 0;
  int minor = 0;
  int release = 0;
  bool operator==(const TVersion&) const = default;
};

bool OlderThan(const TVersion& v, const TVersion& than) {
  if (v.major != than.major) return v.major < than.major;
  if (v.minor != than.minor) return v.minor < than.minor;
  return v.release < than.release;
}

QString VersionText(const TVersion& v) { return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.release); }

TSqlConnection& Connection() {
  TSqlConnection* c = LibraryConnection();
  if (!c) throw TStepFailed(QStringLiteral("the library is not open"));
  return *c;
}

void Exec(const QString& sql, const QVariantList& params = {}, bool showExceptions = true) {
  if (!ExecuteString(sql, params, showExceptions)) throw TStepFailed(sql);
}

qint64 CountRows(const QString& sql, const QVariantList& params) {
  TQueryPlus q;
  q.Text(sql).Params = params;
  if (!q.Open() || q.Eof()) throw TStepFailed(sql);
  return q.Int(0);
}

// ---- The steps ---------------------------------------------------------------------------

// A statement runs unless the object it creates is there already.
enum class TSkipWhen { Never, ColumnExists, TableExists, IndexExists };

struct TStepStatement {
  QString sql;
  TSkipWhen skipWhen = TSkipWhen::Never;
  QString table;  // ColumnExists, TableExists
  QString name;   // ColumnExists (column), IndexExists (index)
  QVariantList params;
};

struct TStep {
  TVersion version;
  std::vector<TStepStatement> statements;
  void (*rows)() = nullptr;  // rows the step adds, after its statements
};

TStepStatement Plain(const char* sql, QVariantList params = {}) {
  return {QLatin1String(sql), TSkipWhen::Never, {}, {}, std::move(params)};
}
TStepStatement AddColumn(const char* table, const char* column, const char* type) {
  return {QStringLiteral("Alter TABLE %1 Add COLUMN %2 %3").arg(QLatin1String(table), QLatin1String(column), QLatin1String(type)),
          TSkipWhen::ColumnExists, QLatin1String(table), QLatin1String(column), {}};
}
TStepStatement CreateTable(const char* table, const char* sql) {
  return {QLatin1String(sql), TSkipWhen::TableExists, QLatin1String(table), {}, {}};
}
TStepStatement CreateIndex(const char* index, const char* sql) {
  return {QLatin1String(sql), TSkipWhen::IndexExists, {}, QLatin1String(index), {}};
}

bool AlreadyThere(const TStepStatement& s) {
  switch (s.skipWhen) {
    case TSkipWhen::Never: return false;
    case TSkipWhen::ColumnExists: return Connection().ColumnExists(s.table, s.name);
    case TSkipWhen::TableExists: return Connection().TableExists(s.table);
    case TSkipWhen::IndexExists: return Connection().IndexExists(s.name);
  }
  return false;
}

// 1.0.0: the default entries of the four value lists; a list that has entries keeps them.
void InsertListRows() {
  struct TList {
    int type;
    std::vector<const char*> texts;
  };
  const TList lists[] = {
      {1, {"Very slow", "Slow", "Moderate", "Fast", "Very Fast"}},
      {2, {"Comatose", "Happy", "Mellow", "Morose", "Tranquil", "Upbeat", "Wild"}},
      {3, {"Background", "Dance", "Dinner", "Drunken", "Party", "Rave", "Romantic", "Seasonal"}},
      {4, {"Excellent", "Very Good", "Good", "Fair", "Poor", "Very Poor"}},
  };
  for (const TList& list : lists) {
    if (CountRows(QStringLiteral("SELECT COUNT(*) FROM Lists WHERE IDListType=?"), {list.type}) > 0) continue;
    int order = 0;
    for (const char* text : list.texts)
      Exec(QStringLiteral("INSERT INTO Lists (IDListType, TextData, SortOrder) VALUES (?, ?, ?)"),
           {list.type, QLatin1String(text), order++});
  }
}

// 1.2.1: the two AutoPlaylists, unless a top-level AutoPlaylist of that name exists.
void InsertAutoPlaylists() {
  const QString common = QStringLiteral("[Common]\r\nQueryVersion=1\r\nQueryType=2\r\n");
  const QString condition = QStringLiteral("[AdvCond1]\r\nDBField=Songs.PlayCounter\r\nCondition=32\r\nValue=0\r\n");
  const struct {
    QString name;
    QString query;
  } playlists[] = {
      {QStringLiteral("Top 50"),
       common + QStringLiteral("[Adv]\r\nConditionsCount=1\r\nOrdersCount=2\r\nLimitTop=1\r\nTop=50\r\n") + condition +
           QStringLiteral("[AdvSO1]\r\nOrder=Songs.PlayCounter\r\nAsc=0\r\n[AdvSO2]\r\nOrder=Songs.LastTimePlayed\r\nAsc=1")},
      {QStringLiteral("Last 50 played"),
       common + QStringLiteral("[Adv]\r\nConditionsCount=1\r\nOrdersCount=1\r\nLimitTop=1\r\nTop=50\r\n") + condition +
           QStringLiteral("[AdvSO1]\r\nOrder=Songs.LastTimePlayed\r\nAsc=0")},
  };
  for (const auto& p : playlists) {
    if (CountRows(QStringLiteral("SELECT COUNT(*) FROM Playlists WHERE IsAutoPlaylist=1 AND ParentPlaylist=0 AND PlaylistName=?"),
                  {p.name}) > 0)
      continue;
    Exec(QStringLiteral("INSERT INTO Playlists (PlaylistName, ParentPlaylist, IsAutoPlaylist, QueryData) VALUES (?, 0, 1, ?)"),
         {p.name, p.query});
  }
}

// 1.3.0: genres 126 to 147, each unless its id is taken.
void InsertNewGenres() {
  QSet<int> present;
  {
    TQueryPlus q;
    q.Text(QStringLiteral("SELECT IDGenre FROM Genres WHERE IDGenre BETWEEN ? AND ?")).Arg(kLastBaseGenre + 1).Arg(kLastId3Genre);
    if (!q.Open()) throw TStepFailed(q.SQL);
    for (; !q.Eof(); q.Next()) present.insert(static_cast<int>(q.Int(0)));
  }
  for (int id = kLastBaseGenre + 1; id <= kLastId3Genre; ++id) {
    if (present.contains(id)) continue;
    Exec(QStringLiteral("INSERT INTO Genres (IDGenre, GenreName) VALUES (?, ?)"), {id, StoredId3GenreName(id)});
  }
}

const TVersion kRepairAfter{1, 4, 1};

// 1.4.4: one row per track. Two scans of one folder at once could each insert its files, so
// a place (medium and exact path) may have several rows. The oldest row stays; it takes the
// others' plays, their rating when it has none, their playlist entries (unless its playlist
// holds it already), play history, memos and extra properties it lacks. Then a unique index
// keeps it so. Exact paths: media that tell letter case apart may hold "a.mp3" and "A.mp3".
void MergeDuplicateTracks() {
  Exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS MergedSongs (Dup INTEGER PRIMARY KEY, Keep INTEGER NOT NULL)"));
  Exec(QStringLiteral("DELETE FROM MergedSongs"));
  Exec(QStringLiteral(
      "INSERT INTO MergedSongs (Dup, Keep) SELECT s.ID, g.Keep FROM Songs s JOIN "
      "(SELECT IDMedia, SongPathKey, SongPath, MIN(ID) AS Keep FROM Songs WHERE IDMedia IS NOT NULL AND "
      "SongPathKey IS NOT NULL AND SongPath IS NOT NULL GROUP BY IDMedia, SongPathKey, SongPath HAVING COUNT(*) > 1) g "
      "ON s.IDMedia = g.IDMedia AND s.SongPathKey = g.SongPathKey AND s.SongPath = g.SongPath AND s.ID <> g.Keep"));
  const qint64 merged = CountRows(QStringLiteral("SELECT COUNT(*) FROM MergedSongs"), {});
  if (merged > 0) {
    const char* statements[] = {
        "UPDATE Songs SET "
        "PlayCounter = IFNULL(PlayCounter, 0) + (SELECT IFNULL(SUM(d.PlayCounter), 0) FROM Songs d JOIN MergedSongs m "
        "ON d.ID = m.Dup WHERE m.Keep = Songs.ID), "
        "LastTimePlayed = (SELECT MAX(t) FROM (SELECT Songs.LastTimePlayed AS t UNION ALL SELECT d.LastTimePlayed FROM "
        "Songs d JOIN MergedSongs m ON d.ID = m.Dup WHERE m.Keep = Songs.ID)), "
        "Rating = CASE WHEN IFNULL(Rating, -1) >= 0 THEN Rating ELSE (SELECT MAX(IFNULL(d.Rating, -1)) FROM Songs d "
        "JOIN MergedSongs m ON d.ID = m.Dup WHERE m.Keep = Songs.ID) END "
        "WHERE ID IN (SELECT Keep FROM MergedSongs)",
        // An entry of a copy in a playlist that holds the kept row goes; the others point at it.
        "DELETE FROM PlaylistSongs WHERE IDSong IN (SELECT Dup FROM MergedSongs) AND EXISTS (SELECT 1 FROM "
        "PlaylistSongs k WHERE k.IDPlaylist = PlaylistSongs.IDPlaylist AND k.IDSong = (SELECT Keep FROM MergedSongs "
        "WHERE Dup = PlaylistSongs.IDSong))",
        "UPDATE PlaylistSongs SET IDSong = (SELECT Keep FROM MergedSongs WHERE Dup = IDSong) WHERE IDSong IN "
        "(SELECT Dup FROM MergedSongs)",
        "UPDATE Played SET IdSong = (SELECT Keep FROM MergedSongs WHERE Dup = IdSong) WHERE IdSong IN "
        "(SELECT Dup FROM MergedSongs)",
        "UPDATE OR IGNORE Memos SET IdSong = (SELECT Keep FROM MergedSongs WHERE Dup = IdSong) WHERE IdSong IN "
        "(SELECT Dup FROM MergedSongs)",
        "UPDATE AddSongInfo SET IdSong = (SELECT Keep FROM MergedSongs WHERE Dup = IdSong) WHERE IdSong IN "
        "(SELECT Dup FROM MergedSongs) AND NOT EXISTS (SELECT 1 FROM AddSongInfo k WHERE k.DataType = "
        "AddSongInfo.DataType AND k.IdSong = (SELECT Keep FROM MergedSongs WHERE Dup = AddSongInfo.IdSong))",
        "UPDATE AddSongInfoInt SET IdSong = (SELECT Keep FROM MergedSongs WHERE Dup = IdSong) WHERE IdSong IN "
        "(SELECT Dup FROM MergedSongs) AND NOT EXISTS (SELECT 1 FROM AddSongInfoInt k WHERE k.DataType = "
        "AddSongInfoInt.DataType AND k.IdSong = (SELECT Keep FROM MergedSongs WHERE Dup = AddSongInfoInt.IdSong))",
        // What is left of the copies goes with them, also where foreign keys are off.
        "DELETE FROM Memos WHERE IdSong IN (SELECT Dup FROM MergedSongs)",
        "DELETE FROM AddSongInfo WHERE IdSong IN (SELECT Dup FROM MergedSongs)",
        "DELETE FROM AddSongInfoInt WHERE IdSong IN (SELECT Dup FROM MergedSongs)",
        "DELETE FROM Songs WHERE ID IN (SELECT Dup FROM MergedSongs)",
    };
    for (const char* sql : statements) Exec(QLatin1String(sql));
    Trace(TraceCat::DB, QStringLiteral("DB - Tracks stored twice merged: %1.").arg(merged));
  }
  Exec(QStringLiteral("DROP TABLE MergedSongs"));
  Exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS IdxSongsMediaPathUnique ON Songs (IDMedia, SongPathKey, SongPath)"));
  Exec(QStringLiteral("DROP INDEX IF EXISTS IdxSongsMediaPathKey"));
}

const std::vector<TStep>& Steps() {
  static const std::vector<TStep> steps = {
      {{0, 9, 2},
       {AddColumn("Songs", "MaxSample", "DOUBLE DEFAULT -1"),
        Plain("UPDATE Songs SET MaxSample=-1 WHERE MaxSample IS NULL"),
        CreateIndex("IdxMaxSample", "CREATE INDEX IdxMaxSample On Songs (MaxSample)")}},
      {{1, 0, 0},
       {CreateTable("Lists",
                    "CREATE TABLE Lists (ID INTEGER CONSTRAINT PkLists PRIMARY KEY AUTOINCREMENT, IDListType INTEGER, "
                    "TextData TEXT(255), SortOrder INTEGER)"),
        CreateIndex("IdxListsTypeIdSort", "CREATE INDEX IdxListsTypeIdSort On Lists (IDListType, SortOrder)")},
       InsertListRows},
      {{1, 0, 1}, {AddColumn("Songs", "NormalizeTrack", "DOUBLE DEFAULT -999999")}},
      {{1, 0, 2},
       {Plain("UPDATE Songs SET MaxSample=-1 WHERE MaxSample IS NULL"),
        Plain("UPDATE Songs SET NormalizeTrack=-999999 WHERE NormalizeTrack IS NULL")}},
      {{1, 2, 1},
       {AddColumn("Playlists", "IsAutoPlaylist", "INT DEFAULT 0"), AddColumn("Playlists", "QueryData", "TEXT"),
        AddColumn("Songs", "Custom1", "TEXT(250) NULL"), AddColumn("Songs", "Custom2", "TEXT(250) NULL"),
        AddColumn("Songs", "Custom3", "TEXT(250) NULL")},
       InsertAutoPlaylists},
      {{1, 3, 0}, {Plain("UPDATE Genres SET GenreName='Power Ballad' WHERE IDGenre=117")}, InsertNewGenres},
      {{1, 4, 0}, {AddColumn("Playlists", "srcMedia", "INT NULL"), AddColumn("Playlists", "srcPath", "TEXT(255) NULL")}},
      // Rows marked already (a library whose DBInfo lost its version) keep their mark.
      {{1, 4, 1},
       {AddColumn("Medias", "TurnedSN", "INT NULL"),
        Plain("UPDATE Medias SET TurnedSN=? WHERE TurnedSN IS NULL", {kPlatformTurnedSN})}},
      {{1, 4, 2}, {AddColumn("Playlists", "Persistent", "INT NULL")}},
      // Look-up keys in plain columns instead of indexes on UCASE(...): an index on a function
      // only this program registers made other SQLite tools fail the integrity check and every
      // insert into these tables. The keys are filled before their indexes are made (cheaper
      // than keeping the index up to date row by row). The unique indexes on the artist and
      // album keys are EnsureLookupKeys' (as the ones on UCASE were), so a library that holds
      // two artists differing only in letter case still upgrades.
      {{1, 4, 3},
       {AddColumn("Songs", "SongPathKey", "TEXT"), AddColumn("Artists", "ArtistKey", "TEXT"),
        AddColumn("Albums", "AlbumKey", "TEXT"),
        Plain("UPDATE Songs SET SongPathKey=UCASE(SongPath) WHERE SongPathKey IS NULL"),
        Plain("UPDATE Artists SET ArtistKey=UCASE(Artist) WHERE ArtistKey IS NULL"),
        Plain("UPDATE Albums SET AlbumKey=UCASE(Album) WHERE AlbumKey IS NULL"),
        Plain("DROP INDEX IF EXISTS IdxSongsMediaPath"), Plain("DROP INDEX IF EXISTS IdxArtistsUpperName"),
        Plain("DROP INDEX IF EXISTS IdxAlbumsArtistUpperName"),
        CreateIndex("IdxSongsMediaPathKey", "CREATE INDEX IdxSongsMediaPathKey ON Songs (IDMedia, SongPathKey)"),
        // Rows another program inserted without their key, found at once when the library opens
        // ("key IS NULL" searches them; the other key indexes do not start with the key).
        CreateIndex("IdxSongsNoPathKey", "CREATE INDEX IdxSongsNoPathKey ON Songs (SongPathKey) WHERE SongPathKey IS NULL"),
        CreateIndex("IdxAlbumsNoKey", "CREATE INDEX IdxAlbumsNoKey ON Albums (AlbumKey) WHERE AlbumKey IS NULL")}},
      {{1, 4, 4}, {}, MergeDuplicateTracks},
  };
  return steps;
}

// ---- The stored version ------------------------------------------------------------------

// Reads DBInfo; inserts the rows that are missing (with 0), so the version can be stored.
TVersion ReadStoredVersion() {
  TVersion v;
  bool seen[3] = {false, false, false};
  {
    TQueryPlus q;
    q.Text(QStringLiteral("SELECT * FROM DBInfo"));
    if (!q.Open()) throw TStepFailed(q.SQL);
    const TQueryPlus::TField info = q.FieldByName(QStringLiteral("IDInfo"));
    const TQueryPlus::TField value = q.FieldByName(QStringLiteral("InfoValue"));
    for (; !q.Eof(); q.Next()) {
      const int id = info.AsInteger();
      if (id < 1 || id > 3) continue;
      seen[id - 1] = true;
      (id == 1 ? v.major : id == 2 ? v.minor : v.release) = value.AsInteger();
    }
  }
  if (seen[0] && seen[1] && seen[2]) return v;
  TDbTransaction transaction;
  for (int id = 1; id <= 3; ++id)
    if (!seen[id - 1]) Exec(QStringLiteral("INSERT INTO DBInfo (IDInfo, InfoValue) VALUES (?, 0)"), {id}, false);
  if (!transaction.Commit()) throw TStepFailed(QStringLiteral("COMMIT"));
  return v;
}

void StoreVersion(const TVersion& v) {
  const int parts[3] = {v.major, v.minor, v.release};
  for (int id = 1; id <= 3; ++id)
    Exec(QStringLiteral("UPDATE DBInfo SET InfoValue=? WHERE IDInfo=?"), {parts[id - 1], id}, false);
}

void ApplyStep(const TStep& step) {
  TDbTransaction transaction;
  for (const TStepStatement& s : step.statements)
    if (!AlreadyThere(s)) Exec(s.sql, s.params);
  if (step.rows) step.rows();
  StoreVersion(step.version);
  if (!transaction.Commit()) throw TStepFailed(QStringLiteral("COMMIT"));
  Trace(TraceCat::DB, QStringLiteral("DB - Schema upgraded to %1.").arg(VersionText(step.version)));
}

// ---- Serial numbers ------------------------------------------------------------------------

// The table of contents lists three header numbers, then control, minutes, seconds and frames
// of each track; a control number with bit value 4 marks a data track.
bool TocHasDataTrack(const QString& toc) {
  const QStringList numbers = toc.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (qsizetype i = 3; i < numbers.size(); i += 4) {
    bool ok = false;
    const int control = numbers[i].toInt(&ok);
    if (ok && (control & 4) != 0) return true;
  }
  return false;
}

qint32 ReversedSerial(qint64 serial) { return static_cast<qint32>(qbswap(static_cast<quint32>(serial))); }

// Rows whose serial number was read on the other platform family get it in this platform's byte
// order. An audio CD's serial is computed from its tracks unless it has a data track, so only
// those CDs are turned.
void RepairSerialNumbers() {
  struct TRow {
    qint64 id;
    qint64 serial;
    bool audioCD;
    QString toc;
  };
  std::vector<TRow> rows;
  {
    TQueryPlus q;
    q.ShowExceptions = false;
    q.Text(QStringLiteral("SELECT * FROM Medias WHERE TurnedSN<>?")).Arg(kPlatformTurnedSN);
    if (!q.Open()) return;
    const TQueryPlus::TField id = q.FieldByName(QStringLiteral("IDMedia"));
    const TQueryPlus::TField serial = q.FieldByName(QStringLiteral("SerialNumber"));
    const TQueryPlus::TField audio = q.FieldByName(QStringLiteral("IsAudioCD"));
    const TQueryPlus::TField toc = q.FieldByName(QStringLiteral("TOCData"));
    for (; !q.Eof(); q.Next()) rows.push_back({id.AsInt64(), serial.AsInt64(), audio.AsInteger() != 0, toc.AsString()});
  }
  if (rows.empty()) return;
  TDbTransaction transaction;
  for (const TRow& r : rows) {
    const bool reverse = !r.audioCD || TocHasDataTrack(r.toc);
    const qint32 serial = reverse ? ReversedSerial(r.serial) : static_cast<qint32>(r.serial);
    ExecuteString(QStringLiteral("UPDATE Medias SET TurnedSN=?, SerialNumber=? WHERE IDMedia=?"),
                  {kPlatformTurnedSN, serial, r.id}, false);
  }
  transaction.Commit();
}

// ---- Fixed rows ------------------------------------------------------------------------------

// Ensures row 0 of Artists or Albums; when it had to be added, a row max + 10 is inserted and
// deleted so the numbering continues above it.
void EnsureRowZero(const QString& table, const QString& insertZero, const QString& insertMark) {
  TDbTransaction transaction;
  {
    TQueryPlus q;
    q.ShowExceptions = false;
    q.Text(QStringLiteral("SELECT * FROM %1 WHERE ID=0").arg(table));
    if (!q.Open() || !q.Eof()) return;
  }
  ExecuteString(insertZero, {}, false);
  qint64 mark = 10;
  {
    TQueryPlus q;
    q.ShowExceptions = false;
    q.Text(QStringLiteral("SELECT MAX(ID) FROM %1").arg(table));
    if (q.Open() && !q.Eof()) mark = q.Int(0) + 10;
  }
  ExecuteString(insertMark, {mark}, false);
  ExecuteString(QStringLiteral("DELETE FROM %1 WHERE ID=?").arg(table), {mark}, false);
  transaction.Commit();
}

}  // namespace

void CheckDatabaseVersion() {
  const TVersion& last = Steps().back().version;
  UpgradeDatabaseTo(last.major, last.minor, last.release);
}

void UpgradeDatabaseTo(int major, int minor, int release) {
  const TVersion upTo{major, minor, release};
  try {
    TVersion stored = ReadStoredVersion();
    for (const TStep& step : Steps()) {
      if (OlderThan(upTo, step.version)) break;
      if (OlderThan(stored, step.version)) {
        ApplyStep(step);
        stored = step.version;
      }
      if (step.version == kRepairAfter) RepairSerialNumbers();
    }
  } catch (const ESQLError& e) {
    Trace(TraceCat::DB, QStringLiteral("DB - Upgrade stopped: %1").arg(e.Text()));
    MessageDialog(kUpgradeProblem, mtError, Btn(mbOK));
  } catch (const std::exception& e) {
    Trace(TraceCat::DB, QStringLiteral("DB - Upgrade stopped: %1").arg(QString::fromStdString(e.what())));
    MessageDialog(kUpgradeProblem, mtError, Btn(mbOK));
  }
}

void DoFirstTimeActions() {
  try {
    EnsureRowZero(QStringLiteral("Artists"), QStringLiteral("INSERT INTO Artists (ID, Artist) VALUES (0, '')"),
                  QStringLiteral("INSERT INTO Artists (ID, Artist) VALUES (?, NULL)"));
    EnsureRowZero(QStringLiteral("Albums"), QStringLiteral("INSERT INTO Albums (ID, IDArtist, Album) VALUES (0, 0, '')"),
                  QStringLiteral("INSERT INTO Albums (ID, IDArtist, Album) VALUES (?, 0, NULL)"));

    TDbTransaction unit;  // another process opening a new library at once makes no second row
    TQueryPlus q;
    q.ShowExceptions = false;
    q.Text(QStringLiteral("SELECT IDMedia FROM Medias WHERE DriveType = ?")).Arg(dtNetwork);
    if (!q.Open()) return;
    if (!q.Eof()) {
      gNetworkMediaId = static_cast<int>(q.Int(0));
      return;
    }
    q.Close();
    const qint64 id = InsertString(QStringLiteral("INSERT INTO Medias (SerialNumber, DriveType, ShowLabel) VALUES (0, ?, 'Network')"),
                                   {dtNetwork}, false);
    if (id >= 0 && unit.Commit()) gNetworkMediaId = static_cast<int>(id);
  } catch (const std::exception& e) {
    Trace(TraceCat::DB, QStringLiteral("DB - First-time actions stopped: %1").arg(QString::fromStdString(e.what())));
  }
}

int NetworkMediaId() { return gNetworkMediaId; }

bool EnsureLookupKeys() {
  bool ok = true;
  for (const QString& sql : {QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS IdxArtistsKey ON Artists (ArtistKey)"),
                             QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS IdxAlbumsArtistKey ON Albums (IDArtist, AlbumKey)")}) {
    if (!ExecuteString(sql, {}, false)) {
      Trace(TraceCat::DB, QStringLiteral("DB - Cannot create the index: ") + sql);
      ok = false;
    }
  }
  // Rows another program inserted (or the fixed rows) have no key yet. Each statement finds
  // them through an index, so a library without such rows pays nothing. A name whose key
  // another row already has stays without one: the unique index allows no second, and the
  // look-ups still find the row by its name.
  const struct {
    const char* what;
    const char* fill;
    const char* left;
  } tables[] = {
      {"tracks", "UPDATE OR IGNORE Songs SET SongPathKey=UCASE(SongPath) WHERE SongPathKey IS NULL AND SongPath IS NOT NULL",
       "SELECT COUNT(*) FROM Songs WHERE SongPathKey IS NULL AND SongPath IS NOT NULL"},
      {"artists", "UPDATE OR IGNORE Artists SET ArtistKey=UCASE(Artist) WHERE ArtistKey IS NULL AND Artist IS NOT NULL",
       "SELECT COUNT(*) FROM Artists WHERE ArtistKey IS NULL AND Artist IS NOT NULL"},
      {"albums", "UPDATE OR IGNORE Albums SET AlbumKey=UCASE(Album) WHERE AlbumKey IS NULL AND Album IS NOT NULL",
       "SELECT COUNT(*) FROM Albums WHERE AlbumKey IS NULL AND Album IS NOT NULL"},
  };
  for (const auto& t : tables) {
    TQueryPlus fill;
    fill.ShowExceptions = false;
    fill.Text(QLatin1String(t.fill));
    if (!fill.ExecSQL()) {
      Trace(TraceCat::DB, QStringLiteral("DB - Cannot fill the look-up keys: ") + fill.SQL);
      ok = false;
      continue;
    }
    if (fill.RowsAffected() > 0)
      Trace(TraceCat::DB, QStringLiteral("DB - Look-up keys given to %1: %2.").arg(QLatin1String(t.what)).arg(fill.RowsAffected()));
    if (!t.left) continue;
    auto left = OpenString(QLatin1String(t.left), {}, false);
    if (left && !left->Eof() && left->Int(0) > 0)
      Trace(TraceCat::DB, QStringLiteral("DB - %1 without a look-up key (another row has the same key): %2.")
                              .arg(QLatin1String(t.what))
                              .arg(left->Int(0)));
  }
  return ok;
}
