/*
 * Shows the discs of a CD database query and lets the user pick at most one match per disc. The
 * pick is written straight into the query's ChosenMatch. Focusing a disc refills the match list
 * through ShowDisc. Focusing or checking a match goes through MatchChecked and ShowTracks, which
 * lists that match's tracks. While the code changes check marks itself, filling_ is set so those
 * changes are not taken as the user's choice. ShowFreedbResults runs the dialog modally, and
 * InstallFreedbResultsDialog registers that function as the query's results dialog.
 */
#include "ui/FreedbResultsDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "cdaudio/CDDBUtils.h"
#include "ui/FormManager.h"

namespace {
// Gives a flat, multi-column list: there is no expand decoration at the top level, and the focus
// frame spans the whole row.
QTreeWidget* MakeList(const QStringList& columns) {
  auto* list = new QTreeWidget;
  list->setHeaderLabels(columns);
  list->setRootIsDecorated(false);
  list->setAllColumnsShowFocus(true);
  return list;
}
}  // namespace

// query_ is a reference, so the query must outlive the dialog; every check made here changes its
// discs in place.
TFCDDBResults::TFCDDBResults(TQueryCDDB& query, QWidget* parent) : QDialog(parent), query_(query) {
  setObjectName(QStringLiteral("FCDDBResults"));
  setWindowTitle(QStringLiteral("Import Freedb Album data"));
  media_ = MakeList({QStringLiteral("Media label"), QStringLiteral("Results")});
  matches_ = MakeList({QStringLiteral("Album Artist"), QStringLiteral("Album"), QStringLiteral("Genre"), QStringLiteral("Year")});
  tracks_ = MakeList({QStringLiteral("#"), QStringLiteral("Track Artist"), QStringLiteral("Track"), QStringLiteral("Comment")});
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Media queried")), 0, 0);
  grid->addWidget(new QLabel(QStringLiteral("Select Album from Freedb")), 0, 1);
  grid->addWidget(media_, 1, 0);
  grid->addWidget(matches_, 1, 1);
  grid->addWidget(tracks_, 2, 0, 1, 2);
  grid->addWidget(buttons, 3, 0, 1, 2);
  grid->setColumnStretch(1, 2);

  // There is one row per disc, in the order of query_.Discs, so a row's top-level index is also
  // the disc index that ShowDisc and MatchChecked use.
  for (const TCDDBDataIn& disc : query_.Discs)
    media_->addTopLevelItem(new QTreeWidgetItem(QStringList{disc.ShownLabel(), QString::number(disc.Matches.size())}));
  connect(media_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { ShowDisc(item ? media_->indexOfTopLevelItem(item) : -1); });
  // Focusing a match by hand also checks it, and through itemChanged that makes it the chosen one.
  // While ShowDisc refills the list, filling_ stops this, so focusing the stored choice changes
  // nothing.
  connect(matches_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item && !filling_) item->setCheckState(0, Qt::Checked);
    ShowTracks();
  });
  connect(matches_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { MatchChecked(item); });
  // Focusing the first disc fires currentItemChanged, so the match and track lists are filled
  // before the dialog shows. With no discs, all three lists stay empty.
  if (media_->topLevelItemCount() > 0) media_->setCurrentItem(media_->topLevelItem(0));
  RestoreFormGeometry(this);
}

TFCDDBResults::~TFCDDBResults() { SaveFormGeometry(this); }

// disc -1 means no disc: the match list is only cleared. Example: with 4 matches and ChosenMatch
// 2, rows 0 to 3 are added, only row 2 is checked, and row 2 gets the focus.
void TFCDDBResults::ShowDisc(int disc) {
  disc_ = disc;
  filling_ = true;
  matches_->clear();
  if (disc >= 0) {
    const TCDDBDataIn& d = query_.Discs[static_cast<size_t>(disc)];
    for (size_t i = 0; i < d.Matches.size(); ++i) {
      const TCDDBDataOut& m = d.Matches[i];
      auto* item = new QTreeWidgetItem(
          QStringList{m.AlbumArtist, m.Album, m.Genre, m.Year > 0 ? QString::number(m.Year) : QString()});
      item->setCheckState(0, static_cast<int>(i) == d.ChosenMatch ? Qt::Checked : Qt::Unchecked);
      matches_->addTopLevelItem(item);
    }
    // A ChosenMatch of -1, or one past the list, leaves no match focused, so the track list stays
    // empty.
    if (d.ChosenMatch >= 0 && d.ChosenMatch < matches_->topLevelItemCount())
      matches_->setCurrentItem(matches_->topLevelItem(d.ChosenMatch));
  }
  filling_ = false;
  ShowTracks();
}

// Keeps at most one match checked per disc. Checking row 1 sets ChosenMatch to 1 and unchecks
// every other row. Unchecking the chosen row sets ChosenMatch to -1; unchecking any other row
// changes nothing. filling_ is set so the unchecks made here do not come back through itemChanged.
void TFCDDBResults::MatchChecked(QTreeWidgetItem* item) {
  if (filling_ || disc_ < 0) return;
  TCDDBDataIn& d = query_.Discs[static_cast<size_t>(disc_)];
  const int index = matches_->indexOfTopLevelItem(item);
  filling_ = true;
  if (item->checkState(0) == Qt::Checked) {
    d.ChosenMatch = index;
    for (int i = 0; i < matches_->topLevelItemCount(); ++i)
      if (i != index) matches_->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    matches_->setCurrentItem(item);
  } else if (d.ChosenMatch == index) {
    d.ChosenMatch = -1;
  }
  filling_ = false;
  ShowTracks();
}

// Lists the focused match, which need not be the checked one. Rows run from 1 to TrackCount, and
// value() gives an empty string past a list's end.
void TFCDDBResults::ShowTracks() {
  tracks_->clear();
  const int index = matches_->indexOfTopLevelItem(matches_->currentItem());
  if (disc_ < 0 || index < 0) return;
  const TCDDBDataOut& m = query_.Discs[static_cast<size_t>(disc_)].Matches[static_cast<size_t>(index)];
  for (int j = 0; j < m.TrackCount; ++j) {
    // An empty track artist falls back to the album artist. Example: TrackCount 3 with
    // TrackArtists {"A"} shows "A", then the album artist twice.
    const QString artist = m.TrackArtists.value(j).isEmpty() ? m.AlbumArtist : m.TrackArtists[j];
    tracks_->addTopLevelItem(
        new QTreeWidgetItem(QStringList{QString::number(j + 1), artist, m.TrackTitles.value(j), m.TrackExtended.value(j)}));
  }
}

// Returns 0 only when the dialog is accepted; Cancel or closing the window gives -1.
int ShowFreedbResults(TQueryCDDB& query) {
  TFCDDBResults dialog(query);
  return dialog.exec() == QDialog::Accepted ? 0 : -1;
}

// From here on, query results are shown through ShowFreedbResults.
void InstallFreedbResultsDialog() { SetCDDBResultsDialog(&ShowFreedbResults); }
