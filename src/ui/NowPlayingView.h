#pragma once
// A view of the player's Now Playing list (TFPlaylist): the list itself (row number and title
// first, the current entry bold, entries that cannot be reached grey), the "Total:" status
// line, the list's commands and context menu, and drag and drop: rows dragged within the list
// move, tracks dragged from the library's track list are inserted where they are dropped. Two
// views exist, the "Now Playing" window's and the one the main window shows for the tree's Now
// Playing node; both read the player's list and neither keeps a copy.
//
// Threads: main thread.
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "library/SongData.h"
#include "playback/NowPlayingModel.h"

class QAction;
class QLabel;
class QMenu;
class QTableView;
class TFullPlayer;
class TMusicTreeData;
class TTrackClipboard;
class TVirtTreeManager;

// What the main window lends a Now Playing list's commands; a command whose service is missing
// is disabled.
struct TNowPlayingServices {
  TTrackClipboard* Clipboard = nullptr;                       // "&Copy" / "Paste"
  std::function<void(int kind, TSongListData& song)> FindMore;  // a jump to a library tree node
  std::function<void(const TSongRefs& tracks, const QString& mask)> Convert;  // Send to > Folder (Convert)
};

class TFPlaylist : public QWidget {
 public:
  // listName: "Playlist" (the window) or "Playlist-MainWin" (the main window's view); the
  // column layout is kept under it.
  TFPlaylist(TFullPlayer& player, const QString& listName, QWidget* parent = nullptr);
  ~TFPlaylist() override;

  TNowPlayingModel& Model() { return *model_; }
  QTableView* List() const { return view_; }
  QLabel* StatusLine() const { return status_; }
  // Stores the column layout.
  void StoreLayout();

  // ---- Commands ----
  void PlayFocused();           // "&Play Now": the focused row becomes current and plays
  void RemoveSelected();        // "&Remove": the selected entries leave the list
  void Clear();                 // "&Clear" / "Remove &all"
  void Randomize();             // "&Randomize list"
  void Reverse();               // "R&everse list"
  void RemoveNotAccessible();   // "Clea&n (remove inaccessible)"
  void AddFiles(const QStringList& paths, bool replace);  // "&Add" with the chosen files
  void LoadPlaylist();          // "&Load": a library playlist replaces the list
  void LoadPlaylistNode(const TMusicTreeData& playlist);  // its tracks (or its query's) replace the list
  void SavePlaylist();          // "&Save": the list goes into a library playlist
  void ShowProperties();        // "Song &properties" for the selected entries
  void Copy();                  // "&Copy": the selected entries onto the track clipboard
  void Paste();                 // "Paste": the clipboard's tracks appended
  void FindMore(int kind);      // "&Find More from Same" for the focused entry
  void OpenFolder();            // "Folder (&Explorer)": the focused entry's folder in the file browser
  void SetServices(TNowPlayingServices services);
  // Moves the selected rows as a drop onto row (spot says where); they stay selected.
  void MoveSelected(int row, TDropSpot spot);
  // Inserts tracks at row as a drop from the track list (Empty: at the end).
  void InsertTracks(const std::vector<TSongListData*>& songs, int row, TDropSpot spot);

  std::vector<int> SelectedRows() const;  // sorted
  TSongRefs SelectedSongs() const;
  TSongListData* FocusedSong() const;
  // The song of the row after (step 1) or before (step -1) the row holding song; with move,
  // that row becomes the only selected and focused one. Null when there is none.
  TSongListData* StepFrom(TSongListData* song, int step, bool move);

  // The list's actions ("&Remove", "&Clear", …) for toolbars and menus, by caption.
  QAction* Action(const QString& caption) const;
  const QList<QAction*>& Actions() const { return actions_; }
  // The "&Find More from Same" submenu's actions.

  // Tracks dragged from the library's track list: the view they come from, and the tracks it
  // drags.
  void AcceptTracksFrom(QWidget* sourceView, std::function<TSongRefs()> draggedTracks);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateStatus();
  void selectRows(int first, int count);
  QAction* addAction(const QString& caption, const QKeySequence& key, std::function<void()> run);

  std::unique_ptr<TNowPlayingModel> model_;
  std::unique_ptr<TVirtTreeManager> columns_;
  QTableView* view_;
  QLabel* status_;
  void updateActions();
  void showContextMenu(const QPoint& at);

  QList<QAction*> actions_, findMore_;
  QMenu* sendTo_ = nullptr;
  TNowPlayingServices services_;
  QWidget* trackSource_ = nullptr;
  std::function<TSongRefs()> draggedTracks_;
};
