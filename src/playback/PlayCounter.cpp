#include "playback/PlayCounter.h"

#include <QDateTime>
#include <algorithm>

#include "library/DBPlus.h"
#include "library/Playlists.h"
#include "library/SongData.h"
#include "playback/FullPlayer.h"

TPlayCounter::TPlayCounter() : RecordPlay([](int id) { return ::RecordPlay(id); }) {}

TPlayCounter::~TPlayCounter() = default;

void TPlayCounter::Hold(TSongListData* song, TPlaylistEntry* entry) {
  song_ = TRef<TSongListData>::Retain(song);
  entry_ = TRef<TPlaylistEntry>::Retain(entry);
}

bool TPlayCounter::Tick(TFullPlayer& player, int intervalMs) {
  const bool playing = player.IsPlaying();
  TSongListData* song = player.CurrentSong();
  const bool changed = song != song_ || player.CurrentEntry() != entry_;
  // Heard time is how far the output's position moved since the last tick, at most about one
  // tick: a paused or stalled output adds nothing, a seek forward is not listening.
  const int position = playing ? player.PositionMs() : -1;
  if (!changed && position > lastPositionMs_ && lastPositionMs_ >= 0)
    playedMs_ += std::min(position - lastPositionMs_, intervalMs + intervalMs / 2);
  lastPositionMs_ = position;

  // A track of unknown length counts once anything of it was heard.
  if (lengthTaken_ && !counted_ && song && playedMs_ > 0 && playedMs_ / 1000.0 >= lengthS_ / 3.0) {
    if (song->ID >= 0 && RecordPlay && RecordPlay(song->ID)) {
      // The record in memory follows the library, so lists show the new count at once.
      ++song->PlayCounter;
      song->LastTimePlayed = DateTimeToDayNumber(QDateTime::currentDateTime());
    }
    counted_ = true;
  }

  if (changed) {
    Hold(song, player.CurrentEntry());
    playedMs_ = 0;
    counted_ = false;
    lengthTaken_ = false;
  }
  if (playing && !lengthTaken_) {
    lengthS_ = song && player.LengthMs() != 0 ? song->SongLength / 1000 : 0;
    lengthTaken_ = true;
  }
  return changed;
}
