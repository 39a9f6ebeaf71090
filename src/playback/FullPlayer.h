#pragma once
// The internal player and its Now Playing list. Until playback is built the player keeps its
// settings and the list of handed-over files, and plays nothing.
#include <QString>
#include <QStringList>

enum TPlayMode { pmPlayNow = 0, pmPlayNext = 1, pmAdd = 2 };

class TFullPlayer {
 public:
  double Volume = 0.5;
  double Panning = 0.0;
  bool Random = false;
  bool Repeat = false;
  bool Active = true;

  // Files handed over from the command line or another start.
  void AddFiles(const QStringList& files, TPlayMode mode);
  const QStringList& Entries() const { return entries_; }
  // The Now Playing file (extended M3U).
  void LoadNowPlaying(const QString& path);
  bool SaveNowPlaying(const QString& path);
  // Transport and volume, as the media keys and the play commands use them.
  enum TState { psStopped, psPlaying, psPaused };
  TState State() const { return state_; }
  int Current() const { return current_; }
  void Play();
  void Pause();
  void PlayPause();
  void Stop();
  void Next();
  void Previous();
  void VolumeUp();
  void VolumeDown();

  // The plug-in engine's keys in the settings section "Player".
  void ReadEngineSettings() {}
  void WriteEngineSettings() {}

 private:
  QStringList entries_;
  TState state_ = psStopped;
  int current_ = -1;
};

// The player skin; an empty name is the built-in look.
void LoadPlayerSkin(const QString& name);

// Media keys of the desktop. Installed once the main window exists.
void InstallShellHook(void* window);
void RemoveShellHook();
