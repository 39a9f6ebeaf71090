/*
 * Lets the user review and edit a rename target for each track before the files are moved.
 * TAutoRenameModel keeps one row per track with its old path and new path. Recompute sets every
 * new path from the current mask, except paths the user typed by hand. The dialog recomputes
 * whenever the mask text changes and can put a destination folder into the mask. Apply saves the
 * mask history at once, then moves the ticked rows whose path changed.
 */
#include "ui/AutoRenameDialog.h"

#include <QBrush>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "Comps/DialogService.h"
#include "core/FileNames.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "core/IniFile.h"
#include "formats/Masks.h"
#include "scanning/SongFiles.h"
#include "scanning/TrackEdits.h"
#include "ui/MaskEditing.h"
#include "ui/TagToolDialogs.h"

namespace {
// The background of every cell in a row whose new path differs from its old path.
const QBrush kChanged(QColor(255, 244, 176));
}  // namespace

TAutoRenameModel::TAutoRenameModel(const std::vector<TSongListData*>& songs) {
  rows_.reserve(songs.size());
  for (TSongListData* song : songs) {
    Row row;
    row.song = TSongRef::Retain(song);
    // A row starts unchanged, so it is not highlighted until a mask or an edit gives it a
    // different path.
    row.oldPath = row.newPath = song->SongPath;
    row.title = song->SongTitle;
    row.artist = song->Artist;
    row.album = song->Album;
    rows_.push_back(std::move(row));
  }
}

int TAutoRenameModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
int TAutoRenameModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QVariant TAutoRenameModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  // The check box appears only in the Modify column. The highlight covers every column of a
  // changed row.
  if (role == Qt::CheckStateRole && index.column() == colModify) return row.checked ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::BackgroundRole && row.newPath != row.oldPath) return kChanged;
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  switch (index.column()) {
    // Both paths go through ShownPath for display. The model itself keeps the full paths.
    case colNewPath: return ShownPath(row.newPath);
    case colOldPath: return ShownPath(row.oldPath);
    case colTitle: return row.title;
    case colArtist: return row.artist;
    case colAlbum: return row.album;
    default: return {};
  }
}

QVariant TAutoRenameModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The caption order follows the column constants, and colCount sets the array size.
  static const char* const kCaptions[colCount] = {"Modify", "New Path", "Old Path", "Title", "Artist", "Album"};
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= colCount) return {};
  return QString::fromLatin1(kCaptions[section]);
}

Qt::ItemFlags TAutoRenameModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (index.column() == colModify) return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
  // Only the New Path column can be edited, and only the Modify column can be ticked.
  if (index.column() == colNewPath) return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool TAutoRenameModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid()) return false;
  Row& row = rows_[static_cast<size_t>(index.row())];
  if (index.column() == colModify && role == Qt::CheckStateRole) {
    row.checked = value.toInt() == Qt::Checked;
  } else if (index.column() == colNewPath && role == Qt::EditRole) {
    const QString typed = value.toString().trimmed();
    // An empty entry is refused, and the previous new path stays.
    if (typed.isEmpty()) return false;
    // A path typed by hand: relative to the track's folder unless it begins with "/".
    row.newPath = MakeAbsolutePath(FolderOfPath(row.oldPath), typed);
    // Marks the row so later mask changes in Recompute keep the typed path.
    row.edited = true;
  } else {
    return false;
  }
  // The whole row is refreshed, because the highlight on every column depends on the changed path.
  Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), colCount - 1));
  return true;
}

void TAutoRenameModel::Recompute(const QString& mask) {
  for (Row& row : rows_)
    if (!row.edited) row.newPath = mask.isEmpty() ? row.oldPath : RenameTargetOf(*row.song, mask);
  // The guard avoids building an index for row -1 when there are no rows.
  if (!rows_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, colCount - 1));
}

// Appends to both lists in step, so songs[i] is moved to targets[i]. Rows that are unticked or
// unchanged are skipped.
void TAutoRenameModel::Checked(std::vector<TSongListData*>& songs, QStringList& targets) const {
  for (const Row& row : rows_) {
    if (!row.checked || row.newPath == row.oldPath) continue;
    songs.push_back(row.song.get());
    targets.append(row.newPath);
  }
}

TFAutoRename::TFAutoRename(const std::vector<TSongListData*>& songs, QWidget* parent) : QDialog(parent), model_(songs) {
  setObjectName(QStringLiteral("FAutoRename"));
  setWindowTitle(QStringLiteral("Auto-Rename Files"));
  // The first track's folder is where the destination chooser starts when the mask names no
  // folder.
  if (!songs.empty()) firstFolder_ = FolderOfPath(songs.front()->SongPath);
  mask_ = MakeMaskBox(MaskList(TMaskList::File), this);
  mask_->setObjectName(QStringLiteral("CBMask"));
  auto* choose = new QPushButton(QStringLiteral("..."), this);
  choose->setObjectName(QStringLiteral("BtnDestination"));
  choose->setToolTip(QStringLiteral("Choose a destination folder for renamed tracks."));
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("VTFiles"));
  grid_->setModel(&model_);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setStretchLastSection(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* destination = new QHBoxLayout;
  destination->addWidget(new QLabel(QStringLiteral("Destination:"), this));
  destination->addWidget(mask_, 1);
  destination->addWidget(choose);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(destination);
  layout->addWidget(MakePlaceholderBar(mask_, QStringLiteral("ALSGTYFB"), QStringLiteral(" - "), this));
  layout->addWidget(grid_, 1);
  layout->addWidget(buttons);
  resize(860, 480);

  connect(choose, &QPushButton::clicked, this, &TFAutoRename::ChooseDestination);
  connect(mask_, &QComboBox::editTextChanged, this, &TFAutoRename::recompute);
  // When a destination folder has been chosen, picking a mask from the list applies that folder to
  // the picked mask as well.
  connect(mask_, &QComboBox::activated, this, [this](int i) {
    if (destination_.isEmpty()) return;
    SetMaskOfBox(mask_, MaskWithDestination(FromFriendlyMask(mask_->itemText(i), FriendlyMasksShown()), destination_));
  });
  recompute();
}

void TFAutoRename::recompute() { model_.Recompute(MaskOfBox(mask_)); }

void TFAutoRename::ChooseDestination() {
  const QString mask = MaskOfBox(mask_);
  const QString folder = ChooseFolder(QStringLiteral("Choose a destination folder for renamed tracks."), MaskFolder(mask, firstFolder_));
  // A cancelled chooser returns an empty string and leaves the mask unchanged.
  if (folder.isEmpty()) return;
  destination_ = folder;
  SetMaskOfBox(mask_, MaskWithDestination(mask, folder));
}

bool TFAutoRename::Apply(std::function<void(int moved)> finished) {
  const QString mask = MaskOfBox(mask_);
  // Non-empty masks are added to the history and written to the settings file straight away. A
  // failed save is reported, but the move still goes ahead.
  if (!mask.isEmpty()) {
    QStringList masks = MaskList(TMaskList::File);
    PushMaskHistory(mask, masks);
    SetMaskList(TMaskList::File, masks);
    // The list is kept at once too, for a session that does not end well.
    if (std::unique_ptr<IniFile> ini = OpenSettingsFile()) {
      WriteMaskSection(*ini, QStringLiteral("RenameMasks"), masks);
      if (!ini->Save()) ShowError(QStringLiteral("The settings could not be saved: ") + ini->ErrorString());
    }
  }
  std::vector<TSongListData*> songs;
  QStringList targets;
  model_.Checked(songs, targets);
  // The dialog's result is whether StartMoveOrCopySongFiles started. finished is passed through to
  // it.
  return StartMoveOrCopySongFiles(songs, targets, true, false, std::move(finished));
}

bool RunAutoRenameDialog(QWidget* parent, const std::vector<TSongListData*>& songs) {
  // Returns false without showing a dialog when there are no tracks.
  if (songs.empty()) return false;
  TFAutoRename dialog(songs, parent);
  // Apply runs only after OK, because && short-circuits.
  return dialog.exec() == QDialog::Accepted && dialog.Apply();
}
