#pragma once
// The fixed tables of the query model: the operations a condition can use, the fields a
// condition can test (each with the operations it offers), and the sort fields.
//
// The tables are made once, on first use, and are read-only afterwards (any thread). The custom
// fields' captions are read from the settings when the field table is made.
#include <QString>
#include <vector>

// How an operation builds its SQL.
enum class TOperationClass {
  Plain,    // SQLFormat with the field and one bound value
  Range,    // "Between": two bound numbers
  Rating,   // "=" on a rating: a band around the value
  AnyText,  // the any-field text search
  Status,   // a track state test, no value
  List,     // "Is": classification values, the value is a comma list of Lists ids
};

// How a plain operation's value is bound.
enum class TValueForm {
  AsIs,        // the value itself
  Contains,    // "%" + value + "%"
  StartsWith,  // value + "%"
};

enum TEditorKind { ekText = 0, ekNone = 1, ekValueList = 2, ekTwoValues = 3, ekRating = 4 };
enum TValueKind { vkNone = 0, vkText = 1, vkNumber = 2 };

struct TQueryOperation {
  QString Caption;
  // Plain operations: "%1" is the field's DBField, each "?" a bound value.
  QString SQLFormat;
  int ID = 0;  // stored as "Condition"
  int EditorKind = ekText;
  TOperationClass Class = TOperationClass::Plain;
  TValueForm Form = TValueForm::AsIs;
  int StatusCode = -1;  // Status: 0 accessible, 1 cached, 2 not accessible, 3 has preview
};

struct TQueryField {
  QString Caption;
  QString DBField;  // SQL expression, extra-information or memo type code, or list name
  std::vector<int> Operations;  // ids, in the order offered
  bool NeedsGenreJoin = false;
  int ValueKind = vkText;
  double Multiplier = 1;  // a number typed is multiplied by it and rounded
  int List = 0;           // list fields: the classification list type (1 tempo … 4 quality)
  bool Offers(int operationId) const;
};

const std::vector<TQueryOperation>& QueryOperations();
const std::vector<TQueryField>& QueryFields();
const TQueryOperation* FindQueryOperation(int id);
const TQueryField* FindQueryField(const QString& dbField);  // case-insensitive; null when unknown

// The sort fields: index 0 is "None" (no expression), 1-15 the sortable columns.
constexpr int kSortFieldCount = 16;
QString SortFieldExpression(int index);  // the stored expression; an index outside 0-15 is clamped
QString SortFieldCaption(int index);
// The expression as it goes into a track query's ORDER BY (genre and media names are looked up
// by subquery, so the track query's tables are enough).
QString SortFieldSql(int index);
int SortFieldIndex(const QString& expression);  // case-insensitive; 0 when none matches
