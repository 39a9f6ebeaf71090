/*
 * Forwards each script player call to the TFullPlayer the context supplies, asking the context
 * again on every call, so a host that starts its player on first use gets it when a script first
 * touches the player. Without a player, reads give -1, 0 or an empty list and commands do nothing.
 * Index arguments are checked against the current count before they reach the player.
 */
#include "automation/AutomationPlayer.h"

#include "automation/AutomationContext.h"
#include "automation/AutomationSongs.h"
#include "playback/FullPlayer.h"

TFullPlayer* TCDZPlayer::player() const { return context_.PlayerOrNull(); }

QObject* TCDZPlayer::CurrentPlaylist() const {
  // A snapshot: the list shares the playlist's records, but later additions, removals or moves in
  // the playlist do not show in it.
  TSongRefs songs;
  if (TFullPlayer* p = player())
    for (int i = 0; i < p->Count(); ++i) songs.push_back(TSongRef::Retain(p->Song(i)));
  return ToScript(new TCDZSongList(std::move(songs)));
}

QObject* TCDZPlayer::CurrentSongList() const {
  TFullPlayer* p = player();
  TSongListData* song = p ? p->CurrentSong() : nullptr;
  if (!song) return nullptr;
  return ToScript(new TCDZSongList(TSongRefs{TSongRef::Retain(song)}));
}

// -1 without a player, a value that no playlist index equals.
int TCDZPlayer::CurrentSongIndex() const { return player() ? player()->CurrentIndex : -1; }
void TCDZPlayer::SetCurrentSongIndex(int v) {
  if (player()) player()->SetCurrentIndex(v);
}
double TCDZPlayer::Panning() const { return player() ? player()->GetBalance() : 0; }
void TCDZPlayer::SetPanning(double v) {
  if (player()) player()->SetBalance(v);
}
double TCDZPlayer::Volume() const { return player() ? player()->GetVolume() : 0; }
void TCDZPlayer::SetVolume(double v) {
  if (player()) player()->SetVolume(v);
}
int TCDZPlayer::PlaylistCount() const { return player() ? player()->Count() : 0; }

QObject* TCDZPlayer::PlaylistItems(int index) const {
  TFullPlayer* p = player();
  if (!p || index < 0 || index >= p->Count()) return nullptr;
  return ToScript(new TCDZSongData(TSongRef::Retain(p->Song(index))));
}

void TCDZPlayer::PlaylistClear() {
  if (player()) player()->Clear();
}
void TCDZPlayer::PlaylistDelete(int index) {
  if (player() && index >= 0 && index < player()->Count()) player()->Delete(index);
}

void TCDZPlayer::PlayliatAddTrack(QObject* song) {
  auto* data = qobject_cast<TCDZSongData*>(song);
  // The argument's type is checked before the player, so a wrong argument is an error even without
  // a player.
  if (!data) return ThrowScriptError(this, QStringLiteral("PlayliatAddTrack expects a song object."));
  // Ref gives a song object made without a record a blank one, so the player never receives an
  // empty handle.
  if (player()) player()->AddSongs({data->Ref().get()}, false, false, false, -1);
}

void TCDZPlayer::PlaylistAddTracks(QObject* songs) {
  auto* list = qobject_cast<TCDZSongList*>(songs);
  if (!list) return ThrowScriptError(this, QStringLiteral("PlaylistAddTracks expects a song list."));
  if (player()) player()->AddSongs(Borrow(list->Songs()), false, false, false, -1);
}

void TCDZPlayer::PlaylistMoveTrack(int index, int newIndex) {
  TFullPlayer* p = player();
  // Both indices must lie inside the playlist; otherwise nothing moves.
  if (p && index >= 0 && index < p->Count() && newIndex >= 0 && newIndex < p->Count()) p->Move(index, newIndex);
}
void TCDZPlayer::Next() {
  if (player()) player()->Next();
}
void TCDZPlayer::Pause() {
  // The player's pause toggles, so a second Pause resumes playback.
  if (player()) player()->TogglePause();
}
void TCDZPlayer::Play() {
  if (player()) player()->Play();
}
void TCDZPlayer::Previous() {
  if (player()) player()->Previous();
}
void TCDZPlayer::Stop() {
  if (player()) player()->StopAndReset();
}
