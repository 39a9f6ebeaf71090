#pragma once
// A query: the Search node's question, an AutoPlaylist's content, or the "with song which"
// condition of the artist and album filters. Either basic (a few texts and years, AND-ed) or
// advanced (conditions AND-ed, sort orders, an optional row limit).
//
// The stored form (Playlists.QueryData) is ini-like text: CR LF line ends, "[Section]" lines,
// key=value lines (the value is everything after the first "=", blanks included), an empty line
// after each section. Stored text is outside input (copied libraries, scripts): loading checks
// every condition against the field and operation tables and fails as a whole when one does not
// fit. A number field's value that is no number is read as 0 (with a trace line), so such a
// query still lists and opens in the editor.
#include <QString>
#include <QStringList>
#include <vector>

#include "navigation/QueryFields.h"

struct TQueryCondition {
  const TQueryField* Field = nullptr;
  const TQueryOperation* Operation = nullptr;
  QStringList Values{QString()};  // one value, or two ("Between")
};

struct TQuerySortOrder {
  int Field = 1;  // index into the sort fields (1 Title)
  bool Asc = true;
};

enum TQueryType { qtNone = 0, qtBasic = 1, qtAdvanced = 2, qtExpert = 3 };

class TQueryData {
 public:
  int QueryType = qtNone;
  QString SongTitle, Artist, Album, Genre, Comment, Lyrics, AnyField;
  int YearFrom = 0, YearTo = 0;                    // 0 or less: not used
  int SortOrder1 = 0, SortOrder2 = 0, SortOrder3 = 0;  // sort field indexes (0 none)
  std::vector<TQueryCondition> Conditions;
  std::vector<TQuerySortOrder> SortOrders;
  bool LimitTop = false;
  int Top = 50;

  // Empties the condition and sort lists and sets Top to 50 (done before loading).
  void Clear();
};

// True when a number field takes the value: empty (the condition then tests 0) or a finite
// number with "." as the decimal separator ("1.5"; not "1,5" or "199x").
bool IsQueryNumberValue(const QString& value);

// The stored form.
QString SaveQuery(const TQueryData& query);
// Reads the stored form into query (cleared first). On failure returns false and sets error to
// "Cannot load query data: " + the reason; query is then left cleared.
bool ParseQuery(TQueryData& query, const QString& text, QString* error);
// ParseQuery that shows the failure's message (through the dialog service). 0 or -1.
int LoadQuery(TQueryData& query, const QString& text);
