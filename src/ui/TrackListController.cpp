/*
 * Connects the main window's track table to its model and to the library tree. The tree's
 * selection fills the model, whose progress and totals go to the status bar, while header clicks
 * sort it and the focus follower hears of each new current row. Commands act on the selection, or
 * on the whole list when the tree has the focus; copy, cut and paste switch to the tree's node the
 * same way. Tracks dragged from here or from a Now Playing list are dropped on tree nodes through
 * a handler set on the tree's model, and drags within a playlist reorder it through the viewport's
 * event filter.
 */
#include "ui/TrackListController.h"

#include <QTimer>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>

#include "Comps/DialogService.h"
#include "core/EventHub.h"
#include "library/ArtistsManage.h"
#include "library/SongRows.h"
#include "navigation/ListRemoval.h"
#include "navigation/M3UManage.h"
#include "navigation/NodeKinds.h"
#include "navigation/TrackColumns.h"
#include "navigation/TreeActions.h"
#include "navigation/VirtTreeManager.h"
#include "playback/NowPlayingModel.h"
#include "scanning/MovedTracks.h"
#include "ui/LibraryTreeController.h"
#include "ui/SendToMenu.h"
#include "ui/TrackTable.h"

namespace {
// Qt's item views drag rows in this format; the tree's model is told to accept it as a foreign
// drop.
const QString kListDragMime = QStringLiteral("application/x-qabstractitemmodeldatalist");

}  // namespace

TTrackListController::TTrackListController(QTableView* view, TVirtTreeManager* columns, TLibraryTreeController* tree,
                                           QMainWindow* window)
    : QObject(window), view_(view), columns_(columns), tree_(tree), window_(window), model_(std::make_unique<TTrackListModel>()) {
  // The model must be set before SetUpTrackTable and before the selection model is connected
  // below, since setModel creates that selection model.
  view_->setModel(model_.get());
  SetUpTrackTable(view_, columns_);
  // F2 or a click on a selected track edits the cell; a double click is the player's (it plays).
  view_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  view_->setDragEnabled(true);
  // The view takes no drops itself; reordering a playlist is done by the viewport's event filter.
  view_->setDragDropMode(QAbstractItemView::DragOnly);
  // Drag and drop events are delivered to the viewport, not to the view.
  view_->viewport()->installEventFilter(this);
  QHeaderView* header = view_->horizontalHeader();
  header->setSortIndicatorShown(true);

  // Sorting: a click sorts by the column, Ctrl+click adds it as a further key.
  connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
    // With Ctrl held the column becomes a further sort key; without it, it replaces the keys.
    model_->ClickHeader(section, QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
    updateSortIndicator();
  });

  // Filling: the tree's selection; progress and totals in the status line.
  status_ = new QLabel(window_);
  status_->setMinimumWidth(450);
  window_->statusBar()->addWidget(status_);
  tree_->SetSelectedHandler([this](const TMusicTreeData& node) {
    model_->FillForNode(node);
    updateSortIndicator();
  });
  connect(model_.get(), &TTrackListModel::FillProgress, this, [this](const QString& text, int count) {
    // The count is appended only when positive, e.g. "Reading 120"; otherwise the text shows
    // alone.
    window_->statusBar()->showMessage(count > 0 ? QStringLiteral("%1 %2").arg(text).arg(count) : text);
  });
  connect(model_.get(), &TTrackListModel::FillFinished, this, [this] {
    window_->statusBar()->clearMessage();
    // A row is made current only when none is, so the first fill focuses row 0 and later refills
    // keep the user's row.
    if (!view_->currentIndex().isValid() && model_->rowCount() > 0) view_->setCurrentIndex(model_->index(0, 0));
    updateStatus();
  });
  connect(model_.get(), &TTrackListModel::StatusChanged, this, [this] { updateStatus(); });
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateStatus(); });
  connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
    // The follower is optional, and an invalid index is passed on as null.
    if (focusFollower_) focusFollower_(current.isValid() ? model_->Song(current.row()) : nullptr);
  });
  // Called on the editing thread with records valid only during the call.
  connect(&Events(), &TEventHub::TracksChanged, this,
          [this](const std::vector<TSongListData*>& songs) { model_->RecordsChanged(songs); }, Qt::DirectConnection);
  connect(&Events(), &TEventHub::TracksRemoved, this,
          [this](const std::vector<TSongListData*>& songs) { model_->RecordsRemoved(songs); });

  // Tracks dragged onto tree nodes.
  tree_->Model().SetForeignMimeTypes({kListDragMime});
  // The handler captures this, so the destructor removes it.
  tree_->Model().SetForeignDropHandler(
      [this](const QMimeData* data, Qt::DropAction action, const QModelIndex& target, bool test) {
        return dropOnTree(data, action, target, test);
      });

  // Creates an action owned by the window, connects its trigger to slot and appends it to list. It
  // captures by reference and is used only within the constructor.
  const auto action = [&](QList<QAction*>& list, const QString& text, const QKeySequence& key, auto slot) {
    auto* a = new QAction(text, window_);
    a->setShortcut(key);
    connect(a, &QAction::triggered, this, slot);
    list << a;
    return a;
  };
  // Select all is edit_[0]; as a widget shortcut on the view, Ctrl+A selects tracks only while the
  // list has the focus.
  QAction* selectAll = action(edit_, QStringLiteral("Select &all"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] { view_->selectAll(); });
  selectAll->setShortcutContext(Qt::WidgetShortcut);
  view_->addAction(selectAll);
  // Copy, cut and paste act on the tree's node when the tree has the focus, else on the tracks.
  action(edit_, QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { copyOrCut(false); });
  action(edit_, QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] { copyOrCut(true); });
  action(edit_, QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] { paste(); });
  // Copy, cut and paste (all but edit_[0]) go on the window, so their shortcuts work wherever the
  // focus is.
  for (QAction* a : edit_.mid(1)) window_->addAction(a);
  // Delete in the list removes the selected tracks (in the tree, the node).
  auto* remove = new QAction(QStringLiteral("&Remove"), view_);
  remove->setShortcut(QKeySequence(Qt::Key_Delete));
  remove->setShortcutContext(Qt::WidgetShortcut);
  // Plain Delete passes toTrash true; Shift+Delete passes false.
  connect(remove, &QAction::triggered, this,
          [this] { RemoveSelected(!(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)); });
  view_->addAction(remove);
  export_ = new QAction(QStringLiteral("&Export to Playlist..."), window_);
  export_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  connect(export_, &QAction::triggered, this, [this] { ExportToPlaylist(); });
  window_->addAction(export_);
  const struct {
    const char* text;
    int kind;
  } jumps[] = {{"&Artist", nkArtist},          {"Albu&m", nkAlbum},         {"&Media", nkMediaJump},
               {"&Genre", nkGenre},            {"&Year", nkYearValue},      {"&Song letter", nkTitleLetter},
               {"Folder (&Library)", nkMediaFolder}, {"Folder (My &Computer)", nkComputerFolder}};
  // Each jump action has no shortcut and passes its node kind to jump().
  for (const auto& j : jumps) action(jumps_, QString::fromUtf8(j.text), QKeySequence(), [this, kind = j.kind] { jump(kind); });
  // The menu asks for the command tracks when used; converting does nothing until SetConvert has
  // supplied a handler.
  sendTo_ = MakeSendToMenu(view_, [this] { return CommandTracks(); }, [this](const TSongRefs& tracks, const QString& mask) {
    if (convert_) convert_(tracks, mask);
  });
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu;
    // The context menu leaves out Select all (edit_[0]).
    menu.addActions(edit_.mid(1));
    QMenu* more = menu.addMenu(QStringLiteral("&Find More from Same"));
    more->addActions(jumps_);
    menu.addMenu(sendTo_);
    QAction* retrieve = menu.addAction(QStringLiteral("Retrieve &Moved Tracks..."));
    connect(retrieve, &QAction::triggered, this, [this] {
      QTimer::singleShot(0, this, [this] {  // after the menu has closed
        const TSongRefs tracks = CommandTracks();
        RetrieveMovedTracks(Borrow(tracks));
      });
    });
    // exec blocks until the menu closes; the local menu and its per-call Retrieve action are then
    // destroyed.
    menu.exec(view_->viewport()->mapToGlobal(at));
  });
  updateStatus();
}

TTrackListController::~TTrackListController() {
  // Clearing the handler keeps the tree's model from calling into this object after it is gone.
  tree_->Model().SetForeignDropHandler({});
}

QList<QAction*> TTrackListController::EditActions() const { return edit_; }
QList<QAction*> TTrackListController::JumpActions() const { return jumps_; }

void TTrackListController::StoreLayout() { columns_->StoreSettings(); }

// One index per selected row, sorted ascending so callers get the rows in list order.
std::vector<int> TTrackListController::selectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& i : view_->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TTrackListController::updateStatus() { status_->setText(model_->StatusText(selectedRows())); }

// The header shows only the first sort key; with no keys, section -1 hides the indicator.
void TTrackListController::updateSortIndicator() {
  const TSortKeys& keys = model_->SortKeys();
  QHeaderView* header = view_->horizontalHeader();
  if (keys.empty()) {
    header->setSortIndicator(-1, Qt::AscendingOrder);
    return;
  }
  header->setSortIndicator(keys.front().Tag, keys.front().Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// With the tree focused, the current node is put on the clipboard along with its tree path.
// Otherwise the selected tracks go there along with the node the list shows, and only then is
// plain text also put on the system clipboard.
void TTrackListController::copyOrCut(bool cut) {
  if (tree_->HasFocus()) {
    const TMusicTreeData* node = tree_->Current();
    if (node) clipboard_.Set({}, *node, cut, tree_->Model().PathOf(tree_->CurrentIndex()));
    return;
  }
  const TSongRefs songs = model_->Songs(selectedRows());
  if (songs.empty()) return;
  clipboard_.Set(Borrow(songs), model_->Node(), cut);
  QApplication::clipboard()->setText(clipboard_.PlainText());
}

// Pastes onto the tree's current node. Nothing happens without a current node or when the
// clipboard holds no tracks.
void TTrackListController::paste() {
  const TMusicTreeData* target = tree_->Current();
  if (!target || !clipboard_.HasTracks()) return;
  const QModelIndex targetIndex = tree_->CurrentIndex();
  TLibraryTreeModel& nodes = tree_->Model();
  // Used when the clipboard holds a tree node: that node is found again by its stored path, and is
  // copied rather than moved when the mode is Copy.
  const auto dropNode = [&](const TTreePath& path, const TMusicTreeData&, TDropMode mode) {
    const QModelIndex source = nodes.Find(path);
    return source.isValid() && DropNode(nodes, source, targetIndex, mode == TDropMode::Copy);
  };
  // The list is refilled only when the paste reports a change.
  if (clipboard_.Paste(*target, dropNode)) model_->Refill();
}

// With the tree focused, every row from 0 to rowCount-1 is taken; otherwise only the selected
// rows, in list order.
TSongRefs TTrackListController::CommandTracks() const {
  std::vector<int> rows;
  if (tree_->HasFocus()) {
    for (int r = 0; r < model_->rowCount(); ++r) rows.push_back(r);
  } else {
    rows = selectedRows();
  }
  return model_->Songs(rows);
}

int TTrackListController::FocusedRow() const {
  const QModelIndex i = view_->currentIndex();
  return i.isValid() ? i.row() : -1;
}

// Example: a song at row 5 with step -1 gives row 4. At row 0, the same step gives -1 and returns
// null, as does a song that is not in the list (row -1).
TSongListData* TTrackListController::StepFrom(TSongListData* song, int step, bool move) {
  const int row = model_->RowOf(song);
  const int to = row + step;
  if (row < 0 || to < 0 || to >= model_->rowCount()) return nullptr;
  // With move, the target row becomes current, the only one selected, and is scrolled into view.
  if (move) {
    view_->clearSelection();
    view_->setCurrentIndex(model_->index(to, 0));
    view_->selectionModel()->select(model_->index(to, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view_->scrollTo(model_->index(to, 0));
  }
  return model_->Song(to);
}

bool TTrackListController::RemoveSelected(bool toTrash) {
  const TSongRefs songs = model_->Songs(selectedRows());
  // Nothing is removed while the list is still filling, or when no row is selected.
  if (songs.empty() || model_->Filling()) return false;
  const TMusicTreeData node = model_->Node();
  if (!RemoveListTracks(node, Borrow(songs), toTrash)) return false;
  model_->Refill();
  return true;
}

// The file chooser starts in the first track's folder when its path is absolute, else in the home
// folder.
void TTrackListController::ExportToPlaylist() {
  const bool wholeList = tree_->HasFocus();
  const TSongRefs tracks = CommandTracks();
  if (tracks.empty()) return;
  // The chooser starts in the first track's folder, named after the album or the folder.
  const TSongListData& first = *tracks.front();
  QString folder = first.SongPath.startsWith(u'/') ? QFileInfo(first.SongPath).path() : QDir::homePath();
  QString name = QStringLiteral("New playlist.m3u");
  const TMusicTreeData& node = model_->Node();
  // Whole-list names apply only when the tree has the focus. An album node with a non-empty album
  // gives "Artist - Album.m3u"; a library or computer folder node gives its caption.
  if (wholeList && IsAlbumKind(node.Kind) && !first.Album.isEmpty())
    name = QStringLiteral("%1 - %2.m3u").arg(first.Artist, first.Album);
  else if (wholeList && (node.Kind == nkComputerFolder || node.Kind == nkMediaFolder))
    name = node.Caption + QStringLiteral(".m3u");
  // A slash would be read as a folder in the proposed path, e.g. "AC/DC - Live.m3u" becomes "AC_DC
  // - Live.m3u".
  name.replace(u'/', u'_');
  const QString chosen = ChooseSaveFile(QStringLiteral("Export to Playlist"), folder + u'/' + name,
                                        QStringLiteral("M3U playlists (*.m3u);;All files (*)"));
  // An empty result means the chooser was cancelled, and nothing is written.
  if (!chosen.isEmpty()) {
    const TM3UExportResult result = ExportTracksToM3U(Borrow(tracks), chosen);
    if (!result.Ok) ShowError(QStringLiteral("The playlist %1 could not be written: %2").arg(result.FileName, result.Error));
  }
}

// Acts on the current row's song, and only when Song returns one.
void TTrackListController::jump(int kind) {
  if (TSongListData* song = model_->Song(view_->currentIndex().row())) FindMore(kind, *song);
}

// When the jump finds no node and leaves the message empty, nothing is shown.
void TTrackListController::FindMore(int kind, TSongListData& song) {
  QString message;
  const QModelIndex found = JumpTo(tree_->Model(), JumpRequest(kind, song), &message);
  if (found.isValid()) {
    tree_->Select(found);
  } else if (!message.isEmpty()) {
    MessageDialog(message, mtInformation, Btn(mbOK));
  }
}

// Only the viewport's events are handled; everything else returns false and gets the normal
// processing.
bool TTrackListController::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_->viewport()) return false;
  // A drag counts as a reorder only when it started in this view, the list shows a playlist, and
  // no fill is running. Other drags fall through to the view, which in DragOnly mode takes no
  // drops.
  const auto ownDrag = [this](QDropEvent* e) {
    return e->source() == view_ && model_->Source() == TListSource::Playlist && !model_->Filling();
  };
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* e = static_cast<QDropEvent*>(event);
      if (!ownDrag(e)) return false;
      e->setDropAction(Qt::MoveAction);
      e->accept();
      return true;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      if (!ownDrag(e)) return false;
      const QModelIndex at = view_->indexAt(e->position().toPoint());
      const std::vector<int> rows = selectedRows();
      // Dropping below the last row moves to the end (rowCount). The returned first row of the
      // moved block is negative when nothing moved.
      const int first = model_->MovePlaylistRows(rows, at.isValid() ? at.row() : model_->rowCount());
      e->setDropAction(Qt::IgnoreAction);  // the rows were moved here, the view removes nothing
      e->accept();
      // The moved rows now form a contiguous block from first. For example, two rows with first 5
      // reselect rows 5 and 6, and row 5 becomes current.
      if (first >= 0) {
        view_->clearSelection();
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
          view_->selectionModel()->select(model_->index(first + i, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view_->setCurrentIndex(model_->index(first, 0));
      }
      return true;
    }
    default:
      return false;
  }
}

// With test set, this only reports whether a drop would have an effect and changes nothing;
// otherwise it performs the drop.
bool TTrackListController::dropOnTree(const QMimeData* data, Qt::DropAction action, const QModelIndex& target, bool test) {
  if (!data->hasFormat(kListDragMime)) return false;
  const TMusicTreeData* node = tree_->Model().Record(target);
  if (!node) return false;
  const Qt::KeyboardModifiers keys = QGuiApplication::keyboardModifiers();
  // Ctrl, or a copy action, means Copy; otherwise Shift means Move; otherwise Default.
  const TDropMode mode = action == Qt::CopyAction || (keys & Qt::ControlModifier) ? TDropMode::Copy
                         : (keys & Qt::ShiftModifier)                            ? TDropMode::Move
                                                                                 : TDropMode::Default;
  // Rows of a Now Playing list come from no library node.
  const bool fromNowPlaying = data->hasFormat(QString::fromLatin1(TNowPlayingModel::kDragMime));
  // Tracks from the list come from the node it shows; tracks from Now Playing come from no node
  // (null).
  const TMusicTreeData source = model_->Node();
  const TMusicTreeData* from = fromNowPlaying ? nullptr : &source;
  if (test) return TrackDropEffect(*node, from, mode) != TDropEffect::None;
  const TSongRefs songs = fromNowPlaying ? TNowPlayingModel::DraggedSongs() : model_->Songs(selectedRows());
  // The target node is copied before dropping, so later steps use the record as it was when the
  // drop began.
  const TMusicTreeData targetNode = *node;
  const bool done = DropTracksOnNode(Borrow(songs), targetNode, from, mode);
  // The list is refilled only when RefillAfterDrop says the drop changed what it shows.
  if (done && RefillAfterDrop(targetNode, from, mode)) model_->Refill();
  return done;
}
