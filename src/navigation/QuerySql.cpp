/*
 * Turns a query's settings into a SQL condition, bound values, order and limit over the track
 * query's tables. TBuilder collects the condition parts and appends each value to sql.Params as it
 * writes that value's "?". For this reason the parts must be built in the same order as their
 * placeholders appear in the text. Basic and Advanced fill the builder from the two query types,
 * and Finish joins the parts with AND. The present-media source is a global function that is
 * installed and read under gMediaMutex.
 */
#include "navigation/QuerySql.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "navigation/QueryData.h"

namespace {
std::mutex gMediaMutex;
// Empty until SetPresentMediaSource installs one; Accessible then treats no medium as present.
std::function<std::vector<int>()> gPresentMedia;

constexpr int kMemoLyrics = 20000;
constexpr int kMemoComment = 20001;

const QString kGenreRow = QStringLiteral("exists (select null from Genres where Genres.IDGenre=Songs.Genre)");
const QString kMediaRow = QStringLiteral("exists (select null from Medias where Medias.IDMedia=Songs.IdMedia)");

// A text as it is compared: without zero characters.
QString Clean(QString text) { return text.remove(QChar(0)); }

// One builder serves one query. Bind both records the value and returns its placeholder, so the
// text and Params stay in step only if the parts are joined in the order they were built.
class TBuilder {
 public:
  TQuerySql sql;

  void Add(const QString& condition) {
    if (condition.isEmpty()) return;
    parts_ << condition;
  }
  // Every value goes through here, so no typed text is ever spliced into the SQL.
  QString Bind(const QVariant& value) {
    sql.Params << value;
    return QStringLiteral("?");
  }
  QString Like(const QString& expression, const QString& text) {
    return expression + QStringLiteral(" like ") + Bind(u'%' + Clean(text) + u'%');
  }
  // A genre name test as a condition on the track's genre row. The genres are picked once, not
  // per track, and the track's genre index can be used.
  static QString OnGenre(const QString& test) {
    return QStringLiteral("Songs.Genre in (select Genres.IDGenre from Genres where ") + test + u')';
  }
  // The tracks whose extra texts, lyrics or comment match are picked once (subqueries that do
  // not depend on the track), then each track is only looked up among them.
  QString AnyText(const QString& text) {
    // All of these placeholders are bound to the same "%text%" value, so the order in which the
    // operands of this expression are evaluated cannot misalign them.
    return u'(' + Like(QStringLiteral("Songs.SongTitle"), text) + QStringLiteral(" OR ") +
           Like(QStringLiteral("Albums.Album"), text) + QStringLiteral(" OR ") + Like(QStringLiteral("Artists.Artist"), text) +
           QStringLiteral(" OR ") + Like(QStringLiteral("Songs.Author"), text) + QStringLiteral(" OR ") +
           QStringLiteral("Songs.Id in (select AddSongInfo.IdSong from AddSongInfo where ") +
           Like(QStringLiteral("AddSongInfo.TextData"), text) + QStringLiteral(") OR ") +
           QStringLiteral("Songs.Id in (select Memos.IdSong from Memos where Memos.MemoType in (%1,%2) and ")
               .arg(kMemoLyrics)
               .arg(kMemoComment) +
           Like(QStringLiteral("Memos.MemoText"), text) + QStringLiteral(") OR ") +
           OnGenre(Like(QStringLiteral("Genres.GenreName"), text)) + u')';
  }
  QString Memo(int type, const QString& text) {
    return QStringLiteral("exists (select null from Memos where Memos.IdSong=Songs.Id and Memos.MemoType=%1 and ").arg(type) +
           Like(QStringLiteral("Memos.MemoText"), text) + u')';
  }
  // Copies the id list under the lock and binds one placeholder per id. With no source, or no
  // media present, only tracks with CacheStatus=1 match.
  QString Accessible() {
    std::vector<int> ids;
    {
      std::lock_guard<std::mutex> lock(gMediaMutex);
      if (gPresentMedia) ids = gPresentMedia();
    }
    if (ids.empty()) return QStringLiteral("Songs.CacheStatus=1");
    QStringList marks;
    for (const int id : ids) marks << Bind(id);
    return QStringLiteral("(Songs.IdMedia in (") + marks.join(u',') + QStringLiteral(") OR Songs.CacheStatus=1)");
  }
  void Order(const QString& expression) {
    if (expression.isEmpty()) return;
    if (!sql.Order.isEmpty()) sql.Order += QStringLiteral(", ");
    sql.Order += expression;
  }
  // An order by genre or media name keeps only tracks that have that row, as a join would.
  void Finish() {
    if (sql.Order.contains(QStringLiteral("Genres."))) parts_ << kGenreRow;
    if (sql.Order.contains(QStringLiteral("Medias."))) parts_ << kMediaRow;
    // The two row tests carry no placeholders, so adding them last leaves the parameter order
    // unchanged.
    sql.Condition = parts_.join(QStringLiteral(" AND "));
  }

 private:
  QStringList parts_;
};

// A number value as the condition compares it: multiplied and rounded; nullopt when the text is
// not a number (or out of range).
std::optional<qint64> NumberValue(const QString& text, double multiplier) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok) * multiplier;
  // Limiting values to 9.0e15 keeps them below 2^53, where a double still holds every integer
  // exactly. For example, "3.5" with a multiplier of 1000 gives 3500.
  if (!ok || !std::isfinite(v) || std::fabs(v) > 9.0e15) return std::nullopt;
  return std::llround(v);
}

void Basic(TBuilder& b, const TQueryData& q) {
  if (!q.SongTitle.isEmpty()) b.Add(b.Like(QStringLiteral("Songs.SongTitle"), q.SongTitle));
  if (!q.Artist.isEmpty()) b.Add(b.Like(QStringLiteral("Artists.Artist"), q.Artist));
  if (!q.Album.isEmpty()) b.Add(b.Like(QStringLiteral("Albums.Album"), q.Album));
  if (q.YearFrom > 0) b.Add(QStringLiteral("Songs.Year >= ") + b.Bind(q.YearFrom));
  if (q.YearTo > 0) b.Add(QStringLiteral("Songs.Year <= ") + b.Bind(q.YearTo));
  if (!q.Genre.isEmpty()) b.Add(TBuilder::OnGenre(b.Like(QStringLiteral("Genres.GenreName"), q.Genre)));
  if (!q.AnyField.isEmpty()) b.Add(b.AnyText(q.AnyField));
  if (!q.Comment.isEmpty()) b.Add(b.Memo(kMemoComment, q.Comment));
  if (!q.Lyrics.isEmpty()) b.Add(b.Memo(kMemoLyrics, q.Lyrics));
  const auto inRange = [](int index) { return index >= 1 && index < kSortFieldCount; };
  // A sort field only counts if every field before it is valid. Index 0 and anything from
  // kSortFieldCount up end the chain.
  if (inRange(q.SortOrder1)) {
    b.Order(SortFieldSql(q.SortOrder1));
    if (inRange(q.SortOrder2)) {
      b.Order(SortFieldSql(q.SortOrder2));
      if (inRange(q.SortOrder3)) b.Order(SortFieldSql(q.SortOrder3));
    }
  }
}

QString Condition(TBuilder& b, const TQueryCondition& c) {
  const TQueryField& f = *c.Field;
  const TQueryOperation& op = *c.Operation;
  const QString x = c.Values.value(0), y = c.Values.value(1);
  std::optional<qint64> nx, ny;
  if (f.ValueKind == vkNumber) {
    nx = NumberValue(x, f.Multiplier);
    ny = NumberValue(y, f.Multiplier);
    // A number field whose value does not parse (or, for a range, whose second value does not
    // parse) compares against 0 for both values; for example, "abc" becomes 0.
    if (!nx || (op.Class == TOperationClass::Range && !ny)) nx = ny = 0;
  }
  switch (op.Class) {
    case TOperationClass::Plain: {
      QString text = op.SQLFormat.arg(f.DBField);
      QVariant value;
      if (f.ValueKind == vkNumber) {
        value = *nx;
      } else {
        const QString clean = Clean(x);
        // Contains wraps the value as "%v%", StartsWith gives "v%", and every other form compares
        // the cleaned text as it is.
        value = op.Form == TValueForm::Contains ? u'%' + clean + u'%' : op.Form == TValueForm::StartsWith ? clean + u'%' : clean;
      }
      text.replace(QStringLiteral("?"), b.Bind(value));
      return f.NeedsGenreJoin ? TBuilder::OnGenre(text) : text;
    }
    case TOperationClass::Range: {
      if (!nx) nx = ny = 0;  // a text field never offers it; kept safe anyway
      // Both values are in one declaration, whose initializers run in order, so lo is bound before
      // hi, matching their order in the text.
      const QString lo = b.Bind(*nx), hi = b.Bind(*ny);
      return QStringLiteral("(%1>=%2 and %1<=%3)").arg(f.DBField, lo, hi);
    }
    case TOperationClass::Rating: {
      const qint64 v = nx.value_or(0);
      if (op.ID == 41) {
        if (v < 0) return f.DBField + QStringLiteral("<0");
        // The value is widened to a band and clipped to 0…100. For example, 50 gives 46…55, 2
        // gives 0…7 and 98 gives 94…100.
        const QString lo = b.Bind(std::max<qint64>(v - 4, 0)), hi = b.Bind(std::min<qint64>(v + 5, 100));
        return QStringLiteral("(%1>=%2 and %1<=%3)").arg(f.DBField, lo, hi);
      }
      QString text = op.SQLFormat.arg(f.DBField);
      return text.replace(QStringLiteral("?"), b.Bind(v));
    }
    case TOperationClass::AnyText: return b.AnyText(x);
    case TOperationClass::Status:
      switch (op.StatusCode) {
        case 1: return QStringLiteral("Songs.CacheStatus=1");
        case 3: return QStringLiteral("Songs.PreviewState=1");
        case 0: return b.Accessible();
        case 2: return QStringLiteral("not ") + b.Accessible();
        default: return {};
      }
    case TOperationClass::List: {
      if (f.List < 1) return {};
      QStringList marks;
      // Items that are not integers are skipped; for example, "3, x,5" binds 3 and 5. If no item
      // is left, the condition is empty and Add drops it.
      for (const QString& item : x.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = item.trimmed().toInt(&ok);
        if (ok) marks << b.Bind(id);
      }
      if (marks.isEmpty()) return {};
      return QStringLiteral("exists (select null from AddSongInfoInt where AddSongInfoInt.IdSong=Songs.Id and "
                            "AddSongInfoInt.DataType=%1 and AddSongInfoInt.IntData in (%2))")
          .arg(10100 + f.List)
          .arg(marks.join(u','));
    }
  }
  return {};
}

void Advanced(TBuilder& b, const TQueryData& q) {
  for (const TQueryCondition& c : q.Conditions) {
    // Conditions with no field, no operation or an operation the field does not offer are skipped
    // without adding anything.
    if (!c.Field || !c.Operation || !c.Field->Offers(c.Operation->ID)) continue;
    b.Add(Condition(b, c));  // a genre condition tests the track's genre row itself
  }
  for (const TQuerySortOrder& o : q.SortOrders)
    if (o.Field >= 1 && o.Field < kSortFieldCount) b.Order(SortFieldSql(o.Field) + (o.Asc ? QString() : QStringLiteral(" DESC")));
  // A negative Top becomes 0, which makes both loaders return nothing and QueryNodeList return
  // false.
  if (q.LimitTop) b.sql.Limit = std::max(q.Top, 0);
}
}  // namespace

TQuerySql BuildQuerySQL(const TQueryData& q) {
  TBuilder b;
  // Any other query type returns early without Finish, so it has an empty condition and no order.
  if (q.QueryType == qtBasic)
    Basic(b, q);
  else if (q.QueryType == qtAdvanced)
    Advanced(b, q);
  else
    return b.sql;
  b.Finish();
  return b.sql;
}

void SetPresentMediaSource(std::function<std::vector<int>()> source) {
  std::lock_guard<std::mutex> lock(gMediaMutex);
  gPresentMedia = std::move(source);
}
