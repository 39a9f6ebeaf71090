/*
 * Each song gets one table row that holds a reference to it, its computed output path and a check
 * flag. The dialog builds the mask box, the format box, the settings summary and the leveling box
 * above that table. Every edit of the mask text and every change of format calls refresh, which
 * rewrites the summary and has the model recompute every output path. Ok refuses an empty mask,
 * records the mask in its list's history and writes that list to the settings file. ChooseFormat
 * runs the dialog modally and copies the mask, settings and checked tracks back only when it is
 * accepted.
 */
#include "ui/ChooseFormatDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

#include "Comps/DialogService.h"
#include "cdaudio/Conversion.h"
#include "core/FileNames.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "scanning/TrackEdits.h"
#include "ui/FormatSettingsDialogs.h"
#include "ui/MaskEditing.h"

// ---- the track list ----

TChooseFormatModel::TChooseFormatModel(const std::vector<TSongListData*>& songs) {
  // Each song is wrapped with TSongRef::Retain. The output stays empty until the first Recompute,
  // and every row starts checked.
  for (TSongListData* song : songs) rows_.push_back({TSongRef::Retain(song), QString(), true});
}

// The table is flat: a valid parent (a child level) has no rows or columns, so views see nothing
// below the top level.
int TChooseFormatModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
int TChooseFormatModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QVariant TChooseFormatModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  // Only the output column carries a check box, and its state is the row's flag.
  if (role == Qt::CheckStateRole && index.column() == colOutput) return row.checked ? Qt::Checked : Qt::Unchecked;
  if (role != Qt::DisplayRole) return {};
  // Both columns display through ShownPath. The output column shows the computed target, which is
  // empty before Recompute or with an empty mask; the other column shows the song's own path.
  return ShownPath(index.column() == colOutput ? row.output : row.song->SongPath);
}

QVariant TChooseFormatModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == colOutput ? QStringLiteral("Output file") : QStringLiteral("Source file");
}

Qt::ItemFlags TChooseFormatModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Every valid cell is enabled and selectable. Only the output column is user-checkable, which is
  // what lets setData accept check changes there.
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == colOutput) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool TChooseFormatModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only check-state changes on the output column are stored; anything else returns false and
  // leaves the cell as it was. Emitting dataChanged for that single cell repaints its box.
  if (!index.isValid() || index.column() != colOutput || role != Qt::CheckStateRole) return false;
  rows_[static_cast<size_t>(index.row())].checked = value.toInt() == Qt::Checked;
  Q_EMIT dataChanged(index, index);
  return true;
}

void TChooseFormatModel::Recompute(const QString& mask, const TFormatSettings& settings) {
  // An empty mask clears every output instead of calling ConversionTarget.
  for (Row& row : rows_) row.output = mask.isEmpty() ? QString() : ConversionTarget(*row.song, row.song->SongPath, mask, settings);
  // The signal spans the whole table from (0,0) to the last row and column. With no rows that
  // range would have no valid corner, hence the guard.
  if (!rows_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, colCount - 1));
}

// Returns the raw song pointers of the checked rows in table order; unchecked rows are left out.
std::vector<TSongListData*> TChooseFormatModel::Checked() const {
  std::vector<TSongListData*> result;
  for (const Row& row : rows_)
    if (row.checked) result.push_back(row.song.get());
  return result;
}

// ---- the dialog ----

TFChooseFormat::TFChooseFormat(const std::vector<TSongListData*>& songs, const TFormatSettings& settings, TMaskList list,
                               bool rip, QWidget* parent)
    : QDialog(parent), model_(songs), settings_(settings), list_(list), rip_(rip) {
  setObjectName(QStringLiteral("FChooseFormat"));
  setWindowTitle(QStringLiteral("Choose encoding destination"));
  // firstFolder_ is passed with the mask to MaskFolder to choose where the folder chooser opens.
  // For a conversion it is the first song's folder; for a rip it is replaced below by the music
  // folder.
  if (!songs.empty()) firstFolder_ = FolderOfPath(songs.front()->SongPath);
  QStringList masks = MaskList(list);
  if (rip) {
    // A relative rip mask starts in the user's music folder: a CD has no folder of its own.
    const QString music = IncludeTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    // For example, a mask "Album/Track" becomes the music folder followed by "Album/Track". A mask
    // starting with '/' is kept as it is.
    for (QString& m : masks)
      if (!m.startsWith(u'/')) m = music + m;
    firstFolder_ = music;
  }
  mask_ = MakeMaskBox(masks, this);
  mask_->setObjectName(QStringLiteral("CBMask"));
  auto* folder = new QPushButton(QStringLiteral("..."), this);
  folder->setObjectName(QStringLiteral("BtnDestination"));
  format_ = new QComboBox(this);
  format_->setObjectName(QStringLiteral("CBFormat"));
  // There is one entry per format index from 0 to fiCount-1, so the combo index doubles as the
  // index passed to settings_.Format.
  for (int i = 0; i < fiCount; ++i) format_->addItem(settings_.Format(i).GetFormatName());
  // A stored ActiveFormat outside that range selects the first or last format instead of no entry.
  format_->setCurrentIndex(std::clamp(settings_.ActiveFormat, 0, fiCount - 1));
  auto* configure = new QPushButton(QStringLiteral("&Settings"), this);
  configure->setObjectName(QStringLiteral("BtnSettings"));
  summary_ = new QPlainTextEdit(this);
  summary_->setObjectName(QStringLiteral("MemoSettings"));
  summary_->setReadOnly(true);
  summary_->setMaximumHeight(110);
  level_ = new QCheckBox(QStringLiteral("Level Volume"), this);
  level_->setObjectName(QStringLiteral("CBNormalize"));
  level_->setChecked(settings_.Normalize);
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("VTFiles"));
  grid_->setModel(&model_);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Ok"));

  auto* form = new QGridLayout;
  form->addWidget(new QLabel(QStringLiteral("Destination:"), this), 0, 0);
  form->addWidget(mask_, 0, 1);
  form->addWidget(folder, 0, 2);
  form->addWidget(MakePlaceholderBar(mask_, QStringLiteral("ALSGTYFB"), QStringLiteral(" - "), this), 1, 1);
  form->addWidget(new QLabel(QStringLiteral("Format:"), this), 2, 0);
  form->addWidget(format_, 2, 1);
  form->addWidget(configure, 2, 2);
  form->addWidget(summary_, 3, 1);
  form->addWidget(level_, 4, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(grid_, 1);
  layout->addWidget(buttons);
  resize(820, 560);

  connect(buttons, &QDialogButtonBox::accepted, this, &TFChooseFormat::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(folder, &QPushButton::clicked, this, &TFChooseFormat::ChooseDestination);
  connect(configure, &QPushButton::clicked, this, &TFChooseFormat::ConfigureFormat);
  connect(mask_, &QComboBox::editTextChanged, this, &TFChooseFormat::refresh);
  // A format change records the new index in settings_ and recomputes, because ConversionTarget
  // receives the settings.
  connect(format_, &QComboBox::currentIndexChanged, this, [this](int i) {
    settings_.ActiveFormat = i;
    refresh();
  });
  // This first refresh makes the summary and output paths match the initial mask and format before
  // the dialog is shown.
  refresh();
}

void TFChooseFormat::refresh() {
  summary_->setPlainText(settings_.Format(format_->currentIndex()).Describe().join(u'\n'));
  model_.Recompute(MaskOfBox(mask_), settings_);
}

QString TFChooseFormat::Mask() const { return MaskOfBox(mask_); }

void TFChooseFormat::ConfigureFormat() {
  // Only a result of 0 from the format's own dialog refreshes the summary and paths.
  if (::ConfigureFormat(settings_.Format(format_->currentIndex()), this) == 0) refresh();
}

void TFChooseFormat::ChooseDestination() {
  const QString title = rip_ ? QStringLiteral("Choose a destination folder for ripped tracks.")
                             : QStringLiteral("Choose a destination folder for converted tracks.");
  const QString mask = MaskOfBox(mask_);
  const QString folder = ChooseFolder(title, MaskFolder(mask, firstFolder_));
  // An empty result (the chooser cancelled) leaves the mask untouched. Otherwise
  // MaskWithDestination puts the chosen folder in place of the mask's folder part.
  if (!folder.isEmpty()) SetMaskOfBox(mask_, MaskWithDestination(mask, folder));
}

void TFChooseFormat::accept() {
  const QString mask = Mask();
  if (mask.isEmpty()) {
    MessageDialog(QStringLiteral("Please enter how the new files are to be named."), mtWarning, Btn(mbOK));
    // Returning without QDialog::accept keeps the dialog open so the mask can be entered.
    return;
  }
  // The history is updated in the in-memory list first and then written to the file. A failed save
  // is reported but does not stop the dialog from closing.
  QStringList masks = MaskList(list_);
  PushMaskHistory(mask, masks);
  SetMaskList(list_, masks);
  // The list is kept at once too, for a session that does not end well.
  if (std::unique_ptr<IniFile> ini = OpenSettingsFile()) {
    WriteMaskSection(*ini, MaskListSection(list_), masks);
    if (!ini->Save()) ShowError(QStringLiteral("The settings could not be saved: ") + ini->ErrorString());
  }
  settings_.ActiveFormat = format_->currentIndex();
  // Leveling is read from its box only here. The caller takes settings_ only after acceptance, so
  // format edits made before a cancel never reach it.
  settings_.Normalize = level_->isChecked();
  QDialog::accept();
}

int ChooseFormat(std::vector<TSongListData*>& songs, QString& mask, TFormatSettings& settings, bool rip, TMaskList list,
                 QWidget* parent) {
  TFChooseFormat dialog(songs, settings, list, rip, parent);
  // A non-empty mask from the caller replaces the box's starting text.
  if (!mask.isEmpty()) SetMaskOfBox(dialog.MaskBox(), mask);
  if (dialog.exec() != QDialog::Accepted) return -1;
  mask = dialog.Mask();
  settings = dialog.Settings();
  // After acceptance songs shrinks to the checked tracks and may end up empty, which callers
  // check.
  songs = dialog.CheckedTracks();
  return 0;
}
