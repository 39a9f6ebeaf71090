#pragma once
// "Song &properties" in the main window: the properties dialog on the track list's tracks, with
// previous and next walking the list's rows, and the window on top that follows the list's
// focused track.
#include <QObject>
#include <QPointer>

#include "library/SongData.h"

class QAction;
class QWidget;
class TFSongProperties;
class TTrackListController;

class TSongPropertiesCommand : public QObject {
 public:
  TSongPropertiesCommand(TTrackListController* list, QWidget* window);
  ~TSongPropertiesCommand() override;

  QAction* Action() const { return action_; }
  // The dialog on the tracks (modal); one track may step through the list's rows.
  void ShowFor(const TSongRefs& songs);
  // The dialog on the focused track (a double click on a track).
  void ShowFocused();

 private:
  void openFollower(TSongListData* song);

  TTrackListController* list_;
  QWidget* window_;
  QAction* action_;
  QPointer<TFSongProperties> follower_;
};
