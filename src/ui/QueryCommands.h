#pragma once
// The window's query commands on the library tree: "&Search" (the Search node's query),
// "&Filter" (the artist or album root's filter), "New &AutoPlaylist..." and
// "&Edit AutoPlaylist...". The actions sit in the tree's context menu; the window puts them in
// its menus.
#include <QList>
#include <QObject>

class QAction;
class QWidget;
class TLibraryTreeController;

class TQueryCommands : public QObject {
 public:
  TQueryCommands(TLibraryTreeController* tree, QWidget* window);

  // Asks for the search query (the query editor in search mode) and shows its tracks on the
  // Search node. False when cancelled.
  bool Search();
  // The filter of the Album root when it (or a node below it) is selected, else the Artist
  // root's; the root is built again after OK.
  bool Filter();
  // Asks for a name, then for the query; the new AutoPlaylist is selected. Its id, or -1.
  int NewAutoPlaylist();
  // Edits the selected AutoPlaylist's query; the new text is stored and the list filled again.
  bool EditAutoPlaylist();

  QAction* SearchAction() const { return search_; }
  QAction* FilterAction() const { return filter_; }
  QAction* NewAutoPlaylistAction() const { return newAuto_; }
  QAction* EditAutoPlaylistAction() const { return editAuto_; }

 private:
  void updateActions();

  TLibraryTreeController* tree_;
  QWidget* window_;
  QAction* search_ = nullptr;
  QAction* filter_ = nullptr;
  QAction* newAuto_ = nullptr;
  QAction* editAuto_ = nullptr;
};
