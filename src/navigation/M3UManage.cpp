/*
 * Turns library tracks into extended M3U bytes and writes them to a file. BuildM3U resolves each
 * track's location, leaves out or marks absent ones, makes a path relative when the track lies on
 * the base folder's medium, and passes the entries to FormatM3U. ExportTracksToM3U uses the chosen
 * file's own folder as that base and replaces the file through QSaveFile. ExportPlaylistToM3U
 * first loads the playlist's tracks, from its entry rows or through its stored query.
 */
#include "navigation/M3UManage.h"

#include <QHash>

#include <QFileInfo>
#include <QSaveFile>

#include "Comps/Trace.h"
#include "formats/M3UText.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "navigation/MusicTreeData.h"
#include "navigation/TrackQueries.h"
#include "scanning/MediaManage.h"

namespace {
// Whether two locations lie on one medium: the same volume, or both on the network medium.
}  // namespace

// For example, artist "A" and title "B" give "A - B". With both empty and path "/m/a.b.mp3" it
// gives "a.b", since completeBaseName keeps everything before the last dot.
QString M3UTrackTitle(const TSongListData& track) {
  if (!track.Artist.isEmpty() && !track.SongTitle.isEmpty()) return track.Artist + QStringLiteral(" - ") + track.SongTitle;
  if (!track.Artist.isEmpty()) return track.Artist;
  if (!track.SongTitle.isEmpty()) return track.SongTitle;
  return QFileInfo(track.SongPath).completeBaseName();
}

QByteArray BuildM3U(const std::vector<TSongListData*>& tracks, const QString& baseFolder, bool skipUnavailable,
                    int* leftOut) {
  int left = 0;
  const bool relative = !baseFolder.isEmpty();
  // The base folder is located once per call; an empty baseFolder leaves a default location and
  // keeps every path absolute.
  const TMediaLocation base = relative ? LocatePath(baseFolder, false) : TMediaLocation();
  // Whether a medium is the list's: decided once per medium from its key.
  QHash<int, bool> sameMedium;
  const auto onBaseMedium = [&](int idMedia) {
    if (const auto it = sameMedium.constFind(idMedia); it != sameMedium.constEnd()) return it.value();
    TMediaInfo info;
    // When the base has a volume key, media match by the volume key looked up for each id. Without
    // one they match by medium id, and never when the base has no id (IDMedia below 0).
    const bool same = !base.Drive.VolumeKey.isEmpty() ? MediaInfoOfId(idMedia, &info) && info.VolumeKey == base.Drive.VolumeKey
                                                      : base.IDMedia >= 0 && idMedia == base.IDMedia;
    sameMedium.insert(idMedia, same);
    return same;
  };
  std::vector<TM3UEntry> entries;
  entries.reserve(tracks.size());
  for (const TSongListData* track : tracks) {
    QString path = track->SongPath;
    // A track counts as absent when ResolveLocation answers true or its path still starts with
    // '?'.
    const bool absent = ResolveLocation(track->IDMedia, path, false) || path.startsWith(u'?');
    if (absent && skipUnavailable) {
      ++left;
      continue;
    }
    TM3UEntry e;
    e.Path = path;
    // Only present, absolute paths on the base medium are made relative; an empty result from
    // M3URelativePath keeps the absolute path.
    if (relative && !absent && path.startsWith(u'/') && onBaseMedium(track->IDMedia)) {
      const QString rel = M3URelativePath(path, baseFolder, base.CaseInsensitive);
      if (!rel.isEmpty()) e.Path = rel;
    }
    e.IsLocal = !absent;
    e.HasInfo = true;
    // SongLength is divided by 1000, so 215900 gives 215; a negative length gives -1.
    e.Seconds = track->SongLength < 0 ? -1 : track->SongLength / 1000;
    e.Title = M3UTrackTitle(*track);
    e.LibraryId = track->ID > 0 ? track->ID : -1;
    if (track->IDMedia >= 0) e.MediaSerial = SerialOfMedia(track->IDMedia);
    // A path M3UPathLine cannot put on a line is traced and counted in left instead of being
    // written.
    if (M3UPathLine(e).isEmpty()) {
      Trace(TraceCat::Formats, QStringLiteral("M3U - %1: no line can hold this path").arg(path));
      ++left;
      continue;
    }
    entries.push_back(std::move(e));
  }
  int unwritable = 0;
  QByteArray bytes = FormatM3U(entries, &unwritable);  // one pass over the entries
  // leftOut sums the tracks skipped here and the entries FormatM3U could not write; it may be
  // null.
  if (leftOut) *leftOut = left + unwritable;
  return bytes;
}

QString M3UExportFileName(const QString& chosen) {
  if (QFileInfo(chosen).suffix().compare(QStringLiteral("m3u"), Qt::CaseInsensitive) == 0) return chosen;
  return chosen + QStringLiteral(".m3u");
}

TM3UExportResult ExportTracksToM3U(const std::vector<TSongListData*>& tracks, const QString& chosen) {
  TM3UExportResult r;
  r.FileName = QFileInfo(M3UExportFileName(chosen)).absoluteFilePath();
  const QByteArray bytes = BuildM3U(tracks, QFileInfo(r.FileName).absolutePath(), true, &r.LeftOut);
  // For example, 10 tracks with 2 left out give Written 8; a failed write sets it back to 0 below.
  r.Written = static_cast<int>(tracks.size()) - r.LeftOut;
  QSaveFile file(r.FileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    r.Error = file.errorString();
    r.Written = 0;
    Trace(TraceCat::Formats, QStringLiteral("M3U - %1: %2").arg(r.FileName, r.Error));
    return r;
  }
  r.Ok = true;
  return r;
}

TM3UExportResult ExportPlaylistToM3U(int playlistId, const QString& chosen) {
  TMusicTreeData node;
  {
    TQueryPlus q;
    q.Text(QStringLiteral("SELECT IsAutoPlaylist, QueryData FROM Playlists WHERE IDPlaylist = ?")).Arg(playlistId);
    // A missing playlist returns a result with Ok false and only FileName and Error set; no file
    // is touched.
    if (!q.Open() || q.Eof()) {
      TM3UExportResult r;
      r.FileName = M3UExportFileName(chosen);
      r.Error = QStringLiteral("The playlist does not exist.");
      return r;
    }
    node.Kind = q.Int(0) == 1 ? nkAutoPlaylist : nkPlaylist;
    node.QueryData = q.Str(1);
  }
  node.IDPlaylist = playlistId;
  TSongRefs tracks;
  if (node.Kind == nkPlaylist) {
    // Only what the writer needs, in the list's order.
    TQueryPlus q;
    // Albums is joined only for the tie-break ordering after SongOrder; columns 0–5 are read below
    // by position.
    q.Text(QStringLiteral("SELECT Songs.ID, Songs.SongPath, Songs.IDMedia, Songs.SongLength, Songs.SongTitle, Artists.Artist "
                          "FROM PlaylistSongs, Songs, Artists, Albums WHERE PlaylistSongs.IDPlaylist = ? AND "
                          "Songs.ID = PlaylistSongs.IDSong AND Artists.ID = Songs.IDArtist AND Albums.ID = Songs.IDAlbum "
                          "ORDER BY PlaylistSongs.SongOrder, Songs.SongTitle, Artists.Artist, Albums.Album"))
        .Arg(playlistId);
    if (q.Open()) {
      for (; !q.Eof(); q.Next()) {
        TSongRef song = MakeRef<TSongListData>();
        song->ID = static_cast<int32_t>(q.Int(0));
        song->IDMedia = static_cast<int32_t>(q.Int(2));
        song->SongPath = q.Str(1);
        ResolveLocation(song->IDMedia, song->SongPath, true);
        song->SongLength = static_cast<int32_t>(q.Int(3));
        song->SongTitle = q.Str(4);
        song->Artist = q.Str(5);
        tracks.push_back(std::move(song));
      }
    }
  } else {
    // An AutoPlaylist's tracks come from its stored query through NodeQuery; the third callback
    // always answers false.
    LoadNodeTracks(NodeQuery(node), [&tracks](TSongRef song) { tracks.push_back(std::move(song)); }, [] { return false; });
  }
  // tracks owns the songs until ExportTracksToM3U returns, and Borrow hands it plain pointers to
  // them.
  return ExportTracksToM3U(Borrow(tracks), chosen);
}
