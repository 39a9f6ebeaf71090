#include "library/SqliteEngine.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

#include "library/DBPlus.h"

namespace {
// ---- SQL functions --------------------------------------------------------------------

QString ArgText(sqlite3_value* v) {
  // The byte count is read after the text pointer so it matches the converted UTF-8; a NULL
  // argument gives an empty string.
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

void ResultText(sqlite3_context* ctx, const QString& s) {
  const QByteArray u = s.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, since u is freed when this function returns.
  sqlite3_result_text(ctx, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
}

void FnUcase(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(sqlite3_value_text(argv[0]));
  const int n = sqlite3_value_bytes(argv[0]);
  bool ascii = true;
  // Any byte of 0x80 or more belongs to a multibyte UTF-8 character and sends the text down the
  // LookupKey path instead.
  for (int i = 0; i < n && ascii; ++i) ascii = p[i] < 0x80;
  if (ascii) {  // the common case, without a round trip through UTF-16
    char small[256];
    std::unique_ptr<char[]> big;
    // Texts up to 256 bytes use the stack buffer, longer ones a heap buffer freed on return. Only
    // a-z change, so "abc1" becomes "ABC1".
    char* out = n <= static_cast<int>(sizeof small) ? small : (big = std::make_unique<char[]>(static_cast<size_t>(n))).get();
    for (int i = 0; i < n; ++i) out[i] = (p[i] >= 'a' && p[i] <= 'z') ? static_cast<char>(p[i] - 32) : static_cast<char>(p[i]);
    sqlite3_result_text(ctx, out, n, SQLITE_TRANSIENT);
    return;
  }
  ResultText(ctx, LookupKey(QString::fromUtf8(reinterpret_cast<const char*>(p), n)));
}

void FnNow(sqlite3_context* ctx, int, sqlite3_value**) {
  // The current local time as a day number, the same encoding Bind uses for QDateTime values.
  sqlite3_result_double(ctx, DateTimeToDayNumber(QDateTime::currentDateTime()));
}

void FnLen(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // Counts UTF-16 code units, not bytes: "é" gives 1 although it takes 2 bytes in UTF-8.
  sqlite3_result_int64(ctx, ArgText(argv[0]).size());
}

void FnMid(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const QString s = ArgText(argv[0]);
  // Start is 1-based and clamped to 1, a negative length becomes 0, and without a third argument
  // the rest of the text is taken. MID('abcdef', 2, 3) gives 'bcd'; MID('abcdef', 0) gives
  // 'abcdef'.
  const qint64 start = std::max<qint64>(1, sqlite3_value_int64(argv[1])) - 1;
  const qint64 len = argc > 2 ? std::max<qint64>(0, sqlite3_value_int64(argv[2])) : s.size();
  ResultText(ctx, s.mid(start, len));
}

// ---- Statements -----------------------------------------------------------------------

}  // namespace

namespace {
class TSqliteStatement : public TSqlStatement {
 public:
  // Statements are kept for reuse by the access layer above (DBPlus), not here.
  TSqliteStatement(sqlite3* db, sqlite3_stmt* stmt, QString sql) : db_(db), stmt_(stmt), sql_(std::move(sql)) {}
  // Each statement owns its sqlite3_stmt and finalizes it when destroyed.
  ~TSqliteStatement() override { sqlite3_finalize(stmt_); }

  const QString& Sql() const override { return sql_; }
  int ParameterCount() const override { return sqlite3_bind_parameter_count(stmt_); }

  bool Bind(int index, const QVariant& v) override {
    int rc;
    // A null QVariant of any type binds SQL NULL before its type is looked at.
    if (v.isNull()) {
      rc = sqlite3_bind_null(stmt_, index);
    } else {
      switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
          // Booleans and the signed integer types bind as 64-bit integers; true becomes 1.
          rc = sqlite3_bind_int64(stmt_, index, v.toLongLong());
          break;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
          rc = sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(v.toULongLong()));
          break;
        case QMetaType::Double:
        case QMetaType::Float:
          rc = sqlite3_bind_double(stmt_, index, v.toDouble());
          break;
        case QMetaType::QByteArray: {
          const QByteArray b = v.toByteArray();
          // SQLITE_TRANSIENT copies the bytes, since b ends with this case.
          rc = sqlite3_bind_blob64(stmt_, index, b.constData(), static_cast<sqlite3_uint64>(b.size()), SQLITE_TRANSIENT);
          break;
        }
        case QMetaType::QDateTime:
          // Dates are stored as floating-point day numbers, so they compare and sort numerically
          // in SQL.
          rc = sqlite3_bind_double(stmt_, index, DateTimeToDayNumber(v.toDateTime()));
          break;
        default: {
          // Every other type, QString included, binds as its string conversion in UTF-8.
          const QByteArray u = v.toString().toUtf8();
          rc = sqlite3_bind_text64(stmt_, index, u.constData(), static_cast<sqlite3_uint64>(u.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
        }
      }
    }
    // False for any bind failure, such as an index outside 1..ParameterCount.
    return rc == SQLITE_OK;
  }

  TStep Step() override {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return stRow;
    if (rc == SQLITE_DONE) return stDone;
    // Every other result code, busy and constraint failures included, becomes stError; the
    // connection's LastError then gives the message.
    return stError;
  }
  // sqlite3_reset keeps the bound values, so a reused statement needs ClearBindings only when
  // parameters must go back to NULL.
  void Reset() override { sqlite3_reset(stmt_); }
  void ClearBindings() override { sqlite3_clear_bindings(stmt_); }
  int ColumnCount() const override { return sqlite3_column_count(stmt_); }
  QString ColumnName(int c) const override { return QString::fromUtf8(sqlite3_column_name(stmt_, c)); }
  bool IsNull(int c) const override { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
  qint64 Int(int c) const override { return sqlite3_column_int64(stmt_, c); }
  double Float(int c) const override { return sqlite3_column_double(stmt_, c); }
  QString Text(int c) const override {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt_, c)) : QString();
  }
  QVariant Value(int c) const override {
    switch (sqlite3_column_type(stmt_, c)) {
      // The QVariant type follows the value's storage class in this row, not the declared column
      // type.
      case SQLITE_INTEGER: return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt_, c)));
      case SQLITE_FLOAT: return QVariant(sqlite3_column_double(stmt_, c));
      case SQLITE_TEXT: return QVariant(Text(c));
      case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, c));
        return QVariant(QByteArray(p, sqlite3_column_bytes(stmt_, c)));
      }
      default: return QVariant();
    }
  }
  // Only the member that matches kind is updated and the others keep earlier values, so callers
  // must check kind first.
  void Read(int c, TSqlCell& cell) const override {
    switch (sqlite3_column_type(stmt_, c)) {
      case SQLITE_INTEGER:
        cell.kind = TSqlCell::ckInt;
        cell.i = sqlite3_column_int64(stmt_, c);
        break;
      case SQLITE_FLOAT:
        cell.kind = TSqlCell::ckFloat;
        cell.f = sqlite3_column_double(stmt_, c);
        break;
      case SQLITE_TEXT: {
        cell.kind = TSqlCell::ckText;
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
        cell.text = QString::fromUtf8(p, sqlite3_column_bytes(stmt_, c));
        break;
      }
      case SQLITE_BLOB: {
        cell.kind = TSqlCell::ckBlob;
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, c));
        cell.blob = QByteArray(p, sqlite3_column_bytes(stmt_, c));
        break;
      }
      default:
        cell.kind = TSqlCell::ckNull;
    }
  }
  // SQLite counts changes per connection, so this reports the most recent insert, update or delete
  // run on db_, whichever statement ran it.
  int Changes() const override { return sqlite3_changes(db_); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  QString sql_;
};
}  // namespace

void RegisterSqlFunctions(sqlite3* db) {
  // The deterministic flag lets SQLite reuse a result for equal inputs and allows the function in
  // indexes. NOW is registered without the flag because its result changes between calls.
  const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  sqlite3_create_function_v2(db, "UCASE", 1, det, nullptr, FnUcase, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "NOW", 0, SQLITE_UTF8, nullptr, FnNow, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "LEN", 1, det, nullptr, FnLen, nullptr, nullptr, nullptr);
  // MID is registered for two and for three arguments, and FnMid tells the two apart by argc.
  sqlite3_create_function_v2(db, "MID", 2, det, nullptr, FnMid, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "MID", 3, det, nullptr, FnMid, nullptr, nullptr, nullptr);
}

namespace {
bool IsLibraryOrEmpty(sqlite3* db, QString* error) {
  sqlite3_stmt* stmt = nullptr;
  // Counts every schema entry, and among them the DBInfo tables, with the name matched
  // case-insensitively.
  const char* sql = "SELECT COUNT(*), COUNT(CASE WHEN type = 'table' AND name = 'DBInfo' COLLATE NOCASE THEN 1 END) FROM sqlite_master";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK || sqlite3_step(stmt) != SQLITE_ROW) {
    *error = QString::fromUtf8(sqlite3_errmsg(db));  // not a database at all
    sqlite3_finalize(stmt);
    return false;
  }
  // Accepted when the file has no schema entries at all or has a DBInfo table. A file with other
  // tables but no DBInfo is refused.
  const bool ours = sqlite3_column_int64(stmt, 0) == 0 || sqlite3_column_int64(stmt, 1) > 0;
  sqlite3_finalize(stmt);
  if (!ours) *error = QStringLiteral("it is not a Cadenzo library: it holds the tables of another program");
  return ours;
}
}  // namespace

std::unique_ptr<TSqliteConnection> TSqliteConnection::Open(const QString& path, QString* error, bool create) {
  // With create set, the parent folders are made first, since SQLite does not create directories.
  if (create) QDir().mkpath(QFileInfo(path).absolutePath());
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                 SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    // sqlite3_open_v2 may return a handle even on failure, so it is closed; closing a null handle
    // does nothing.
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  // Waits up to 5000 ms for locks held by other connections to the same file before a step fails
  // as busy.
  sqlite3_busy_timeout(db, 5000);
  // Another program's database is refused before anything in it changes (the journal mode
  // below rewrites its header): a library has the DBInfo table, a new one no table at all.
  if (!IsLibraryOrEmpty(db, error)) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  // A file that is not a database fails here, before anything is written to it.
  char* msg = nullptr;
  // A 16 MB page cache keeps the indexes of a large library in memory while it is scanned; the
  // journals of nested transactions (savepoints) stay in memory instead of a temporary file.
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                          "PRAGMA foreign_keys=ON", "PRAGMA cache_size=-16000", "PRAGMA temp_store=MEMORY"}) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
      *error = QString::fromUtf8(msg ? msg : sqlite3_errmsg(db));
      sqlite3_free(msg);
      sqlite3_close_v2(db);
      return nullptr;
    }
  }
  RegisterSqlFunctions(db);
  return std::unique_ptr<TSqliteConnection>(new TSqliteConnection(db));
}

TSqliteConnection::TSqliteConnection(sqlite3* db) : db_(db) {}

TSqliteConnection::~TSqliteConnection() {
  sqlite3_close_v2(db_);  // statements still open finalize themselves when they end
}

std::unique_ptr<TSqlStatement> TSqliteConnection::Prepare(const QString& sql, QString* error) {
  const QByteArray u = sql.toUtf8();
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused.
  if (sqlite3_prepare_v3(db_, u.constData(), static_cast<int>(u.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail) !=
      SQLITE_OK) {
    *error = LastError();
    return nullptr;
  }
  // Text holding only whitespace or comments compiles without error but yields no statement.
  if (!stmt) {
    *error = QStringLiteral("empty statement");
    return nullptr;
  }
  // Only semicolons and whitespace may follow the first statement. "SELECT 1; " is accepted;
  // "SELECT 1; SELECT 2" is refused and the compiled statement is finalized.
  for (; tail && *tail; ++tail) {
    if (*tail == ';' || *tail == ' ' || *tail == '\n' || *tail == '\r' || *tail == '\t') continue;
    sqlite3_finalize(stmt);
    *error = QStringLiteral("only one statement can be run at a time");
    return nullptr;
  }
  return std::make_unique<TSqliteStatement>(db_, stmt, sql);
}

QString TSqliteConnection::LastError() const { return QString::fromUtf8(sqlite3_errmsg(db_)); }
qint64 TSqliteConnection::LastInsertId() { return sqlite3_last_insert_rowid(db_); }

bool TSqliteConnection::existsInMaster(const char* type, const QString& name) {
  sqlite3_stmt* stmt = nullptr;
  // The name is matched case-insensitively, so "songs" finds a table named Songs. A failed prepare
  // reports false.
  if (sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type=? AND name=? COLLATE NOCASE", -1, &stmt,
                         nullptr) != SQLITE_OK)
    return false;
  const QByteArray n = name.toUtf8();
  // SQLITE_STATIC fits because both callers pass a string literal, which outlives the statement.
  sqlite3_bind_text(stmt, 1, type, -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 2, n.constData(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
  const bool found = sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_finalize(stmt);
  return found;
}

bool TSqliteConnection::TableExists(const QString& table) { return existsInMaster("table", table); }
bool TSqliteConnection::IndexExists(const QString& index) { return existsInMaster("index", index); }

bool TSqliteConnection::ColumnExists(const QString& table, const QString& column) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT 1 FROM pragma_table_info(?) WHERE name=? COLLATE NOCASE", -1, &stmt, nullptr) !=
      SQLITE_OK)
    return false;
  const QByteArray t = table.toUtf8(), c = column.toUtf8();
  sqlite3_bind_text(stmt, 1, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, c.constData(), static_cast<int>(c.size()), SQLITE_TRANSIENT);
  const bool found = sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_finalize(stmt);
  return found;
}
