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

bool IsFolderKind(int kind) {
  return kind == nkComputerFolder || kind == nkMedia || kind == nkMediaFolder || kind == nkNetworkResource;
}

// Tracks from a folder listing that the library does not have yet are added to it first.
void EnsureStored(const std::vector<TSongListData*>& tracks) {
  for (TSongListData* t : tracks)
    if (t && t->ID <= 0) AddSingleFile(*t);
}

bool DropOnFolder(const std::vector<TSongListData*>& tracks, const TMusicTreeData& target, TDropMode mode) {
  TTrackFileTransfer transfer;
  {
    std::lock_guard<std::mutex> lock(gHandlersMutex);
    transfer = gTransfer;
  }
  if (!transfer) return false;
  QString folder = target.Path;
  const bool library = target.Kind == nkMedia || target.Kind == nkMediaFolder;
  if (library && WaitForMedia(target.IDMedia, folder)) return false;  // the medium stays absent
  return transfer(tracks, folder, mode != TDropMode::Copy, library);
}

bool DropOnPlaylist(const std::vector<TSongListData*>& tracks, const TMusicTreeData& target,
                    const TMusicTreeData* source, TDropMode mode) {
  EnsureStored(tracks);
  std::vector<int> ids;
  for (const TSongListData* t : tracks)
    if (t && t->ID > 0) ids.push_back(t->ID);
  if (ids.empty() || !AddTracksToPlaylist(target.IDPlaylist, ids)) return false;
  const bool fromPlaylist = source && source->Kind == nkPlaylist && source->IDPlaylist != target.IDPlaylist;
  if (!fromPlaylist || mode == TDropMode::Copy) return true;
  TDbTransaction transaction;
  for (const TSongListData* t : tracks)
    if (t && t->IDPlaylistSong > 0 &&
        !ExecuteString(QStringLiteral("DELETE FROM PlaylistSongs WHERE IDPlaylistSong = ? AND IDPlaylist = ?"),
                       {t->IDPlaylistSong, source->IDPlaylist}))
      return false;
  return transaction.Commit();
}
}  // namespace

TDropEffect TrackDropEffect(const TMusicTreeData& target, const TMusicTreeData* source, TDropMode mode) {
  const int kind = target.Kind;
  const bool changesTracks = IsAlbumKind(kind) || IsArtistKind(kind) || kind == nkGenre || kind == nkYearValue ||
                             kind == nkClassificationItem || kind == nkRatingValue;
  if (changesTracks) return TDropEffect::Move;
  if (IsFolderKind(kind) || kind == nkPlaylist) {
    if (mode == TDropMode::Copy) return TDropEffect::Copy;
    if (mode == TDropMode::Move) return TDropEffect::Move;
    if (kind == nkPlaylist) return source && source->Kind == nkPlaylist ? TDropEffect::Move : TDropEffect::Copy;
    return TDropEffect::Move;
  }
  if (kind == nkNowPlaying) return TDropEffect::Copy;
  return TDropEffect::None;
}

bool DropTracksOnNode(const std::vector<TSongListData*>& tracks, const TMusicTreeData& target,
                      const TMusicTreeData* source, TDropMode mode) {
  if (tracks.empty() || TrackDropEffect(target, source, mode) == TDropEffect::None) return false;
  const int kind = target.Kind;
  if (IsFolderKind(kind)) return DropOnFolder(tracks, target, mode);
  if (kind == nkPlaylist) return DropOnPlaylist(tracks, target, source, mode);
  if (kind == nkNowPlaying) {
    TNowPlayingAppender appender;
    {
      std::lock_guard<std::mutex> lock(gHandlersMutex);
      appender = gAppender;
    }
    if (!appender) return false;
    appender(tracks);
    return true;
  }
  EnsureStored(tracks);
  if (IsAlbumKind(kind))
    SetTracksAlbum(tracks, target.IDAlbum, true);
  else if (IsArtistKind(kind))
    SetTracksArtist(tracks, target.IDArtist);
  else if (kind == nkGenre)
    SetTracksGenre(tracks, target.IDGenre);
  else if (kind == nkYearValue)
    SetTracksYear(tracks, target.Year);
  else if (kind == nkClassificationItem)
    SetTracksListValue(tracks, target.ListType, target.ListItemID);
  else if (kind == nkRatingValue)
    SetTracksRating(tracks, target.ListType);
  return true;
}

bool RefillAfterDrop(const TMusicTreeData& target, const TMusicTreeData* source, TDropMode mode) {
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
