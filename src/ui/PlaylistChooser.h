#pragma once
// The playlist choosers: "Open Playlist" (pick any playlist to load) and "Save Playlist" (pick or
// make a plain playlist and store tracks in it). A small tree of the playlists; each entry's
// hint lists its first tracks.
#include <QDialog>
#include <vector>

#include "navigation/MusicTreeData.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TSongListData;

class TFPlaylistChooser : public QDialog {
 public:
  enum class TMode { Open, Save };
  TFPlaylistChooser(TMode mode, QWidget* parent = nullptr);

  // The chosen node's record (valid after OK).
  TMusicTreeData Chosen() const;
  // Selects the playlist with that id (expanding on the way); false when there is none.
  bool SelectPlaylist(int playlistId);
  // "New Playlist": a plain playlist under the selected one (at the top under the root).
  int CreateUnderSelection(const QString& name);
  QPushButton* OkButton() const { return ok_; }
  QTreeWidget* Tree() const { return tree_; }

 private:
  void fillChildren(QTreeWidgetItem* item);
  void updateButtons();
  TMode mode_;
  QTreeWidget* tree_;
  QPushButton* ok_;
  QPushButton* create_ = nullptr;
};

// "Open Playlist": true when a playlist was chosen (its record in chosen).
bool ChoosePlaylistToLoad(QWidget* parent, TMusicTreeData* chosen);
// "Save Playlist": stores the tracks in a chosen plain playlist, adding to or overwriting its
// entries. True when saved.
bool SaveTracksToPlaylist(QWidget* parent, const std::vector<TSongListData*>& tracks);
// Adds or overwrites (as the user answers when the playlist has entries) and appends the tracks.
// False when cancelled or the database refused.
bool StoreTracksInPlaylist(int playlistId, const std::vector<TSongListData*>& tracks);
