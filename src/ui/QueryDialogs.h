#pragma once
// The dialogs of the query model: the query editor (search, AutoPlaylist and filter modes), a
// condition, a sort order, and the artist and album roots' filters.
//
// Every dialog works on a copy: Cancel leaves what it was given unchanged. The widgets carry
// object names (the edits by the query's field names; "Field", "Operation", "Value", "From",
// "To", "ListValues", "Rating" in the condition dialog) so a driver can fill them.
//
// Threads: main thread.
#include <QDialog>
#include <functional>

#include "navigation/QueryData.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QWidget;

// Runs a dialog modally, or hands it to the installed driver, which sets its widgets and
// accepts or rejects it (scripted runs and tests). Returns the dialog's result.
using TQueryDialogDriver = std::function<void(QDialog& dialog)>;
void SetQueryDialogDriver(TQueryDialogDriver driver);
int RunQueryDialog(QDialog& dialog);

enum TQueryMode { qmSearch = 0, qmAutoPlaylist = 1, qmFilter = 2 };

// The value column of a condition in the advanced page's list.
QString ConditionValueText(const TQueryCondition& condition);

class TConditionDialog : public QDialog {
 public:
  TConditionDialog(const TQueryCondition& condition, QWidget* parent = nullptr);
  // The condition as the widgets give it.
  TQueryCondition Result() const;
  // OK: a number field's value that is no number (IsQueryNumberValue) is refused with a message
  // (through the dialog service) and the dialog stays open on that value.
  void accept() override;

 private:
  void fillOperations();
  void showEditor();
  const TQueryField* field() const;
  const TQueryOperation* operation() const;

  TQueryCondition start_;
  QComboBox* field_;
  QComboBox* operation_;
  QWidget* textPage_;
  QLineEdit* value_;
  QWidget* rangePage_;
  QLineEdit* from_;
  QLineEdit* to_;
  QListWidget* list_;
  QComboBox* rating_;
};

class TSortOrderDialog : public QDialog {
 public:
  TSortOrderDialog(const TQuerySortOrder& order, QWidget* parent = nullptr);
  TQuerySortOrder Result() const;

 private:
  QComboBox* field_;
  QComboBox* direction_;
};

class TQueryDialog : public QDialog {
 public:
  TQueryDialog(const TQueryData& query, int mode, QWidget* parent = nullptr);
  // The edited query (complete after OK).
  const TQueryData& Result() const { return query_; }
  void accept() override;

 private:
  void fillConditions(int select);
  void fillOrders(int select);
  void updateButtons();
  void updateSortCombos();
  void editCondition(bool add);
  void editOrder(bool add);

  TQueryData query_;
  QTabWidget* pages_;
  QLineEdit *title_, *artist_, *album_, *genre_, *yearFrom_, *yearTo_, *anyField_, *comment_, *lyrics_;
  QComboBox* sort_[3];
  QTreeWidget* conditions_;
  QListWidget* orders_;
  QPushButton *condEdit_, *condRemove_, *condUp_, *condDown_;
  QPushButton *orderEdit_, *orderRemove_, *orderUp_, *orderDown_;
  QCheckBox* limit_;
  QSpinBox* top_;
};

class TTreeFilterDialog : public QDialog {
 public:
  // which: 0 the artist filter, 1 the album filter.
  TTreeFilterDialog(int which, QWidget* parent = nullptr);
  void accept() override;

 private:
  int which_;
  TQueryData query_;
  QCheckBox *byCount_, *accessible_, *byQuery_;
  QSpinBox* minCount_;
};

// 0 when OK (the object then holds the edit), 1 when cancelled (unchanged).
int EditQuery(TQueryData& query, int mode, QWidget* parent = nullptr);
int EditCondition(TQueryCondition& condition, QWidget* parent = nullptr);
int EditSortOrder(TQuerySortOrder& order, QWidget* parent = nullptr);
// The artist (0) or album (1) filter; true when OK (the filter is then set).
bool EditTreeFilter(int which, QWidget* parent = nullptr);
// The query of a filter's "with song which" condition (kept for the whole run).
TQueryData& TreeFilterQuery(int which);
