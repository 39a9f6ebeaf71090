// Queries: the SQL of the model's edge cases, the stored form, hostile stored texts run against a
// real library, and an AutoPlaylist node listed through the track list model.
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "navigation/QueryData.h"
#include "navigation/QueryLists.h"
#include "navigation/QuerySql.h"
#include "navigation/TrackListModel.h"
#include "navigation/TrackQueries.h"
#include "TrackFixture.h"

namespace {
// Looks up the field by its database name and the operation by its numeric id, the same keys the
// stored form uses, so a case reads like its stored text.
TQueryCondition Cond(const char* dbField, int op, QStringList values) {
  TQueryCondition c;
  c.Field = FindQueryField(QString::fromLatin1(dbField));
  c.Operation = FindQueryOperation(op);
  c.Values = std::move(values);
  return c;
}

// Builds an advanced query. LimitTop and Top keep their defaults, so only a case that sets
// LimitTop itself gets a limit.
TQueryData Advanced(std::vector<TQueryCondition> conditions, std::vector<TQuerySortOrder> orders = {}) {
  TQueryData q;
  q.QueryType = qtAdvanced;
  q.Conditions = std::move(conditions);
  q.SortOrders = std::move(orders);
  return q;
}

// These are the condition and order fragments expected when a sort uses the genre. The row filter
// keeps only songs whose genre row exists, and the sort orders by the genre's name through a
// subquery.
const QString kGenreRow = QStringLiteral("exists (select null from Genres where Genres.IDGenre=Songs.Genre)");
const QString kGenreSort = QStringLiteral("(select Genres.GenreName from Genres where Genres.IDGenre=Songs.Genre)");

// Stored texts as the library seeds them, with one key changed.
QString Seeded(const char* extra) {
  // Each text has one condition and one sort order by song title ascending, with LimitTop=0, so
  // only the condition under test decides which tracks come back. The extra text becomes the body
  // of the AdvCond1 section, with CRLF line ends like the rest.
  return QStringLiteral("[Common]\r\nQueryVersion=1\r\nQueryType=2\r\n[Adv]\r\nConditionsCount=1\r\nOrdersCount=1\r\n"
                        "LimitTop=0\r\nTop=50\r\n[AdvCond1]\r\n") +
         QString::fromUtf8(extra) + QStringLiteral("\r\n[AdvSO1]\r\nOrder=Songs.SongTitle\r\nAsc=1");
}
}  // namespace

// Each case checks the four parts BuildQuerySQL returns: the condition with ? placeholders, the
// values bound to them in order, the order clause, and the limit, where -1 means none.
TEST(QuerySql, EdgeCases) {
  TQueryData yearOnly;
  yearOnly.QueryType = qtBasic;
  yearOnly.YearFrom = 1990;
  TQueryData secondSortOnly;
  secondSortOnly.QueryType = qtBasic;
  secondSortOnly.SortOrder2 = 1;
  TQueryData basicAll;
  basicAll.QueryType = qtBasic;
  basicAll.Artist = QStringLiteral("O'Brien");
  basicAll.Genre = QStringLiteral("Rock");
  basicAll.SortOrder1 = 5;
  basicAll.SortOrder2 = 1;
  basicAll.SortOrder3 = 14;
  // Sort field 7 descending comes out as Songs.PlayCounter DESC. Top becomes the limit only
  // because LimitTop is set.
  TQueryData limited = Advanced({}, {{7, false}});
  limited.LimitTop = true;
  limited.Top = 10;
  TQueryData expert;
  expert.QueryType = qtExpert;
  // The artist is set so the case shows that an expert query ignores the basic fields and yields
  // no condition, params or order.
  expert.Artist = QStringLiteral("x");

  // An empty condition or order means that clause is left out. In the basic case each text value
  // is wrapped as %value% and bound with its quote intact. Sort indexes 5, 1 and 14 become year,
  // title and the media label, and that label sort adds the Medias row filter. A second sort with
  // no first one gives no order at all.
  const struct {
    const char* name;
    TQueryData query;
    QString condition;
    QVariantList params;
    QString order;
    int limit;
  } cases[] = {
      {"basic year from only", yearOnly, QStringLiteral("Songs.Year >= ?"), {1990}, {}, -1},
      {"second sort without first", secondSortOnly, {}, {}, {}, -1},
      {"basic artist, genre, three sorts", basicAll,
       QStringLiteral("Artists.Artist like ? AND Songs.Genre in (select Genres.IDGenre from Genres where "
                      "Genres.GenreName like ?) AND ") +
           QStringLiteral("exists (select null from Medias where Medias.IDMedia=Songs.IdMedia)"),
       {QStringLiteral("%O'Brien%"), QStringLiteral("%Rock%")},
       QStringLiteral("Songs.Year, Songs.SongTitle, (select Medias.ShowLabel from Medias where Medias.IDMedia=Songs.IdMedia)"),
       -1},
      {"sort on genre joins genres", Advanced({}, {{4, true}, {1, false}}), kGenreRow, {}, kGenreSort + QStringLiteral(", Songs.SongTitle DESC"), -1},
      {"bitrate between", Advanced({Cond("Songs.Bitrate", 36, {QStringLiteral("128"), QStringLiteral("192")})}),
       QStringLiteral("(Songs.Bitrate>=? and Songs.Bitrate<=?)"), {qint64{128000}, qint64{192000}}, {}, -1},
      {"between with a value that is no number", Advanced({Cond("Songs.Year", 36, {QStringLiteral("1990"), QStringLiteral("x")})}),
       QStringLiteral("(Songs.Year>=? and Songs.Year<=?)"), {qint64{0}, qint64{0}}, {}, -1},
      {"file length greater", Advanced({Cond("Songs.FileLength", 32, {QStringLiteral("1000")})}),
       QStringLiteral("Songs.FileLength>?"), {qint64{1024000}}, {}, -1},
      {"rating three stars", Advanced({Cond("Songs.Rating", 41, {QStringLiteral("60")})}),
       QStringLiteral("(Songs.Rating>=? and Songs.Rating<=?)"), {qint64{56}, qint64{65}}, {}, -1},
      {"rating five stars", Advanced({Cond("Songs.Rating", 41, {QStringLiteral("100")})}),
       QStringLiteral("(Songs.Rating>=? and Songs.Rating<=?)"), {qint64{96}, qint64{100}}, {}, -1},
      {"rating unknown", Advanced({Cond("Songs.Rating", 41, {QStringLiteral("-1")})}), QStringLiteral("Songs.Rating<0"), {}, {}, -1},
      {"genre condition quoted", Advanced({Cond("Genres.GenreName", 1, {QStringLiteral("Rock'n'Roll")})}),
       QStringLiteral("Songs.Genre in (select Genres.IDGenre from Genres where Genres.GenreName=?)"),
       {QStringLiteral("Rock'n'Roll")}, {}, -1},
      {"memo starts with", Advanced({Cond("20001", 23, {QStringLiteral("live")})}),
       QStringLiteral("exists (select null from Memos where Memos.IdSong=Songs.Id and Memos.MemoType=20001 and Memos.MemoText like ?)"),
       {QStringLiteral("live%")}, {}, -1},
      {"mood with no value checked", Advanced({Cond("Mood", 300, {QString()})}), {}, {}, {}, -1},
      {"mood values",
       Advanced({Cond("Mood", 300, {QStringLiteral("3,5")}), Cond("Songs.SongTitle", 3, {QStringLiteral("A")})}),
       QStringLiteral("exists (select null from AddSongInfoInt where AddSongInfoInt.IdSong=Songs.Id and "
                      "AddSongInfoInt.DataType=10102 and AddSongInfoInt.IntData in (?,?)) AND Songs.SongTitle like ?"),
       {3, 5, QStringLiteral("A%")}, {}, -1},
      {"not accessible without media", Advanced({Cond("STAT", 202, {QString()})}), QStringLiteral("not Songs.CacheStatus=1"), {}, {}, -1},
      {"limit", limited, {}, {}, QStringLiteral("Songs.PlayCounter DESC"), 10},
      {"expert query", expert, {}, {}, {}, -1},
      {"never edited", TQueryData(), {}, {}, {}, -1},
  };
  // Worked numbers from the cases: bit rate 128..192 binds 128000..192000, and file length 1000
  // binds 1024000. Rating 60 becomes the range 56..65, 100 becomes 96..100, and -1 becomes
  // Rating<0 with nothing bound. In the year range, the non-number "x" makes both bounds 0. Mood
  // "3,5" gives two placeholders bound to 3 and 5, and an empty mood adds no condition.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The SQL is built once per case, and each part is checked on its own so a failure names the
    // part that differs.
    const TQuerySql sql = BuildQuerySQL(c.query);
    EXPECT_EQ(sql.Condition, c.condition);
    EXPECT_EQ(sql.Params, c.params);
    EXPECT_EQ(sql.Order, c.order);
    EXPECT_EQ(sql.Limit, c.limit);
  }
}

// Every section is written even when unused: a basic query still writes [Adv] with zero counts and
// Top=50. Sort index 5 is stored as its field name Songs.Year, not as a number.
TEST(QueryStoredForm, WritesTheBasicExampleAndReadsItBack) {
  TQueryData q;
  q.QueryType = qtBasic;
  q.Artist = QStringLiteral("abba");
  q.SortOrder1 = 5;
  const QString text = SaveQuery(q);
  EXPECT_EQ(text, QStringLiteral("[Common]\r\nQueryVersion=1\r\nQueryType=1\r\n\r\n[Basic]\r\nSongTitle=\r\nArtist=abba\r\n"
                                 "Album=\r\nGenre=\r\nComment=\r\nLyrics=\r\nAnyField=\r\nYearFrom=0\r\nYearTo=0\r\n"
                                 "SortOrder1=Songs.Year\r\nSortOrder2=\r\nSortOrder3=\r\n\r\n[Adv]\r\nConditionsCount=0\r\n"
                                 "OrdersCount=0\r\nLimitTop=0\r\nTop=50\r\n\r\n"));
  TQueryData back;
  // LoadQuery returns 0 when the text loads.
  ASSERT_EQ(LoadQuery(back, text), 0);
  EXPECT_EQ(back.Artist, QStringLiteral("abba"));
  EXPECT_EQ(back.SortOrder1, 5);
  // Saving the loaded query reproduces the text exactly, so this form survives a load and save
  // unchanged.
  EXPECT_EQ(SaveQuery(back), text);
}

// An empty second range value is written as one space. When read back, the condition still has two
// values, and the leading space of the first value is kept.
TEST(QueryStoredForm, EmptySecondValueIsStoredAsOneBlankAndReadBackAsTwoValues) {
  TQueryData q = Advanced({Cond("Songs.Year", 36, {QStringLiteral(" 1990"), QString()})}, {{14, false}});
  const QString text = SaveQuery(q);
  EXPECT_TRUE(text.contains(QStringLiteral("[AdvCond1]\r\nDBField=Songs.Year\r\nCondition=36\r\nValue= 1990\r\nValue2= \r\n\r\n")));
  TQueryData back;
  ASSERT_EQ(LoadQuery(back, text), 0);
  ASSERT_EQ(back.Conditions.size(), 1u);
  // The blank reads back as " " rather than empty, which is why saving again writes the same
  // Value2= line.
  EXPECT_EQ(back.Conditions[0].Values, (QStringList{QStringLiteral(" 1990"), QStringLiteral(" ")}));
  // Sort field 14 and its descending flag survive the round trip.
  EXPECT_EQ(back.SortOrders[0].Field, 14);
  EXPECT_FALSE(back.SortOrders[0].Asc);
  EXPECT_EQ(SaveQuery(back), text);
}

namespace {
// Library fixture with the query lists installed. TearDown clears the query list builder before
// the library goes away, so no builder is left set for later tests.
class QueryLibrary : public TrackLibrary {
 protected:
  void SetUp() override {
    TrackLibrary::SetUp();
    InstallQueryLists();
  }
  void TearDown() override {
    SetQueryListBuilder(nullptr);
    TrackLibrary::TearDown();
  }
  // Reads the stored query text of the auto playlist with this name, bound as a parameter. It
  // returns an empty string when there is no such playlist or the query fails to open.
  static QString StoredQuery(const char* name) {
    TQueryPlus q;
    q.Text(QStringLiteral("SELECT QueryData FROM Playlists WHERE IsAutoPlaylist=1 AND PlaylistName=?")).Arg(QString::fromLatin1(name));
    return q.Open() && !q.Eof() ? q.Str(0) : QString();
  }
  // Returns -1 if the count cannot be read. The hostile test uses it to show that the Songs table
  // still holds its rows.
  static qint64 SongCount() {
    TQueryPlus q;
    q.Text(QStringLiteral("SELECT COUNT(*) FROM Songs"));
    return q.Open() && !q.Eof() ? q.Int(0) : -1;
  }
  // Runs the stored text through LoadQueryDataTracks and collects titles in the order they arrive.
  // The return value is copied to result: the tests expect -1 when loading fails and the track
  // count otherwise.
  QStringList Titles(const QString& stored, int* result = nullptr) {
    QStringList titles;
    const int n = LoadQueryDataTracks(stored, [&](TSongRef s) { titles << s->SongTitle; });
    if (result) *result = n;
    return titles;
  }
  // Sets the play counter and last played time of one song. The ASSERT inside this void helper
  // ends only the helper, not the calling test.
  void Played(int id, int count, double when) {
    ASSERT_TRUE(ExecuteString(QStringLiteral("UPDATE Songs SET PlayCounter=?, LastTimePlayed=? WHERE ID=?"), {count, when, id}));
  }
};
}  // namespace

// Both seeded auto playlists hold one play-counter condition with operation 32 and value 0, a
// limit of 50, and a descending sort. Saving and reloading must leave both the text and the built
// order unchanged.
TEST_F(QueryLibrary, SeededAutoPlaylistsLoadAndStoreAgainUnchanged) {
  for (const char* name : {"Top 50", "Last 50 played"}) {
    SCOPED_TRACE(name);
    const QString seeded = StoredQuery(name);
    ASSERT_FALSE(seeded.isEmpty());
    TQueryData q;
    ASSERT_EQ(LoadQuery(q, seeded), 0);
    EXPECT_EQ(q.QueryType, qtAdvanced);
    ASSERT_EQ(q.Conditions.size(), 1u);
    EXPECT_EQ(q.Conditions[0].Field->DBField, QStringLiteral("Songs.PlayCounter"));
    EXPECT_EQ(q.Conditions[0].Operation->ID, 32);
    EXPECT_EQ(q.Conditions[0].Values, QStringList{QStringLiteral("0")});
    EXPECT_TRUE(q.LimitTop);
    EXPECT_EQ(q.Top, 50);
    // Top 50 sorts on field 7 and Last 50 played on field 8, both descending.
    EXPECT_EQ(q.SortOrders.front().Field, std::string(name) == "Top 50" ? 7 : 8);
    EXPECT_FALSE(q.SortOrders.front().Asc);
    const QString stored = SaveQuery(q);
    TQueryData again;
    ASSERT_EQ(LoadQuery(again, stored), 0);
    EXPECT_EQ(SaveQuery(again), stored);
    // Beyond matching text, the order clause built from the reloaded query equals the one built
    // from the first load.
    EXPECT_EQ(BuildQuerySQL(again).Order, BuildQuerySQL(q).Order);
  }
  // No dialog means neither load reported an error.
  EXPECT_TRUE(dialogs->asked.empty());
}

TEST_F(QueryLibrary, HostileStoredTextsNeverReachTheStatement) {
  // The first argument is the title and the last the year. The tracks "O'Brien" (1990) and "Other"
  // (2000) give the conditions a quoted title and two distinct years to match.
  Track(QStringLiteral("O'Brien"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral(":/a.mp3"), 1990);
  Track(QStringLiteral("Other"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral(":/b.mp3"), 2000);
  // Each stored condition is paired with the titles it must return. Values are bound, not spliced
  // into SQL, so an injected string can only match a title literally. For example, "O'Brien" with
  // operation 1 finds its own track.
  const struct {
    const char* condition;
    QStringList titles;
  } loading[] = {
      {"DBField=Songs.SongTitle\r\nCondition=2\r\nValue='; DROP TABLE Songs; --", {}},
      {"DBField=Songs.SongTitle\r\nCondition=1\r\nValue=O'Brien", {QStringLiteral("O'Brien")}},
      {"DBField=Songs.SongTitle\r\nCondition=3\r\nValue=%' OR '1'='1", {}},
      {"DBField=ANT\r\nCondition=100\r\nValue=') OR 1=1 OR ('", {}},
      {"DBField=songs.year\r\nCondition=36\r\nValue=1989\r\nValue2=1995", {QStringLiteral("O'Brien")}},
      {"DBField=Genres.GenreName\r\nCondition=2\r\nValue=x') OR 1=1 --", {}},
      // A number field's value that is no number is read as 0: Year = 0, Year > 0, and a
      // bit rate between 1 and 0.
      {"DBField=Songs.Year\r\nCondition=31\r\nValue=1990 OR 1=1", {}},
      {"DBField=Songs.Year\r\nCondition=32\r\nValue=199x", {QStringLiteral("O'Brien"), QStringLiteral("Other")}},
      {"DBField=Songs.Bitrate\r\nCondition=36\r\nValue=1\r\nValue2=2) OR (1=1", {}},
  };
  // The lowercase songs.year between 1989 and 1995 still finds the 1990 track, so the field name
  // matched despite its case. Year above "199x" is Year above 0 and finds both tracks.
  for (const auto& c : loading) {
    SCOPED_TRACE(c.condition);
    int result = -2;
    EXPECT_EQ(Titles(Seeded(c.condition), &result), c.titles);
    // On success the loader's result equals the number of tracks it delivered.
    EXPECT_EQ(result, c.titles.size());
  }
  // The order is matched against the sort fields: anything else sorts by nothing.
  QString text = Seeded("DBField=Songs.Year\r\nCondition=33\r\nValue=0");
  // Appending a statement to the order makes it match no sort field, so the rows come back
  // unsorted. The condition still returns both tracks.
  text.replace(QStringLiteral("Order=Songs.SongTitle"), QStringLiteral("Order=Songs.SongTitle; DROP TABLE Songs"));
  EXPECT_EQ(Titles(text).size(), 2);
  // The Songs table still holds both rows after all the hostile texts.
  EXPECT_EQ(SongCount(), 2);
  // The message after << is built only when the check fails, and that happens only when the list
  // is non-empty.
  EXPECT_TRUE(dialogs->asked.empty()) << dialogs->asked.front().text.toStdString();

  // Each text must fail to load: no titles, result -1, and exactly one dialog prefixed "Cannot
  // load query data: ". Cases include an unknown field, unknown operation 99, and operations the
  // field does not accept. A huge ConditionsCount fails at the first missing section, AdvCond2.
  const struct {
    QString text;
    const char* message;
  } failing[] = {
      {Seeded("DBField=Songs.Id; DROP TABLE Songs\r\nCondition=1\r\nValue=1"), "Could not find field."},
      {Seeded("DBField=Songs.SongTitle\r\nCondition=99\r\nValue=1"), "Could not find condition."},
      {Seeded("DBField=Songs.Year\r\nCondition=1\r\nValue=1990' OR '1'='1"), "Could not find condition."},
      {Seeded("DBField=Songs.SongTitle\r\nCondition=36\r\nValue=1\r\nValue2=2"), "Could not find condition."},
      {Seeded("DBField=Mood\r\nCondition=300\r\nValue=1) OR (1=1"), "Value is not a list of ids."},
      {Seeded("DBField=Tempo\r\nCondition=300\r\nValue=1,,2"), "Value is not a list of ids."},
      {Seeded("DBField=Songs.Year\r\nCondition=31\r\nValue=1").replace(QStringLiteral("ConditionsCount=1"),
                                                                        QStringLiteral("ConditionsCount=2147483647")),
       "Could not find section AdvCond2."},
      {Seeded("DBField=Songs.Year\r\nCondition=31\r\nValue=1").replace(QStringLiteral("OrdersCount=1"), QStringLiteral("OrdersCount=2")),
       "Could not find section AdvSO2."},
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(c.text.toStdString());
    // Cleared per case so that the single expected dialog belongs to this case alone.
    dialogs->asked.clear();
    int result = 0;
    EXPECT_TRUE(Titles(c.text, &result).isEmpty());
    EXPECT_EQ(result, -1);
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].text, QStringLiteral("Cannot load query data: ") + QString::fromLatin1(c.message));
  }
  // After all failing loads the table still has both songs.
  EXPECT_EQ(SongCount(), 2);
}

// A stored number value that is no number ("199x", "1,5") loads as 0 with a trace line naming
// it, in either value of a range, and is stored again as 0; an empty value stays empty.
TEST(QueryStoredForm, NumberValueThatIsNoNumberLoadsAsZero) {
  // For example, "1,5" as the first value of a song-length range becomes {"0", "3"}. " 1e3 " is
  // kept unchanged with no trace line, as is the empty value.
  const struct {
    const char* condition;
    QStringList values;
    const char* traced;  // the value named by the trace line, or none
  } cases[] = {
      {"DBField=Songs.Year\r\nCondition=32\r\nValue=199x", {QStringLiteral("0")}, "199x"},
      {"DBField=Songs.SongLength\r\nCondition=36\r\nValue=1,5\r\nValue2=3", {QStringLiteral("0"), QStringLiteral("3")}, "1,5"},
      {"DBField=Songs.Year\r\nCondition=36\r\nValue=1990\r\nValue2=end", {QStringLiteral("1990"), QStringLiteral("0")}, "end"},
      {"DBField=Songs.Year\r\nCondition=32\r\nValue=", {QString()}, nullptr},
      {"DBField=Songs.Year\r\nCondition=32\r\nValue= 1e3 ", {QStringLiteral(" 1e3 ")}, nullptr},
  };
  // The dialogs are installed so the final check can show that no number value raised a dialog.
  auto dialogs = ScriptedDialogs::Install();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    // A fresh capture for each case, so the line count below covers this case only.
    TraceCapture trace;
    TQueryData q;
    ASSERT_EQ(LoadQuery(q, Seeded(c.condition)), 0);
    ASSERT_EQ(q.Conditions.size(), 1u);
    EXPECT_EQ(q.Conditions[0].Values, c.values);
    // Only lines with the "Query - " prefix are counted, so unrelated trace output does not
    // disturb the count.
    const QStringList lines = trace.lines().filter(QStringLiteral("Query - "));
    if (c.traced) {
      ASSERT_EQ(lines.size(), 1);
      // The line names the section AdvCond1, the field's database name and the original text of
      // the value.
      EXPECT_EQ(lines[0], QStringLiteral("Query - AdvCond1, %1: the value \"%2\" is not a number; read as 0.")
                              .arg(q.Conditions[0].Field->DBField, QString::fromUtf8(c.traced)));
    } else {
      EXPECT_TRUE(lines.isEmpty());
    }
    TQueryData again;
    // Saving and loading again keeps the values: a value read as 0 is stored as 0, and an empty
    // value stays empty.
    ASSERT_EQ(LoadQuery(again, SaveQuery(q)), 0);
    EXPECT_EQ(again.Conditions[0].Values, c.values);
  }
  EXPECT_TRUE(dialogs->asked.empty());
}

// The seeded Top 50 query with Top=10 must list the ten most played tracks, most played first.
TEST_F(QueryLibrary, AutoPlaylistNodeListsItsTracksInTheQueryOrderUpToItsLimit) {
  for (int i = 0; i < 15; ++i) {
    const int id = Track(QStringLiteral("Song %1").arg(i), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral(":/%1.mp3").arg(i));
    // For i from 1 to 14, i*7%15 gives the distinct counts 1 through 14. Track 0 keeps its initial
    // count and is not listed: 14 tracks match and the limit keeps 10.
    if (i > 0) Played(id, i * 7 % 15, 40000 + i);  // play counts 7, 14, 6, 13, … (never equal); one track never played
  }
  TMusicTreeData node;
  node.Kind = nkAutoPlaylist;
  node.QueryData = StoredQuery("Top 50");
  // The limit is cut to 10 so that it, not the number of matching tracks, decides the row count.
  node.QueryData.replace(QStringLiteral("Top=50"), QStringLiteral("Top=10"));

  TTrackListModel model;
  // FillForNode fills the model in the background. The loop pumps main-thread calls until filling
  // stops and no worker thread is still registered.
  model.FillForNode(node);
  while (model.Filling() || TThreadsManager::Instance().RegisteredCount() > 0) {
    ProcessPendingMainThreadCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(model.rowCount(), 10);
  // Row r holds count 14-r, so the rows run 14, 13, … 5 in descending order.
  for (int r = 0; r < 10; ++r) EXPECT_EQ(model.Song(r)->PlayCounter, 14 - r) << "row " << r;

  // An unknown field makes NodeQuery give no source and show the load error dialog.
  node.QueryData = Seeded("DBField=Nowhere\r\nCondition=1\r\nValue=1");
  EXPECT_EQ(NodeQuery(node).Source, TListSource::None);
  ASSERT_FALSE(dialogs->asked.empty());
  EXPECT_EQ(dialogs->asked.back().text, QStringLiteral("Cannot load query data: Could not find field."));
}
