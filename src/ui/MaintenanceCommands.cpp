/*
 * Creates the five library maintenance actions on the main window and runs the command behind
 * each. Remove hands off to the tree or to the track list, depending on which one has the focus.
 * The other commands call a library routine under a busy cursor, sometimes after a dialog. Then
 * refreshTree reloads the tree and refills the list's model. The object is parented to the window,
 * so it lives exactly as long as the window does.
 */
#include "ui/MaintenanceCommands.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QTableView>

#include "core/EventHub.h"
#include "library/LibraryMaintenance.h"
#include "navigation/ListRemoval.h"
#include "scanning/MediaRemoval.h"
#include "ui/LibraryTreeController.h"
#include "ui/MaintenanceDialogs.h"
#include "ui/TrackListController.h"

namespace {
// The busy cursor while a block runs.
class TBusyCursor {
 public:
  // Pairs the override-cursor push and pop, so the cursor is restored on every way out of the
  // block, early returns included.
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};
}  // namespace

TMaintenanceCommands::TMaintenanceCommands(TLibraryTreeController* tree, TTrackListController* list, QWidget* window)
    : QObject(window), tree_(tree), list_(list), window_(window) {
  // Each action is parented to the window and calls the given lambda when triggered. An empty
  // QKeySequence leaves the action without a shortcut.
  const auto action = [this](const QString& text, const QKeySequence& key, auto slot) {
    auto* a = new QAction(text, window_);
    a->setShortcut(key);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  remove_ = action(QStringLiteral("&Remove"), QKeySequence(), [this] { Remove(); });
  changeAlbumArtist_ = action(QStringLiteral("C&hange Album Artist"), QKeySequence(Qt::CTRL | Qt::Key_J), [this] { ChangeAlbumArtist(); });
  massJoin_ = action(QStringLiteral("Mass &join albums..."), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J), [this] { MassJoinAlbums(true); });
  updateLibrary_ = action(QStringLiteral("&Update Library..."), QKeySequence(), [this] { UpdateLibrary(); });
  clearLibrary_ = action(QStringLiteral("&Clear Library..."), QKeySequence(), [this] { ClearLibrary(); });
  // Only the two actions with shortcuts are added to the window, so Ctrl+J and Ctrl+Alt+J fire
  // even when neither action sits in a visible menu.
  for (QAction* a : {changeAlbumArtist_, massJoin_}) window_->addAction(a);
}

void TMaintenanceCommands::Remove() {
  if (tree_->HasFocus()) {
    tree_->RemoveCurrent();
    return;
  }
  // Holding Shift when the command fires gives toTrash = false.
  const bool toTrash = !(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
  list_->RemoveSelected(toTrash);
}

void TMaintenanceCommands::ChangeAlbumArtist() {
  const TSongRefs tracks = list_->CommandTracks();
  // With no tracks there is nothing to change, so no dialog opens.
  if (tracks.empty()) return;
  TFAlbumProperties dialog(ProposedAlbum(Borrow(tracks)), window_);
  if (dialog.exec() != QDialog::Accepted) return;
  {
    // The busy cursor's scope ends before the tree reload, so the normal cursor returns first.
    TBusyCursor busy;
    ::ChangeAlbumArtist(Borrow(tracks), dialog.Artist(), dialog.Album(), dialog.Comment());
  }
  refreshTree();
}

bool TMaintenanceCommands::MassJoinAlbums(bool interactive) {
  // Held in an optional so the callback can drop the busy cursor while the dialog is open and
  // bring it back afterwards; in_place starts it at once.
  std::optional<TBusyCursor> busy(std::in_place);
  const bool joined = CreateMultiArtistAlbums(interactive, [this, &busy](std::vector<TAlbumData>& candidates) {
    busy.reset();  // the normal cursor while the dialog is open
    TFMultiArtistAlbums dialog(candidates, window_);
    const bool ok = dialog.exec() == QDialog::Accepted;
    // The candidates are replaced by the checked ones even on Cancel; the callback returns false
    // for Cancel or for nothing checked.
    candidates = dialog.Checked();
    busy.emplace();
    return ok && !candidates.empty();
  });
  busy.reset();
  // A non-interactive call comes from UpdateLibrary, which refreshes once after all its tasks.
  if (joined && interactive) refreshTree();
  return joined;
}

void TMaintenanceCommands::UpdateLibrary() {
  TFDatabaseManagement dialog(window_);
  if (dialog.exec() != QDialog::Accepted) return;
  // exec() hides the dialog on return; it is shown again, non-modal, so the tasks can be
  // highlighted while they run.
  dialog.show();
  dialog.RunChecked([this](TFDatabaseManagement::TTask task) {
    // The multi-artist task manages its own busy cursor.
    if (task == TFDatabaseManagement::tMultiArtist) {
      MassJoinAlbums(false);
      return;
    }
    TBusyCursor busy;
    switch (task) {
      case TFDatabaseManagement::tUnusedAlbums: RemoveUnusedAlbums(); break;
      case TFDatabaseManagement::tUnusedArtists: RemoveUnusedArtists(); break;
      case TFDatabaseManagement::tCachedFiles: CheckCachedFiles(); break;
      case TFDatabaseManagement::tPreviewFiles: CheckPreviewFiles(); break;
      case TFDatabaseManagement::tCompact: CompactDatabase(); break;
      default: break;
    }
  });
  // Runs even when no task was checked.
  refreshTree();
}

void TMaintenanceCommands::ClearLibrary() {
  bool cleared = false;
  {
    TBusyCursor busy;
    cleared = ::ClearLibrary();
  }
  // A failed clear changes nothing, so no event is sent and the tree is not refreshed.
  if (!cleared) return;
  Q_EMIT Events().PlaylistsChanged(0);
  refreshTree();
}

void TMaintenanceCommands::refreshTree() {
  tree_->RefreshLibrary();
  list_->Model().Refill();
}
