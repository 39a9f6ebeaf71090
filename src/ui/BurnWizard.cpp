/*
 * Runs a four-page wizard: a welcome page, a track list the user can reorder by dragging, a
 * CD-Text page and the burn settings page. The drive scan starts on a worker thread in the
 * constructor, and its result is collected the first time the settings page opens. Per-track
 * CD-Text lives in texts_, keyed by song pointer, so the texts follow their tracks when the user
 * reorders them. Order() maps the tree rows back to the song refs. Leaving the settings page
 * checks the image path and saves the options; RunBurnWizard then builds Job() and Target() and
 * hands them to StartBurn.
 */
#include "ui/BurnWizard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWizardPage>

#include "Comps/DialogService.h"
#include "Comps/Trace.h"
#include "cdaudio/CueImageWriter.h"
#include "core/FileNames.h"
#include "core/Settings.h"

namespace {
// Tree items carry a raw pointer to their song in songs_; SongOf casts it back, and Order and the
// CD-Text map match songs by that pointer.
constexpr int kSongRole = Qt::UserRole + 1;

// For example, 3725000 ms gives "1:02:05" and 125000 ms gives "2:05"; a negative length shows as
// "0:00".
QString LengthText(int64_t ms) {
  const int64_t s = std::max<int64_t>(0, ms) / 1000;
  return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'))
                   : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QWizardPage* Page(const QString& title, QLayout* layout) {
  auto* page = new QWizardPage;
  page->setTitle(title);
  page->setLayout(layout);
  return page;
}

// Button ids equal the option positions, so checkedId() gives the chosen index, or -1 when nothing
// is checked.
QGroupBox* Choice(const QString& title, const QStringList& options, QButtonGroup* group) {
  auto* box = new QGroupBox(title);
  auto* layout = new QVBoxLayout(box);
  for (int i = 0; i < options.size(); ++i) {
    auto* button = new QRadioButton(options[i]);
    group->addButton(button, i);
    layout->addWidget(button);
  }
  return box;
}

const TSongListData* SongOf(const QTreeWidgetItem* item) {
  return static_cast<const TSongListData*>(item->data(0, kSongRole).value<void*>());
}
}  // namespace

TBurnWizard::TBurnWizard(const TSongRefs& tracks, QWidget* parent) : QWizard(parent), songs_(tracks) {
  setWindowTitle(QStringLiteral("Audio CD burning wizard"));
  setObjectName(QStringLiteral("BurnWizard"));
  // The drives are looked for while the user reads the first pages.
  scan_ = std::async(std::launch::async, [this] { return ScanBurnDrives(&scanError_); });
  const TSettingsValues& v = *Settings();

  auto* welcome = new QVBoxLayout;
  auto* intro = new QLabel(QStringLiteral("This wizard writes the selected tracks to an audio CD in a CD writer, or into an "
                                          "image file (BIN/CUE) that can be burnt later.\n\nThe tracks are decoded first; "
                                          "nothing is written when one of them cannot be decoded."));
  intro->setWordWrap(true);
  welcome->addWidget(intro);
  setPage(pgWelcome, Page(QStringLiteral("Audio CD burning wizard"), welcome));

  // Audio tracks list
  tracks_ = new QTreeWidget;
  tracks_->setObjectName(QStringLiteral("BurnAudioView"));
  tracks_->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("Length")});
  tracks_->setRootIsDecorated(false);
  tracks_->setDragDropMode(QAbstractItemView::InternalMove);
  tracks_->setSelectionMode(QAbstractItemView::SingleSelection);
  int64_t totalMs = 0;
  for (const TSongRef& song : songs_) {
    auto* item = new QTreeWidgetItem(tracks_, {song->SongTitle, song->Artist, song->Album, LengthText(song->SongLength)});
    item->setData(0, kSongRole, QVariant::fromValue(static_cast<void*>(song.get())));
    // Leaving out ItemIsDropEnabled makes InternalMove insert a dragged row between rows instead
    // of nesting it.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);  // rows go between rows, never into one
    if (song->SongLength > 0) totalMs += song->SongLength;
    // CD-Text starts from each track's tags as artist and title.
    texts_[song.get()] = {song->Artist, song->SongTitle};
  }
  // A drag-drop move reinserts the row, so the row numbers are rewritten after each move.
  connect(tracks_->model(), &QAbstractItemModel::rowsInserted, this, [this] { renumber(); });
  renumber();
  // Tracks with no positive length are left out of the total.
  total_ = new QLabel(QStringLiteral("Total time:") + u' ' + LengthText(totalMs));
  level_ = new QCheckBox(QStringLiteral("Level volume of all tracks"));
  level_->setChecked(v.BurnNormalizeVolume);
  auto* list = new QVBoxLayout;
  list->addWidget(tracks_);
  list->addWidget(total_);
  list->addWidget(level_);
  setPage(pgTracks, Page(QStringLiteral("Audio tracks list"), list));

  // CD-Text
  cdText_ = new QCheckBox(QStringLiteral("Write CD-Text"));
  cdText_->setChecked(v.BurnWriteCDText);
  // The disc artist and title default to the first selected track's artist and album.
  discArtist_ = new QLineEdit(songs_.empty() ? QString() : songs_.front()->Artist);
  discTitle_ = new QLineEdit(songs_.empty() ? QString() : songs_.front()->Album);
  textList_ = new QTreeWidget;
  textList_->setHeaderLabels({QStringLiteral("Track"), QStringLiteral("Artist"), QStringLiteral("Title")});
  textList_->setRootIsDecorated(false);
  textList_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  auto* disc = new QFormLayout;
  disc->addRow(QStringLiteral("Artist:"), discArtist_);
  disc->addRow(QStringLiteral("Title:"), discTitle_);
  auto* text = new QVBoxLayout;
  text->addWidget(cdText_);
  text->addLayout(disc);
  text->addWidget(textList_);
  auto enableText = [this] {
    for (QWidget* w : std::initializer_list<QWidget*>{discArtist_, discTitle_, textList_}) w->setEnabled(cdText_->isChecked());
  };
  connect(cdText_, &QCheckBox::toggled, this, enableText);
  enableText();
  setPage(pgCdText, Page(QStringLiteral("CD-Text"), text));

  // Burn settings
  drive_ = new QComboBox;
  drive_->setObjectName(QStringLiteral("Drive"));
  speed_ = new QComboBox;
  image_ = new QLineEdit;
  image_->setObjectName(QStringLiteral("ImagePath"));
  browse_ = new QPushButton(QStringLiteral("&Browse..."));
  connect(browse_, &QPushButton::clicked, this, [this] {
    const QString chosen = ChooseSaveFile(QStringLiteral("Image file (BIN/CUE)"), image_->text(), QStringLiteral("CUE sheets (*.cue)"));
    if (!chosen.isEmpty()) image_->setText(chosen);
  });
  auto* imageRow = new QHBoxLayout;
  imageRow->addWidget(image_);
  imageRow->addWidget(browse_);
  mode_ = new QButtonGroup(this);
  method_ = new QButtonGroup(this);
  finalization_ = new QButtonGroup(this);
  underrun_ = new QCheckBox(QStringLiteral("Enable buffer underrun protection"));
  eject_ = new QCheckBox(QStringLiteral("Eject media after the burn process"));
  auto* settings = new QFormLayout;
  settings->addRow(QStringLiteral("Drive:"), drive_);
  settings->addRow(QStringLiteral("Image file:"), imageRow);
  settings->addRow(QStringLiteral("Burn Speed:"), speed_);
  settings->addRow(Choice(QStringLiteral("Really burn or test only?"), {QStringLiteral("Test"), QStringLiteral("Test and Burn"), QStringLiteral("Burn")}, mode_));
  settings->addRow(Choice(QStringLiteral("Write Method"), {QStringLiteral("Track-At-Once"), QStringLiteral("Disk-At-Once")}, method_));
  settings->addRow(Choice(QStringLiteral("Finalization"), {QStringLiteral("Allow further writing"), QStringLiteral("Finalize")}, finalization_));
  settings->addRow(underrun_);
  settings->addRow(eject_);
  const TBurnOptions options = TBurnOptions::FromSettings(v);
  // The stored mode and method serve directly as button ids.
  mode_->button(options.Mode)->setChecked(true);
  method_->button(options.Method)->setChecked(true);
  finalization_->button(options.Finalize ? 1 : 0)->setChecked(true);
  underrun_->setChecked(options.UnderrunProtection);
  eject_->setChecked(options.Eject);
  connect(drive_, &QComboBox::currentIndexChanged, this, [this] { targetChanged(); });
  setPage(pgSettings, Page(QStringLiteral("Burn settings"), settings));
}

TBurnWizard::~TBurnWizard() {
  // Without this wait the worker could write scanError_ after the wizard is gone.
  if (scan_.valid()) scan_.wait();  // the scan writes into this wizard
}

void TBurnWizard::renumber() {
  for (int i = 0; i < tracks_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tracks_->topLevelItem(i);
    // Column 0 shows the position and title, so the third row reads "3. <title>".
    item->setText(0, QStringLiteral("%1. %2").arg(i + 1).arg(SongOf(item)->SongTitle));
  }
}

// Each tree row is matched to its ref by pointer, giving the songs in the order currently shown.
TSongRefs TBurnWizard::Order() const {
  TSongRefs order;
  for (int i = 0; i < tracks_->topLevelItemCount(); ++i) {
    const TSongListData* song = SongOf(tracks_->topLevelItem(i));
    for (const TSongRef& s : songs_)
      if (s.get() == song) order.push_back(s);
  }
  return order;
}

void TBurnWizard::readCdText() {
  for (int i = 0; i < textList_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = textList_->topLevelItem(i);
    // Column 1 holds the artist and column 2 the title, matching the pair order in texts_.
    texts_[SongOf(item)] = {item->text(1), item->text(2)};
  }
}

void TBurnWizard::initializePage(int id) {
  QWizard::initializePage(id);
  // Reading the list before clearing it keeps edits from an earlier visit; the list is then
  // rebuilt in the current order, numbered from 1.
  if (id == pgCdText) {  // the texts follow their tracks into the new order
    readCdText();
    textList_->clear();
    int n = 0;
    for (const TSongRef& song : Order()) {
      const auto& [artist, title] = texts_[song.get()];
      auto* item = new QTreeWidgetItem(textList_, {QString::number(++n), artist, title});
      item->setData(0, kSongRole, QVariant::fromValue(static_cast<void*>(song.get())));
      item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
  } else if (id == pgSettings) {
    takeDrives();
  }
}

void TBurnWizard::takeDrives() {
  // Runs once; if the scan is still going, get() blocks behind a wait cursor.
  if (drivesTaken_) return;
  drivesTaken_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  drives_ = scan_.get();
  QApplication::restoreOverrideCursor();
  if (!scanError_.isEmpty()) Trace(TraceCat::CD, QStringLiteral("Burn: ") + scanError_);  // the image target remains
  for (const TBurnDrive& d : drives_) drive_->addItem(d.Address + QStringLiteral(": (") + d.Name + u')');
  // The image entry always comes last, at index drives_.size(), so with no drives found index 0
  // selects it.
  drive_->addItem(QStringLiteral("Image file (BIN/CUE)…"));
  drive_->setCurrentIndex(0);
  targetChanged();
}

void TBurnWizard::targetChanged() {
  const int index = drive_->currentIndex();
  // Having no selection also counts as the image target, so speeds are cleared and disabled.
  const bool image = index < 0 || index >= static_cast<int>(drives_.size());
  image_->setEnabled(image);
  browse_->setEnabled(image);
  speed_->clear();
  if (!image) {
    for (int kbs : drives_[static_cast<size_t>(index)].Speeds) speed_->addItem(BurnSpeedText(kbs), kbs);
    // When a drive reports no speeds, a single entry with data 0 is added.
    if (speed_->count() == 0) speed_->addItem(QStringLiteral("Maximum"), 0);
    speed_->setCurrentIndex(speed_->count() - 1);  // the fastest
  }
  speed_->setEnabled(!image);
}

bool TBurnWizard::validateCurrentPage() {
  // Edits are read again on leaving the CD-Text page, because initializePage reads them only when
  // the page is entered.
  if (currentId() == pgCdText) readCdText();
  if (currentId() != pgSettings) return QWizard::validateCurrentPage();
  const bool image = drive_->currentIndex() >= static_cast<int>(drives_.size());
  if (image && image_->text().trimmed().isEmpty()) {
    MessageDialog(QStringLiteral("Please choose the image file to write."), mtError, Btn(mbOK));
    return false;
  }
  const TBurnJob job = Job();
  // The options are saved when the settings page is accepted, before any burn starts.
  EditSettings([&job](TSettingsValues& v) { job.Options.StoreInto(v); });
  return true;
}

TBurnJob TBurnWizard::Job() const {
  TBurnOptions options;
  // -1 (nothing checked) becomes option 0. With the image target the speed box is empty, so
  // SpeedKBs comes out as 0.
  options.Mode = std::max(0, mode_->checkedId());
  options.Method = std::max(0, method_->checkedId());
  options.Finalize = finalization_->checkedId() == 1;
  options.UnderrunProtection = underrun_->isChecked();
  options.CdText = cdText_->isChecked();
  options.Eject = eject_->isChecked();
  options.Level = level_->isChecked();
  options.SpeedKBs = speed_->currentData().toInt();
  TBurnJob job = BurnJobOf(Order(), options);
  job.Title = discTitle_->text();
  job.Performer = discArtist_->text();
  for (TBurnTrack& t : job.Tracks) {
    const auto found = texts_.find(t.Song.get());
    // Edited CD-Text replaces what BurnJobOf put into each track's performer and title.
    if (found != texts_.end()) std::tie(t.Performer, t.Title) = found->second;
  }
  return job;
}

std::unique_ptr<TBurnTarget> TBurnWizard::Target() const {
  const int index = drive_->currentIndex();
  if (index >= 0 && index < static_cast<int>(drives_.size()))
    return std::make_unique<TLibburnDrive>(drives_[static_cast<size_t>(index)].Address);
  // A relative name is made absolute, and ".cue" is added unless the name already ends in it in
  // any case, so "disc" becomes "disc.cue" while "Disc.CUE" is kept as it is.
  QString path = AbsolutePath(image_->text().trimmed());
  // The chooser asked about replacing an existing file already; a typed name is asked here.
  const QString cue = path.endsWith(QStringLiteral(".cue"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".cue");
  bool replace = false;
  // The answer is passed on as the writer's replace flag; no question is asked when the file does
  // not exist.
  if (PathExists(cue))
    replace = MessageDialog(QStringLiteral("File %1 already exists. Do you want to replace it?").arg(ShownPath(cue)), mtConfirmation,
                            Btns(mbYes, mbNo)) == mrYes;
  return std::make_unique<TCueImageWriter>(cue, replace);
}

bool RunBurnWizard(const TSongRefs& tracks, const TBurnEnvironment& env, QWidget* parent) {
  // An empty selection shows an error and returns false before any wizard or drive scan starts.
  if (tracks.empty()) {
    MessageDialog(QStringLiteral("Please select songs to be burnt."), mtError, Btn(mbOK));
    return false;
  }
  TBurnWizard wizard(tracks, parent);
  if (wizard.exec() != QDialog::Accepted) return false;
  // The job and target are built after the wizard closes, so a typed image name that already
  // exists is asked about only now.
  return StartBurn(wizard.Job(), wizard.Target(), env);
}
