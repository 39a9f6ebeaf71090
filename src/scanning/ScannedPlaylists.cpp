/*
 * Collects the M3U playlists a scan meets, then writes what they imply to the library.
 * ReadPlaylistFile fills TAllPlaylists with one record per playlist and one shared entry per
 * distinct file path. ImportScannedPlaylists uses those entries first to fill track order, artist
 * and album on matching Songs rows, then to create library playlists. Both stages check between
 * items whether the current worker was asked to end.
 */
#include "scanning/ScannedPlaylists.h"

#include <QFileInfo>

#include "Comps/GenThread.h"
#include "Comps/Progress.h"
#include "Comps/ThreadContext.h"
#include "core/Settings.h"
#include "formats/M3UText.h"
#include "formats/ReadSong.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/Playlists.h"
#include "library/SongData.h"
#include "scanning/FolderScanner.h"
#include "scanning/MediaManage.h"
#include "scanning/ScanSetting.h"
#include "scanning/SongStore.h"

namespace {
// Off a worker thread there is no thread to ask, so the answer is always false.
bool Terminated() {
  const TGenThread* t = CurrentThread();
  return t && t->Terminated();
}
}  // namespace

void ReadPlaylistFile(TAllPlaylists& playlists, const QString& folder, const QString& name) {
  auto info = std::make_unique<TOnePlaylistInfo>();
  info->Path = folder + u'/' + name;
  {
    TSongListData guess;
    guess.SongPath = info->Path;
    GuessTagsFromPath(guess, PlaylistMasks(), Settings()->RemoveUnderscoresWhenScanning);
    info->Artist = guess.Artist;
    info->Album = guess.Album;
  }
  // Every entry line counts for the positions (the track numbers), local files or not.
  const TM3UList list = ReadM3UFile(info->Path);
  // Position counts every entry, skipped or not: a stream at index 0 and a local file at index 1
  // give the file Position 1.
  int position = 0;
  for (const TM3UEntry& m3u : list.Entries) {
    const int index = position++;
    const QString& path = m3u.Path;
    if (!m3u.IsLocal || !path.startsWith(u'/') || !QFileInfo(path).isFile()) continue;
    auto entry = std::make_shared<TPlaylistSongData>();
    entry->Path = path;
    entry->Playlist = info.get();
    entry->Position = index;
    const QString key = path;
    // Within one playlist a repeated path keeps its first entry, since its folder is not shorter
    // than itself; when the current playlist is not deeper, its Entries hold the other playlist's
    // entry, Position included.
    if (const auto it = playlists.Songs.find(key); it != playlists.Songs.end()) {
      // The playlist in the deeper folder gives the track number.
      if (QFileInfo(it.value()->Playlist->Path).path().size() < folder.size())
        it.value() = entry;
      else
        entry = it.value();
    } else {
      playlists.Songs.insert(key, entry);
    }
    info->Entries.push_back(entry);
  }
  playlists.Lists.push_back(std::move(info));
}

namespace {
void ApplyTrackNumbers(TAllPlaylists& playlists) {
  const auto settings = Settings();
  const TSettingsValues& s = *settings;
  const int total = static_cast<int>(playlists.Songs.size());
  ProgressSetText(QStringLiteral(" - Updating track numbers..."), {}, total);
  int done = 0;
  for (const auto& entry : playlists.Songs) {
    if (Terminated()) return;
    ProgressSetPosition(++done);
    if (!s.UseTrackNumbersFromPlaylists) continue;
    const TMediaLocation loc = LocatePath(entry->Path, false);
    if (loc.IDMedia < 0) continue;
    const TTrackTest at = TrackAtPath(loc.IDMedia, loc.StoredPath, loc.CaseInsensitive);
    TQueryPlus q;
    q.SQL = QStringLiteral("SELECT ID, SongOrder, IdArtist, IdAlbum FROM Songs WHERE 1=1") + at.Condition;
    q.Params = at.Params;
    if (!q.Open() || q.Eof()) continue;
    const int id = static_cast<int>(q.Int(0));
    const qint64 order = q.Int(1);
    int artist = static_cast<int>(q.Int(2));
    const int album = static_cast<int>(q.Int(3));
    q.Close();
    // The found ID is kept so the import below does not add the file again.
    entry->SongId = id;
    QStringList sets;
    QVariantList values;
    // A field is written when empty (order below 0, artist or album below 1) or when
    // TrackNumbersFromPlaylists asks to overwrite. Example: order -1, artist 7, album 0, overwrite
    // off, playlist album "X": SongOrder takes the position and IdAlbum the album "X" of artist 7.
    const auto wanted = [&](bool empty) { return empty || s.TrackNumbersFromPlaylists; };
    if (wanted(order < 0)) {
      sets << QStringLiteral("SongOrder = ?");
      values << entry->Position;
    }
    if (wanted(artist < 1) && !entry->Playlist->Artist.isEmpty()) {
      artist = FindOrCreateArtist(entry->Playlist->Artist, false);
      sets << QStringLiteral("IdArtist = ?");
      values << artist;
    }
    if (wanted(album < 1) && !entry->Playlist->Album.isEmpty()) {
      sets << QStringLiteral("IdAlbum = ?");
      // The artist chosen above, or 0 when the row still has none, owns the album.
      values << FindOrCreateAlbum(std::max(0, artist), entry->Playlist->Album, false);
    }
    if (sets.isEmpty()) continue;
    values << id;
    ExecuteString(QStringLiteral("UPDATE Songs SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE Id = ?"),
                  values);
  }
}

bool HasAudioEntry(const TOnePlaylistInfo& list, const QStringList& extensions) {
  for (const auto& e : list.Entries)
    if (extensions.contains(QFileInfo(e->Path).suffix().toUpper())) return true;
  return false;
}
}  // namespace

int ImportScannedPlaylists(TAllPlaylists& playlists) {
  ApplyTrackNumbers(playlists);
  if (Terminated()) return 0;
  const QStringList extensions = playlists.Setting ? playlists.Setting->Extensions : KnownScanExtensions();
  ProgressSetText(QStringLiteral(" - Processing playlists... "), {}, static_cast<double>(playlists.Lists.size()));
  int stored = 0, done = 0, importParent = -1;
  for (const auto& list : playlists.Lists) {
    if (Terminated()) break;
    ProgressSetVariable(QStringLiteral("Str"), QStringLiteral("(%1)").arg(list->Path));
    ProgressSetPosition(++done);
    if (list->Entries.empty() || !HasAudioEntry(*list, extensions)) continue;
    const TMediaLocation loc = LocatePath(list->Path, true);
    if (loc.IDMedia < 0) continue;
    TQueryPlus seen;
    seen.Text(QStringLiteral("SELECT NULL FROM Playlists WHERE srcMedia = ? AND srcPath = ?")).Arg(loc.IDMedia).Arg(loc.StoredPath);
    // A playlist already imported from the same medium and stored path is skipped, as is one whose
    // check query fails.
    if (!seen.Open() || !seen.Eof()) continue;  // imported before
    seen.Close();
    // The parent is created on first need; if that fails, no further playlist is imported.
    if (importParent < 0) importParent = FindOrCreatePlaylist(QStringLiteral("Imported m3u playlists"), 0);
    if (importParent < 0) break;
    const qint64 id = InsertString(
        QStringLiteral("INSERT INTO Playlists (PlaylistName, ParentPlaylist, SrcMedia, SrcPath) VALUES (?, ?, ?, ?)"),
        {QFileInfo(list->Path).completeBaseName(), importParent, loc.IDMedia, loc.StoredPath});
    if (id < 0) continue;
    // SongOrder is the index among kept entries, not Position: kept entries with positions 1 and 3
    // get orders 0 and 1.
    for (size_t i = 0; i < list->Entries.size(); ++i) {
      if (Terminated()) break;
      TPlaylistSongData& entry = *list->Entries[i];
      // Files with no known row are added now; a failed add leaves the entry out of the playlist.
      if (entry.SongId <= 0) {
        TSongListData song;
        song.SongPath = entry.Path;
        if (AddSingleFile(song) == 0) entry.SongId = song.ID;
      }
      if (entry.SongId > 0 &&
          ExecuteString(QStringLiteral("INSERT INTO PlaylistSongs (IDPlaylist, IDSong, SongOrder) VALUES (?, ?, ?)"),
                        {id, entry.SongId, static_cast<int>(i)}))
        ++stored;
    }
  }
  // The count is of PlaylistSongs rows inserted across all playlists.
  return stored;
}
