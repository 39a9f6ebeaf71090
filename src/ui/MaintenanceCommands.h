#pragma once
// The library maintenance commands of the main window: "&Remove" (the tree's node when the tree
// has the focus, else the list's selected tracks), "C&hange Album Artist", "Mass &join albums...",
// "&Update Library..." (the "Database management" dialog) and "&Clear Library...".
//
// Threads: main thread.
#include <QObject>

class QAction;
class QWidget;
class TLibraryTreeController;
class TTrackListController;

class TMaintenanceCommands : public QObject {
 public:
  TMaintenanceCommands(TLibraryTreeController* tree, TTrackListController* list, QWidget* window);

  QAction* RemoveAction() const { return remove_; }
  QAction* ChangeAlbumArtistAction() const { return changeAlbumArtist_; }
  QAction* MassJoinAction() const { return massJoin_; }
  QAction* UpdateLibraryAction() const { return updateLibrary_; }
  QAction* ClearLibraryAction() const { return clearLibrary_; }

  // Shift held: files are deleted instead of going to the trash.
  void Remove();
  void ChangeAlbumArtist();
  bool MassJoinAlbums(bool interactive);
  void UpdateLibrary();
  void ClearLibrary();

 private:
  void refreshTree();

  TLibraryTreeController* tree_;
  TTrackListController* list_;
  QWidget* window_;
  QAction* remove_;
  QAction* changeAlbumArtist_;
  QAction* massJoin_;
  QAction* updateLibrary_;
  QAction* clearLibrary_;
};
