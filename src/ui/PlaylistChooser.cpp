/*
 * Builds a lazily filled tree of playlists for the Open and Save choosers, and the helpers that
 * run them. Each item stores its node's kind, playlist id and query as a list under kRecordRole.
 * RecordOf rebuilds a TMusicTreeData from that list and the caption, and fillChildren passes it to
 * BuildChildren the first time an item is expanded or searched, then marks the item under
 * kFilledRole. OK is enabled by the current node's kind, and after the dialog closes the caller
 * reads Chosen(). StoreTracksInPlaylist asks whether to add or overwrite when the playlist already
 * has entries, then appends the track ids.
 */
#include "ui/PlaylistChooser.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Comps/DialogService.h"
#include "library/PlaylistContents.h"
#include "library/Playlists.h"
#include "library/SongData.h"
#include "navigation/TreeChildren.h"
#include "ui/Artwork.h"

namespace {
constexpr int kRecordRole = Qt::UserRole + 1;  // kind, id, query as a QVariantList
// Set once an item's children have been built, so expanding it again does not add them a second
// time.
constexpr int kFilledRole = Qt::UserRole + 2;

// The hint of a plain playlist: its first ten entries, "..." when there are more.
QString EntriesHint(int playlistId) {
  QString text;
  int n = 0;
  // Asks for eleven entries so that an eleventh can show there are more. Example: with 12 entries,
  // ten lines are formatted, the 11th returns them with "..." appended; with 3 entries the three
  // lines come back with the last newline trimmed.
  for (const auto& [artist, title] : FirstPlaylistEntries(playlistId, 11)) {
    if (++n > 10) return text + QStringLiteral("...");
    text += QStringLiteral("%1.%2 - %3\n").arg(n).arg(artist, title);
  }
  return n == 0 ? QStringLiteral("No songs") : text.trimmed();
}

QTreeWidgetItem* MakeItem(const TMusicTreeData& d) {
  auto* item = new QTreeWidgetItem(QStringList{d.Caption});
  item->setData(0, kRecordRole, QVariantList{d.Kind, d.IDPlaylist, d.QueryData});
  item->setIcon(0, LibraryIcon(QStringLiteral("playlist")));
  // Every item shows an expand arrow before its children are known; fillChildren removes it when
  // the node turns out to have none.
  item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  // Only plain playlists get the entries hint; it is computed when the item is made.
  if (d.Kind == nkPlaylist) item->setToolTip(0, EntriesHint(d.IDPlaylist));
  return item;
}

TMusicTreeData RecordOf(const QTreeWidgetItem* item) {
  // Missing list entries read as 0 or empty, so a null item gives a default record.
  TMusicTreeData d;
  if (!item) return d;
  const QVariantList v = item->data(0, kRecordRole).toList();
  d.Kind = v.value(0).toInt();
  d.IDPlaylist = v.value(1).toInt();
  d.QueryData = v.value(2).toString();
  d.Caption = item->text(0);
  return d;
}
}  // namespace

TFPlaylistChooser::TFPlaylistChooser(TMode mode, QWidget* parent) : QDialog(parent), mode_(mode) {
  const bool save = mode == TMode::Save;
  setWindowTitle(save ? QStringLiteral("Save Playlist") : QStringLiteral("Open Playlist"));
  tree_ = new QTreeWidget;
  tree_->setHeaderHidden(true);
  TMusicTreeData root;
  root.Kind = nkPlaylistsRoot;
  root.IDPlaylist = 0;
  root.Caption = QStringLiteral("Playlists");
  QTreeWidgetItem* top = MakeItem(root);
  tree_->addTopLevelItem(top);
  // The root's children are built now so the tree can open already expanded; deeper levels wait
  // for their first expansion.
  fillChildren(top);
  top->setExpanded(true);
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { fillChildren(item); });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] {
    // A double click confirms only on a node that OK accepts in this mode.
    if (ok_->isEnabled()) accept();
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  if (save) {
    ok_->setText(QStringLiteral("Save"));
    // Only the Save chooser offers New Playlist; create_ stays null in Open mode.
    create_ = buttons->addButton(QStringLiteral("New Playlist"), QDialogButtonBox::ActionRole);
    connect(create_, &QPushButton::clicked, this, [this] {
      bool ok = false;
      const QString name = QInputDialog::getText(this, QStringLiteral("New playlist"), QStringLiteral("Enter new playlist's name:"),
                                                 QLineEdit::Normal, QStringLiteral("New playlist"), &ok);
      if (ok) CreateUnderSelection(name);
    });
  }
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(save ? QStringLiteral("Select Playlist:") : QStringLiteral("Select Playlist to load:")));
  layout->addWidget(tree_);
  layout->addWidget(buttons);
  resize(360, 420);
  // The root is current at first, so OK starts disabled in both modes.
  tree_->setCurrentItem(top);
  updateButtons();
}

void TFPlaylistChooser::fillChildren(QTreeWidgetItem* item) {
  // Runs at most once per item, however often it is expanded or searched.
  if (item->data(0, kFilledRole).toBool()) return;
  item->setData(0, kFilledRole, true);
  const TMusicTreeData d = RecordOf(item);
  for (TTreeChild& c : BuildChildren(d)) item->addChild(MakeItem(*c.Data));
  if (item->childCount() == 0) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TFPlaylistChooser::updateButtons() {
  const TMusicTreeData d = RecordOf(tree_->currentItem());
  // Save takes only a plain playlist; Open also takes an AutoPlaylist. The root and every other
  // kind leave OK disabled.
  ok_->setEnabled(mode_ == TMode::Save ? d.Kind == nkPlaylist : d.Kind == nkPlaylist || d.Kind == nkAutoPlaylist);
}

TMusicTreeData TFPlaylistChooser::Chosen() const { return RecordOf(tree_->currentItem()); }

bool TFPlaylistChooser::SelectPlaylist(int playlistId) {
  // Breadth-first walk from the root that fills each visited item's children as it goes, so it
  // reaches levels never expanded. The root is built with id 0 and is excluded by kind, so it
  // never matches.
  std::vector<QTreeWidgetItem*> work{tree_->topLevelItem(0)};
  for (size_t i = 0; i < work.size(); ++i) {
    QTreeWidgetItem* item = work[i];
    if (RecordOf(item).IDPlaylist == playlistId && RecordOf(item).Kind != nkPlaylistsRoot) {
      // Every ancestor is expanded so the found item is visible when it becomes current.
      for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
      tree_->setCurrentItem(item);
      return true;
    }
    fillChildren(item);
    for (int c = 0; c < item->childCount(); ++c) work.push_back(item->child(c));
  }
  return false;
}

int TFPlaylistChooser::CreateUnderSelection(const QString& name) {
  // With no current item the new playlist goes under the root.
  QTreeWidgetItem* parent = tree_->currentItem() ? tree_->currentItem() : tree_->topLevelItem(0);
  const TMusicTreeData p = RecordOf(parent);
  // Only a playlist or AutoPlaylist passes its id as the parent; any other node gives parent 0.
  const int parentId = p.Kind == nkPlaylist || p.Kind == nkAutoPlaylist ? p.IDPlaylist : 0;
  const int id = CreatePlaylist(name, parentId);
  // When the database refuses (id 0 or less), -1 comes back and the tree is left as it was.
  if (id <= 0) return -1;
  fillChildren(parent);
  TMusicTreeData d;
  d.Kind = nkPlaylist;
  d.IDPlaylist = id;
  d.Caption = name.trimmed();
  QTreeWidgetItem* item = MakeItem(d);
  parent->addChild(item);
  parent->setExpanded(true);
  tree_->setCurrentItem(item);
  return id;
}

bool ChoosePlaylistToLoad(QWidget* parent, TMusicTreeData* chosen) {
  // Open mode; on Cancel or close, chosen is left untouched.
  TFPlaylistChooser dialog(TFPlaylistChooser::TMode::Open, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  *chosen = dialog.Chosen();
  return true;
}

bool StoreTracksInPlaylist(int playlistId, const std::vector<TSongListData*>& tracks) {
  // A last song order of 0 or more is taken to mean the playlist already has entries; only then is
  // the user asked.
  if (GetLastSongOrder(playlistId) >= 0) {
    const int answer = MessageDialog(QStringLiteral("Do you want to overwrite songs in this playlist?"), mtConfirmation, 0,
                                     {{QStringLiteral("&Add"), mrYes}, {QStringLiteral("&Overwrite"), mrNo}});
    if (answer != mrYes && answer != mrNo) return false;  // closed: cancelled
    // Overwrite clears the entries first; if clearing fails, nothing is added.
    if (answer == mrNo && !ClearPlaylistEntries(playlistId))
      return false;
  }
  std::vector<int> ids;
  // Only tracks with a positive ID are added, in the given order.
  for (const TSongListData* t : tracks)
    if (t->ID > 0) ids.push_back(t->ID);
  return AddTracksToPlaylist(playlistId, ids);
}

bool SaveTracksToPlaylist(QWidget* parent, const std::vector<TSongListData*>& tracks) {
  TFPlaylistChooser dialog(TFPlaylistChooser::TMode::Save, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  // The Save chooser only accepts a plain playlist, so the chosen id names one.
  return StoreTracksInPlaylist(dialog.Chosen().IDPlaylist, tracks);
}
