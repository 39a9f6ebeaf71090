/*
 * Carries out the track list's remove command. RemovalOf sorts the shown node's kind into one of
 * six handlings. RemoveListTracks calls the matching removal (playlist entries, Virtual CD copies,
 * previews or library tracks) and turns its 0-on-success result into a bool. RemovePlaylistEntries
 * asks the playlist question itself, then either deletes the entries in one transaction or hands
 * the tracks to RemoveTracks.
 */
#include "navigation/ListRemoval.h"

#include <QFileInfo>

#include "Comps/DialogService.h"
#include "core/EventHub.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "navigation/MusicTreeData.h"
#include "scanning/LibraryRemoval.h"
#include "scanning/MediaManage.h"
#include "scanning/TrackRemoval.h"

namespace {
enum class TListRemoval { None, Playlist, VirtualCD, Previews, Tracks, Files };

// The explicit cases are checked first, then the code ranges of the kind table (Virtual CD
// 100–105, previews 200–202), then the library set. For example nkArtistAlbum (51) falls in 50–60
// and gives Tracks, while nkAutoPlaylist (71) matches nothing and gives None.
TListRemoval RemovalOf(int kind) {
  switch (kind) {
    case nkPlaylist:
      return TListRemoval::Playlist;
    case nkComputerFolder:
    case nkDeadLinks:
      return TListRemoval::Files;
    default:
      break;
  }
  if (kind >= nkVirtualCD && kind <= nkVirtualCDQueueAlbum) return TListRemoval::VirtualCD;
  if (kind >= nkPreviews && kind <= nkPreviewAlbum) return TListRemoval::Previews;
  const bool library = kind == nkArtistRoot || kind == nkAlbumRoot || kind == nkGenreRoot || kind == nkYearRoot ||
                       kind == nkTitleRoot || kind == nkSearch || (kind >= nkArtist && kind <= nkTitleLetter) ||
                       (kind >= nkMedia && kind <= nkNetworkResource) || kind == nkDecade || kind == nkMultiArtistAlbum ||
                       (kind >= nkUnknownTitle && kind <= nkUnknownYear) || kind == nkDuplicateTitles ||
                       kind == nkUnsynchronizedTags || kind == nkClassificationItem || kind == nkRatingRoot ||
                       kind == nkRatingValue;
  return library ? TListRemoval::Tracks : TListRemoval::None;
}

// Whether one of the tracks is on a medium that is here now.
bool AnyReachable(const std::vector<TSongListData*>& tracks) {
  for (const TSongListData* t : tracks) {
    QString path = t->SongPath;
    // ResolveLocation answering false means the medium is here, so one such track is enough to
    // answer true.
    if (!ResolveLocation(t->IDMedia, path, false)) return true;
  }
  return false;
}
}  // namespace

int RemovePlaylistEntries(const std::vector<TSongListData*>& tracks, bool toTrash) {
  if (tracks.empty()) return -1;
  const QString name = tracks.size() == 1 ? QFileInfo(tracks.front()->SongPath).fileName() : QString();
  int code = cmPlaylist;
  if (ConfirmDelete(static_cast<int>(tracks.size()), cmPlaylist, name, &code) != mrYes) return -1;
  // The answer lands in code. Taking the tracks out of the library goes through RemoveTracks, with
  // false as its second argument here. Any other confirmed answer deletes only the playlist rows
  // below.
  if (code == rcLibraryOnly || code == rcLibraryAndFiles) return RemoveTracks(tracks, false, toTrash, code) == 0 ? 0 : -1;
  TDbTransaction transaction;
  for (const TSongListData* t : tracks)
    if (!ExecuteString(QStringLiteral("DELETE FROM PlaylistSongs WHERE IDPlaylistSong = ?"), {t->IDPlaylistSong})) return -1;
  return transaction.Commit() ? 0 : -1;
}

bool RemoveListTracks(const TMusicTreeData& node, const std::vector<TSongListData*>& tracks, bool toTrash) {
  if (tracks.empty()) return false;
  switch (RemovalOf(node.Kind)) {
    case TListRemoval::Playlist:
      return RemovePlaylistEntries(tracks, toTrash) == 0;
    case TListRemoval::VirtualCD:
      return RemoveFromVirtualCD(tracks) == 0;
    case TListRemoval::Previews:
      return RemovePreviews(tracks) == 0;
    case TListRemoval::Tracks:
      // The last argument is 0 when at least one track's medium is present and rcLibraryAndFiles
      // when none is.
      return RemoveTracks(tracks, true, toTrash, AnyReachable(tracks) ? 0 : rcLibraryAndFiles) == 0;
    case TListRemoval::Files:
      return RemoveTracks(tracks, true, toTrash, rcLibraryAndFiles) == 0;
    case TListRemoval::None:
      return false;
  }
  return false;
}
