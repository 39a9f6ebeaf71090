#pragma once
// Play counting on the main window's display tick: while a track plays, its played time grows
// by what was heard since the last tick (the advance of the output's position, at most about
// one tick); once it reaches a third of the track's length a play is recorded (a Played row,
// PlayCounter + 1, LastTimePlayed now), once per time the track becomes current. A paused or
// stalled output counts nothing.
#include <functional>

#include "Comps/MyUtils.h"

class TFullPlayer;
class TPlaylistEntry;
class TSongListData;

class TPlayCounter {
 public:
  TPlayCounter();
  ~TPlayCounter();
  TPlayCounter(const TPlayCounter&) = delete;
  TPlayCounter& operator=(const TPlayCounter&) = delete;

  // One tick of intervalMs. True when the current track changed since the last tick.
  bool Tick(TFullPlayer& player, int intervalMs);

  // Records a play of a library track; RecordPlay of the library by default.
  std::function<bool(int songId)> RecordPlay;

 private:
  void Hold(TSongListData* song, TPlaylistEntry* entry);
  TRef<TSongListData> song_;
  TRef<TPlaylistEntry> entry_;
  int playedMs_ = 0;
  int lastPositionMs_ = -1;
  bool counted_ = false;
  bool lengthTaken_ = false;
  int lengthS_ = 0;
};
