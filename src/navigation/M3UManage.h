#pragma once
// Extended M3U lists of library tracks: the writer (export and the Now Playing file) and the
// export of a list of tracks or of a playlist. The text itself is formats/M3UText's.
//
// Paths are written with "/" separators in UTF-8. With a base folder, a track on the same
// medium as the folder is written relative to it (whole components: "/music/" is no prefix of
// "/musicx/a.mp3"), a track on another medium with its absolute path; without one every path
// is absolute. Each entry carries "#CADENZO_ID:" (tracks in the library), "#MEDIA_SN:" (a
// known medium serial) and "#EXTINF:seconds,artist - title".
//
// Any thread: the media look-ups take the drive table's lock, a playlist's tracks are read
// under the database lock.
#include <QByteArray>
#include <QString>
#include <vector>

class TSongListData;

// The file's bytes for the tracks (borrowed) in order. A track whose medium is absent is left out with
// skipUnavailable, else written with its "?:/…" path; a path no line can carry (a line break
// in it, a blank at its end) is left out. leftOut counts both.
QByteArray BuildM3U(const std::vector<TSongListData*>& tracks, const QString& baseFolder, bool skipUnavailable,
                    int* leftOut = nullptr);

// The "#EXTINF" title of a track: "artist - title" (the mask "%A - %S"); only the part that is
// there when one is empty; the file's name when both are.
QString M3UTrackTitle(const TSongListData& track);

// The chosen file name with ".m3u" appended unless its extension already is ".m3u" (any case).
QString M3UExportFileName(const QString& chosen);

struct TM3UExportResult {
  bool Ok = false;
  QString FileName;  // the file written (".m3u" appended where needed)
  int Written = 0;   // entries in the file
  int LeftOut = 0;   // tracks left out (absent medium, unwritable path)
  QString Error;     // why the file was not written
};

// Writes the tracks (borrowed) to the chosen file, relative to its folder, leaving out tracks whose medium
// is absent; the file is replaced atomically (a temporary file renamed over it).
[[nodiscard]] TM3UExportResult ExportTracksToM3U(const std::vector<TSongListData*>& tracks, const QString& chosen);
// The same for the tracks of a playlist (its entries in order) or an AutoPlaylist (its query).
[[nodiscard]] TM3UExportResult ExportPlaylistToM3U(int playlistId, const QString& chosen);
