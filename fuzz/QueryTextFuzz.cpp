// Fuzzes the stored query text (Playlists.QueryData): what loads must store and load again to
// the same text and build the same SQL; that SQL, put after the track query, must prepare on the
// library's tables with exactly one bound value per parameter. A text that does not load must
// say why with the load message. Any difference aborts.
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

#include "library/SongRows.h"
#include "navigation/QueryData.h"
#include "navigation/QuerySql.h"

namespace {
[[noreturn]] void Fail(const char* what, const QString& detail = {}) {
  std::fprintf(stderr, "query_text_fuzz: %s %s\n", what, qPrintable(detail));
  std::abort();
}

// The tables and columns the track query and the query conditions use.
sqlite3* Database() {
  // The database is opened once per process by this lambda and kept open, so every input prepares
  // against the same in-memory tables.
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    if (sqlite3_open(":memory:", &d) != SQLITE_OK) Fail("cannot open the database");
    // Only the tables and columns the statements name are needed: prepare resolves every name, so
    // a column the query code uses but missing here fails the check below.
    const char* schema =
        "CREATE TABLE Songs (ID INTEGER PRIMARY KEY, IDArtist INT, IDAlbum INT, IDMedia INT, SongTitle TEXT, Author TEXT, "
        "Year INT, Genre INT, Rating INT, PlayCounter INT, LastTimePlayed REAL, Bitrate INT, BPM INT, SongLength INT, "
        "FileLength INT, SongOrder INT, SongPath TEXT, Custom1 TEXT, Custom2 TEXT, Custom3 TEXT, CacheStatus INT, "
        "PreviewState INT);"
        "CREATE TABLE Artists (ID INTEGER PRIMARY KEY, Artist TEXT);"
        "CREATE TABLE Albums (ID INTEGER PRIMARY KEY, Album TEXT, IDArtist INT);"
        "CREATE TABLE Genres (IDGenre INTEGER PRIMARY KEY, GenreName TEXT);"
        "CREATE TABLE Medias (IDMedia INTEGER PRIMARY KEY, ShowLabel TEXT);"
        "CREATE TABLE AddSongInfo (IdSong INT, DataType INT, TextData TEXT);"
        "CREATE TABLE AddSongInfoInt (IdSong INT, DataType INT, IntData INT);"
        "CREATE TABLE Memos (IdSong INT, MemoType INT, MemoText TEXT);";
    // sqlite3_exec runs each CREATE in the string in turn; any failure aborts before an input is
    // tried.
    if (sqlite3_exec(d, schema, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("cannot make the tables", QString::fromUtf8(sqlite3_errmsg(d)));
    return d;
  }();
  return db;
}

void CheckSql(const TQuerySql& sql) {
  // Each '?' in the condition or order text counts as one placeholder, e.g. "Year > ? AND Rating =
  // ?" passes only with two Params.
  const qsizetype marks = sql.Condition.count(u'?') + sql.Order.count(u'?');
  if (marks != sql.Params.size()) Fail("parameters and values differ in number", sql.Condition);
  QString text = TrackQuery();
  // The condition is appended straight after the track query, so the prepare below fails unless
  // that text ends where "AND ..." may follow.
  if (!sql.Condition.isEmpty()) text += QStringLiteral("AND ") + sql.Condition;
  if (!sql.Order.isEmpty()) text += QStringLiteral(" ORDER BY ") + sql.Order;
  // The limit's value is not among Params; its placeholder is the extra one counted below.
  if (sql.Limit >= 0) text += QStringLiteral(" LIMIT ?");
  const QByteArray utf8 = text.toUtf8();
  sqlite3_stmt* stmt = nullptr;
  // The statement is only compiled, never bound or run, so the check is about names, syntax and
  // placeholders, not values.
  if (sqlite3_prepare_v2(Database(), utf8.constData(), static_cast<int>(utf8.size()), &stmt, nullptr) != SQLITE_OK)
    Fail("the statement does not prepare:", QString::fromUtf8(sqlite3_errmsg(Database())) + u' ' + text);
  // Two Params and a Limit of 10 give 3 expected parameters.
  const int expected = static_cast<int>(sql.Params.size()) + (sql.Limit >= 0 ? 1 : 0);
  const int count = sqlite3_bind_parameter_count(stmt);
  sqlite3_finalize(stmt);
  if (count != expected) Fail("the statement's parameters and the values differ in number", text);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The present-media source is set on the first input only; its fixed IDs 3 and 7 make conditions
  // on present media build the same SQL for every run.
  static const bool once = [] {
    SetPresentMediaSource([] { return std::vector<int>{3, 7}; });
    return true;
  }();
  (void)once;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TQueryData q;
  QString error;
  if (!ParseQuery(q, text, &error)) {
    // A refused text is accepted only when the error carries the load message prefix.
    if (!error.startsWith(QStringLiteral("Cannot load query data: "))) Fail("a failed load without its message:", error);
    return 0;
  }
  // The stored text may differ from the input, but storing what it loads must give it again
  // unchanged.
  const QString stored = SaveQuery(q);
  TQueryData again;
  if (!ParseQuery(again, stored, &error)) Fail("the stored text does not load:", error + u'\n' + stored);
  if (SaveQuery(again) != stored) Fail("the stored text changes when stored again:", stored);
  // Both loaded objects are built so a field lost in storing shows as different SQL even when the
  // text round-trips.
  const TQuerySql sql = BuildQuerySQL(q);
  const TQuerySql sqlAgain = BuildQuerySQL(again);
  if (sql.Condition != sqlAgain.Condition || sql.Params != sqlAgain.Params || sql.Order != sqlAgain.Order ||
      sql.Limit != sqlAgain.Limit)
    Fail("the stored text builds other SQL:", stored);
  // Only the first SQL is checked, since it was just shown equal to the second.
  CheckSql(sql);
  return 0;
}
