/*
 * Carries out drops and pastes of tracks onto library tree nodes. TrackDropEffect maps the target
 * node's subject and the drop mode to a cursor effect. DropTracksOnNode checks that effect first,
 * then sends the tracks to one place: folders go to the installed file-transfer handler, playlists
 * to the database, Now Playing to the installed appender, and album, artist, genre, year, value
 * and rating nodes to the tag setters. The two handlers live in globals guarded by one mutex;
 * callers copy them out under the lock and call the copy unlocked. The clipboard keeps references
 * to its tracks and pastes through DropTracksOnNode, or through a tree callback when a tree path
 * was stored.
 */
#include "navigation/TrackDrops.h"

#include <mutex>

#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/Playlists.h"
#include "library/SongData.h"
#include "navigation/NodeKinds.h"
#include "scanning/FolderScanner.h"
#include "scanning/MediaManage.h"

namespace {
std::mutex gHandlersMutex;
TTrackFileTransfer gTransfer;
TNowPlayingAppender gAppender;

// A null source, e.g. tracks dragged from Now Playing, never counts as a playlist.
bool FromPlaylist(const TMusicTreeData* source) {
  return source && KindInfo(source->Kind).Subject == TNodeSubject::Playlist;
}

// Tracks from a folder listing that the library does not have yet are added to it first.
void EnsureStored(const std::vector<TSongListData*>& tracks) {
  for (TSongListData* t : tracks)
    if (t && t->ID <= 0) AddSingleFile(*t);
}

bool DropOnFolder(const std::vector<TSongListData*>& tracks, const TMusicTreeData& target, TDropMode mode) {
  // The handler is copied under the lock and called without it, so a slow transfer never blocks
  // SetTrackFileTransfer and a replacement cannot change the function during the call.
  TTrackFileTransfer transfer;
  {
    std::lock_guard<std::mutex> lock(gHandlersMutex);
    transfer = gTransfer;
  }
  if (!transfer) return false;
  QString folder = target.Path;
  const TNodeSubject subject = KindInfo(target.Kind).Subject;
  // Only library media and folders ask for the new files to be added to the library; a My Computer
  // folder passes false.
  const bool library = subject == TNodeSubject::Medium || subject == TNodeSubject::LibraryFolder;
  if (library && WaitForMedia(target.IDMedia, folder)) return false;  // the medium stays absent
  // Move is true for both Default and Move, matching the Move effect TrackDropEffect gives folders
  // when no key is held.
  return transfer(tracks, folder, mode != TDropMode::Copy, library);
}

bool DropOnPlaylist(const std::vector<TSongListData*>& tracks, const TMusicTreeData& target,
                    const TMusicTreeData* source, TDropMode mode) {
  // Storing first gives folder-listing tracks a library ID; tracks still without a positive ID are
  // left out of the playlist.
  EnsureStored(tracks);
  std::vector<int> ids;
  for (const TSongListData* t : tracks)
    if (t && t->ID > 0) ids.push_back(t->ID);
  if (ids.empty() || !AddTracksToPlaylist(target.IDPlaylist, ids)) return false;
  // Dropping on the playlist the tracks came from only appends them, so the entries just added are
  // never deleted again.
  const bool fromPlaylist = FromPlaylist(source) && source->IDPlaylist != target.IDPlaylist;
  if (!fromPlaylist || mode == TDropMode::Copy) return true;
  TDbTransaction transaction;
  // Each entry is removed from the source playlist by its own entry id; a track with no entry id
  // stays there, and the first failed delete returns false without committing.
  for (const TSongListData* t : tracks)
    if (t && t->IDPlaylistSong > 0 &&
        !ExecuteString(QStringLiteral("DELETE FROM PlaylistSongs WHERE IDPlaylistSong = ? AND IDPlaylist = ?"),
                       {t->IDPlaylistSong, source->IDPlaylist}))
      return false;
  return transaction.Commit();
}
}  // namespace

// Example: with no key held, a playlist target gives Move when the source is a playlist and Copy
// otherwise, while folders give Move.
TDropEffect TrackDropEffect(const TMusicTreeData& target, const TMusicTreeData* source, TDropMode mode) {
  const TNodeKindInfo& kind = KindInfo(target.Kind);
  if (!kind.TakesTracks) return TDropEffect::None;
  switch (kind.Subject) {
    case TNodeSubject::Medium:
    case TNodeSubject::LibraryFolder:
    case TNodeSubject::ComputerFolder:
    case TNodeSubject::Playlist:
      if (mode == TDropMode::Copy) return TDropEffect::Copy;
      if (mode == TDropMode::Move) return TDropEffect::Move;
      if (kind.Subject == TNodeSubject::Playlist) return FromPlaylist(source) ? TDropEffect::Move : TDropEffect::Copy;
      return TDropEffect::Move;
    case TNodeSubject::NowPlaying: return TDropEffect::Copy;
    case TNodeSubject::Album:  // the tracks take the node's album, artist, genre, year, value or rating
    case TNodeSubject::Artist:
    case TNodeSubject::Genre:
    case TNodeSubject::Year:
    case TNodeSubject::ListValue:
    case TNodeSubject::Rating: return TDropEffect::Move;
    default: return TDropEffect::None;
  }
}

bool DropTracksOnNode(const std::vector<TSongListData*>& tracks, const TMusicTreeData& target,
                      const TMusicTreeData* source, TDropMode mode) {
  // Going through TrackDropEffect means any node whose kind takes no tracks is refused here, as it
  // is by the drag cursor.
  if (tracks.empty() || TrackDropEffect(target, source, mode) == TDropEffect::None) return false;
  const TNodeSubject subject = KindInfo(target.Kind).Subject;
  switch (subject) {
    case TNodeSubject::Medium:
    case TNodeSubject::LibraryFolder:
    case TNodeSubject::ComputerFolder: return DropOnFolder(tracks, target, mode);
    case TNodeSubject::Playlist: return DropOnPlaylist(tracks, target, source, mode);
    case TNodeSubject::NowPlaying: {
      TNowPlayingAppender appender;
      {
        std::lock_guard<std::mutex> lock(gHandlersMutex);
        appender = gAppender;
      }
      if (!appender) return false;
      appender(tracks);
      return true;
    }
    default: break;
  }
  // The tag setters edit library rows, so tracks from a folder listing are stored before their
  // album, artist and other tags change.
  EnsureStored(tracks);
  switch (subject) {
    case TNodeSubject::Album: SetTracksAlbum(tracks, target.IDAlbum, true); break;
    case TNodeSubject::Artist: SetTracksArtist(tracks, target.IDArtist); break;
    case TNodeSubject::Genre: SetTracksGenre(tracks, target.IDGenre); break;
    case TNodeSubject::Year: SetTracksYear(tracks, target.Year); break;
    case TNodeSubject::ListValue: SetTracksListValue(tracks, target.ListType, target.ListItemID); break;
    case TNodeSubject::Rating: SetTracksRating(tracks, target.ListType); break;
    default: break;
  }
  // Reached for every tag subject; the setters' outcome does not change the result.
  return true;
}

bool RefillAfterDrop(const TMusicTreeData& target, const TMusicTreeData* source, TDropMode mode) {
  // Example: a Move from one artist node onto another artist node refills the list, but a Copy, a
  // drop onto a node of another kind, or a drop onto the source node itself does not.
  return source && mode != TDropMode::Copy && TrackDropEffect(target, source, mode) != TDropEffect::Copy &&
         source->Kind == target.Kind && !source->SameNode(target);
}

void SetTrackFileTransfer(TTrackFileTransfer transfer) {
  std::lock_guard<std::mutex> lock(gHandlersMutex);
  gTransfer = std::move(transfer);
}

void SetNowPlayingAppender(TNowPlayingAppender appender) {
  std::lock_guard<std::mutex> lock(gHandlersMutex);
  gAppender = std::move(appender);
}

// ---- Clipboard ----------------------------------------------------------------------------

void TTrackClipboard::Set(const std::vector<TSongListData*>& tracks, const TMusicTreeData& sourceNode, bool cut,
                          std::optional<TTreePath> treePath) {
  // Releases the references of the previous contents before new ones are taken; null records are
  // skipped.
  Clear();
  for (TSongListData* t : tracks)
    if (t) tracks_.push_back(TSongRef::Retain(t));
  source_ = sourceNode;
  cut_ = cut;
  treePath_ = std::move(treePath);
}

void TTrackClipboard::Clear() {
  tracks_.clear();
  treePath_.reset();
  cut_ = false;
}

QString TTrackClipboard::PlainText() const {
  QString text;
  for (const TSongRef& t : tracks_) text += t->SongPath + u'\n';
  return text;
}

bool TTrackClipboard::Paste(const TMusicTreeData& target,
                            const std::function<bool(const TTreePath&, const TMusicTreeData&, TDropMode)>& nodeDrop) {
  // A stored tree path counts as something to paste even with no track references.
  if (!HasTracks()) return false;
  const TDropMode mode = cut_ ? TDropMode::Move : TDropMode::Copy;
  bool done = false;
  if (treePath_)
    done = nodeDrop && nodeDrop(*treePath_, target, mode);
  else
    done = DropTracksOnNode(Borrow(tracks_), target, &source_, mode);
  if (cut_) Clear();  // a cut pastes once
  return done;
}
