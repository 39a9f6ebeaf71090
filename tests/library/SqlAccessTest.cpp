// The SQL access layer on a real SQLite file: values, SQL functions, the retry question,
// locking between threads, transactions and the trace.
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "core/AppPaths.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "support/TestSupport.h"

namespace {
// Each test opens its own SQLite file and creates a plain table T with an autoincrement ID, so
// inserted ids start fresh for every test.
class SqlAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    // OpenSqliteLibrary returns an error text, and an empty string means the open worked.
    ASSERT_EQ(OpenSqliteLibrary(home.file(QStringLiteral("t.db"))), QString());
    ASSERT_TRUE(ExecuteString(QStringLiteral("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, N INTEGER)")));
    // A library's marker table: the file opens again as a library (another program's is refused).
    ASSERT_TRUE(ExecuteString(QStringLiteral("CREATE TABLE DBInfo (IDInfo INTEGER, InfoValue INTEGER)")));
  }
  // Dropping the connection here means the next test's SetUp opens its own file instead of reusing
  // this one.
  void TearDown() override { SetLibraryConnection(nullptr); }

  // Polls done until it holds or ms milliseconds pass (10 s by default), running the calls other
  // threads queued for the main thread between checks; a timeout is not reported here, so callers
  // check their flags after it.
  static void PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
      ProcessPendingMainThreadCalls();
      // The short sleep keeps the loop from spinning at full speed while it waits.
      QThread::msleep(2);
    }
  }

  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
};

// Answers with a given result after running an action on the main thread (which must be
// able to use the database while the question is open).
class ActingDialogs : public TDialogService {
 public:
  // Run before every answer, on whichever thread calls Show, so a test can change the database
  // while the question is open.
  std::function<void()> action;
  // Answers are used front first; once the list is empty, every later question gets mrIgnore.
  std::vector<int> answers;
  int asked = 0;
  int Show(const TDialogRequest&) override {
    if (action) action();
    const int a = answers.empty() ? mrIgnore : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    ++asked;
    return a;
  }
};
}  // namespace

// Each value goes in as a bound parameter and is read back by its new ID: quotes, a doubled quote,
// an embedded NUL, a character outside the basic plane and a null string.
TEST_F(SqlAccess, TextsSurviveBinding) {
  const QString values[] = {QStringLiteral("O'Brien"), QStringLiteral("''"), QStringLiteral("a") + QChar(0) + u'b',
                            QStringLiteral("Sigur Rós 🎵"), QString()};
  for (const QString& v : values) {
    // A bound value keeps even the NUL.
    const qint64 id = InsertString(QStringLiteral("INSERT INTO T (Name) VALUES (?)"), {v});
    auto q = OpenString(QStringLiteral("SELECT Name FROM T WHERE ID=?"), {id});
    // The column was created as "Name" and is asked for as "name", so field lookup must ignore
    // case.
    EXPECT_EQ(q->FieldByName(QStringLiteral("name")).AsString(), v);
  }
}

// Each case pairs a statement with its expected first value: UCASE upper-cases beyond ASCII (one
// letter even becomes two) and keeps NULL; MID is 1-based with an optional length, so MID(x, 2, 3)
// gives characters 2 to 4; LEN counts characters, not UTF-8 bytes.
TEST_F(SqlAccess, FunctionsOfTheProgramsDialect) {
  struct Case {
    const char* sql;
    QVariant expected;
  };
  const Case cases[] = {
      {"SELECT UCASE('björk')", QStringLiteral("BJÖRK")},
      {"SELECT UCASE('été') = UCASE('ÉTÉ')", 1},
      {"SELECT UCASE('straße')", QStringLiteral("STRASSE")},
      {"SELECT UCASE('abc')", QStringLiteral("ABC")},
      {"SELECT UCASE(NULL) IS NULL", 1},
      {"SELECT MID('Cadenzo', 2, 3)", QStringLiteral("ade")},
      {"SELECT MID('Cadenzo', 4)", QStringLiteral("enzo")},
      {"SELECT LEN('björk')", 5},
  };
  for (const Case& c : cases) {
    auto q = OpenString(QString::fromUtf8(c.sql));
    ASSERT_FALSE(q->Eof()) << c.sql;
    // Both sides are compared as text, so an integer 1 and the string "1" match.
    EXPECT_EQ(q->Value(0).toString(), c.expected.toString()) << c.sql;
  }
  auto now = OpenString(QStringLiteral("SELECT NOW()"));
  // NOW() must land within an hour (1/24 of a day) of the current time expressed as a day number.
  EXPECT_NEAR(now->Float(0), DateTimeToDayNumber(QDateTime::currentDateTime()), 1.0 / 24);
  // Day numbers count days from 1899-12-30 with the fraction as time of day: 2.5 is noon two days
  // later, and 06:00 on that first day is 0.25.
  EXPECT_EQ(DayNumberToDateTime(2.5), QDateTime(QDate(1900, 1, 1), QTime(12, 0)));
  EXPECT_DOUBLE_EQ(DateTimeToDayNumber(QDateTime(QDate(1899, 12, 30), QTime(6, 0))), 0.25);
}

// The keys the program writes (LookupKey) and those UCASE fills in for rows another program
// inserted must be the same text, or a row would be missed or stored twice.
TEST_F(SqlAccess, LookupKeyIsTheTextUcaseGives) {
  // The texts cover the empty string, ASCII punctuation next to the letter range, a stored-path
  // shape, letters whose upper case differs in length or form, and characters outside the basic
  // plane.
  const QString texts[] = {QStringLiteral(""),
                           QStringLiteral("abc"),
                           QStringLiteral("ALREADY UPPER 123 /:_-"),
                           QStringLiteral(":/Music/Artist 7/07 - Track.mp3"),
                           QStringLiteral("{|}~`@[\\]^ az AZ"),
                           QStringLiteral("björk"),
                           QStringLiteral("plain then ñ at the end"),
                           QStringLiteral("straße"),
                           QStringLiteral("ǆ ﬁ ς Σ i İ"),
                           QStringLiteral("𝒜 emoji 😀 x")};
  for (const QString& text : texts) {
    auto q = OpenString(QStringLiteral("SELECT UCASE(?)"), {text});
    // LookupKey must match the SQL function exactly and also QString::toUpper, so either side can
    // fill the key column.
    EXPECT_EQ(LookupKey(text), q->Str(0)) << text.toStdString();
    EXPECT_EQ(LookupKey(text), text.toUpper()) << text.toStdString();
  }
}

TEST_F(SqlAccess, FailuresAskAndReportWhatHappened) {
  // A successful insert comes first, so the failing one below can be shown to return -1 and not
  // this row's id.
  ASSERT_GT(InsertString(QStringLiteral("INSERT INTO T (Name) VALUES ('x')")), 0);
  const QString bad = QStringLiteral("INSERT INTO Missing (Name) VALUES ('y')");

  // Ignore: skipped, reported as such, never an old id.
  dialogs->answer(mrIgnore);
  EXPECT_EQ(InsertString(bad), -1);
  ASSERT_EQ(dialogs->asked.size(), 1u);
  EXPECT_TRUE(dialogs->asked[0].text.startsWith(QStringLiteral("There was following problem with querying database: \n\r")));
  EXPECT_TRUE(dialogs->asked[0].text.contains(QStringLiteral("no such table")));
  // The question offers exactly Cancel, Retry and Ignore.
  EXPECT_EQ(dialogs->asked[0].buttons, Btns(mbCancel, mbRetry, mbIgnore));
  dialogs->answer(mrIgnore);
  EXPECT_FALSE(ExecuteString(bad));

  // Cancel: the caller gets the error.
  dialogs->answer(mrCancel);
  EXPECT_THROW(ExecuteString(bad), ESQLError);

  // Without questions: skipped silently.
  const size_t asked = dialogs->asked.size();
  // Passing false as the third argument turns the question off: the failure is only returned, and
  // the count of questions stays the same.
  EXPECT_FALSE(ExecuteString(bad, {}, false));
  EXPECT_EQ(InsertString(bad, {}, false), -1);
  EXPECT_EQ(dialogs->asked.size(), asked);

  // Retry after the cause was fixed completes the statement.
  auto acting = std::make_shared<ActingDialogs>();
  acting->action = [] { ExecuteString(QStringLiteral("CREATE TABLE Missing (ID INTEGER PRIMARY KEY, Name TEXT)")); };
  acting->answers = {mrRetry};
  SetDialogService(acting);
  EXPECT_GT(InsertString(bad), 0);
  EXPECT_EQ(acting->asked, 1);
}

// The worker's failing insert asks a question, and the action answering it runs on the main thread
// through PumpUntil and inserts a row there; if the worker still held the database lock, that
// insert would block and the worker would never get its answer.
TEST_F(SqlAccess, AWorkerWaitingForTheAnswerDoesNotHoldTheLock) {
  auto acting = std::make_shared<ActingDialogs>();
  std::atomic<bool> mainUsedDatabase{false};
  // The main thread uses the database while the worker's question is open: this would never
  // return if the worker kept the lock.
  acting->action = [&] { mainUsedDatabase = ExecuteString(QStringLiteral("INSERT INTO T (Name) VALUES ('main')")); };
  acting->answers = {mrIgnore};
  SetDialogService(acting);
  std::atomic<bool> done{false};
  // Starts true, so a final false shows the worker's ignored failure was reported.
  std::atomic<bool> result{true};
  std::thread worker([&] {
    result = ExecuteString(QStringLiteral("INSERT INTO Missing (Name) VALUES ('w')"));
    done = true;
  });
  PumpUntil([&] { return done.load(); });
  worker.join();
  EXPECT_TRUE(mainUsedDatabase);
  EXPECT_FALSE(result);
}

// The connection is closed and the database lock taken as at start-up, so a worker's insert must
// wait for the open instead of failing or asking.
TEST_F(SqlAccess, AStatementBeforeTheOpenWaitsForIt) {
  SetLibraryConnection(nullptr);
  TakeDatabaseLockAtStart();  // as at start-up: held until the database is open
  std::atomic<bool> done{false};
  std::atomic<qint64> id{0};
  std::thread worker([&] {
    id = InsertString(QStringLiteral("INSERT INTO T (Name) VALUES ('early')"));
    done = true;
  });
  // 200 ms gives the worker time to reach the lock; done still being false shows it is waiting.
  QThread::msleep(200);
  EXPECT_FALSE(done);
  // The open comes before EndWrite: releasing the lock first would let the worker run with no
  // connection.
  ASSERT_EQ(OpenSqliteLibrary(home.file(QStringLiteral("t.db"))), QString());
  DatabaseLock().EndWrite();
  PumpUntil([&] { return done.load(); });
  worker.join();
  EXPECT_GT(id, 0);
  // No question was asked, so the early statement never failed; it simply waited.
  EXPECT_TRUE(dialogs->asked.empty());
}

TEST_F(SqlAccess, ConcurrentInsertsGetTheirOwnIdsAndWalksSurviveOtherStatements) {
  // 200 seed rows with N from 0 to 199 give the main thread something to walk while the workers
  // insert.
  for (int i = 0; i < 200; ++i) ExecuteString(QStringLiteral("INSERT INTO T (Name, N) VALUES ('seed', ?)"), {i});
  auto walk = OpenString(QStringLiteral("SELECT N FROM T WHERE Name='seed' ORDER BY N"));

  constexpr int kThreads = 4, kEach = 150;
  std::vector<std::vector<qint64>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &ids] {
      for (int i = 0; i < kEach; ++i)
        ids[static_cast<size_t>(t)].push_back(
            InsertString(QStringLiteral("INSERT INTO T (Name, N) VALUES (?, ?)"), {QStringLiteral("t%1").arg(t), i}));
    });
  // The walk goes on between the other threads' statements.
  int expected = 0;
  // The walk must still return N as 0, 1, ... 199 in order; yield lets the workers' inserts fall
  // between its rows.
  for (; !walk->Eof(); walk->Next()) {
    EXPECT_EQ(walk->Int(0), expected++);
    std::this_thread::yield();
  }
  EXPECT_EQ(expected, 200);
  for (auto& th : threads) th.join();

  // Every returned id is read back and must hold its own thread's name and loop index; 4 × 150 =
  // 600 distinct ids in the set means no two inserts were given the same id.
  std::set<qint64> all;
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < ids[static_cast<size_t>(t)].size(); ++i) {
      const qint64 id = ids[static_cast<size_t>(t)][i];
      all.insert(id);
      auto q = OpenString(QStringLiteral("SELECT Name, N FROM T WHERE ID=?"), {id});
      EXPECT_EQ(q->Str(0), QStringLiteral("t%1").arg(t));
      EXPECT_EQ(q->Int(1), static_cast<qint64>(i));
    }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(SqlAccess, TransactionsCommitOrRollBackAsAUnit) {
  {
    // The inner transaction ends without Commit and its row is missing afterwards, while the outer
    // one commits and keeps "kept"; the third transaction also ends uncommitted, so the table
    // holds only "kept".
    TDbTransaction outer;
    ExecuteString(QStringLiteral("INSERT INTO T (Name) VALUES ('kept')"));
    {
      TDbTransaction inner;
      ExecuteString(QStringLiteral("INSERT INTO T (Name) VALUES ('inner dropped')"));
    }
    EXPECT_TRUE(outer.Commit());
  }
  {
    TDbTransaction dropped;
    ExecuteString(QStringLiteral("INSERT INTO T (Name) VALUES ('dropped')"));
  }
  auto q = OpenString(QStringLiteral("SELECT Name FROM T ORDER BY ID"));
  QStringList names;
  for (; !q->Eof(); q->Next()) names << q->Str(0);
  EXPECT_EQ(names, QStringList{QStringLiteral("kept")});
}

TEST_F(SqlAccess, FieldsByNameRowsAndTrace) {
  // The trace is captured only while this object lives; the lines expected show the statement
  // text, the lock outcome and its duration, and the id an insert returned.
  TraceCapture trace;
  ExecuteString(QStringLiteral("INSERT INTO T (Name, N) VALUES ('a', 7)"));
  const qint64 id = InsertString(QStringLiteral("INSERT INTO T (Name, N) VALUES ('b', NULL)"));
  const QStringList lines = trace.lines();
  EXPECT_TRUE(lines.contains(QStringLiteral("0 DB exec SQL: INSERT INTO T (Name, N) VALUES ('a', 7)")));
  EXPECT_TRUE(lines.contains(QStringLiteral("0 DB lock successful.")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Returned ID value: %1").arg(id)));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const QString& l) { return l.startsWith(QStringLiteral("0 DB lock finished, took ")); }));

  TQueryPlus q;
  // Text sets the statement and Arg binds the value to the ? placeholder.
  q.Text(QStringLiteral("SELECT * FROM T WHERE Name >= ? ORDER BY ID")).Arg(QStringLiteral("a"));
  ASSERT_TRUE(q.Open());
  EXPECT_TRUE(trace.contains(QStringLiteral("0 DB open SQL: SELECT * FROM T WHERE Name >= ? ORDER BY ID")));
  EXPECT_EQ(q.FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("a"));
  EXPECT_EQ(q.FieldByName(QStringLiteral("n")).AsInteger(), 7);
  // A missing field is reported as not existing and as null instead of failing the query.
  EXPECT_FALSE(q.FieldByName(QStringLiteral("Missing")).Exists());
  EXPECT_TRUE(q.FieldByName(QStringLiteral("Missing")).IsNull());
  // The second row ('b') has a NULL N; after it the query is at Eof, and First rewinds to the
  // first row.
  q.Next();
  EXPECT_TRUE(q.FieldByName(QStringLiteral("N")).IsNull());
  q.Next();
  EXPECT_TRUE(q.Eof());
  q.First();
  EXPECT_FALSE(q.Eof());
  // SELECT * yields ID, Name, N, so column 1 is Name.
  EXPECT_EQ(q.Str(1), QStringLiteral("a"));
}

// Database type 3 is not supported: the open returns -1 and the question names the type, yet the
// program goes on, and every later statement asks the usual failure question.
TEST_F(SqlAccess, AnUnsupportedDatabaseTypeIsNamedAndTheStartGoesOn) {
  SetLibraryConnection(nullptr);
  EditSettings([](TSettingsValues& v) { v.DatabaseType = 3; });
  EXPECT_EQ(OpenLibraryDatabase(), -1);
  ASSERT_FALSE(dialogs->asked.empty());
  EXPECT_TRUE(dialogs->asked[0].text.contains(QStringLiteral("type 3")));
  // Statements then fail with the usual question.
  dialogs->answer(mrIgnore);
  EXPECT_FALSE(ExecuteString(QStringLiteral("SELECT 1")));
  EXPECT_EQ(dialogs->asked.size(), 2u);
  EditSettings([](TSettingsValues& v) { v.DatabaseType = 1; });
}
