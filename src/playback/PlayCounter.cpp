#include "playback/PlayCounter.h"

#include <QDateTime>

#include "library/DBPlus.h"
#include "library/Playlists.h"
#include "library/SongData.h"
#include "playback/FullPlayer.h"

TPlayCounter::TPlayCounter() : RecordPlay([](int id) { return ::RecordPlay(id); }) {}

TPlayCounter::~TPlayCounter() { Hold(nullptr, nullptr); }

void TPlayCounter::Hold(TSongListData* song, TPlaylistEntry* entry) {
  if (song) song->AddRef();
  if (entry) entry->AddRef();
  if (song_) song_->Release();
  if (entry_) entry_->Release();
  song_ = song;
  entry_ = entry;
}

bool TPlayCounter::Tick(TFullPlayer& player, int intervalMs) {
  const bool playing = player.IsPlaying();
  if (playing) playedMs_ += intervalMs;

  TSongListData* song = player.CurrentSong();
  if (lengthTaken_ && !counted_ && song && playedMs_ / 1000 >= lengthS_ / 3.0) {
    if (song->ID >= 0 && RecordPlay && RecordPlay(song->ID)) {
      // The record in memory follows the library, so lists show the new count at once.
      ++song->PlayCounter;
      song->LastTimePlayed = DateTimeToDayNumber(QDateTime::currentDateTime());
    }
    counted_ = true;
  }

  const bool changed = song != song_ || player.CurrentEntry() != entry_;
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
