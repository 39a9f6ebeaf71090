#pragma once
#include <ctime>
// The SQL access layer: the library database's connection, the query object TQueryPlus, the
// one-call helpers ExecuteString / OpenString / InsertString, value formatting, and the
// database lock.
//
// Threads: every call takes the database lock (re-entrant) for its duration. The main thread
// holds the lock from start-up until the database is open and again after it is closed, so no
// statement runs on a closed database. A result set is walked row by row, each step under the
// lock, so other threads' statements may run between two rows.
//
// Values go into statements as bound parameters ("?" in the text, Params in order). SQL text is
// SQLite's dialect with UCASE (Unicode upper case, the same as LookupKey), NOW() (day number),
// MID and LEN registered on the connection. The library file itself (tables, indexes) uses none
// of them, so any SQLite tool can check and change it.
//
// Errors: a failing statement shows "There was following problem with querying database: "
// with Cancel / Retry / Ignore (unless ShowExceptions is off, which skips the statement
// silently). Ignore skips it (the call reports false / -1), Cancel throws ESQLError, Retry runs
// it again. While the question is open the thread does not hold the database lock, so the main
// thread can never wait for a worker that waits for the main thread. Inside a transaction a
// worker is not asked: the error is thrown so the transaction rolls back.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Comps/RWSync.h"
#include "library/SqlEngine.h"

// ---- The database lock ------------------------------------------------------------------

TGTMREWSync& DatabaseLock();
// Called once at start-up, before any worker starts.
void TakeDatabaseLockAtStart();

// Holds the database lock for a block (several statements as one unit).
class TDatabaseLockGuard : public TWriteLock {
 public:
  TDatabaseLockGuard() : TWriteLock(DatabaseLock()) {}
};

// ---- Errors -------------------------------------------------------------------------------

class ESQLError : public std::runtime_error {
 public:
  ESQLError(const QString& text, QString sql);
  QString Text() const { return text_; }
  const QString& Sql() const { return sql_; }

 private:
  QString text_;
  QString sql_;
};

// ---- The connection -----------------------------------------------------------------------

// The open connection, or null before the open / after the close / when the open failed.
// Callers must hold the database lock while they use it.
TSqlConnection* LibraryConnection();
// Makes conn the library's connection (tests, other engines); the previous one is closed.
void SetLibraryConnection(std::unique_ptr<TSqlConnection> conn);
// Opens an SQLite file as the connection (WAL, foreign keys on, the program's functions
// registered). Returns an empty text on success, else the reason. Without create a missing file
// is not made (the open fails).
QString OpenSqliteLibrary(const QString& path, bool create = true);
// The last error of the library connection, in words (a general text when it has none).
QString LibraryError();

// ---- Queries ------------------------------------------------------------------------------

class TQueryPlus {
 public:
  TQueryPlus();
  ~TQueryPlus();
  TQueryPlus(const TQueryPlus&) = delete;
  TQueryPlus& operator=(const TQueryPlus&) = delete;

  QString SQL;             // the statement; "?" marks a parameter
  QVariantList Params;     // parameter values in order (null QVariant = NULL)
  bool ShowExceptions = true;

  TQueryPlus& Text(const QString& sql) { SQL = sql; return *this; }
  TQueryPlus& Arg(const QVariant& v) { Params.append(v); return *this; }

  // Runs the text as a row-returning statement and stands on the first row. False when the
  // statement was skipped (Ignore, or an error with ShowExceptions off): then Eof() is true.
  bool Open();
  // Runs the text as a statement without rows. False when skipped.
  bool ExecSQL();
  void Close();
  bool Active() const;

  // Moving through the rows. First() runs the statement again when it is past the first row.
  void First();
  void Next();
  bool Eof() const;
  int RowsAffected() const { return rowsAffected_; }

  // Column access on the current row; names match case-insensitively.
  int FieldIndex(const QString& name) const;  // -1 when there is no such column
  int FieldCount() const;
  QString FieldName(int index) const;
  bool IsNull(int index) const;
  qint64 Int(int index) const;     // NULL and texts that are not numbers give 0
  double Float(int index) const;   // NULL gives 0
  QString Str(int index) const;    // NULL gives an empty text
  QVariant Value(int index) const;

  class TField {
   public:
    TField(const TQueryPlus* q, int index) : q_(q), index_(index) {}
    bool Exists() const { return index_ >= 0; }
    bool IsNull() const { return index_ < 0 || q_->IsNull(index_); }
    int AsInteger() const { return index_ < 0 ? 0 : static_cast<int>(q_->Int(index_)); }
    qint64 AsInt64() const { return index_ < 0 ? 0 : q_->Int(index_); }
    QString AsString() const { return index_ < 0 ? QString() : q_->Str(index_); }

   private:
    const TQueryPlus* q_;
    int index_;
  };
  // A missing column gives a field that reads as NULL (and traces the name once).
  TField FieldByName(const QString& name) const;

 private:
  bool run(bool rows);
  bool runOnce(bool rows, QString* error);
  void releaseStatement();
  void readRow();
  const TSqlCell& cell(int index) const;

  std::unique_ptr<TSqlStatement> stmt_;
  int generation_ = 0;
  std::vector<TSqlCell> row_;  // the current row, read when the row was reached
  bool eof_ = true;
  bool atFirst_ = false;
  int rowsAffected_ = 0;
  mutable std::vector<QString> names_;  // column names, filled on first lookup
};

// Executes a statement; false when it was skipped.
bool ExecuteString(const QString& sql, const QVariantList& params = {}, bool showExceptions = true);
// Opens a statement; the caller walks and frees the query.
std::unique_ptr<TQueryPlus> OpenString(const QString& sql, const QVariantList& params = {},
                                       bool showExceptions = true);
// Executes an insert and returns the new row's id, or -1 when it was skipped. The insert and the
// id read happen under one hold of the lock.
qint64 InsertString(const QString& sql, const QVariantList& params = {}, bool showExceptions = true);
// The id the last insert assigned, or -1. Traces "Returned ID value: <id>".
qint64 GetLastInsertedId();

// Runs several statements as one unit: the lock is held from the start to the end of the
// transaction. Rolled back unless Commit() succeeded. Nests (inner ones are savepoints).
class TDbTransaction {
 public:
  TDbTransaction();
  ~TDbTransaction();
  TDbTransaction(const TDbTransaction&) = delete;
  TDbTransaction& operator=(const TDbTransaction&) = delete;
  bool Commit();

 private:
  int level_ = 0;
  bool done_ = false;
};

// ---- Look-up keys ---------------------------------------------------------------------------

// The key a name or stored path is found by, ignoring letter case: its Unicode upper case, the
// same text UCASE gives ("Björk" and "BJÖRK" -> "BJÖRK", "Straße" -> "STRASSE"). The key columns
// (Songs.SongPathKey, Artists.ArtistKey, Albums.AlbumKey) hold it, so their plain indexes serve
// every SQLite tool, not only a connection that knows UCASE.
QString LookupKey(const QString& text);

// ---- Values in SQL text -------------------------------------------------------------------

// Day numbers (days since 30 December 1899, fraction = time of day, local time).
double DateTimeToDayNumber(const QDateTime& dt);
QDateTime DayNumberToDateTime(double days);
// A file time (seconds and nanoseconds since 1970, UTC) as a day number in UTC: file dates
// compare equal across daylight-saving changes and time zones.
double FileTimeToDayNumber(qint64 seconds, qint64 nanoseconds);
// The file time of a day number in UTC (the inverse of FileTimeToDayNumber).
struct timespec DayNumberToFileTime(double days);
