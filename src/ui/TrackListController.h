#pragma once
// The track list in the main window: the model on the table view, its columns and their stored
// layout, sorting by header clicks, in-place editing (stars for ratings), the status line, the
// clipboard commands, dragging tracks onto tree nodes, and the jumps from the focused track to
// its nodes in the tree.
#include <QObject>
#include <functional>
#include <memory>

#include "navigation/TrackDrops.h"
#include "navigation/TrackListModel.h"

class QAction;
class QLabel;
class QMainWindow;
class QTableView;
class TLibraryTreeController;
class TVirtTreeManager;

class TTrackListController : public QObject {
 public:
  TTrackListController(QTableView* view, TVirtTreeManager* columns, TLibraryTreeController* tree, QMainWindow* window);
  ~TTrackListController() override;

  TTrackListModel& Model() { return *model_; }
  // Stores the column layout (at close).
  void StoreLayout();
  QList<QAction*> EditActions() const;   // select all, copy, cut, paste
  QList<QAction*> JumpActions() const;   // "Find More from Same"
  // "&Export to Playlist...": the selected tracks (the whole list when the tree has the focus)
  // written as an M3U file the user chooses.
  void ExportToPlaylist();
  // The tracks a command acts on: the selected ones, or the whole list when the tree has the
  // focus.
  TSongRefs CommandTracks() const;
  // The row of the list's current index; -1 without one.
  int FocusedRow() const;
  // From the row holding song, step rows on (negative: back). With move that row becomes the
  // focused and only selected one. Its song, or null when there is no such row.
  TSongListData* StepFrom(TSongListData* song, int step, bool move);
  // Told the focused track whenever the focus moves to another row (null: no row).
  void SetFocusFollower(std::function<void(TSongListData*)> follower) { focusFollower_ = std::move(follower); }
  QAction* ExportAction() const { return export_; }
  // The program's track clipboard (the Now Playing lists copy to and paste from it too).
  TTrackClipboard& Clipboard() { return clipboard_; }
  // What Send to > Folder (Convert) does with the tracks and the chosen encode mask.
  void SetConvert(std::function<void(const TSongRefs& tracks, const QString& mask)> convert) { convert_ = std::move(convert); }
  // The list's remove command on the selected tracks, by the node the list shows (ListRemoval.h);
  // the list is filled again when something was removed.
  bool RemoveSelected(bool toTrash);
  // "Find More from Same": the tree node of that kind for the song (artist, album, …) is
  // selected; a message says when there is none.
  void FindMore(int kind, TSongListData& song);

 protected:
  // Drags inside the list reorder a playlist.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateStatus();
  void updateSortIndicator();
  std::vector<int> selectedRows() const;
  void copyOrCut(bool cut);
  void paste();
  void jump(int kind);
  bool dropOnTree(const class QMimeData* data, Qt::DropAction action, const QModelIndex& target, bool test);

  QTableView* view_;
  TVirtTreeManager* columns_;
  TLibraryTreeController* tree_;
  QMainWindow* window_;
  std::unique_ptr<TTrackListModel> model_;
  TTrackClipboard clipboard_;
  QLabel* status_ = nullptr;
  QList<QAction*> edit_, jumps_;
  QAction* export_ = nullptr;
  class QMenu* sendTo_ = nullptr;
  std::function<void(const TSongRefs& tracks, const QString& mask)> convert_;
  std::function<void(TSongListData*)> focusFollower_;
};
