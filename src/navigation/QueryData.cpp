/*
 * Reads and writes the ini-like stored form of a query. SaveQuery writes the Common, Basic and Adv
 * sections, then one AdvCondN section per condition and one AdvSON section per sort order, each
 * numbered from 1. ParseQuery clears the query, splits the text into TStoredText's sections and
 * keys, and lets Read fill every field; any check that fails throws TLoadError, which ParseQuery
 * catches, turning it into an error message and a cleared query. LoadQuery is ParseQuery plus
 * showing that message.
 */
#include "navigation/QueryData.h"

#include <QRegularExpression>
#include <cmath>
#include <optional>

#include "Comps/DialogService.h"
#include "Comps/Trace.h"

bool IsQueryNumberValue(const QString& value) {
  const QString t = value.trimmed();
  if (t.isEmpty()) return true;
  bool ok = false;
  const double v = t.toDouble(&ok);
  return ok && std::isfinite(v);
}

// Only the lists and Top are reset. The texts, years, sort fields, QueryType and LimitTop keep
// their values, and Read sets each of them again.
void TQueryData::Clear() {
  Conditions.clear();
  SortOrders.clear();
  Top = 50;
}

namespace {
// Prefix of every message ParseQuery reports.
const QString kCannotLoad = QStringLiteral("Cannot load query data: ");

QString Section(const QString& name) { return u'[' + name + QStringLiteral("]\r\n"); }
// A line break inside a value would end its line: it is written as a blank.
QString Line(const char* key, QString value) {
  value.replace(u'\r', u' ').replace(u'\n', u' ');
  return QLatin1String(key) + u'=' + value + QStringLiteral("\r\n");
}
// Numbers are written in decimal and read back by TStoredText::Integer.
QString Line(const char* key, int value) { return Line(key, QString::number(value)); }
// Stored as "1" or "0"; TStoredText::Bool takes any nonzero integer as true.
QString Line(const char* key, bool value) { return Line(key, value ? QStringLiteral("1") : QStringLiteral("0")); }

// The stored text's sections and keys; names compare case-insensitively, the first of two
// equal names counts.
class TStoredText {
 public:
  // A line is a section header when, trimmed, it is wrapped in brackets ("[]" gives a section with
  // an empty name). Any other line must have a "=" after its first character and come after a
  // header; otherwise it is dropped.
  explicit TStoredText(const QString& text) {
    // Lines end at CR LF, LF or a lone CR.
    QString lines = text;
    // The CR LF pairs are replaced first, so each break ends up as exactly one LF.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    for (QStringView line : QStringView(lines).split(u'\n')) {
      const QStringView trimmed = line.trimmed();
      if (trimmed.startsWith(u'[') && trimmed.endsWith(u']') && trimmed.size() >= 2) {
        sections_.push_back({trimmed.mid(1, trimmed.size() - 2).trimmed().toString(), {}});
        continue;
      }
      const qsizetype eq = line.indexOf(u'=');
      // eq is -1 when there is no "=" and 0 when the key is empty; both lines are skipped.
      if (eq <= 0 || sections_.empty()) continue;
      // Only the key is trimmed. The value keeps its blanks, so "Value2= " reads back as a single
      // blank.
      sections_.back().keys.push_back({line.left(eq).trimmed().toString(), line.mid(eq + 1).toString()});
    }
  }
  bool HasSection(const QString& name) const { return Find(name) != nullptr; }
  // Find stops at the first section with the name, and this loop stops at that section's first
  // matching key, so later duplicates are never read.
  std::optional<QString> Value(const QString& section, const QString& key) const {
    if (const TSection* s = Find(section))
      for (const auto& [k, v] : s->keys)
        if (k.compare(key, Qt::CaseInsensitive) == 0) return v;
    return std::nullopt;
  }
  QString Text(const QString& section, const QString& key) const { return Value(section, key).value_or(QString()); }
  // A missing key, or text that is not an integer, gives def. For example "Top= 20 " gives 20,
  // while "Top=abc" gives the 50 that Read passes as def.
  int Integer(const QString& section, const QString& key, int def) const {
    bool ok = false;
    const int v = Text(section, key).trimmed().toInt(&ok);
    return ok ? v : def;
  }
  bool Bool(const QString& section, const QString& key, bool def) const {
    bool ok = false;
    const qlonglong v = Text(section, key).trimmed().toLongLong(&ok);
    return ok ? v != 0 : def;
  }

 private:
  struct TSection {
    QString name;
    std::vector<std::pair<QString, QString>> keys;
  };
  const TSection* Find(const QString& name) const {
    for (const TSection& s : sections_)
      if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
  }
  std::vector<TSection> sections_;
};

// Thrown out of Read and ReadCondition to abort the whole load; it carries the reason that follows
// kCannotLoad.
struct TLoadError {
  QString text;
};

// A list value: empty, or Lists ids separated by commas.
bool IsIdList(const QString& value) {
  // Empty or blank text matches, as do ids of 1 to 9 digits joined by commas with optional blanks.
  // "3, 12,7" matches; "3,,4" and "-1" do not.
  static const QRegularExpression kIds(QStringLiteral("^\\s*(\\d{1,9}(\\s*,\\s*\\d{1,9})*)?\\s*$"));
  return kIds.match(value).hasMatch();
}

// The operation must exist and must also be one the field offers. Year with Condition=2
// ("Contains") fails, because number fields offer only ids 31 to 36.
TQueryCondition ReadCondition(const TStoredText& s, const QString& section) {
  TQueryCondition c;
  c.Field = FindQueryField(s.Text(section, QStringLiteral("DBField")));
  if (!c.Field) throw TLoadError{QStringLiteral("Could not find field.")};
  bool ok = false;
  const int id = s.Text(section, QStringLiteral("Condition")).trimmed().toInt(&ok);
  c.Operation = ok ? FindQueryOperation(id) : nullptr;
  if (!c.Operation || !c.Field->Offers(c.Operation->ID)) throw TLoadError{QStringLiteral("Could not find condition.")};
  // A missing Value gives an empty first value, so Values is never empty.
  c.Values = QStringList{s.Text(section, QStringLiteral("Value"))};
  const QString second = s.Text(section, QStringLiteral("Value2"));
  // An empty Value2 is not added. SaveQuery therefore writes an empty second value as " ", so a
  // Between condition keeps both of its values.
  if (!second.isEmpty()) c.Values << second;
  // A number field's value that is no number ("199x", "1,5": typed before the editor checked,
  // or written by another program) is read as 0, so the query still lists and can be edited.
  if (c.Field->ValueKind == vkNumber)
    for (QString& v : c.Values)
      if (!IsQueryNumberValue(v)) {
        Trace(TraceCat::Query, QStringLiteral("Query - %1, %2: the value \"%3\" is not a number; read as 0.")
                                   .arg(section, c.Field->DBField, v));
        v = QStringLiteral("0");
      }
  // Only the first value is checked against the id list pattern.
  if (c.Operation->Class == TOperationClass::List && !IsIdList(c.Values.front()))
    throw TLoadError{QStringLiteral("Value is not a list of ids.")};
  return c;
}

// Missing keys fall back to defaults: a basic query, years 0, no sort field, ascending order, no
// limit and Top 50. Sections numbered above the stored counts are ignored, and a count of zero or
// less reads nothing.
void Read(TQueryData& q, const TStoredText& s) {
  const QString basic = QStringLiteral("Basic"), adv = QStringLiteral("Adv");
  q.QueryType = s.Integer(QStringLiteral("Common"), QStringLiteral("QueryType"), qtBasic);
  q.SongTitle = s.Text(basic, QStringLiteral("SongTitle"));
  q.Artist = s.Text(basic, QStringLiteral("Artist"));
  q.Album = s.Text(basic, QStringLiteral("Album"));
  q.Genre = s.Text(basic, QStringLiteral("Genre"));
  q.Comment = s.Text(basic, QStringLiteral("Comment"));
  q.Lyrics = s.Text(basic, QStringLiteral("Lyrics"));
  q.AnyField = s.Text(basic, QStringLiteral("AnyField"));
  q.YearFrom = s.Integer(basic, QStringLiteral("YearFrom"), 0);
  q.YearTo = s.Integer(basic, QStringLiteral("YearTo"), 0);
  // An unknown sort expression becomes index 0 (none).
  q.SortOrder1 = SortFieldIndex(s.Text(basic, QStringLiteral("SortOrder1")));
  q.SortOrder2 = SortFieldIndex(s.Text(basic, QStringLiteral("SortOrder2")));
  q.SortOrder3 = SortFieldIndex(s.Text(basic, QStringLiteral("SortOrder3")));
  const int conditions = s.Integer(adv, QStringLiteral("ConditionsCount"), 0);
  for (int i = 1; i <= conditions; ++i) {
    const QString section = QStringLiteral("AdvCond%1").arg(i);
    if (!s.HasSection(section)) throw TLoadError{QStringLiteral("Could not find section %1.").arg(section)};
    q.Conditions.push_back(ReadCondition(s, section));
  }
  const int orders = s.Integer(adv, QStringLiteral("OrdersCount"), 0);
  for (int i = 1; i <= orders; ++i) {
    const QString section = QStringLiteral("AdvSO%1").arg(i);
    if (!s.HasSection(section)) throw TLoadError{QStringLiteral("Could not find section %1.").arg(section)};
    q.SortOrders.push_back({SortFieldIndex(s.Text(section, QStringLiteral("Order"))), s.Bool(section, QStringLiteral("Asc"), true)});
  }
  q.LimitTop = s.Bool(adv, QStringLiteral("LimitTop"), false);
  q.Top = s.Integer(adv, QStringLiteral("Top"), 50);
}
}  // namespace

// Line replaces line breaks in the texts with blanks, and a blank line follows each section. The
// counts are written before the numbered sections, which is what Read relies on.
QString SaveQuery(const TQueryData& q) {
  QString t = Section(QStringLiteral("Common")) + Line("QueryVersion", 1) + Line("QueryType", q.QueryType) +
              QStringLiteral("\r\n");
  t += Section(QStringLiteral("Basic")) + Line("SongTitle", q.SongTitle) + Line("Artist", q.Artist) + Line("Album", q.Album) +
       Line("Genre", q.Genre) + Line("Comment", q.Comment) + Line("Lyrics", q.Lyrics) + Line("AnyField", q.AnyField) +
       Line("YearFrom", q.YearFrom) + Line("YearTo", q.YearTo) + Line("SortOrder1", SortFieldExpression(q.SortOrder1)) +
       Line("SortOrder2", SortFieldExpression(q.SortOrder2)) + Line("SortOrder3", SortFieldExpression(q.SortOrder3)) +
       QStringLiteral("\r\n");
  t += Section(QStringLiteral("Adv")) + Line("ConditionsCount", static_cast<int>(q.Conditions.size())) +
       Line("OrdersCount", static_cast<int>(q.SortOrders.size())) + Line("LimitTop", q.LimitTop) + Line("Top", q.Top) +
       QStringLiteral("\r\n");
  // Numbering starts at 1 to match the AdvCondN sections Read looks for.
  int i = 0;
  for (const TQueryCondition& c : q.Conditions) {
    t += Section(QStringLiteral("AdvCond%1").arg(++i)) + Line("DBField", c.Field ? c.Field->DBField : QString()) +
         Line("Condition", c.Operation ? c.Operation->ID : 0) + Line("Value", c.Values.value(0));
    if (c.Values.size() >= 2) t += Line("Value2", c.Values[1].isEmpty() ? QStringLiteral(" ") : c.Values[1]);
    t += QStringLiteral("\r\n");
  }
  i = 0;
  for (const TQuerySortOrder& o : q.SortOrders)
    t += Section(QStringLiteral("AdvSO%1").arg(++i)) + Line("Order", SortFieldExpression(o.Field)) + Line("Asc", o.Asc) +
         QStringLiteral("\r\n");
  return t;
}

bool ParseQuery(TQueryData& q, const QString& text, QString* error) {
  // Read appends to Conditions and SortOrders, so the lists are emptied first. Clearing again on
  // failure drops the conditions read before the one that failed.
  q.Clear();
  try {
    Read(q, TStoredText(text));
    return true;
  } catch (const TLoadError& e) {
    q.Clear();
    if (error) *error = kCannotLoad + e.text;
    return false;
  }
}

// Returns 0 on success, and -1 after the error has been shown.
int LoadQuery(TQueryData& q, const QString& text) {
  QString error;
  if (ParseQuery(q, text, &error)) return 0;
  ShowError(error);
  return -1;
}
