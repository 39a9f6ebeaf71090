/*
 * Ties a lazily built library tree model to a tree view and turns the view's events into model
 * work. Expanding a node builds its children and collapsing drops them. The current node's record
 * is copied into current_ and passed to the selected handler. A path history records each
 * selection not made by back or forward; go() replays it with navigating_ set so nothing is
 * recorded twice. Event-hub signals merge the children of expanded fixed nodes or follow merges
 * and removals. Added tracks are batched by a 500 ms single-shot timer.
 */
#include "ui/LibraryTreeController.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QUrl>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include "Comps/Trace.h"
#include "core/EventHub.h"
#include "library/ArtistsManage.h"
#include "library/Lists.h"
#include "library/Playlists.h"
#include "navigation/TreeActions.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"
#include "ui/Artwork.h"
#include "ui/WindowAction.h"

namespace {
// Icons by image index: the style's standard pictures stand in for the tree's icon list.
QVariant TreeIcon(int image) {
  // Several image kinds share one icon, and any kind not listed falls to the plain file icon.
  QStyle* s = QApplication::style();
  switch (image) {
    case tiArtist: return LibraryIcon(QStringLiteral("artist"));
    case tiAlbum: case tiVirtualCD: case tiVirtualCDQueue: return LibraryIcon(QStringLiteral("album"));
    case tiPreviews: return s->standardIcon(QStyle::SP_MediaPlay);
    case tiTitle: return LibraryIcon(QStringLiteral("title"));
    case tiGenre: return LibraryIcon(QStringLiteral("genre"));
    case tiYear: return LibraryIcon(QStringLiteral("year"));
    case tiRating: return LibraryIcon(QStringLiteral("rating"));
    case tiClassification: case tiTempo: case tiMood: case tiOccasion: case tiQuality: case tiMultiArtistAlbums:
      return LibraryIcon(QStringLiteral("tag"));
    case tiPlaylist: case tiAutoPlaylist: return LibraryIcon(QStringLiteral("playlist"));
    case tiFilesToEdit: case tiUnsynchronizedTags: return LibraryIcon(QStringLiteral("edit"));
    case tiFolder: case tiAllFolders: return s->standardIcon(QStyle::SP_DirIcon);
    case tiDrive: case tiUnknownMedia: case tiHarddiskMedia: case tiDataCDMedia: return s->standardIcon(QStyle::SP_DriveHDIcon);
    case tiCDDrive: case tiAudioCDMedia: return s->standardIcon(QStyle::SP_DriveCDIcon);
    case tiRemovableDrive: return s->standardIcon(QStyle::SP_DriveFDIcon);
    case tiRemoteDrive: case tiNetwork: case tiNetworkMedia: return s->standardIcon(QStyle::SP_DriveNetIcon);
    case tiMyComputer: return s->standardIcon(QStyle::SP_ComputerIcon);
    case tiSearch: return s->standardIcon(QStyle::SP_FileDialogContentsView);
    case tiWeb: return s->standardIcon(QStyle::SP_BrowserReload);
    case tiNowPlaying: return s->standardIcon(QStyle::SP_MediaPlay);
    case tiDeadLinks: return s->standardIcon(QStyle::SP_MessageBoxWarning);
    case tiDuplicates: return s->standardIcon(QStyle::SP_FileDialogDetailedView);
    case tiLibrary: case tiLocation: return s->standardIcon(QStyle::SP_DirHomeIcon);
    default: return s->standardIcon(QStyle::SP_FileIcon);
  }
}
}  // namespace

TLibraryTreeController::TLibraryTreeController(QTreeView* view, QWidget* window)
    : QObject(window), view_(view), model_(std::make_unique<TLibraryTreeModel>()) {
  // The provider ignores its second argument, so a node's icon depends only on its image index.
  model_->SetIconProvider([](int image, bool) { return TreeIcon(image); });
  view_->setModel(model_.get());
  view_->setHeaderHidden(true);
  // Editing starts only from the edit key or a click on an already selected row, not from a
  // double-click.
  view_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  view_->setDragDropMode(QAbstractItemView::DragDrop);
  view_->setDefaultDropAction(Qt::MoveAction);
  view_->setDropIndicatorShown(true);
  view_->expand(model_->FixedNode(nkLibraryRoot));

  // Children are built on every expansion and dropped on collapse.
  connect(view_, &QTreeView::expanded, this, [this](const QModelIndex& i) {
    // The busy cursor shows while EnsureChildren builds the branch. Restoring it right after keeps
    // the override cursor stack balanced.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    model_->EnsureChildren(i);
    QApplication::restoreOverrideCursor();
  });
  // Children are dropped on collapse, so the next expansion builds them afresh from the library.
  connect(view_, &QTreeView::collapsed, this, [this](const QModelIndex& i) { model_->ResetChildren(i); });
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { onSelectionChanged(); });
  // A renamed node (a folder takes a new path) lists its tracks again.
  connect(model_.get(), &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from) {
    // Only a change to the current row whose path now differs from the copy in current_ lists
    // tracks again. Other edits, or a rename that keeps the path, leave the list alone. Refresh
    // then copies the record anew.
    const TMusicTreeData* record = model_->Record(from);
    if (from == view_->currentIndex() && record && current_ && record->Path != current_->Path) Refresh();
  });

  // Each action is registered on the window through AddWindowAction, with this controller as its
  // context object.
  const auto action = [&](const QString& text, const QKeySequence& key, auto slot) {
    return AddWindowAction(window, this, text, key, slot);
  };
  back_ = action(QStringLiteral("Tree back"), QKeySequence(Qt::ALT | Qt::Key_Backspace), [this] { GoBack(); });
  back_->setIcon(QApplication::style()->standardIcon(QStyle::SP_ArrowBack));
  forward_ = action(QStringLiteral("Tree forward"), QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Backspace), [this] { GoForward(); });
  forward_->setIcon(QApplication::style()->standardIcon(QStyle::SP_ArrowForward));
  home_ = action(QStringLiteral("Tree Home"), QKeySequence(Qt::Key_F6), [this] { GoHome(); });
  home_->setIcon(QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon));
  refresh_ = action(QStringLiteral("&Refresh"), QKeySequence(Qt::Key_F5), [this] { Refresh(); });
  refresh_->setIcon(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));
  rename_ = action(QStringLiteral("Rename"), QKeySequence(Qt::Key_F2), [this] { RenameCurrent(); });
  remove_ = action(QStringLiteral("&Remove"), QKeySequence(Qt::Key_Delete), [this] { RemoveCurrent(); });
  // With WidgetShortcut, Delete and F2 trigger only while the tree view itself has focus. That is
  // why rename_ and remove_ are also added to the view.
  remove_->setShortcutContext(Qt::WidgetShortcut);
  rename_->setShortcutContext(Qt::WidgetShortcut);
  newPlaylist_ = action(QStringLiteral("New Pla&ylist..."), QKeySequence(), [this] { NewPlaylist(); });
  view_->addAction(rename_);
  const struct {
    const char* text;
    int kind;
    Qt::Key key;
  } roots[] = {{"Artist", nkArtistRoot, Qt::Key_R}, {"Album", nkAlbumRoot, Qt::Key_L},
               {"Genre", nkGenreRoot, Qt::Key_G},   {"Year", nkYearRoot, Qt::Key_Y}};
  // Ctrl+R, Ctrl+L, Ctrl+G and Ctrl+Y jump to the artist, album, genre and year roots; each lambda
  // captures its own kind by value.
  for (const auto& r : roots)
    roots_ << action(QString::fromUtf8(r.text), QKeySequence(Qt::CTRL | r.key), [this, kind = r.kind] { GoToFixed(kind); });
  // ActionsContextMenu makes the right-click menu list the view's actions in the order they were
  // added: rename, refresh, remove, new playlist.
  view_->setContextMenuPolicy(Qt::ActionsContextMenu);
  view_->addAction(refresh_);
  view_->addAction(remove_);
  view_->addAction(newPlaylist_);
  // The drop-down lists of back and forward: up to 20 entries each way.
  for (const auto& [button, direction] : {std::pair{back_, -1}, std::pair{forward_, +1}}) {
    auto* menu = new QMenu(window);
    // The menu is rebuilt each time it opens, so it matches the current history. Offsets count
    // from the current entry: the back menu's first item is -1 and its second is -2. With 30 back
    // entries, only 20 are listed.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, direction = direction] {
      menu->clear();
      const int count = std::min(20, direction < 0 ? history_.BackCount() : history_.ForwardCount());
      for (int i = 1; i <= count; ++i) {
        const int offset = i * direction;
        QAction* entry = menu->addAction(history_.CaptionAt(offset), this, [this, offset] { go(offset); });
        entry->setIcon(TreeIcon(history_.ImageAt(offset)).value<QIcon>());
      }
    });
    button->setMenu(menu);
  }
  // Both history buttons start in the state the history gives them.
  updateHistoryActions();

  // The library changes while the window shows it.
  TEventHub* hub = &Events();
  // Merges and removals are passed to helpers that adjust the model directly rather than
  // rebuilding whole branches.
  connect(hub, &TEventHub::ArtistMerged, this, [this](int gone, int kept) { FollowArtistMerge(*model_, gone, kept); });
  connect(hub, &TEventHub::AlbumMerged, this, [this](int gone, int kept) { FollowAlbumMerge(*model_, gone, kept); });
  connect(hub, &TEventHub::ArtistRemoved, this, [this](int id) { FollowArtistRemoval(*model_, id); });
  connect(hub, &TEventHub::AlbumRemoved, this, [this](int id) { FollowAlbumRemoval(*model_, id); });
  connect(hub, &TEventHub::PlaylistsChanged, this, [this] { refreshExpanded(nkPlaylistsRoot); });
  connect(hub, &TEventHub::MediaCreated, this, [this] { refreshExpanded(nkLocationRoot); });
  // Each expanded type under the classification root merges its children again. Collapsed types
  // are skipped, since they are built afresh on expansion.
  connect(hub, &TEventHub::ValueListsChanged, this, [this] {
    const QModelIndex root = model_->FixedNode(nkClassificationRoot);
    for (int r = 0; r < model_->rowCount(root); ++r) {
      const QModelIndex type = model_->index(r, 0, root);
      if (view_->isExpanded(type)) model_->MergeChildren(type);
    }
  });
  // The tree updates its location and computer branches before the drive follower runs.
  connect(hub, &TEventHub::DriveChanged, this, [this](const TDriveChange& change) {
    refreshExpanded(nkLocationRoot);
    refreshExpanded(nkMyComputer);
    if (driveFollower_) driveFollower_(change);
  });
  // scheduleLibraryRefresh starts this timer only when it is not already running. A burst of
  // TracksStored events therefore gives one refresh, 500 ms after the first event rather than the
  // last.
  libraryRefresh_ = new QTimer(this);
  libraryRefresh_->setSingleShot(true);
  libraryRefresh_->setInterval(500);
  connect(libraryRefresh_, &QTimer::timeout, this, [this] {
    for (const int kind : {nkArtistRoot, nkAlbumRoot, nkGenreRoot, nkYearRoot, nkTitleRoot, nkLocationRoot})
      refreshExpanded(kind);
  });
  // Only added tracks schedule a refresh; other stores are ignored here.
  connect(hub, &TEventHub::TracksStored, this, [this](const std::vector<int>&, bool added) {
    if (added) scheduleLibraryRefresh();
  });
}

TLibraryTreeController::~TLibraryTreeController() = default;

// The order is back, forward, home, the four roots, refresh, rename, remove.
QList<QAction*> TLibraryTreeController::Actions() const {
  return QList<QAction*>{back_, forward_, home_} + roots_ + QList<QAction*>{refresh_, rename_, remove_};
}

void TLibraryTreeController::scheduleLibraryRefresh() {
  if (!libraryRefresh_->isActive()) libraryRefresh_->start();
}

// A node that is missing or collapsed is left alone; a collapsed one is built afresh when next
// expanded.
void TLibraryTreeController::refreshExpanded(int kind) {
  const QModelIndex node = model_->FixedNode(kind);
  if (node.isValid() && view_->isExpanded(node)) model_->MergeChildren(node);
}

// With no record for the current index, current_ is cleared and the handler is not called.
// Otherwise the record is copied, so current_ does not point into the model's rows.
void TLibraryTreeController::onSelectionChanged() {
  const QModelIndex index = view_->currentIndex();
  const TMusicTreeData* record = model_->Record(index);
  if (!record) {
    current_.reset();
    return;
  }
  current_ = std::make_unique<TMusicTreeData>(*record);
  if (!navigating_) history_.Add(model_->PathOf(index));
  updateHistoryActions();
  rename_->setEnabled(CanRenameNode(*record));
  remove_->setEnabled(CanRemoveNode(*record));
  Trace(QStringLiteral("Node ") + record->Caption + QStringLiteral(" selected."));
  // The Web node opens its address in the desktop's browser (there is no web view in the window).
  if (record->Kind == nkWeb && !record->Path.isEmpty()) QDesktopServices::openUrl(QUrl(record->Path));
  if (onSelected_) onSelected_(*current_);
}

// An invalid index is ignored. Every ancestor is expanded first, which builds their children, so
// the row is shown before it becomes current.
void TLibraryTreeController::Select(const QModelIndex& index) {
  if (!index.isValid()) return;
  for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) view_->expand(p);
  view_->setCurrentIndex(index);
  view_->scrollTo(index);
}

// history_.Go moves first, so the buttons are updated even when the target node no longer exists.
void TLibraryTreeController::go(int offset) {
  const TTreePath* path = history_.Go(offset);
  updateHistoryActions();
  if (!path) return;
  const QModelIndex found = model_->Find(*path);
  if (!found.isValid()) return;  // the node is gone: nothing is selected
  // setCurrentIndex calls onSelectionChanged before returning, so navigating_ is still set there
  // and this step is not added to the history.
  navigating_ = true;
  Select(found);
  navigating_ = false;
}

void TLibraryTreeController::updateHistoryActions() {
  back_->setEnabled(history_.BackCount() > 0);
  forward_->setEnabled(history_.ForwardCount() > 0);
}

QModelIndex TLibraryTreeController::CurrentIndex() const { return view_->currentIndex(); }
bool TLibraryTreeController::HasFocus() const { return view_->hasFocus(); }

void TLibraryTreeController::GoHome() { Select(model_->FixedNode(nkLibraryRoot)); }

// Unlike Select, which expands only the ancestors, this also opens the fixed node itself.
void TLibraryTreeController::GoToFixed(int kind) {
  const QModelIndex node = model_->FixedNode(kind);
  Select(node);
  view_->expand(node);
}

// If the current index still has a record, a fresh copy replaces current_; otherwise the last copy
// is passed to the handler again.
void TLibraryTreeController::Refresh() {
  if (const TMusicTreeData* record = model_->Record(view_->currentIndex())) current_ = std::make_unique<TMusicTreeData>(*record);
  if (current_ && onSelected_) onSelected_(*current_);
}

// Collapsing drops the children through the collapsed handler. ResetChildren drops them too when
// the node was already collapsed, since no signal comes then. Expanding rebuilds them through the
// expanded handler. An invalid node does nothing.
void TLibraryTreeController::RebuildFixed(int kind) {
  const QModelIndex node = model_->FixedNode(kind);
  if (!node.isValid()) return;
  view_->collapse(node);
  model_->ResetChildren(node);
  view_->expand(node);
}

// Whether the row is editable is decided by the model's flags.
void TLibraryTreeController::RenameCurrent() {
  const QModelIndex index = view_->currentIndex();
  if (index.isValid() && (model_->flags(index) & Qt::ItemIsEditable)) view_->edit(index);
}

// Under a playlists root or playlist node, the new playlist becomes its child, with that node's
// IDPlaylist as parent id. Otherwise it goes under the playlists root with parent id 0. Cancel, or
// an id of 0 or less, stops before the tree is touched. Afterwards the parent is expanded and
// merged so the new row exists, and FindChild locates it by id.
void TLibraryTreeController::NewPlaylist() {
  const TMusicTreeData* at = current_.get();
  const bool underCurrent = at && (at->Kind == nkPlaylistsRoot || at->Kind == nkPlaylist || at->Kind == nkAutoPlaylist);
  const QModelIndex parent = underCurrent ? view_->currentIndex() : model_->FixedNode(nkPlaylistsRoot);
  const int parentId = underCurrent ? at->IDPlaylist : 0;
  bool ok = false;
  const QString name = QInputDialog::getText(view_->window(), QStringLiteral("New playlist"), QStringLiteral("Enter new playlist's name:"),
                                             QLineEdit::Normal, QStringLiteral("New playlist"), &ok);
  if (!ok) return;
  const int id = CreatePlaylist(name, parentId);
  if (id <= 0) return;
  view_->expand(parent);
  model_->MergeChildren(parent);
  Select(model_->FindChild(parent, [id](const TMusicTreeData& d) { return d.IDPlaylist == id; }));
  view_->setFocus();
}

// The row and parent are read before removal, because the index is no longer valid afterwards.
// Example: among rows 0 to 2, removing row 1 selects the former row 2, now row 1. Removing row 2
// selects row 1, and removing an only child selects the parent.
void TLibraryTreeController::RemoveCurrent() {
  const QModelIndex index = view_->currentIndex();
  if (!index.isValid()) return;
  // The next sibling, else the previous one, else the parent takes the focus.
  const QModelIndex parent = index.parent();
  const int row = index.row();
  const TTreePath parentPath = model_->PathOf(parent);
  // Shift deletes files for good instead of moving them to the trash.
  const bool toTrash = !(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
  // When RemoveNode refuses or fails, the selection stays as it was.
  if (!RemoveNode(*model_, index, toTrash)) return;
  QModelIndex next = model_->index(row, 0, parent);
  if (!next.isValid() && row > 0) next = model_->index(row - 1, 0, parent);
  if (!next.isValid()) next = parent;
  Select(next);
}
