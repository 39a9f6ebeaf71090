#pragma once
// M3U playlists met during a scan: their entries give track numbers (when the settings ask) and
// they are imported as library playlists under "Imported m3u playlists".
#include <QMap>
#include <QString>
#include <memory>
#include <vector>

struct TScanSetting;
class TOnePlaylistInfo;

struct TPlaylistSongData {
  QString Path;                        // the entry's full path
  TOnePlaylistInfo* Playlist = nullptr;
  int Position = 0;                    // among the playlist's non-empty, non-comment lines
  int SongId = -1;                     // -1 until known
};

class TOnePlaylistInfo {
 public:
  QString Path;           // the playlist file
  QString Artist, Album;  // guessed from its path with the playlist masks
  std::vector<std::shared_ptr<TPlaylistSongData>> Entries;  // in list order, files that exist
};

class TAllPlaylists {
 public:
  TAllPlaylists(int idMedia, TScanSetting* setting) : IDMedia(idMedia), Setting(setting) {}
  int IDMedia;
  TScanSetting* Setting;
  std::vector<std::unique_ptr<TOnePlaylistInfo>> Lists;
  // Entry path -> the entry the track numbers come from (paths compare exactly: on most file
  // systems "a.mp3" and "A.mp3" are two files).
  QMap<QString, std::shared_ptr<TPlaylistSongData>> Songs;
};

// Reads one playlist file (its first 16 MiB, at most 100,000 entries) into the maps. Entries are
// resolved against the playlist's folder; only local regular files are kept.
void ReadPlaylistFile(TAllPlaylists& playlists, const QString& folder, const QString& name);
// Applies the track numbers and imports the playlists not imported before (by medium and stored
// path). Stops between steps when the thread is asked to end. The number of entries stored.
int ImportScannedPlaylists(TAllPlaylists& playlists);
