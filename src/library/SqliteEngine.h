#pragma once
// The SQLite engine: one database file opened in WAL mode with foreign keys on, and the SQL
// functions the program's statements use registered on the connection:
//   UCASE(text)          Unicode upper case, as LookupKey gives it (deterministic; the library's
//                        own indexes do not use it, so other SQLite tools can write the file)
//   NOW()                the current local time as a day number (days since 30 Dec 1899)
//   MID(text, start[, n]) (1-based), LEN(text)
// LEFT and RIGHT are join keywords in SQLite and cannot be functions: statements use
// substr(text, 1, n) and substr(text, -n) instead.
#include <memory>

#include "library/SqlEngine.h"

struct sqlite3;

class TSqliteConnection : public TSqlConnection {
 public:
  // Null with *error set when the file cannot be opened or is not a database. Without create a
  // missing file is not made.
  static std::unique_ptr<TSqliteConnection> Open(const QString& path, QString* error, bool create = true);
  ~TSqliteConnection() override;

  std::unique_ptr<TSqlStatement> Prepare(const QString& sql, QString* error) override;
  QString LastError() const override;
  qint64 LastInsertId() override;
  bool TableExists(const QString& table) override;
  bool ColumnExists(const QString& table, const QString& column) override;
  bool IndexExists(const QString& index) override;

 private:
  explicit TSqliteConnection(sqlite3* db);
  bool existsInMaster(const char* type, const QString& name);
  sqlite3* db_;
};

// Registers the program's SQL functions on a connection.
void RegisterSqlFunctions(sqlite3* db);
