/*
 * Keeps the one library connection behind a process-wide read/write lock and runs SQL through
 * TQueryPlus. Open and ExecSQL take the lock, get a prepared statement from a cache keyed by the
 * SQL text (or prepare a new one), bind Params, step it and copy each row into TSqlCell values
 * that Int, Str and the other readers convert. The statement goes back to the cache when an exec
 * finishes or when the query is closed or destroyed. Replacing the connection empties the cache
 * and bumps a generation number, so statements still held by open queries are dropped.
 * TDbTransaction nests through a per-thread depth.
 */
#include "library/DBPlus.h"

#include <QDate>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"
#include "library/SqlEngine.h"
#include "library/SqliteEngine.h"

namespace {
// Guarded by the database lock.
std::unique_ptr<TSqlConnection> gConnection;
// Incremented each time the connection is replaced; a statement remembers the value it was taken
// under, and one from an older connection is neither reused nor read further.
int gGeneration = 0;

// Prepared statements kept for reuse, by SQL text. Statements of an older connection are
// dropped when they come back.
struct TCachedStatement {
  std::unique_ptr<TSqlStatement> stmt;
  int generation;
};
// Each SQL text maps to a stack of idle statements, since a query that is still open keeps its
// statement and the same text running twice at once needs two of them.
std::unordered_map<QString, std::vector<TCachedStatement>>& Cache() {
  static std::unordered_map<QString, std::vector<TCachedStatement>> cache;
  return cache;
}
// Counts the idle statements over all texts; when a return finds 256 already kept, the whole cache
// is emptied before the new one is stored.
size_t gCached = 0;
constexpr size_t kMaxCached = 256;

// Slots of recently used texts, by the address of the text's characters.
struct TRecent {
  // Compared only as an address, never read, so a stale entry costs nothing but a miss.
  const QChar* data = nullptr;
  std::vector<TCachedStatement>* slot = nullptr;
};
// Sixteen entries overwritten in turn: the seventeenth new text replaces entry 0, since 16 % 16 is
// 0.
std::array<TRecent, 16> gRecent;
size_t gRecentNext = 0;

// Must accompany every clearing of the map, because each entry points at a vector inside it.
void ForgetRecent() { gRecent.fill(TRecent{}); }

// Per-thread nesting: 1 is the outermost BEGIN, each deeper level a savepoint; run reads it to
// decide whether the lock may be let go while an error dialog shows.
thread_local int tTransactionDepth = 0;

// Called with the lock held. Tries the recent addresses first, then a lookup of the text in the
// map, and only then prepares a new statement; from a stack it takes the most recently returned
// one.
std::unique_ptr<TSqlStatement> AcquireStatement(const QString& sql, int* generation, QString* error) {
  *generation = gGeneration;
  // Most statements come from the same literal every time: find those by the text's storage
  // before hashing the whole text. A kept statement holds its text's storage, so the same
  // address means the same text.
  for (TRecent& r : gRecent) {
    // An entry stays after its slot has been emptied, so an empty slot is passed over.
    if (r.data != sql.constData() || r.slot->empty()) continue;
    std::unique_ptr<TSqlStatement>& back = r.slot->back().stmt;
    // Confirms the kept statement's own text still uses this storage and length, so an address
    // reused by a different text falls through to the map lookup.
    if (back->Sql().constData() != sql.constData() || back->Sql().size() != sql.size()) continue;
    std::unique_ptr<TSqlStatement> found = std::move(back);
    r.slot->pop_back();
    --gCached;
    return found;
  }
  auto it = Cache().find(sql);
  if (it != Cache().end() && !it->second.empty()) {
    std::unique_ptr<TSqlStatement> s = std::move(it->second.back().stmt);
    it->second.pop_back();
    --gCached;
    return s;
  }
  // Neither cache has a statement for this text and there is no connection to prepare one on.
  if (!gConnection) {
    *error = QStringLiteral("The library database is not open.");
    return nullptr;
  }
  return gConnection->Prepare(sql, error);
}

// A null statement, one from an older connection, or a return after the connection has gone is
// simply destroyed. Reset makes the statement ready to step again before it is kept.
void ReturnStatement(std::unique_ptr<TSqlStatement> s, int generation) {
  if (!s || generation != gGeneration || !gConnection) return;
  s->Reset();  // the bindings stay; every use binds all values again
  if (gCached >= kMaxCached) {
    // The recent ring is cleared too, since its entries point at slots this clear destroys.
    Cache().clear();
    ForgetRecent();
    gCached = 0;
  }
  // Taken before the statement is moved into the slot, for the recent-ring check below.
  const QChar* data = s->Sql().constData();
  std::vector<TCachedStatement>& slot = Cache()[s->Sql()];  // node-based map: the slot stays put
  slot.push_back({std::move(s), generation});
  ++gCached;
  for (const TRecent& r : gRecent)
    if (r.data == data) return;
  // A text already in the ring is not added a second time.
  gRecent[gRecentNext++ % gRecent.size()] = TRecent{data, &slot};
}

void DropCache() {
  Cache().clear();
  ForgetRecent();
  gCached = 0;
}

// The id of the current program thread for trace lines; 0 when CurrentThread gives none.
QString Tid() {
  TGenThread* t = CurrentThread();
  return QString::number(t ? t->Id() : 0);
}

// Traces "<thread> DB lock finished, took <ns>." when a statement ends, however it ends.
class TStatementTimer {
 public:
  // The clock is read only when tracing, so untraced statements pay nothing for the timer.
  explicit TStatementTimer(bool trace) : trace_(trace) {
    if (trace_) start_ = std::chrono::steady_clock::now();
  }
  ~TStatementTimer() {
    if (!trace_) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
    Trace(TraceCat::DB, Tid() + QStringLiteral(" DB lock finished, took ") + QString::number(ns.count()) +
                            QStringLiteral("."));
  }

 private:
  bool trace_;
  std::chrono::steady_clock::time_point start_;
};
}  // namespace

// ---- Lock and connection ----------------------------------------------------------------

TGTMREWSync& DatabaseLock() {
  static TGTMREWSync lock;
  return lock;
}

void TakeDatabaseLockAtStart() { DatabaseLock().BeginWrite(); }

// The text is kept both as what() and as a QString, together with the SQL that failed.
ESQLError::ESQLError(const QString& text, QString sql)
    : std::runtime_error(text.toStdString()), text_(text), sql_(std::move(sql)) {}

TSqlConnection* LibraryConnection() { return gConnection.get(); }

// Under the lock: cached statements are destroyed first, while the connection they were prepared
// on still exists, then the old connection goes, and the new generation makes statements still
// held by open queries be discarded when they come back.
void SetLibraryConnection(std::unique_ptr<TSqlConnection> conn) {
  TDatabaseLockGuard lock;
  DropCache();
  gConnection = std::move(conn);
  ++gGeneration;
}

QString LibraryError() {
  TDatabaseLockGuard lock;
  const QString error = gConnection ? gConnection->LastError() : QString();
  // The fallback text is used both when there is no connection and when it reports no error.
  return error.isEmpty() ? QStringLiteral("the library database could not be written") : error;
}

// Gives an empty string on success, otherwise the reason, with a fallback when the open failed
// without one.
QString OpenSqliteLibrary(const QString& path, bool create) {
  QString error;
  std::unique_ptr<TSqliteConnection> conn = TSqliteConnection::Open(path, &error, create);
  if (!conn) return error.isEmpty() ? QStringLiteral("unknown error") : error;
  SetLibraryConnection(std::move(conn));
  return {};
}

// ---- TQueryPlus ---------------------------------------------------------------------------

TQueryPlus::TQueryPlus() = default;

// Returning the statement touches the shared cache, so it happens under the lock.
TQueryPlus::~TQueryPlus() {
  if (stmt_) {
    TDatabaseLockGuard lock;
    releaseStatement();
  }
}

void TQueryPlus::releaseStatement() {
  ReturnStatement(std::move(stmt_), generation_);
  stmt_.reset();
}

// Copies every column of the current row, so reading fields never goes back to the statement.
void TQueryPlus::readRow() {
  const int n = stmt_->ColumnCount();
  row_.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) stmt_->Read(i, row_[static_cast<size_t>(i)]);
}

// One attempt: returns any previous statement, clears the old row, takes a statement and requires
// exactly as many Params as placeholders (two placeholders with three values fail). Every failure
// hands the statement back and returns false with the reason in error.
bool TQueryPlus::runOnce(bool rows, QString* error) {
  if (stmt_) releaseStatement();
  eof_ = true;
  row_.clear();
  stmt_ = AcquireStatement(SQL, &generation_, error);
  if (!stmt_) return false;
  if (stmt_->ParameterCount() != Params.size()) {
    *error = QStringLiteral("The statement expects %1 values, %2 were given.")
                 .arg(stmt_->ParameterCount())
                 .arg(Params.size());
    releaseStatement();
    return false;
  }
  for (int i = 0; i < Params.size(); ++i) {
    // Statement parameters are numbered from 1, Params from 0.
    if (!stmt_->Bind(i + 1, Params[i])) {
      *error = gConnection ? gConnection->LastError() : QStringLiteral("cannot bind a value");
      releaseStatement();
      return false;
    }
  }
  const TSqlStatement::TStep step = stmt_->Step();
  if (step == TSqlStatement::stError) {
    *error = gConnection ? gConnection->LastError() : QStringLiteral("The library database is not open.");
    releaseStatement();
    return false;
  }
  // Changes is meaningful only for ExecSQL; an Open reports 0 affected rows.
  rowsAffected_ = rows ? 0 : stmt_->Changes();
  if (rows) {
    // Column names belong to the previous statement and are read again on demand.
    names_.clear();
    eof_ = step == TSqlStatement::stDone;
    atFirst_ = true;
    if (!eof_) readRow();
  } else {
    // An exec keeps no statement after it has run, so it goes straight back to the cache.
    releaseStatement();
  }
  return true;
}

// Holds the lock over every attempt including retries. With ShowExceptions off a failure just
// gives false; otherwise the user picks Retry (loop again), Ignore (false) or Cancel (ESQLError
// thrown).
bool TQueryPlus::run(bool rows) {
  const bool trace = TraceEnabled(TraceCat::DB);
  if (trace)
    Trace(TraceCat::DB, Tid() + (rows ? QStringLiteral(" DB open SQL: ") : QStringLiteral(" DB exec SQL: ")) + SQL);
  TDatabaseLockGuard lock;
  // Only execs trace a successful lock; opens trace their SQL before taking it.
  if (!rows && trace) Trace(TraceCat::DB, Tid() + QStringLiteral(" DB lock successful."));
  TStatementTimer timer(trace);
  for (;;) {
    QString error;
    if (runOnce(rows, &error)) return true;
    if (trace) Trace(TraceCat::DB, Tid() + QStringLiteral(" DB error: ") + error);
    if (!ShowExceptions) return false;
    // Inside a transaction the lock cannot be let go (other statements would join it): a
    // worker does not ask but fails, so its transaction rolls back.
    const bool inTransaction = tTransactionDepth > 0;
    if (inTransaction && !IsMainThread()) throw ESQLError(error, SQL);
    // Outside a transaction every nested hold of the write lock is let go during the dialog so
    // other threads can go on, then the same depth is taken back; on the main thread inside a
    // transaction the depth is 0 and the lock stays held.
    const int depth = inTransaction ? 0 : DatabaseLock().ReleaseWriteFully();
    const int answer =
        MessageDialog(QStringLiteral("There was following problem with querying database: \n\r") + error, mtError,
                      Btns(mbCancel, mbRetry, mbIgnore));
    DatabaseLock().RestoreWrite(depth);
    if (answer == mrIgnore) return false;
    if (answer == mrCancel) throw ESQLError(error, SQL);
  }
}

bool TQueryPlus::Open() { return run(true); }
bool TQueryPlus::ExecSQL() { return run(false); }

void TQueryPlus::Close() {
  TDatabaseLockGuard lock;
  releaseStatement();
  eof_ = true;
  row_.clear();
}

bool TQueryPlus::Active() const { return stmt_ != nullptr; }

// Does nothing without a statement or past the end. A step error ends the rows and is only traced,
// never shown.
void TQueryPlus::Next() {
  if (!stmt_ || eof_) return;
  TDatabaseLockGuard lock;
  if (generation_ != gGeneration) {  // the connection changed under us
    eof_ = true;
    return;
  }
  switch (stmt_->Step()) {
    case TSqlStatement::stRow:
      atFirst_ = false;
      readRow();
      break;
    case TSqlStatement::stDone:
      eof_ = true;
      break;
    case TSqlStatement::stError:
      eof_ = true;
      Trace(TraceCat::DB, Tid() + QStringLiteral(" DB error while reading rows: ") +
                              (gConnection ? gConnection->LastError() : QString()));
      break;
  }
}

// Does nothing while still on the first row; otherwise resets the statement and steps it from the
// start with the bindings it already has.
void TQueryPlus::First() {
  if (!stmt_ || atFirst_) return;
  TDatabaseLockGuard lock;
  stmt_->Reset();
  const TSqlStatement::TStep step = stmt_->Step();
  eof_ = step != TSqlStatement::stRow;
  atFirst_ = true;
  if (!eof_) readRow();
}

bool TQueryPlus::Eof() const { return eof_; }

int TQueryPlus::FieldCount() const { return static_cast<int>(row_.size()); }

// Names are read from the statement once, on first use, under the lock; the match ignores case and
// -1 means no such column.
int TQueryPlus::FieldIndex(const QString& name) const {
  if (names_.empty() && stmt_) {
    TDatabaseLockGuard lock;
    const int n = stmt_->ColumnCount();
    names_.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) names_.push_back(stmt_->ColumnName(i));
  }
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

QString TQueryPlus::FieldName(int index) const {
  // An empty name matches nothing and only fills the list of names.
  FieldIndex(QString());  // fills the names
  return index >= 0 && static_cast<size_t>(index) < names_.size() ? names_[static_cast<size_t>(index)] : QString();
}

namespace {
// Read for any index outside the row, so Int and Float give 0, Str an empty string and Value an
// invalid QVariant.
const TSqlCell kNullCell;
}

const TSqlCell& TQueryPlus::cell(int index) const {
  return index >= 0 && static_cast<size_t>(index) < row_.size() ? row_[static_cast<size_t>(index)] : kNullCell;
}

bool TQueryPlus::IsNull(int index) const { return cell(index).kind == TSqlCell::ckNull; }

qint64 TQueryPlus::Int(int index) const {
  const TSqlCell& c = cell(index);
  switch (c.kind) {
    case TSqlCell::ckInt: return c.i;
    // A stored float is truncated toward zero, 2.9 reads as 2.
    case TSqlCell::ckFloat: return static_cast<qint64>(c.f);
    // Text is trimmed and parsed; text that is not a number reads as 0.
    case TSqlCell::ckText: return c.text.trimmed().toLongLong();
    default: return 0;
  }
}

double TQueryPlus::Float(int index) const {
  const TSqlCell& c = cell(index);
  switch (c.kind) {
    case TSqlCell::ckInt: return static_cast<double>(c.i);
    case TSqlCell::ckFloat: return c.f;
    case TSqlCell::ckText: return c.text.trimmed().toDouble();
    default: return 0;
  }
}

QString TQueryPlus::Str(int index) const {
  const TSqlCell& c = cell(index);
  switch (c.kind) {
    case TSqlCell::ckText: return c.text;
    case TSqlCell::ckInt: return QString::number(c.i);
    // Seventeen significant digits so the text reads back as the same double.
    case TSqlCell::ckFloat: return QString::number(c.f, 'g', 17);
    case TSqlCell::ckBlob: return QString::fromUtf8(c.blob);
    default: return QString();
  }
}

QVariant TQueryPlus::Value(int index) const {
  const TSqlCell& c = cell(index);
  switch (c.kind) {
    case TSqlCell::ckInt: return QVariant(static_cast<qlonglong>(c.i));
    case TSqlCell::ckFloat: return QVariant(c.f);
    case TSqlCell::ckText: return QVariant(c.text);
    case TSqlCell::ckBlob: return QVariant(c.blob);
    default: return QVariant();
  }
}

TQueryPlus::TField TQueryPlus::FieldByName(const QString& name) const {
  const int index = FieldIndex(name);
  // The field keeps index -1 and reads as a null cell.
  if (index < 0) Trace(TraceCat::DB, QStringLiteral("DB field not found: ") + name);
  return TField(this, index);
}

// ---- One-call helpers ---------------------------------------------------------------------

bool ExecuteString(const QString& sql, const QVariantList& params, bool showExceptions) {
  // A query of its own, so nothing of it outlives the call.
  TQueryPlus q;
  q.SQL = sql;
  q.Params = params;
  q.ShowExceptions = showExceptions;
  return q.ExecSQL();
}

// Gives the query even when Open failed; the caller tells by Eof or Active.
std::unique_ptr<TQueryPlus> OpenString(const QString& sql, const QVariantList& params, bool showExceptions) {
  auto q = std::make_unique<TQueryPlus>();
  q->SQL = sql;
  q->Params = params;
  q->ShowExceptions = showExceptions;
  q->Open();
  return q;
}

// -1 when the statement failed.
qint64 InsertString(const QString& sql, const QVariantList& params, bool showExceptions) {
  TDatabaseLockGuard lock;  // the insert and its id as one unit
  if (!ExecuteString(sql, params, showExceptions)) return -1;
  return GetLastInsertedId();
}

// -1 when there is no connection.
qint64 GetLastInsertedId() {
  qint64 id = -1;
  {
    TDatabaseLockGuard lock;
    if (gConnection) id = gConnection->LastInsertId();
  }
  if (TraceEnabled(TraceCat::DB)) Trace(TraceCat::DB, QStringLiteral("Returned ID value: ") + QString::number(id));
  return id;
}

// ---- Transactions -------------------------------------------------------------------------

TDbTransaction::TDbTransaction() {
  // The write lock is held for the transaction's whole life, so no other thread's statement joins
  // it. Level 1 begins the transaction; a transaction inside one opens a savepoint, e.g. level 2
  // runs SAVEPOINT sp2. A failure to begin is not shown to the user.
  DatabaseLock().BeginWrite();
  level_ = ++tTransactionDepth;
  ExecuteString(level_ == 1 ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT sp%1").arg(level_), {},
                false);
}

// Only the first successful call commits; a failed commit leaves done_ false, so the destructor
// still rolls back.
bool TDbTransaction::Commit() {
  if (done_) return false;
  done_ = ExecuteString(level_ == 1 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE sp%1").arg(level_), {},
                        false);
  return done_;
}

// Undoes whatever was not committed. A nested level goes back to its savepoint and then releases
// it, which leaves the outer transaction open; the depth and the lock are given up only after
// that.
TDbTransaction::~TDbTransaction() {
  if (!done_) {
    if (level_ == 1) {
      ExecuteString(QStringLiteral("ROLLBACK"), {}, false);
    } else {
      ExecuteString(QStringLiteral("ROLLBACK TO sp%1").arg(level_), {}, false);
      ExecuteString(QStringLiteral("RELEASE sp%1").arg(level_), {}, false);
    }
  }
  --tTransactionDepth;
  DatabaseLock().EndWrite();
}


// ---- Look-up keys ---------------------------------------------------------------------------

// Every track stored computes a few keys, nearly always of ASCII text, for which the upper case
// is a-z to A-Z; QString::toUpper goes through the Unicode tables for every character.
QString LookupKey(const QString& text) {
  // The first loop stops at the first small letter or non-ASCII character. When the rest is ASCII,
  // small letters are shifted by 32 ("abc" to "ABC"); any later non-ASCII character, as in
  // "björk", hands the whole text to toUpper.
  const QChar* p = text.constData();
  const qsizetype n = text.size();
  qsizetype i = 0;
  const auto small = [](char16_t c) { return c >= u'a' && c <= u'z'; };
  for (; i < n && p[i].unicode() < 0x80 && !small(p[i].unicode()); ++i) {
  }
  // The text itself is returned, e.g. "ABC 1" stays "ABC 1".
  if (i == n) return text;  // ASCII without a small letter: the key is the text
  for (qsizetype j = i; j < n; ++j)
    if (p[j].unicode() >= 0x80) return text.toUpper();
  QString key = text;
  QChar* out = key.data();
  for (; i < n; ++i)
    if (small(out[i].unicode())) out[i] = QChar(static_cast<char16_t>(out[i].unicode() - (u'a' - u'A')));
  return key;
}

// ---- Values -------------------------------------------------------------------------------

namespace {
// Day numbers count days from this date, with the time as a fraction: 2.0 is 1 January 1900 at
// midnight, 2.5 the same day at noon.
const QDate kDayZero(1899, 12, 30);
}

// An invalid date gives 0; the time is taken on the local clock.
double DateTimeToDayNumber(const QDateTime& dt) {
  if (!dt.isValid()) return 0;
  const QDateTime local = dt.toLocalTime();
  return static_cast<double>(kDayZero.daysTo(local.date())) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

// Flooring makes negative numbers work: -0.25 is day -1 (29 December 1899) plus 0.75 of a day,
// i.e. 18:00.
QDateTime DayNumberToDateTime(double days) {
  const double whole = std::floor(days);
  const qint64 ms = std::llround((days - whole) * 86400000.0);
  return QDateTime(kDayZero.addDays(static_cast<qint64>(whole)), QTime(0, 0)).addMSecs(ms);
}

namespace {
constexpr double kUnixEpochDay = 25569.0;  // 1 January 1970 in day numbers
}

// Seconds since 1970 become days: 86400 seconds and 0 nanoseconds give 25570.
double FileTimeToDayNumber(qint64 seconds, qint64 nanoseconds) {
  return kUnixEpochDay + (static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9) / 86400.0;
}

// Flooring keeps tv_nsec non-negative before 1970, and the cap at 999999999 covers a fraction that
// rounds up to a whole second.
struct timespec DayNumberToFileTime(double days) {
  const double seconds = (days - kUnixEpochDay) * 86400.0;
  const double whole = std::floor(seconds);
  struct timespec t {};
  t.tv_sec = static_cast<time_t>(whole);
  t.tv_nsec = std::min(999999999L, static_cast<long>(std::llround((seconds - whole) * 1e9)));
  return t;
}
