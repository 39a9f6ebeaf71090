#pragma once
// Tracks dropped or pasted onto tree nodes: what a drop on each kind of node does, the cursor it
// shows while dragging, and the program's clipboard of tracks (cut, copy, paste).
//
// Threads: main thread (the drops call the library's edit functions).
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "library/SongData.h"
#include "navigation/MusicTreeData.h"
#include "navigation/TreePath.h"

enum class TDropMode { Default, Copy, Move };  // Ctrl held: Copy; Shift held: Move
enum class TDropEffect { None, Copy, Move };    // the cursor while dragging

// What dropping tracks on target would do; source is the node the tracks come from (null when
// they come from elsewhere, e.g. Now Playing).
TDropEffect TrackDropEffect(const TMusicTreeData& target, const TMusicTreeData* source, TDropMode mode);

// Drops the tracks on target: album, artist, genre, year, classification value and rating nodes
// change the tracks (SetTracksAlbum, SetTracksArtist, …); a playlist gets them appended (and,
// from a playlist, unless copying, they leave the source playlist); folders and Now Playing go
// through the installed handlers below. Tracks not in the library (a My Computer folder) are
// added to it first where the drop needs library rows. False when the target takes no tracks
// or nothing was done. The tracks are borrowed for the call.
bool DropTracksOnNode(const std::vector<TSongListData*>& tracks, const TMusicTreeData& target,
                      const TMusicTreeData* source, TDropMode mode);
// After a drop that was not a copy onto another node of the source's kind, the list is filled
// again.
bool RefillAfterDrop(const TMusicTreeData& target, const TMusicTreeData* source, TDropMode mode);

// Copies or moves track files into a folder keeping their names ("%F.%E"), on a worker; with
// addToLibrary the new files are added to the library (installed by the file tools).
using TTrackFileTransfer =
    std::function<bool(const std::vector<TSongListData*>& tracks, const QString& folder, bool move, bool addToLibrary)>;
void SetTrackFileTransfer(TTrackFileTransfer transfer);
// Appends tracks to the Now Playing list (installed by the player).
using TNowPlayingAppender = std::function<void(const std::vector<TSongListData*>& tracks)>;
void SetNowPlayingAppender(TNowPlayingAppender appender);

// The clipboard of tracks kept by the program: the records (one reference each), a copy of the
// node they came from, whether they were cut, and the tree path of that node when the command
// came from the tree.
class TTrackClipboard {
 public:
  TTrackClipboard() = default;
  ~TTrackClipboard() { Clear(); }
  TTrackClipboard(const TTrackClipboard&) = delete;
  TTrackClipboard& operator=(const TTrackClipboard&) = delete;

  // Cut or copy: takes a reference to each track.
  void Set(const std::vector<TSongListData*>& tracks, const TMusicTreeData& sourceNode, bool cut,
           std::optional<TTreePath> treePath = std::nullopt);
  void Clear();
  bool HasTracks() const { return !tracks_.empty() || treePath_.has_value(); }
  bool Cut() const { return cut_; }
  const TSongRefs& Tracks() const { return tracks_; }
  const std::optional<TTreePath>& TreePath() const { return treePath_; }
  // The text form: each track's path followed by a line break.
  QString PlainText() const;

  // Pastes the tracks onto target as a drop (copy for a copy, move for a cut); a cut pastes once.
  // When a tree path was stored, nodeDrop gets it instead (the tree drops the node itself).
  // False when there is nothing to paste or the drop did nothing.
  bool Paste(const TMusicTreeData& target,
             const std::function<bool(const TTreePath& source, const TMusicTreeData& target, TDropMode mode)>& nodeDrop = {});

 private:
  TSongRefs tracks_;
  TMusicTreeData source_;
  bool cut_ = false;
  std::optional<TTreePath> treePath_;
};
