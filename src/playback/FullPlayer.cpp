#include "playback/FullPlayer.h"

void TFullPlayer::AddFiles(const QStringList& files, TPlayMode mode) {
  if (mode == pmPlayNow) entries_.clear();
  if (mode == pmPlayNext)
    for (qsizetype i = files.size() - 1; i >= 0; --i) entries_.prepend(files[i]);
  else
    entries_ += files;
}

void TFullPlayer::LoadNowPlaying(const QString&) {}
bool TFullPlayer::SaveNowPlaying(const QString&) { return true; }

void LoadPlayerSkin(const QString&) {}
void InstallShellHook(void*) {}
void RemoveShellHook() {}
