/*
 * Sets up every track table the same way. A delegate styles grey, yellow and bold cells from model
 * roles, draws ratings as stars and edits them with a combo box. The columns' visibility, widths
 * and order are loaded from the column manager, then header resizes, moves and the column chooser
 * menu write back to it. The model's rating value 0 … 10 serves as both the star count (10 minus
 * it, in halves) and the combo box index.
 */
#include "ui/TrackTable.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

#include "navigation/TrackColumns.h"
#include "navigation/TrackListModel.h"
#include "navigation/VirtTreeManager.h"

namespace {
// Grey tracks (medium absent, file not playable), the current entry bold, yellow cells whose tag
// differs, the rating as stars, and a choice of ratings to edit it.
class TTrackDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Each style comes from its own model role, so a cell can be grey, yellow and bold at once.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(TTrackListModel::GreyRole).toBool())
      option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Disabled, QPalette::Text));
    if (index.data(TTrackListModel::DifferentTagRole).toBool()) option->backgroundBrush = QColor(255, 255, 160);
    if (index.data(TTrackListModel::CurrentRole).toBool()) option->font.setBold(true);
  }

  // The stars are drawn over the normal cell, and only when the cell has a RatingImageRole value.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant image = index.data(TTrackListModel::RatingImageRole);
    if (!image.isValid()) return;
    // Example: value 3 gives 7 halves, drawn as three full stars and a "½". Value 0 gives five
    // stars; value 10 gives an empty string.
    const int halves = 10 - image.toInt();  // 0 … 10 half stars
    QString stars = QString(halves / 2, QChar(0x2605));
    if (halves % 2) stars += QChar(0x00BD);
    painter->save();
    // Selected cells use the highlighted text colour so the stars stay readable; other cells use
    // amber.
    painter->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color() : QColor(200, 140, 0));
    painter->drawText(option.rect.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, stars);
    painter->restore();
  }

  // The rating combo has twelve entries. Index i holds (10 - i)/2 stars, so index 0 is "5 stars",
  // index 3 is "3.5 stars" and index 10 is "(none)"; index 11 is "Unknown". This matches the
  // RatingImageRole values that paint uses.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.column() != ctRating) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    for (int i = 10; i >= 0; --i) box->addItem(i == 0 ? QStringLiteral("(none)") : QStringLiteral("%1 stars").arg(i / 2.0));
    box->addItem(QStringLiteral("Unknown"));
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      const QVariant image = index.data(TTrackListModel::RatingImageRole);
      // A cell without a rating value selects entry 11, "Unknown".
      box->setCurrentIndex(image.isValid() ? image.toInt() : 11);
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // The combo index is written as an int to the model's edit role, so the model receives 0 …
      // 11.
      model->setData(index, box->currentIndex());
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }
};

// Columns are hidden or shown by Visible, and only widths above 0 are applied. Then the header is
// rearranged so that visual position v holds logical column order[v].
void ApplyColumns(QTableView* view, const TVirtTreeManager& columns) {
  QHeaderView* header = view->horizontalHeader();
  for (const TVTColumnData& c : columns.Columns()) {
    view->setColumnHidden(c.Tag, !c.Visible);
    if (c.Width > 0) header->resizeSection(c.Tag, c.Width);
  }
  const std::vector<int> order = columns.DisplayOrder();
  // Filling positions from left to right leaves earlier positions untouched. Example: order {2, 0,
  // 1} moves logical 2 from position 2 to 0, after which logical 0 already sits at 1 and logical 1
  // at 2.
  for (int visual = 0; visual < static_cast<int>(order.size()); ++visual) {
    const int from = header->visualIndex(order[static_cast<size_t>(visual)]);
    if (from != visual && from >= 0) header->moveSection(from, visual);
  }
}
}  // namespace

void SetUpTrackTable(QTableView* view, TVirtTreeManager* columns) {
  view->setItemDelegate(new TTrackDelegate(view));
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setWordWrap(false);
  view->setShowGrid(false);
  view->setAlternatingRowColors(true);
  view->verticalHeader()->hide();
  // Rows are as tall as the text plus a little air, never smaller than the icons.
  const int rowHeight = std::max(view->fontMetrics().boundingRect(QStringLiteral("0")).height() + 2, 18);
  view->verticalHeader()->setDefaultSectionSize(rowHeight);
  view->verticalHeader()->setMinimumSectionSize(rowHeight);
  const int textHeight = view->fontMetrics().height();
  QHeaderView* header = view->horizontalHeader();
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  // Defaults are set first so that loaded settings override them. The layout is applied before the
  // header signals are connected, so applying it writes nothing back.
  columns->SetDefaults(textHeight);
  columns->LoadSettings();
  ApplyColumns(view, *columns);

  QObject::connect(header, &QHeaderView::sectionResized, view,
                   [columns](int section, int, int size) { columns->SetWidth(section, size); });
  // After any move, the manager is given every column's visual position afresh from the header.
  QObject::connect(header, &QHeaderView::sectionMoved, view, [columns, header](int, int, int) {
    for (int visual = 0; visual < header->count(); ++visual) columns->MoveColumn(header->logicalIndex(visual), visual);
  });
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  // The chooser lists every column with a check. Toggling one updates both the manager and the
  // view.
  QObject::connect(header, &QHeaderView::customContextMenuRequested, view, [view, columns, header](const QPoint& at) {
    QMenu menu;
    for (const TVTColumnData& c : columns->Columns()) {
      QAction* a = menu.addAction(c.Caption);
      a->setCheckable(true);
      a->setChecked(c.Visible);
      QObject::connect(a, &QAction::toggled, view, [view, columns, tag = c.Tag](bool on) {
        columns->SetVisible(tag, on);
        view->setColumnHidden(tag, !on);
      });
    }
    menu.exec(header->mapToGlobal(at));
  });
}
