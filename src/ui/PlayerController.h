#pragma once
// The internal player in the main window: the play commands of the Play menu, Enter in the
// track list and the tree, a double click on a track, and the player bar (previous, play,
// pause, stop, next, seek bar, volume, time, current track), refreshed on the window's
// one-second display tick (DisplayUpdate), which also counts plays.
#include <QObject>
#include <functional>
#include <vector>

#include "library/SongData.h"
#include "playback/PlayCounter.h"

class QAbstractItemView;
class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QSlider;
class QToolBar;
class TFullPlayer;
class TLibraryTreeController;
class TFPlaylist;
class TTrackListController;
class TSkinnedPlayer;
class TSleepTimer;

class TPlayerController : public QObject {
  Q_OBJECT
 public:
  TPlayerController(QMainWindow* window, TFullPlayer* player, QMenu* playMenu, QAction* playNext,
                    TTrackListController* list, TLibraryTreeController* tree, QAbstractItemView* listView,
                    QAbstractItemView* treeView);
  ~TPlayerController() override;

  QToolBar* Bar() const { return bar_; }
  TSleepTimer& Sleep() { return *sleep_; }
  // "Play &Now", "Play Ne&xt", "Play &Last" on what the focus shows.
  void PlayNow();
  void PlayNext();
  void PlayLast();
  // One display update (the tick runs it every second and after every command).
  void DisplayUpdate(int intervalMs = 0);
  // What a double click does when the options ask for the track's properties.
  void SetPropertiesHandler(std::function<void()> handler) { showProperties_ = std::move(handler); }
  // The main window's Now Playing view: "Play &Now" on the Now Playing node plays its focused row.
  void SetNowPlayingPane(TFPlaylist* pane) { nowPlayingPane_ = pane; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* add(QMenu* menu, const QString& text, const QKeySequence& key, std::function<void()> fn);
  TSongRefs chosenSongs(bool* asPreview, bool* nowPlayingNode) const;
  // A double click on a track: the option DoubleClickAction says what it does.
  void doubleClicked();
  void refreshBar();
  void configureCurrent(bool input);

  QMainWindow* window_;
  TFullPlayer* player_;
  TTrackListController* list_;
  TFPlaylist* nowPlayingPane_ = nullptr;
  TLibraryTreeController* tree_;
  QAbstractItemView* listView_;
  QAbstractItemView* treeView_;
  TPlayCounter counter_;
  QToolBar* bar_ = nullptr;
  QSlider* seek_ = nullptr;
  QSlider* volume_ = nullptr;
  QLabel* time_ = nullptr;
  QLabel* track_ = nullptr;
  QAction* play_ = nullptr;
  QAction* pause_ = nullptr;
  TSleepTimer* sleep_ = nullptr;
  TSkinnedPlayer* skinned_ = nullptr;
  bool seeking_ = false;
  std::function<void()> showProperties_;
};
