/*
 * Shows one track per pair of grid rows: the even row holds its current tags in grey plus its
 * path, and the odd row holds the proposal, with a check box and editable, highlighted cells.
 * Recompute rebuilds every proposal from the mask with ProposeTagsFromPath, then restores the
 * fields the user typed, which the per-row `edited` bits track. The dialog reruns Recompute
 * whenever the mask box or either check box changes. Apply saves those options and the mask
 * history, takes in the checked proposals through ApplyChecked, and stores the tracks that
 * changed.
 */
#include "ui/AutoTagDialog.h"

#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include "core/FileNames.h"
#include "core/Settings.h"
#include "formats/Masks.h"
#include "ui/MaskEditing.h"
#include "ui/TagToolDialogs.h"

namespace {
// Background for a proposal cell whose text differs from the current tag.
const QBrush kChanged(QColor(255, 244, 176));
const QBrush kCurrentText(QColor(128, 128, 128));
}  // namespace

// The aggregate fills song, current, proposal, checked and edited in that order; the proposal
// starts as a copy of the current tags, so nothing is highlighted before the first Recompute.
TAutoTagModel::TAutoTagModel(const std::vector<TSongListData*>& songs) {
  rows_.reserve(songs.size());
  for (TSongListData* song : songs) {
    Row row{TSongRef::Retain(song), TagFieldsOf(*song), {}, true, 0};
    row.proposal = row.current;
    rows_.push_back(std::move(row));
  }
}

// A flat table with two rows per track, so 3 tracks give 6 rows; row 2k is track k as it is and
// row 2k+1 is its proposal.
int TAutoTagModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size() * 2); }
int TAutoTagModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

// A track or year of 0 shows as an empty cell, and setData turns empty text back into 0, so a
// blank cell round-trips.
QString TAutoTagModel::FieldText(const TTagFields& f, int column) {
  switch (column) {
    case colTitle: return f.Title;
    case colArtist: return f.Artist;
    case colAlbum: return f.Album;
    case colTrack: return f.Track > 0 ? QString::number(f.Track) : QString();
    case colGenre: return f.Genre;
    case colYear: return f.Year > 0 ? QString::number(f.Year) : QString();
    default: return {};
  }
}

QVariant TAutoTagModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // Grid row 5, for example, maps to track 2 and, being odd, to its proposal.
  const Row& row = rows_[static_cast<size_t>(index.row() / 2)];
  const bool proposed = index.row() % 2 == 1;
  const int column = index.column();
  if (role == Qt::CheckStateRole && proposed && column == colModify) return row.checked ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    // The path shows only on the current row; the proposal row leaves it blank.
    if (column == colPath) return proposed ? QVariant() : QVariant(ShownPath(row.song->SongPath));
    return FieldText(proposed ? row.proposal : row.current, column);
  }
  if (role == Qt::ForegroundRole && !proposed) return kCurrentText;
  // Only tag columns, those between Modify and Path, are compared, and the comparison is by shown
  // text.
  if (role == Qt::BackgroundRole && proposed && column > colModify && column < colPath &&
      FieldText(row.proposal, column) != FieldText(row.current, column))
    return kChanged;
  return {};
}

QVariant TAutoTagModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kCaptions[colCount] = {"Modify", "Title", "Artist", "Album", "Track#", "Genre", "Year", "Path"};
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= colCount) return {};
  return QString::fromLatin1(kCaptions[section]);
}

// Current rows are read-only. On proposal rows Modify is only checkable, Path is only shown, and
// the tag cells are editable.
Qt::ItemFlags TAutoTagModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (index.row() % 2 == 0) return Qt::ItemIsEnabled;
  if (index.column() == colModify) return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
  if (index.column() == colPath) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool TAutoTagModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Anything flags() does not allow is refused here, so current rows and the path can never be
  // written.
  if (!(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) return false;
  Row& row = rows_[static_cast<size_t>(index.row() / 2)];
  if (index.column() == colModify) {
    if (role != Qt::CheckStateRole) return false;
    row.checked = value.toInt() == Qt::Checked;
  } else {
    if (role != Qt::EditRole) return false;
    const QString text = value.toString().trimmed();
    TTagFields& p = row.proposal;
    switch (index.column()) {
      case colTitle: p.Title = text; break;
      case colArtist: p.Artist = text; break;
      case colAlbum: p.Album = text; break;
      case colGenre: p.Genre = text; break;
      // "" clears the field to 0 and "12" sets 12, while "abc" or "-3" are refused, leaving the
      // value and the edited bit unchanged.
      default: {  // track and year: a number, or nothing
        bool ok = true;
        const int n = text.isEmpty() ? 0 : text.toInt(&ok);
        if (!ok || n < 0) return false;
        (index.column() == colTrack ? p.Track : p.Year) = n;
      }
    }
    // Marks the column as typed so Recompute keeps it; colArtist (2), for example, sets bit 4.
    // Ticking Modify never sets a bit.
    row.edited |= 1u << index.column();
  }
  Q_EMIT dataChanged(index, index);
  return true;
}

// An empty mask resets every proposal to the current tags. The edited bits are never cleared, so a
// typed field survives every later mask and option change.
void TAutoTagModel::Recompute(const QString& mask, const TAutoTagOptions& options) {
  for (Row& row : rows_) {
    const TTagFields typed = row.proposal;
    row.proposal = mask.isEmpty() ? row.current : ProposeTagsFromPath(*row.song, mask, options);
    // Takes a pointer to member so one lambda restores both the text fields and the numeric track
    // and year.
    const auto keep = [&](int column, auto member) {
      if (row.edited & (1u << column)) row.proposal.*member = typed.*member;
    };
    keep(colTitle, &TTagFields::Title);
    keep(colArtist, &TTagFields::Artist);
    keep(colAlbum, &TTagFields::Album);
    keep(colGenre, &TTagFields::Genre);
    keep(colTrack, &TTagFields::Track);
    keep(colYear, &TTagFields::Year);
  }
  // A single signal covers the whole grid; it is skipped for no tracks because index(-1, …) would
  // be invalid.
  if (!rows_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, colCount - 1));
}

// Unchecked rows are skipped, and so is a row for which ApplyTagFields returns false.
std::vector<TSongListData*> TAutoTagModel::ApplyChecked() {
  std::vector<TSongListData*> changed;
  for (Row& row : rows_)
    if (row.checked && ApplyTagFields(*row.song, row.proposal)) changed.push_back(row.song.get());
  return changed;
}

// Both check boxes start from the stored settings and the mask box from the stored auto-tag mask
// list.
TFAutoTag::TFAutoTag(const std::vector<TSongListData*>& songs, QWidget* parent) : QDialog(parent), model_(songs) {
  setObjectName(QStringLiteral("FAutoTag"));
  setWindowTitle(QStringLiteral("Auto-Tag from Filename"));
  const auto settings = Settings();
  mask_ = MakeMaskBox(MaskList(TMaskList::AutoTag), this);
  mask_->setObjectName(QStringLiteral("CBMask"));
  emptyOnly_ = new QCheckBox(QStringLiteral("Update empty fields only"), this);
  emptyOnly_->setChecked(settings->AutoTagUpdateEmptyOnly);
  underscores_ = new QCheckBox(QStringLiteral("Remove Underscores"), this);
  underscores_->setChecked(settings->AutoTagRemoveUnderscores);
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("VTFiles"));
  grid_->setModel(&model_);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setStretchLastSection(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mask_);
  layout->addWidget(MakePlaceholderBar(mask_, QStringLiteral("ALSGTY"), QStringLiteral("-"), this));
  layout->addWidget(emptyOnly_);
  layout->addWidget(underscores_);
  layout->addWidget(grid_, 1);
  layout->addWidget(buttons);
  resize(760, 480);

  // The last recompute() fills the proposals for the initial mask before the dialog is shown.
  connect(mask_, &QComboBox::editTextChanged, this, &TFAutoTag::recompute);
  connect(emptyOnly_, &QCheckBox::toggled, this, &TFAutoTag::recompute);
  connect(underscores_, &QCheckBox::toggled, this, &TFAutoTag::recompute);
  recompute();
}

void TFAutoTag::recompute() {
  model_.Recompute(MaskOfBox(mask_), {emptyOnly_->isChecked(), underscores_->isChecked()});
}

int TFAutoTag::Apply() {
  // The options are saved even when no track changes in the end.
  EditSettings([this](TSettingsValues& v) {
    v.AutoTagUpdateEmptyOnly = emptyOnly_->isChecked();
    v.AutoTagRemoveUnderscores = underscores_->isChecked();
  });
  const QString mask = MaskOfBox(mask_);
  // Only a non-empty mask is pushed into the stored history.
  if (!mask.isEmpty()) {
    QStringList masks = MaskList(TMaskList::AutoTag);
    PushMaskHistory(mask, masks);
    SetMaskList(TMaskList::AutoTag, masks);
  }
  const std::vector<TSongListData*> changed = model_.ApplyChecked();
  if (!changed.empty()) StoreEditedTracks(changed);
  return static_cast<int>(changed.size());
}

bool RunAutoTagDialog(QWidget* parent, const std::vector<TSongListData*>& songs) {
  if (songs.empty()) return false;
  TFAutoTag dialog(songs, parent);
  // Apply runs only after Ok, thanks to the short-circuit. The result is true only when at least
  // one track changed, and an empty selection returns false without showing the dialog.
  return dialog.exec() == QDialog::Accepted && dialog.Apply() > 0;
}
