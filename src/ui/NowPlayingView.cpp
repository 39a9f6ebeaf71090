/*
 * A Now Playing list widget: a table view over a TNowPlayingModel of one player, a status line,
 * and a set of captioned actions shared by the keys, the context menu and double click. Every
 * change to the list goes through the player; the remove, move and insert edits hold a
 * TNowPlayingLock on the model while they run. Clipboard, Find More and conversion work is done by
 * services handed in through SetServices. Each service is optional, and without it the matching
 * actions are disabled or do nothing. The event filter turns the list's own keys into actions and
 * handles drops of rows and tracks.
 */
#include "ui/NowPlayingView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "Comps/DialogService.h"
#include "navigation/MusicTreeData.h"
#include "navigation/TrackDrops.h"
#include "navigation/TrackQueries.h"
#include "navigation/VirtTreeManager.h"
#include "playback/FullPlayer.h"
#include "scanning/MediaManage.h"
#include "scanning/TrackRemoval.h"
#include "ui/PlaylistChooser.h"
#include "ui/SendToMenu.h"
#include "ui/SongPropertiesDialog.h"
#include "ui/TagToolDialogs.h"
#include "ui/TrackTable.h"

namespace {
// The model of a Now Playing list view of player, or null for any other view.
QTableView* NowPlayingSource(QObject* source, TFullPlayer& player) {
  // Gives the view itself, not its model, when the view shows a TNowPlayingModel of this same
  // player; another player's list, or any other source, gives null.
  auto* view = qobject_cast<QTableView*>(source);
  auto* model = view ? qobject_cast<TNowPlayingModel*>(view->model()) : nullptr;
  return model && &model->Player() == &player ? view : nullptr;
}

// The selected rows, sorted, each once: read from the selection's ranges, which stays quick for
// a whole list selected (selectedRows() looks at every cell).
std::vector<int> SortedRows(const QTableView* view) {
  std::vector<int> rows;
  for (const QItemSelectionRange& r : view->selectionModel()->selection())
    for (int row = r.top(); row <= r.bottom(); ++row) rows.push_back(row);
  // A row can be covered by more than one range, so rows are sorted and duplicates dropped;
  // callers get each row once, in ascending order.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}
}  // namespace

TFPlaylist::TFPlaylist(TFullPlayer& player, const QString& listName, QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<TNowPlayingModel>(player)),
      columns_(std::make_unique<TVirtTreeManager>(listName, QStringLiteral("PlaylistView"))) {
  setObjectName(QStringLiteral("FPlaylist"));
  view_ = new QTableView(this);
  view_->setObjectName(QStringLiteral("VTPlaylist"));
  view_->setModel(model_.get());
  SetUpTrackTable(view_, columns_.get());
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setDragEnabled(true);
  view_->setAcceptDrops(true);
  view_->setDragDropMode(QAbstractItemView::DragDrop);
  // The viewport's events carry the drags and drops, and the view's own events carry the keys;
  // both go to eventFilter.
  view_->viewport()->installEventFilter(this);
  view_->installEventFilter(this);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("StatusBar"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(view_, 1);
  layout->addWidget(status_);

  // Captions are the keys by which Action() looks actions up, & marks included, so showContextMenu
  // and updateActions must use exactly the same strings.
  addAction(QStringLiteral("&Play Now"), QKeySequence(Qt::Key_Return), [this] { PlayFocused(); });
  addAction(QStringLiteral("&Remove"), QKeySequence(Qt::Key_Delete), [this] { RemoveSelected(); });
  addAction(QStringLiteral("Remove &all"), {}, [this] { Clear(); });
  addAction(QStringLiteral("&Clear"), {}, [this] { Clear(); });
  addAction(QStringLiteral("&Randomize list"), {}, [this] { Randomize(); });
  addAction(QStringLiteral("R&everse list"), {}, [this] { Reverse(); });
  addAction(QStringLiteral("Clea&n (remove inaccessible)"), {}, [this] { RemoveNotAccessible(); });
  addAction(QStringLiteral("&Add"), {}, [this] {
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Add"), {}, QStringLiteral("All files (*)"));
    // Chosen files are added without replacing the list, and playback is not started.
    if (!files.isEmpty()) AddFiles(files, false);
  });
  addAction(QStringLiteral("&Load"), {}, [this] { LoadPlaylist(); });
  addAction(QStringLiteral("&Save"), {}, [this] { SavePlaylist(); });
  addAction(QStringLiteral("Song &properties"), QKeySequence(Qt::SHIFT | Qt::Key_Return), [this] { ShowProperties(); });
  addAction(QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { Copy(); });
  addAction(QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] { Paste(); });
  addAction(QStringLiteral("Auto-&Tag from Filename..."), QKeySequence(Qt::CTRL | Qt::Key_M), [this] {
    const TSongRefs songs = SelectedSongs();
    // The list is refreshed only when the dialog reports a change.
    if (!songs.empty() && RunAutoTagDialog(this, Borrow(songs))) model_->Refresh();
  });
  addAction(QStringLiteral("Auto-&Rename Files..."), QKeySequence(Qt::CTRL | Qt::Key_R), [this] {
    const TSongRefs songs = SelectedSongs();
    if (!songs.empty() && RunAutoRenameDialog(this, Borrow(songs))) model_->Refresh();
  });
  addAction(QStringLiteral("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] { view_->selectAll(); });
  addAction(QStringLiteral("Select &zero"), {}, [this] { view_->clearSelection(); });
  addAction(QStringLiteral("&Invert Selection"), {}, [this] {
    const int rows = model_->rowCount();
    if (rows == 0) return;
    // Toggle with Rows over column 0 of every row flips each row's selection in one call; an empty
    // list is skipped before any index is built.
    view_->selectionModel()->select(QItemSelection(model_->index(0, 0), model_->index(rows - 1, 0)),
                                    QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
  });

  const struct {
    const char* text;
    int kind;
  } jumps[] = {{"&Artist", nkArtist}, {"Albu&m", nkAlbum}, {"&Genre", nkGenre}, {"&Year", nkYearValue},
               {"Folder (&Library)", nkMediaFolder}, {"Folder (&Computer)", nkComputerFolder}};
  // The jump actions live in findMore_, not actions_, so Action() and the key filter never see
  // them.
  for (const auto& j : jumps) {
    auto* a = new QAction(QString::fromUtf8(j.text), this);
    connect(a, &QAction::triggered, this, [this, kind = j.kind] { FindMore(kind); });
    findMore_ << a;
  }
  sendTo_ = MakeSendToMenu(this, [this] { return SelectedSongs(); }, [this](const TSongRefs& tracks, const QString& mask) {
    if (services_.Convert) services_.Convert(tracks, mask);
  });
  auto* explorer = new QAction(QStringLiteral("Folder (&Explorer)"), this);
  connect(explorer, &QAction::triggered, this, [this] { OpenFolder(); });
  // The folder action is appended last; updateActions keeps the last entry enabled without a
  // FindMore service, so the order matters.
  findMore_ << explorer;

  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showContextMenu(at); });
  // Selection changes refresh both the actions' enabled state and the status line; row and data
  // changes of the model refresh only the status.
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateActions(); });
  connect(view_, &QAbstractItemView::doubleClicked, this, [this] { PlayFocused(); });
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateStatus(); });
  connect(model_.get(), &QAbstractItemModel::dataChanged, this, [this] { updateStatus(); });
  connect(model_.get(), &QAbstractItemModel::rowsRemoved, this, [this] { updateStatus(); });
  connect(model_.get(), &QAbstractItemModel::rowsInserted, this, [this] { updateStatus(); });
  // When the player's current entry moves, the view scrolls just enough to show that row.
  connect(model_.get(), &TNowPlayingModel::CurrentChanged, this,
          [this](int row) { view_->scrollTo(model_->index(row, 0), QAbstractItemView::EnsureVisible); });
  updateStatus();
  updateActions();
}

TFPlaylist::~TFPlaylist() = default;

void TFPlaylist::showContextMenu(const QPoint& at) {
  // Enabled states are refreshed first, since the services or the selection may have changed since
  // the last update.
  updateActions();
  QMenu menu;
  // Adds the actions found under the captions, skipping unknown ones, then closes the group with a
  // separator.
  const auto add = [&](const QStringList& captions) {
    for (const QString& c : captions)
      if (QAction* a = Action(c)) menu.addAction(a);
    menu.addSeparator();
  };
  add({QStringLiteral("&Play Now"), QStringLiteral("&Remove"), QStringLiteral("Song &properties")});
  add({QStringLiteral("&Copy"), QStringLiteral("Paste")});
  QMenu* more = menu.addMenu(QStringLiteral("&Find More from Same"));
  more->addActions(findMore_);
  // Find More needs a focused row rather than a selection, because it works from the one focused
  // song.
  more->setEnabled(FocusedSong() != nullptr);
  add({QStringLiteral("Auto-&Tag from Filename..."), QStringLiteral("Auto-&Rename Files...")});
  menu.addMenu(sendTo_)->setEnabled(view_->selectionModel()->hasSelection());
  menu.addSeparator();
  add({QStringLiteral("Select &All"), QStringLiteral("Select &zero"), QStringLiteral("&Invert Selection")});
  add({QStringLiteral("&Randomize list"), QStringLiteral("R&everse list"), QStringLiteral("Clea&n (remove inaccessible)"),
       QStringLiteral("Remove &all"), QStringLiteral("&Add"), QStringLiteral("&Load"), QStringLiteral("&Save")});
  menu.exec(view_->viewport()->mapToGlobal(at));
}

void TFPlaylist::updateActions() {
  const bool selected = view_->selectionModel()->hasSelection();
  for (const char* c : {"&Remove", "Song &properties", "&Copy", "Auto-&Tag from Filename...", "Auto-&Rename Files..."})
    if (QAction* a = Action(QString::fromUtf8(c))) a->setEnabled(selected);
  // Copy also needs the clipboard service; this line comes after the loop so that it overrides the
  // plain selection test.
  if (QAction* a = Action(QStringLiteral("&Copy"))) a->setEnabled(selected && services_.Clipboard);
  if (QAction* a = Action(QStringLiteral("Paste"))) a->setEnabled(services_.Clipboard != nullptr);
  // Without a FindMore service only the last entry stays enabled: the folder action, which
  // OpenFolder handles without any service.
  for (QAction* a : findMore_) a->setEnabled(services_.FindMore || a == findMore_.back());
}

void TFPlaylist::SetServices(TNowPlayingServices services) {
  services_ = std::move(services);
  updateActions();
}

QAction* TFPlaylist::addAction(const QString& caption, const QKeySequence& key, std::function<void()> run) {
  auto* a = new QAction(caption, this);
  // The list's keys are handled by the list itself (see eventFilter), ahead of the main window's
  // shortcuts for the same keys (Ctrl+C, Del, …); the shortcut is kept for the menus to show.
  a->setShortcut(key);
  // The action is not added to any widget here, so eventFilter is what triggers it from the
  // keyboard.
  a->setShortcutContext(Qt::WidgetShortcut);
  connect(a, &QAction::triggered, this, std::move(run));
  actions_ << a;
  return a;
}

QAction* TFPlaylist::Action(const QString& caption) const {
  // The match is exact, & marks included; the result is null when no action has that caption.
  for (QAction* a : actions_)
    if (a->text() == caption) return a;
  return nullptr;
}

void TFPlaylist::StoreLayout() { columns_->StoreSettings(); }

std::vector<int> TFPlaylist::SelectedRows() const { return SortedRows(view_); }

TSongRefs TFPlaylist::SelectedSongs() const { return model_->Songs(SelectedRows()); }

void TFPlaylist::updateStatus() { status_->setText(model_->StatusText(SelectedRows())); }

void TFPlaylist::selectRows(int first, int count) {
  view_->clearSelection();
  // A count of zero or less leaves the selection empty.
  if (count <= 0) return;
  view_->selectionModel()->select(QItemSelection(model_->index(first, 0), model_->index(first + count - 1, 0)),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The first row of the block becomes current without changing the selection just made.
  view_->selectionModel()->setCurrentIndex(model_->index(first, 0), QItemSelectionModel::NoUpdate);
}

void TFPlaylist::PlayFocused() {
  TFullPlayer& player = model_->Player();
  const QModelIndex focused = view_->currentIndex();
  // Without a focused row, the player plays from whatever entry is already current.
  if (focused.isValid()) player.SetCurrentIndex(focused.row());
  player.Play();
}

void TFPlaylist::RemoveSelected() {
  const std::vector<int> rows = SelectedRows();
  const TSongListData* first = rows.empty() ? nullptr : model_->Song(rows.front());
  if (!first) return;
  // The file name appears in the confirmation only for a single row.
  const QString name = rows.size() == 1 ? QFileInfo(first->SongPath).fileName() : QString();
  int code = 0;
  if (ConfirmDelete(static_cast<int>(rows.size()), cmNowPlaying, name, &code) != mrYes) return;
  // The confirmation's code chooses how far the removal goes: rcNowPlayingOnly drops the entries
  // from this list only, and any other code is passed on to RemoveTracks.
  if (code == rcNowPlayingOnly) {
    TNowPlayingLock lock(*model_);
    model_->Player().DeleteEntries(rows);
  } else {
    // The tracks leave the library (and with their files, the computer); the player drops
    // their entries when told they left.
    const TSongRefs songs = model_->Songs(rows);
    TNowPlayingLock lock(*model_);
    RemoveTracks(Borrow(songs), false, true, code);
  }
  view_->clearSelection();
}

void TFPlaylist::Clear() {
  model_->Player().Clear();
  // The status is set here directly, because the model signals connected in the constructor are
  // only dataChanged, rowsRemoved and rowsInserted.
  updateStatus();
}

void TFPlaylist::Randomize() {
  model_->Player().Randomize();
  view_->clearSelection();
}

void TFPlaylist::Reverse() {
  model_->Player().Reverse();
  view_->clearSelection();
}

void TFPlaylist::RemoveNotAccessible() {
  model_->Player().RemoveNotAccessible();
  view_->clearSelection();
}

void TFPlaylist::AddFiles(const QStringList& paths, bool replace) {
  TSongRefs songs;
  for (const QString& path : paths) {
    // Each file becomes a bare record holding only its path, with ID and IDMedia set to -1.
    TSongRef song = MakeRef<TSongListData>();
    song->SongPath = path;
    song->ID = -1;
    song->IDMedia = -1;
    songs.push_back(std::move(song));
  }
  TFullPlayer& player = model_->Player();
  player.AddSongs(Borrow(songs), replace, false, true, -1);
  // Replacing the list also starts playback; adding to it leaves the player as it was.
  if (replace) player.Play();
}

void TFPlaylist::LoadPlaylist() {
  TMusicTreeData chosen;
  if (ChoosePlaylistToLoad(this, &chosen)) LoadPlaylistNode(chosen);
}

void TFPlaylist::LoadPlaylistNode(const TMusicTreeData& chosen) {
  TSongRefs songs;
  // The stop callback always returns false, so every track of the node is loaded; the list is then
  // replaced by them.
  LoadNodeTracks(NodeQuery(chosen), [&songs](TSongRef song) { songs.push_back(std::move(song)); }, [] { return false; });
  model_->Player().AddSongs(Borrow(songs), true, false, false, -1);
  view_->clearSelection();
}

void TFPlaylist::SavePlaylist() {
  // The indices 0 to rowCount-1 cover every row; an empty list saves nothing.
  std::vector<int> all(static_cast<size_t>(model_->rowCount()));
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  const TSongRefs songs = model_->Songs(all);
  if (!songs.empty()) SaveTracksToPlaylist(this, Borrow(songs));
}

void TFPlaylist::ShowProperties() {
  const TSongRefs songs = SelectedSongs();
  if (songs.empty()) return;
  TFSongProperties dialog(songs, TFSongProperties::TMode::Dialog, this);
  // Stepping through the list from the dialog is offered only for a single song, through StepFrom.
  if (songs.size() == 1)
    dialog.SetStepper([this](TSongListData* song, int step, bool move) { return StepFrom(song, step, move); });
  dialog.exec();
  // The list is refreshed after any close of the dialog, OK or not.
  model_->Refresh();
}

void TFPlaylist::Copy() {
  const TSongRefs songs = SelectedSongs();
  if (songs.empty() || !services_.Clipboard) return;
  TMusicTreeData node;
  node.Kind = nkNowPlaying;
  // The tracks go to the clipboard service with a node of kind nkNowPlaying as their source, and
  // its plain-text form goes to the system clipboard.
  services_.Clipboard->Set(Borrow(songs), node, false);
  QApplication::clipboard()->setText(services_.Clipboard->PlainText());
}

void TFPlaylist::Paste() {
  // Only tracks: a tree node on the clipboard (a cut or copied folder, playlist, …) is not pasted here.
  if (!services_.Clipboard || services_.Clipboard->Tracks().empty()) return;
  // Pasted tracks are added without replacing the list.
  model_->Player().AddSongs(Borrow(services_.Clipboard->Tracks()), false, false, false, -1);
}

TSongListData* TFPlaylist::FocusedSong() const {
  const QModelIndex focused = view_->currentIndex();
  return focused.isValid() ? model_->Song(focused.row()) : nullptr;
}

void TFPlaylist::FindMore(int kind) {
  TSongListData* song = FocusedSong();
  if (!song || !services_.FindMore) return;
  const TSongRef keep = TSongRef::Retain(song);  // the jump may change the list
  services_.FindMore(kind, *keep);
}

void TFPlaylist::OpenFolder() {
  const TSongListData* song = FocusedSong();
  if (!song) return;
  QString path = song->SongPath;
  if (ResolveLocation(song->IDMedia, path, false)) return;  // its medium is not there
  const QString folder = QFileInfo(path).absolutePath();
  // The folder is opened only when it exists.
  if (QFileInfo(folder).isDir()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void TFPlaylist::MoveSelected(int row, TDropSpot spot) {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // The target index comes from NowPlayingDropIndex, given the selected rows, the drop row, its
  // spot and the row count.
  const int at = NowPlayingDropIndex(rows, row, spot, model_->rowCount());
  {
    // The lock's scope ends before selectRows, so the new selection is made after the move is
    // complete.
    TNowPlayingLock lock(*model_);
    model_->Player().MoveEntries(rows, at);
  }
  selectRows(at, static_cast<int>(rows.size()));
}

void TFPlaylist::InsertTracks(const std::vector<TSongListData*>& songs, int row, TDropSpot spot) {
  if (songs.empty()) return;
  const int count = model_->rowCount();
  // Example with 10 rows: row 3 Below gives 4, row 3 Above or Onto gives 3, and an empty spot
  // gives 10. The clamp keeps the index within 0..count.
  const int at = spot == TDropSpot::Empty ? count : std::clamp(row + (spot == TDropSpot::Below ? 1 : 0), 0, count);
  TNowPlayingLock lock(*model_);
  model_->Player().AddSongs(songs, false, false, false, at);
}

TSongListData* TFPlaylist::StepFrom(TSongListData* song, int step, bool move) {
  // Finds a row of song whose neighbour at row+step exists, e.g. step -1 for the previous track;
  // the first such row wins.
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->Song(row) != song) continue;
    TSongListData* next = model_->Song(row + step);
    if (!next) continue;  // the same record may be listed again further on
    // With move set, the neighbour becomes the current row and the selection is cleared, so the
    // list follows the dialog.
    if (move) {
      view_->clearSelection();
      view_->setCurrentIndex(model_->index(row + step, 0));
    }
    return next;
  }
  // Null when song is not listed or has no neighbour in that direction.
  return nullptr;
}

void TFPlaylist::AcceptTracksFrom(QWidget* sourceView, std::function<TSongRefs()> draggedTracks) {
  // Only one source widget is kept, and a later call replaces it. Drops from that widget insert
  // whatever draggedTracks returns.
  trackSource_ = sourceView;
  draggedTracks_ = std::move(draggedTracks);
}

bool TFPlaylist::eventFilter(QObject* watched, QEvent* event) {
  // For keys, a ShortcutOverride for an enabled action's key is accepted, so the key comes to the
  // list instead of a window shortcut. The action then runs on the KeyPress only, so it runs once.
  if (watched == view_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
    auto* e = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(e->keyCombination());
    for (QAction* a : actions_) {
      if (a->shortcut() != pressed || !a->isEnabled()) continue;
      e->accept();  // an override: the key comes to the list as a key press
      if (event->type() == QEvent::KeyPress) a->trigger();
      return true;
    }
    // Keys without an enabled action go on to the view.
    return false;
  }
  if (watched != view_->viewport()) return false;
  const QEvent::Type type = event->type();
  // Only drag enter, drag move and drop are handled; all other viewport events pass on.
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* e = static_cast<QDropEvent*>(event);
  const QPoint at = e->position().toPoint();
  const QModelIndex target = view_->indexAt(at);
  TDropSpot spot = TDropSpot::Empty;
  if (target.isValid()) {
    const QRect r = view_->visualRect(target);
    // The top quarter of a row is Above, the bottom quarter Below, and the rest Onto. Example: for
    // a row with top 100 and height 20 (bottom 119), y below 105 is Above, y above 114 is Below,
    // and 105..114 is Onto. Outside any row the spot stays Empty.
    spot = at.y() < r.top() + r.height() / 4 ? TDropSpot::Above : at.y() > r.bottom() - r.height() / 4 ? TDropSpot::Below : TDropSpot::Onto;
  }
  QTableView* fromList = NowPlayingSource(e->source(), model_->Player());
  const bool fromTracks = e->source() && e->source() == trackSource_ && draggedTracks_;
  // Rows of a Now Playing list move only onto a row; tracks land anywhere.
  const bool acceptable = fromTracks || (fromList && target.isValid());
  if (!acceptable) {
    e->ignore();
    // Returning true after ignore keeps the view's own drag handling out.
    return true;
  }
  e->setDropAction(fromList ? Qt::MoveAction : Qt::CopyAction);
  e->accept();
  if (type != QEvent::Drop) return true;
  e->setDropAction(Qt::IgnoreAction);  // the list changed here; the source removes nothing
  if (fromList) {
    const std::vector<int> rows = SortedRows(fromList);
    // For a drag from another list of the same player, its row numbers are taken as rows of this
    // model: its selection is copied here and cleared there before the move.
    if (fromList != view_) {
      view_->selectionModel()->clearSelection();
      for (int row : rows) view_->selectionModel()->select(model_->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
      fromList->clearSelection();
    }
    MoveSelected(target.row(), spot);
  } else {
    // The tracks are fetched only at the drop, and songs holds them while InsertTracks runs.
    const TSongRefs songs = draggedTracks_();
    InsertTracks(Borrow(songs), target.row(), spot);
  }
  return true;
}
