/*
 * Creates four window actions for queries on the library tree and adds each to the tree view, so
 * they also appear in its context menu. Each command opens an editor from QueryDialogs, stores the
 * outcome through the library functions, then updates the tree: Search reselects or refreshes the
 * Search node, Filter rebuilds the artist or album root, and the AutoPlaylist commands create or
 * rewrite a playlist record and select or refresh it. Edit AutoPlaylist is enabled only while the
 * current node is an AutoPlaylist, checked again on every change of the tree's current index.
 */
#include "ui/QueryCommands.h"

#include <QAction>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QStyle>
#include <QTreeView>

#include "library/PlaylistContents.h"
#include "library/Playlists.h"
#include "navigation/QueryLists.h"
#include "ui/LibraryTreeController.h"
#include "ui/QueryDialogs.h"
#include "ui/WindowAction.h"

TQueryCommands::TQueryCommands(TLibraryTreeController* tree, QWidget* window) : QObject(window), tree_(tree), window_(window) {
  // Captures window by reference, which is valid because the lambda only runs inside the
  // constructor.
  const auto action = [&](const QString& text, const QKeySequence& key, auto slot) {
    QAction* a = AddWindowAction(window, this, text, key, slot);
    tree_->View()->addAction(a);  // the tree's context menu
    return a;
  };
  search_ = action(QStringLiteral("&Search"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] { Search(); });
  filter_ = action(QStringLiteral("&Filter"), QKeySequence(), [this] { Filter(); });
  newAuto_ = action(QStringLiteral("New &AutoPlaylist..."), QKeySequence(), [this] { NewAutoPlaylist(); });
  editAuto_ = action(QStringLiteral("&Edit AutoPlaylist..."), QKeySequence(), [this] { EditAutoPlaylist(); });

  // A click or Enter on the Search node asks for the query.
  QTreeView* view = tree_->View();
  const auto onSearchNode = [this](const QModelIndex& index) {
    if (index.data(TLibraryTreeModel::KindRole).toInt() == nkSearch) Search();
  };
  connect(view, &QTreeView::clicked, this, onSearchNode);
  connect(view, &QTreeView::activated, this, [view, onSearchNode](const QModelIndex& index) {
    // Where a single click activates, the click above has asked already.
    if (!view->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, view)) onSearchNode(index);
  });
  // updateActions is also called once directly, for the node that is current at construction.
  connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { updateActions(); });
  updateActions();
}

void TQueryCommands::updateActions() {
  const TMusicTreeData* at = tree_->Current();
  editAuto_->setEnabled(at && at->Kind == nkAutoPlaylist);
}

bool TQueryCommands::Search() {
  // Starts from the stored search query; EditQuery returns non-zero on cancel, and then nothing is
  // stored.
  TQueryData query = SearchQuery();
  if (EditQuery(query, qmSearch, window_) != 0) return false;
  SetSearchQuery(query);
  const QModelIndex node = tree_->Model().FixedNode(nkSearch);
  // When the Search node is already current, Refresh reloads its list with the new query;
  // otherwise selecting the node loads it.
  if (tree_->CurrentIndex() == node)
    tree_->Refresh();  // fills the list again with the new query
  else
    tree_->Select(node);
  return true;
}

bool TQueryCommands::Filter() {
  const QModelIndex albums = tree_->Model().FixedNode(nkAlbumRoot);
  bool onAlbums = false;
  // Walks up from the current node; being on the Album root or anywhere beneath it picks filter 1
  // (albums), anything else picks 0 (artists).
  for (QModelIndex i = tree_->CurrentIndex(); i.isValid() && !onAlbums; i = i.parent()) onAlbums = i == albums;
  if (!EditTreeFilter(onAlbums ? 1 : 0, window_)) return false;
  tree_->RebuildFixed(onAlbums ? nkAlbumRoot : nkArtistRoot);
  return true;
}

int TQueryCommands::NewAutoPlaylist() {
  const TMusicTreeData* at = tree_->Current();
  // A new AutoPlaylist goes under the current node when that is the Playlists root or a playlist
  // of either kind; otherwise it goes under the Playlists root with parent id 0.
  const bool underCurrent = at && (at->Kind == nkPlaylistsRoot || at->Kind == nkPlaylist || at->Kind == nkAutoPlaylist);
  TLibraryTreeModel& model = tree_->Model();
  const QModelIndex parent = underCurrent ? tree_->CurrentIndex() : model.FixedNode(nkPlaylistsRoot);
  const int parentId = underCurrent ? at->IDPlaylist : 0;
  QInputDialog ask(window_);
  ask.setWindowTitle(QStringLiteral("New playlist"));
  ask.setLabelText(QStringLiteral("Enter new playlist's name:"));
  ask.setTextValue(QStringLiteral("New AutoPlaylist"));
  // The name prompt runs through RunQueryDialog, like the query editors, so an installed driver
  // handles it as well.
  if (RunQueryDialog(ask) != QDialog::Accepted) return -1;
  TQueryData query;
  if (EditQuery(query, qmAutoPlaylist, window_) != 0) return -1;
  // The query is saved to text and stored with the name and parent; an id of 0 or less means the
  // database refused.
  const int id = CreatePlaylist(ask.textValue(), parentId, true, SaveQuery(query));
  if (id <= 0) return -1;
  // Expanding and merging bring the new child into the model before FindChild looks for it by id.
  tree_->View()->expand(parent);
  model.MergeChildren(parent);
  tree_->Select(model.FindChild(parent, [id](const TMusicTreeData& d) { return d.IDPlaylist == id; }));
  return id;
}

bool TQueryCommands::EditAutoPlaylist() {
  const QModelIndex index = tree_->CurrentIndex();
  const TMusicTreeData* record = tree_->Model().Record(index);
  if (!record || record->Kind != nkAutoPlaylist) return false;
  TQueryData query;
  if (LoadQuery(query, record->QueryData) != 0) return false;  // the message was shown
  if (EditQuery(query, qmAutoPlaylist, window_) != 0) return false;
  const QString text = SaveQuery(query);
  if (!SetAutoPlaylistQuery(record->IDPlaylist, text)) return false;
  // The model's copy of the record gets the new query text, so a later edit starts from it; then
  // the list is filled again.
  TMusicTreeData changed = *record;
  changed.QueryData = text;
  tree_->Model().SetRecord(index, changed);
  tree_->Refresh();
  return true;
}
