#pragma once
// The choices of one scan, taken from the settings when it starts.
#include <QString>
#include <QStringList>
#include <memory>

class TAllPlaylists;

struct TScanSetting {
  TScanSetting();  // from the current settings (ScanExts is copied by the caller)
  ~TScanSetting();
  TScanSetting(const TScanSetting&) = delete;
  TScanSetting& operator=(const TScanSetting&) = delete;

  QStringList Extensions;      // upper case, no dot: read as audio files (and "M3U": playlists)
  int NewTracksPlaylist = 0;   // made on first use
  bool AddToNewTracks = true;
  std::unique_ptr<TAllPlaylists> Playlists;  // the playlists found under the current top folder
  bool RescanDBInfo = true;
  bool RescanModifFilesOnly = true;
  bool UseFileToGuessMetadata = true;
  bool PreferTagsForMetadata = true;
  bool doIgnoreShorterKB = true;
  bool doIgnoreShorterSec = false;
  double IgnoreShorterKB = 20;
  double IgnoreShorterSec = 15;
  bool AutoAdded = false;  // started by the file monitor or for a single file
  bool IncludeSubfolders = true;
};

// The extensions a scan can offer: the built-in ones and those the format plug-ins announce
// (upper case, sorted, no duplicates).
QStringList KnownScanExtensions();
// The masks used to guess a track's tags from its path (the active SongMasks list,
// formats/Masks.h), and those that guess a playlist's artist and album (PlaylistMasks).
QStringList FileMasks();
QStringList PlaylistMasks();
// Makes ReadSongFromFile guess tags with the masks (GuessTagsFromMasks): literals compare
// following the letter-case rule of the path's medium, and a guessed genre is created.
void InstallMaskGuesser();
