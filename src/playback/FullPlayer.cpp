#include "playback/FullPlayer.h"

#include <algorithm>

void TFullPlayer::AddFiles(const QStringList& files, TPlayMode mode) {
  if (mode == pmPlayNow) entries_.clear();
  if (mode == pmPlayNext)
    for (qsizetype i = files.size() - 1; i >= 0; --i) entries_.prepend(files[i]);
  else
    entries_ += files;
}

void TFullPlayer::Play() {
  if (entries_.isEmpty()) return;
  if (current_ < 0) current_ = 0;
  state_ = psPlaying;
}

void TFullPlayer::Pause() {
  if (state_ == psPlaying) state_ = psPaused;
}

void TFullPlayer::PlayPause() {
  if (state_ == psPlaying)
    Pause();
  else
    Play();
}

void TFullPlayer::Stop() { state_ = psStopped; }

void TFullPlayer::Next() {
  if (current_ + 1 < entries_.size()) ++current_;
}

void TFullPlayer::Previous() {
  if (current_ > 0) --current_;
}

void TFullPlayer::VolumeUp() { Volume = std::min(1.0, Volume + 0.05); }
void TFullPlayer::VolumeDown() { Volume = std::max(0.0, Volume - 0.05); }

void TFullPlayer::LoadNowPlaying(const QString&) {}
bool TFullPlayer::SaveNowPlaying(const QString&) { return true; }

void LoadPlayerSkin(const QString&) {}
void InstallShellHook(void*) {}
void RemoveShellHook() {}
