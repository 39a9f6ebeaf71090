/*
 * Implements the query editors: a condition dialog, a sort-order dialog, the main query dialog
 * with Basic and Advanced pages, and the artist/album tree filter dialog, plus entry points that
 * run each one and copy the result back only on OK. Every dialog runs through RunQueryDialog,
 * which hands it to an installed driver instead of calling exec() when one is set. The query
 * dialog works on its own copy of the query: the Advanced lists change in that copy through
 * EditCondition and EditSortOrder and are redrawn by fillConditions and fillOrders, while the
 * Basic fields are copied in only by accept(). The tree filter keeps one stored query per filter
 * in static storage.
 */
#include "ui/QueryDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "Comps/DialogService.h"
#include "library/Lists.h"
#include "navigation/TreeChildren.h"

namespace {
// A function-local static holding the optional driver; it is empty until SetQueryDialogDriver is
// called.
TQueryDialogDriver& Driver() {
  static TQueryDialogDriver driver;
  return driver;
}

QDialogButtonBox* OkCancel(QDialog* d) {
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return box;
}

// The object name lets the widget be found by name through QObject::findChild.
QLineEdit* Edit(QWidget* parent, const char* name, const QString& text) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

QPushButton* Button(QWidget* parent, const char* text, const char* name) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// A year typed: -1 when it is no number; two digits are taken as 2000-2049 or 1950-1999.
int TypedYear(const QString& text) {
  // Examples: "07" gives 2007, "85" gives 1985, "1975" stays 1975, "abc" gives -1.
  bool ok = false;
  const int y = text.trimmed().toInt(&ok);
  if (!ok) return -1;
  if (y >= 0 && y <= 49) return 2000 + y;
  if (y >= 50 && y <= 99) return 1900 + y;
  return y;
}

// A year of 0 or below shows an empty box, which TypedYear turns back into -1 on OK.
QString YearText(int year) { return year > 0 ? QString::number(year) : QString(); }

// The list type of a list field ("Tempo" 1 … "Preference" 4).
TDBList* FieldList(const TQueryField& f) { return f.List > 0 ? ValueList(f.List) : nullptr; }

constexpr int kRatingEntries = 11;  // 5 stars down to none, then "Unknown"

// A query's field table index, -1 when the field is not in it.
int FieldIndex(const TQueryField* f) {
  // Compares addresses, so only a pointer into QueryFields() itself is found; an equal field held
  // elsewhere gives -1.
  const auto& fields = QueryFields();
  for (size_t i = 0; i < fields.size(); ++i)
    if (&fields[i] == f) return static_cast<int>(i);
  return -1;
}

void MoveItem(auto& items, int from, int to) { std::swap(items[static_cast<size_t>(from)], items[static_cast<size_t>(to)]); }
}  // namespace

void SetQueryDialogDriver(TQueryDialogDriver driver) { Driver() = std::move(driver); }

int RunQueryDialog(QDialog& dialog) {
  // With a driver set, the dialog is handed to it instead of being executed, and the outcome is
  // whatever result() holds after the driver returns.
  if (Driver()) {
    Driver()(dialog);
    return dialog.result();
  }
  return dialog.exec();
}

QString ConditionValueText(const TQueryCondition& c) {
  // Text for the Value column. Ratings are stored in tens, so 70 shows as RatingCaption(7) and a
  // negative value as -1. A value list is a comma-separated id string such as "2, 5", mapped to
  // names through the field's list. Other kinds are quoted.
  if (!c.Operation) return {};
  const QString x = c.Values.value(0);
  switch (c.Operation->EditorKind) {
    case ekNone: return {};
    case ekTwoValues: return QStringLiteral("(%1;%2)").arg(x, c.Values.value(1));
    case ekRating: {
      const int r = x.toInt();
      return RatingCaption(r < 0 ? -1 : r / 10);
    }
    case ekValueList: {
      QStringList names;
      TDBList* list = c.Field ? FieldList(*c.Field) : nullptr;
      // Without a list for the field, no names are added and the text comes back empty.
      for (const QString& id : x.split(u',', Qt::SkipEmptyParts))
        if (list) names << list->NameOfId(id.trimmed().toInt());
      return names.join(QStringLiteral(", "));
    }
    default: return QLatin1Char('\'') + x + QLatin1Char('\'');
  }
}

// ---- Condition ------------------------------------------------------------------------------

TConditionDialog::TConditionDialog(const TQueryCondition& condition, QWidget* parent) : QDialog(parent), start_(condition) {
  setWindowTitle(QStringLiteral("Query condition"));
  field_ = new QComboBox(this);
  field_->setObjectName(QStringLiteral("Field"));
  for (const TQueryField& f : QueryFields()) field_->addItem(f.Caption);
  operation_ = new QComboBox(this);
  operation_->setObjectName(QStringLiteral("Operation"));
  auto* editors = new QStackedWidget(this);
  editors->setObjectName(QStringLiteral("Editors"));
  // The text editor is both the text page and value_; the range page holds the two line edits side
  // by side.
  textPage_ = value_ = Edit(editors, "Value", start_.Values.value(0));
  rangePage_ = new QWidget(editors);
  from_ = Edit(rangePage_, "From", start_.Values.value(0));
  to_ = Edit(rangePage_, "To", start_.Values.value(1));
  auto* range = new QHBoxLayout(rangePage_);
  range->setContentsMargins(0, 0, 0, 0);
  range->addWidget(new QLabel(QStringLiteral("from"), rangePage_));
  range->addWidget(from_);
  range->addWidget(new QLabel(QStringLiteral("to"), rangePage_));
  range->addWidget(to_);
  list_ = new QListWidget(editors);
  list_->setObjectName(QStringLiteral("ListValues"));
  rating_ = new QComboBox(editors);
  rating_->setObjectName(QStringLiteral("Rating"));
  // Entries run from RatingCaption(10) down to RatingCaption(0), and Unknown is added after them
  // at index 11.
  for (int i = 0; i < kRatingEntries; ++i) rating_->addItem(RatingCaption(kRatingEntries - 1 - i));
  rating_->addItem(QStringLiteral("Unknown"));
  // The stacked widget's page index is the editor kind, so the pages must stay in the order of the
  // ek constants; the empty page stands for an operation that needs no value.
  for (QWidget* w : {textPage_, static_cast<QWidget*>(new QWidget(editors)), static_cast<QWidget*>(list_), rangePage_,
                     static_cast<QWidget*>(rating_)})
    editors->addWidget(w);  // in the order of the editor kinds

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Field:"), field_);
  form->addRow(QStringLiteral("Condition:"), operation_);
  form->addRow(QStringLiteral("Value:"), editors);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));

  connect(field_, &QComboBox::currentIndexChanged, this, [this] { fillOperations(); });
  connect(operation_, &QComboBox::currentIndexChanged, this, [this, editors] {
    const TQueryOperation* op = operation();
    // An operation that cannot be resolved falls back to the empty page.
    editors->setCurrentIndex(op ? op->EditorKind : ekNone);
    showEditor();
  });
  const int at = FieldIndex(start_.Field);
  field_->setCurrentIndex(at < 0 ? 0 : at);
  // setCurrentIndex(0) on a combo already at 0 emits nothing, so the operations are filled here;
  // for any other index the signal has already filled them.
  if (at <= 0) fillOperations();  // index 0 emits no change
  // The start operation is selected only when the start field offers it; its position in the
  // field's operation ids is its combo row.
  if (start_.Operation && start_.Field && start_.Field->Offers(start_.Operation->ID)) {
    const auto& ops = start_.Field->Operations;
    operation_->setCurrentIndex(static_cast<int>(std::find(ops.begin(), ops.end(), start_.Operation->ID) - ops.begin()));
  }
  // The rating editor starts from the condition's value.
  if (const TQueryOperation* op = operation(); op && op->EditorKind == ekRating) {
    const int r = start_.Values.value(0).toInt();
    // Value r maps to row (100 - r) / 10: 100 goes to row 0, 70 to row 3, 0 to row 10; a negative
    // value selects Unknown.
    rating_->setCurrentIndex(r < 0 ? kRatingEntries : std::clamp((100 - r) / 10, 0, kRatingEntries - 1));
  }
}

const TQueryField* TConditionDialog::field() const {
  const int i = field_->currentIndex();
  // A row outside the field table, such as -1 on an empty combo, gives null.
  return i >= 0 && i < static_cast<int>(QueryFields().size()) ? &QueryFields()[static_cast<size_t>(i)] : nullptr;
}

const TQueryOperation* TConditionDialog::operation() const {
  const TQueryField* f = field();
  const int i = operation_->currentIndex();
  if (!f || i < 0 || i >= static_cast<int>(f->Operations.size())) return nullptr;
  // The combo row indexes the field's list of operation ids, and the id is resolved to its
  // operation.
  return FindQueryOperation(f->Operations[static_cast<size_t>(i)]);
}

void TConditionDialog::fillOperations() {
  {
    // Signals are blocked during the refill so the intermediate states do not switch editors; one
    // change is emitted by hand afterwards so the editor page and value list follow the new field.
    const QSignalBlocker block(operation_);
    operation_->clear();
    if (const TQueryField* f = field())
      for (const int id : f->Operations)
        if (const TQueryOperation* op = FindQueryOperation(id)) operation_->addItem(op->Caption);
    operation_->setCurrentIndex(0);
  }
  Q_EMIT operation_->currentIndexChanged(0);
}

void TConditionDialog::showEditor() {
  // The value list shows the chosen field's classification values, checked from the value.
  list_->clear();
  const TQueryField* f = field();
  TDBList* values = f ? FieldList(*f) : nullptr;
  // A field without a value list leaves the list empty.
  if (!values) return;
  QStringList checked = start_.Values.value(0).split(u',', Qt::SkipEmptyParts);
  for (QString& s : checked) s = s.trimmed();
  // Checks are carried over only while the field is the one the condition started with, because
  // ids from another field's list would not match.
  const bool sameField = start_.Field == f;
  for (const TNamedId& v : values->Items()) {
    auto* item = new QListWidgetItem(v.Name, list_);
    item->setData(Qt::UserRole, v.ID);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(sameField && checked.contains(QString::number(v.ID)) ? Qt::Checked : Qt::Unchecked);
  }
}

TQueryCondition TConditionDialog::Result() const {
  // Starts from the starting condition, so parts the dialog does not edit are kept.
  TQueryCondition c = start_;
  c.Field = field();
  c.Operation = operation();
  if (!c.Operation) return c;
  switch (c.Operation->EditorKind) {
    case ekText: c.Values = QStringList{value_->text()}; break;
    case ekTwoValues: c.Values = QStringList{from_->text(), to_->text()}; break;
    case ekRating: {
      const int i = rating_->currentIndex();
      // Inverse of the constructor's mapping: row 3 gives 70, row 10 gives 0, Unknown (row 11) or
      // no row gives -1.
      c.Values = QStringList{QString::number(i >= kRatingEntries || i < 0 ? -1 : 100 - 10 * i)};
      break;
    }
    case ekValueList: {
      QStringList ids;
      for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked) ids << list_->item(i)->data(Qt::UserRole).toString();
      // The checked ids in list order, joined by commas, for example "2,5"; with none checked the
      // value is empty.
      c.Values = QStringList{ids.join(u',')};
      break;
    }
    default: break;  // no value: the values stay
  }
  return c;
}

void TConditionDialog::accept() {
  const TQueryField* f = field();
  const TQueryOperation* op = operation();
  // Only number fields are checked, and only in the editors that take typed text. The first value
  // that fails IsQueryNumberValue gets a warning and the focus with its text selected, and the
  // dialog stays open.
  if (f && op && f->ValueKind == vkNumber) {
    std::vector<QLineEdit*> edits;
    if (op->EditorKind == ekText) edits = {value_};
    if (op->EditorKind == ekTwoValues) edits = {from_, to_};
    for (QLineEdit* e : edits) {
      if (IsQueryNumberValue(e->text())) continue;
      MessageDialog(QStringLiteral("\"%1\" is not a number. Type a number such as 1990 or 1.5 (with a point), or leave "
                                   "the value empty.")
                        .arg(e->text()),
                    mtWarning, Btn(mbOK));
      e->setFocus();
      e->selectAll();
      return;
    }
  }
  QDialog::accept();
}

// ---- Sort order -----------------------------------------------------------------------------

TSortOrderDialog::TSortOrderDialog(const TQuerySortOrder& order, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Sort order"));
  field_ = new QComboBox(this);
  field_->setObjectName(QStringLiteral("Field"));
  // Sort field 0 is left out, so combo row r stands for field r+1; the start field is clamped into
  // 1..kSortFieldCount-1 before the 1 is taken off.
  for (int i = 1; i < kSortFieldCount; ++i) field_->addItem(SortFieldCaption(i));
  field_->setCurrentIndex(std::clamp(order.Field, 1, kSortFieldCount - 1) - 1);
  direction_ = new QComboBox(this);
  direction_->setObjectName(QStringLiteral("Direction"));
  direction_->addItems({QStringLiteral("Ascending"), QStringLiteral("Descending")});
  direction_->setCurrentIndex(order.Asc ? 0 : 1);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Sort by:"), field_);
  form->addRow(QString(), direction_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
}

// Adds the 1 back to the row; direction row 0 means ascending.
TQuerySortOrder TSortOrderDialog::Result() const { return {field_->currentIndex() + 1, direction_->currentIndex() == 0}; }

// ---- Query ----------------------------------------------------------------------------------

TQueryDialog::TQueryDialog(const TQueryData& query, int mode, QWidget* parent) : QDialog(parent), query_(query) {
  setWindowTitle(mode == qmAutoPlaylist ? QStringLiteral("Autoplaylist conditions")
                 : mode == qmFilter     ? QStringLiteral("Filter conditions")
                                        : QStringLiteral("Search for..."));
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("Pages"));

  // Basic: the texts and years, and up to three sort fields.
  auto* basic = new QWidget(pages_);
  title_ = Edit(basic, "SongTitle", query_.SongTitle);
  artist_ = Edit(basic, "Artist", query_.Artist);
  album_ = Edit(basic, "Album", query_.Album);
  genre_ = Edit(basic, "Genre", query_.Genre);
  yearFrom_ = Edit(basic, "YearFrom", YearText(query_.YearFrom));
  yearTo_ = Edit(basic, "YearTo", YearText(query_.YearTo));
  anyField_ = Edit(basic, "AnyField", query_.AnyField);
  comment_ = Edit(basic, "Comment", query_.Comment);
  lyrics_ = Edit(basic, "Lyrics", query_.Lyrics);
  auto* basicForm = new QFormLayout(basic);
  basicForm->addRow(QStringLiteral("Any field:"), anyField_);
  basicForm->addRow(QStringLiteral("Title:"), title_);
  basicForm->addRow(QStringLiteral("Artist:"), artist_);
  basicForm->addRow(QStringLiteral("Album:"), album_);
  basicForm->addRow(QStringLiteral("Genre:"), genre_);
  auto* years = new QHBoxLayout;
  years->addWidget(yearFrom_);
  years->addWidget(new QLabel(QStringLiteral("to"), basic));
  years->addWidget(yearTo_);
  basicForm->addRow(QStringLiteral("Year from:"), years);
  basicForm->addRow(QStringLiteral("Comment:"), comment_);
  basicForm->addRow(QStringLiteral("Lyrics:"), lyrics_);
  // Unlike the sort-order dialog, these combos include field 0; a combo at index 0 hides the ones
  // after it.
  const int sortStart[3] = {query_.SortOrder1, query_.SortOrder2, query_.SortOrder3};
  for (int i = 0; i < 3; ++i) {
    sort_[i] = new QComboBox(basic);
    sort_[i]->setObjectName(QStringLiteral("SortOrder%1").arg(i + 1));
    for (int f = 0; f < kSortFieldCount; ++f) sort_[i]->addItem(SortFieldCaption(f));
    // Stored sort values are clamped into the combo's range, so a value outside it shows as the
    // nearest end.
    sort_[i]->setCurrentIndex(std::clamp(sortStart[i], 0, kSortFieldCount - 1));
    connect(sort_[i], &QComboBox::currentIndexChanged, this, [this] { updateSortCombos(); });
  }
  basicForm->addRow(QStringLiteral("Sort by:"), sort_[0]);
  basicForm->addRow(QStringLiteral("... and then by:"), sort_[1]);
  basicForm->addRow(QStringLiteral("... and then by:"), sort_[2]);
  pages_->addTab(basic, QStringLiteral("Basic"));

  // Advanced: the conditions, the sort orders and the row limit.
  auto* advanced = new QWidget(pages_);
  conditions_ = new QTreeWidget(advanced);
  conditions_->setObjectName(QStringLiteral("Conditions"));
  conditions_->setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Condition"), QStringLiteral("Value")});
  conditions_->setRootIsDecorated(false);
  orders_ = new QListWidget(advanced);
  orders_->setObjectName(QStringLiteral("SortOrders"));
  auto* condAdd = Button(advanced, "&Add", "ConditionAdd");
  condEdit_ = Button(advanced, "&Edit", "ConditionEdit");
  condRemove_ = Button(advanced, "&Remove", "ConditionRemove");
  condUp_ = Button(advanced, "Move &up", "ConditionUp");
  condDown_ = Button(advanced, "Move &down", "ConditionDown");
  auto* orderAdd = Button(advanced, "Add", "OrderAdd");
  orderEdit_ = Button(advanced, "Edit", "OrderEdit");
  orderRemove_ = Button(advanced, "Remove", "OrderRemove");
  orderUp_ = Button(advanced, "Up", "OrderUp");
  orderDown_ = Button(advanced, "Down", "OrderDown");
  limit_ = new QCheckBox(QStringLiteral("Limit results to"), advanced);
  limit_->setObjectName(QStringLiteral("LimitTop"));
  limit_->setChecked(query_.LimitTop);
  top_ = new QSpinBox(advanced);
  top_->setObjectName(QStringLiteral("Top"));
  top_->setRange(0, 1000000);
  top_->setValue(query_.Top);
  auto* grid = new QGridLayout(advanced);
  grid->addWidget(new QLabel(QStringLiteral("Conditions:"), advanced), 0, 0);
  grid->addWidget(conditions_, 1, 0, 5, 1);
  int row = 1;
  for (QPushButton* b : {condAdd, condEdit_, condRemove_, condUp_, condDown_}) grid->addWidget(b, row++, 1);
  grid->addWidget(new QLabel(QStringLiteral("Sort orders:"), advanced), 6, 0);
  grid->addWidget(orders_, 7, 0, 5, 1);
  row = 7;
  for (QPushButton* b : {orderAdd, orderEdit_, orderRemove_, orderUp_, orderDown_}) grid->addWidget(b, row++, 1);
  auto* limitRow = new QHBoxLayout;
  limitRow->addWidget(limit_);
  limitRow->addWidget(top_);
  limitRow->addStretch();
  grid->addLayout(limitRow, 12, 0, 1, 2);
  pages_->addTab(advanced, QStringLiteral("Advanced"));

  connect(condAdd, &QPushButton::clicked, this, [this] { editCondition(true); });
  connect(condEdit_, &QPushButton::clicked, this, [this] { editCondition(false); });
  connect(conditions_, &QTreeWidget::itemDoubleClicked, this, [this] { editCondition(false); });
  connect(condRemove_, &QPushButton::clicked, this, [this] {
    const int i = conditions_->indexOfTopLevelItem(conditions_->currentItem());
    if (i < 0) return;
    query_.Conditions.erase(query_.Conditions.begin() + i);
    // Keeps the cursor on the same row, or on the new last row; removing the only condition passes
    // -1, which selects nothing.
    fillConditions(std::min(i, static_cast<int>(query_.Conditions.size()) - 1));
  });
  // Up and Down share one handler with step -1 or +1. A move past either end is ignored, and the
  // cursor follows the moved row.
  for (const auto& [button, step] : {std::pair{condUp_, -1}, std::pair{condDown_, +1}})
    connect(button, &QPushButton::clicked, this, [this, step = step] {
      const int i = conditions_->indexOfTopLevelItem(conditions_->currentItem());
      const int j = i + step;
      if (i < 0 || j < 0 || j >= static_cast<int>(query_.Conditions.size())) return;
      MoveItem(query_.Conditions, i, j);
      fillConditions(j);
    });
  connect(orderAdd, &QPushButton::clicked, this, [this] { editOrder(true); });
  connect(orderEdit_, &QPushButton::clicked, this, [this] { editOrder(false); });
  connect(orders_, &QListWidget::itemDoubleClicked, this, [this] { editOrder(false); });
  connect(orderRemove_, &QPushButton::clicked, this, [this] {
    const int i = orders_->currentRow();
    if (i < 0) return;
    query_.SortOrders.erase(query_.SortOrders.begin() + i);
    // Same cursor rule as for conditions.
    fillOrders(std::min(i, static_cast<int>(query_.SortOrders.size()) - 1));
  });
  for (const auto& [button, step] : {std::pair{orderUp_, -1}, std::pair{orderDown_, +1}})
    connect(button, &QPushButton::clicked, this, [this, step = step] {
      const int i = orders_->currentRow();
      const int j = i + step;
      if (i < 0 || j < 0 || j >= static_cast<int>(query_.SortOrders.size())) return;
      MoveItem(query_.SortOrders, i, j);
      fillOrders(j);
    });
  connect(conditions_, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
  connect(orders_, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
  connect(limit_, &QCheckBox::toggled, top_, &QWidget::setEnabled);
  // toggled fires only on a change, so the starting enabled state is set directly.
  top_->setEnabled(query_.LimitTop);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  layout->addWidget(OkCancel(this));
  // The first condition and first sort order start selected when there are any.
  fillConditions(query_.Conditions.empty() ? -1 : 0);
  fillOrders(query_.SortOrders.empty() ? -1 : 0);
  updateSortCombos();
  // The page shown first follows the query type; accept() sets the type from the page showing when
  // OK is pressed.
  pages_->setCurrentIndex(query_.QueryType == qtAdvanced ? 1 : 0);
  // A basic query starts with the focus in the Any field box.
  if (query_.QueryType != qtAdvanced) anyField_->setFocus();
  resize(520, 460);
}

void TQueryDialog::fillConditions(int select) {
  conditions_->clear();
  for (const TQueryCondition& c : query_.Conditions)
    new QTreeWidgetItem(conditions_, {c.Field ? c.Field->Caption : QString(), c.Operation ? c.Operation->Caption : QString(),
                                      ConditionValueText(c)});
  // select is a row within the freshly built list, or -1 for no selection.
  if (select >= 0) conditions_->setCurrentItem(conditions_->topLevelItem(select));
  updateButtons();
}

void TQueryDialog::fillOrders(int select) {
  orders_->clear();
  for (const TQuerySortOrder& o : query_.SortOrders) {
    auto* item = new QListWidgetItem(SortFieldCaption(o.Field), orders_);
    item->setIcon(style()->standardIcon(o.Asc ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
    item->setToolTip(o.Asc ? QStringLiteral("Ascending") : QStringLiteral("Descending"));
  }
  if (select >= 0) orders_->setCurrentRow(select);
  updateButtons();
}

void TQueryDialog::updateButtons() {
  // Example with three conditions and row 2 current: Edit, Remove and Up are enabled, Down is not,
  // since 2 is not below 2.
  const int c = conditions_->indexOfTopLevelItem(conditions_->currentItem());
  const int cn = static_cast<int>(query_.Conditions.size());
  condEdit_->setEnabled(c >= 0);
  condRemove_->setEnabled(c >= 0);
  condUp_->setEnabled(c > 0);
  condDown_->setEnabled(c >= 0 && c < cn - 1);
  const int o = orders_->currentRow();
  const int on = static_cast<int>(query_.SortOrders.size());
  orderEdit_->setEnabled(o >= 0);
  orderRemove_->setEnabled(o >= 0);
  orderUp_->setEnabled(o > 0);
  orderDown_->setEnabled(o >= 0 && o < on - 1);
}

void TQueryDialog::updateSortCombos() {
  // The second sort field only after a first one, the third only after a second.
  sort_[1]->setVisible(sort_[0]->currentIndex() > 0);
  // Uses isHidden instead of isVisible so the check also works before the dialog is shown, when
  // nothing is visible yet.
  sort_[2]->setVisible(!sort_[1]->isHidden() && sort_[1]->currentIndex() > 0);
  // The form's row labels are hidden and shown along with their combos.
  for (int i = 1; i < 3; ++i)
    if (auto* form = qobject_cast<QFormLayout*>(sort_[i]->parentWidget()->layout()))
      if (QWidget* label = form->labelForField(sort_[i])) label->setVisible(!sort_[i]->isHidden());
}

void TQueryDialog::editCondition(bool add) {
  const int i = conditions_->indexOfTopLevelItem(conditions_->currentItem());
  if (!add && i < 0) return;
  // Works on a copy; a cancelled edit, or one with no field or no operation, leaves the list
  // unchanged.
  TQueryCondition c = add ? TQueryCondition{} : query_.Conditions[static_cast<size_t>(i)];
  if (EditCondition(c, this) != 0 || !c.Field || !c.Operation) return;
  if (add) {
    query_.Conditions.push_back(c);
    fillConditions(static_cast<int>(query_.Conditions.size()) - 1);
  } else {
    query_.Conditions[static_cast<size_t>(i)] = c;
    fillConditions(i);
  }
}

void TQueryDialog::editOrder(bool add) {
  const int i = orders_->currentRow();
  if (!add && i < 0) return;
  // A new sort order starts from a default TQuerySortOrder, which the sort-order dialog clamps to
  // field 1 at least.
  TQuerySortOrder o = add ? TQuerySortOrder{} : query_.SortOrders[static_cast<size_t>(i)];
  if (EditSortOrder(o, this) != 0) return;
  if (add) {
    query_.SortOrders.push_back(o);
    fillOrders(static_cast<int>(query_.SortOrders.size()) - 1);
  } else {
    query_.SortOrders[static_cast<size_t>(i)] = o;
    fillOrders(i);
  }
}

void TQueryDialog::accept() {
  // The type follows the page showing at OK, whichever page the dialog opened on.
  query_.QueryType = pages_->currentIndex() == 1 ? qtAdvanced : qtBasic;
  query_.SongTitle = title_->text();
  query_.Artist = artist_->text();
  query_.Album = album_->text();
  query_.Genre = genre_->text();
  query_.AnyField = anyField_->text();
  query_.Comment = comment_->text();
  query_.Lyrics = lyrics_->text();
  // A year box holding no number is stored as -1.
  query_.YearFrom = TypedYear(yearFrom_->text());
  query_.YearTo = TypedYear(yearTo_->text());
  // All three sort combos are stored, hidden ones included.
  query_.SortOrder1 = sort_[0]->currentIndex();
  query_.SortOrder2 = sort_[1]->currentIndex();
  query_.SortOrder3 = sort_[2]->currentIndex();
  query_.LimitTop = limit_->isChecked();
  query_.Top = top_->value();
  QDialog::accept();
}

// ---- Tree filter ----------------------------------------------------------------------------

TQueryData& TreeFilterQuery(int which) {
  // Static per-filter storage: 1 for albums, any other value for artists. It outlives the dialogs,
  // so the next filter dialog starts from the last accepted query.
  static TQueryData queries[2];
  return queries[which == 1 ? 1 : 0];
}

namespace {
TTreeFilter& FilterOf(int which) { return which == 1 ? AlbumFilter() : ArtistFilter(); }
}  // namespace

TTreeFilterDialog::TTreeFilterDialog(int which, QWidget* parent)
    : QDialog(parent), which_(which), query_(TreeFilterQuery(which)) {
  setWindowTitle(QStringLiteral("Filter"));
  const QString what = which == 1 ? QStringLiteral("albums") : QStringLiteral("artists");
  const TTreeFilter& f = FilterOf(which);
  byCount_ = new QCheckBox(QStringLiteral("Show just %1 with at least:").arg(what), this);
  byCount_->setObjectName(QStringLiteral("ByCount"));
  minCount_ = new QSpinBox(this);
  minCount_->setObjectName(QStringLiteral("MinCount"));
  minCount_->setRange(0, 1000000);
  minCount_->setValue(f.MinCount);
  auto* songs = new QLabel(QStringLiteral("songs."), this);
  accessible_ = new QCheckBox(QStringLiteral("Show just %1 with accessible song(s).").arg(what), this);
  accessible_->setObjectName(QStringLiteral("AccessibleOnly"));
  byQuery_ = new QCheckBox(QStringLiteral("Show just %1 with song which:").arg(what), this);
  byQuery_->setObjectName(QStringLiteral("ByQuery"));
  auto* conditions = Button(this, "Set songs conditions", "SetConditions");
  connect(byCount_, &QCheckBox::toggled, minCount_, &QWidget::setEnabled);
  connect(byCount_, &QCheckBox::toggled, songs, &QWidget::setEnabled);
  connect(byQuery_, &QCheckBox::toggled, conditions, &QWidget::setEnabled);
  // The conditions button edits the dialog's own copy; the stored query and the filter get it only
  // through accept(), and a cancelled edit leaves the copy as it was.
  connect(conditions, &QPushButton::clicked, this, [this] { EditQuery(query_, qmFilter, this); });
  byCount_->setChecked(f.ByCount);
  accessible_->setChecked(f.AccessibleOnly);
  byQuery_->setChecked(f.ByQuery);
  // setChecked emits toggled only when the state changes, so the dependent widgets' enabled state
  // is set directly.
  minCount_->setEnabled(f.ByCount);
  songs->setEnabled(f.ByCount);
  conditions->setEnabled(f.ByQuery);

  auto* grid = new QGridLayout;
  grid->addWidget(byCount_, 0, 0);
  grid->addWidget(minCount_, 0, 1);
  grid->addWidget(songs, 0, 2);
  grid->addWidget(accessible_, 1, 0, 1, 3);
  grid->addWidget(byQuery_, 2, 0);
  grid->addWidget(conditions, 2, 1, 1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(OkCancel(this));
}

void TTreeFilterDialog::accept() {
  TTreeFilter& f = FilterOf(which_);
  f.ByCount = byCount_->isChecked();
  f.MinCount = minCount_->value();
  f.AccessibleOnly = accessible_->isChecked();
  f.ByQuery = byQuery_->isChecked();
  // Both the stored query and the filter get the same query.
  TreeFilterQuery(which_) = query_;
  f.SetQuery(query_);
  QDialog::accept();
}

// ---- Entry points ---------------------------------------------------------------------------

int EditQuery(TQueryData& query, int mode, QWidget* parent) {
  // Returns 0 on OK with the query replaced by the dialog's result, or 1 on cancel with it
  // untouched; callers test for non-zero.
  TQueryDialog d(query, mode, parent);
  if (RunQueryDialog(d) != QDialog::Accepted) return 1;
  query = d.Result();
  return 0;
}

int EditCondition(TQueryCondition& condition, QWidget* parent) {
  // Same 0/1 convention as EditQuery.
  TConditionDialog d(condition, parent);
  if (RunQueryDialog(d) != QDialog::Accepted) return 1;
  condition = d.Result();
  return 0;
}

int EditSortOrder(TQuerySortOrder& order, QWidget* parent) {
  // Same 0/1 convention as EditQuery.
  TSortOrderDialog d(order, parent);
  if (RunQueryDialog(d) != QDialog::Accepted) return 1;
  order = d.Result();
  return 0;
}

bool EditTreeFilter(int which, QWidget* parent) {
  // Unlike the other entry points this one returns true on OK; the filter itself is written by the
  // dialog's accept().
  TTreeFilterDialog d(which, parent);
  return RunQueryDialog(d) == QDialog::Accepted;
}
