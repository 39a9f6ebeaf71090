#pragma once
// The library tree in the main window: the lazy model on the tree view, expansion and collapse,
// selection with its history, the tree commands (back, forward, home, the roots, refresh,
// rename, remove), node drag and drop, and the refreshes the library asks for.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "navigation/LibraryTreeModel.h"
#include "navigation/TreePath.h"
#include "scanning/MediaManage.h"

class QAction;
class QTimer;
class QTreeView;

class TLibraryTreeController : public QObject {
 public:
  TLibraryTreeController(QTreeView* view, QWidget* window);
  ~TLibraryTreeController() override;

  TLibraryTreeModel& Model() { return *model_; }
  // A copy of the selected node's record; null when nothing is selected.
  const TMusicTreeData* Current() const { return current_.get(); }
  QModelIndex CurrentIndex() const;
  bool HasFocus() const;
  // Called with the record of every selected node (the track list fills itself from it).
  // Also told of every changed volume, after the tree (the player rechecks its entries).
  void SetDriveChangedFollower(std::function<void(const TDriveChange&)> f) { driveFollower_ = std::move(f); }
  void SetSelectedHandler(std::function<void(const TMusicTreeData&)> handler) { onSelected_ = std::move(handler); }

  // Selects, expands to and scrolls to a node.
  void Select(const QModelIndex& index);
  void GoBack() { go(-1); }
  void GoForward() { go(+1); }
  void GoHome();
  void GoToFixed(int kind);
  void Refresh();          // selects the current node again (the list is filled again)
  void RenameCurrent();
  void RemoveCurrent();
  // Asks for a name and makes a playlist under the current playlist node (else at the top).
  void NewPlaylist();
  QAction* NewPlaylistAction() const { return newPlaylist_; }
  QTreeView* View() const { return view_; }
  // The expanded library branches (artists, albums, genres, years, titles, locations) are built
  // again shortly (after a change of many tracks).
  void RefreshLibrary() { scheduleLibraryRefresh(); }
  // Builds a fixed node's children again from scratch (after its filter changed) and expands it.
  void RebuildFixed(int kind);

  QAction* BackAction() const { return back_; }
  QAction* ForwardAction() const { return forward_; }
  QAction* HomeAction() const { return home_; }
  QAction* RefreshAction() const { return refresh_; }
  QAction* RemoveAction() const { return remove_; }
  QList<QAction*> RootActions() const { return roots_; }
  QList<QAction*> Actions() const;

 private:
  void onSelectionChanged();
  void go(int offset);
  void updateHistoryActions();
  void refreshExpanded(int kind);  // rebuilds the children of an expanded fixed node, keeping expansion
  void scheduleLibraryRefresh();

  QTreeView* view_;
  std::unique_ptr<TLibraryTreeModel> model_;
  std::unique_ptr<TMusicTreeData> current_;
  TTreePathHistory history_;
  std::function<void(const TMusicTreeData&)> onSelected_;
  std::function<void(const TDriveChange&)> driveFollower_;
  bool navigating_ = false;  // selection by back/forward: not added to the history again
  QAction* back_ = nullptr;
  QAction* forward_ = nullptr;
  QAction* home_ = nullptr;
  QAction* refresh_ = nullptr;
  QAction* rename_ = nullptr;
  QAction* remove_ = nullptr;
  QAction* newPlaylist_ = nullptr;
  QList<QAction*> roots_;
  QTimer* libraryRefresh_ = nullptr;
};
