#pragma once
// What each kind of library tree node is and does, in one table (NodeKinds.cpp): its icon and
// caption, what it stands for in the library, the children it shows when expanded, the tracks it
// lists, the numbers its titles carry, and what the tree commands may do with it (rename,
// remove, drag onto another node, take dropped tracks, be the target of a jump).
//
// The tree builders, the track queries, the tree commands, the drops and the cells ask
// KindInfo() instead of testing kinds one by one. A new kind is a code in TNodeKind, one row of
// the table and, where it builds children, lists tracks or is a jump target, the named function
// its row points at (declared in KindHandlers.h, defined beside the code of that work).
//
// Threads: any (the table is constant).
#include <QModelIndex>
#include <QString>
#include <vector>

#include "navigation/MusicTreeData.h"

class TLibraryTreeModel;
class TSongListData;
struct TNodeQuery;
struct TTreeChild;
struct TTreeFilter;

// How the caption of a node is made.
enum class TCaptionRule {
  Fixed,           // the fixed tree's text ("Artist", "Unknown", "Dead links", …)
  Name,            // the name of what it stands for (artist, genre, playlist, list value, folder)
  AlbumName,       // the album's name alone (it sits below its artist)
  AlbumArtist,     // "Album (Album artist)": AlbumCaption
  Medium,          // the medium's caption (MediaCaptionOfId)
  Decade,          // "1980's": DecadeCaption
  Year,            // "1987"
  Letter,          // the title letter, upper case: TitleLetterOf
  Rating,          // RatingCaption; shown as stars ("Unknown" below zero)
  DuplicateGroup,  // "#3 Title (Artist) (2x)"
};

// What a node stands for in the library: renames, removals, merges and dropped tracks act on it.
enum class TNodeSubject {
  None,            // a root or a list of the library; nothing to act on
  Artist,          // IDArtist
  Album,           // IDAlbum
  Genre,           // IDGenre
  Year,            // Year
  Rating,          // the rating in half stars (ListType; -1 unknown)
  ListValue,       // a classification value (ListType, ListItemID)
  Playlist,        // IDPlaylist, with entries of its own
  AutoPlaylist,    // IDPlaylist, listing its stored query
  Medium,          // IDMedia
  LibraryFolder,   // a stored folder of a medium (IDMedia, Path)
  ComputerFolder,  // a folder on disk (Path)
  NowPlaying,      // the player's Now Playing list
};

// The number a title cell of the node's track list starts with ("3. Intro").
enum class TTitleNumber {
  None,
  Track,     // the track number (SongOrder + 1); typing "4. Name" sets it
  Position,  // the entry's place in the playlist
  Row,       // the row number
};

struct TNodeKindInfo {
  TNodeKind Kind = nkNone;
  // The icon nodes of the kind are made with; tiNone where the builder picks it (by drive type,
  // by value list, from the parent).
  TTreeImage Image = tiNone;
  TCaptionRule Caption = TCaptionRule::Fixed;
  TNodeSubject Subject = TNodeSubject::None;

  // Children: built when the node is expanded (null: none, or fixed ones only). Sorted: listed
  // by caption ignoring case (SiblingRank first), otherwise in the builder's order.
  void (*Children)(std::vector<TTreeChild>& out, const TMusicTreeData& node) = nullptr;
  bool SortChildren = false;
  // Among sorted siblings: -1 before the names ("Unknown", the Virtual CD queue), 1 after ("All").
  int SiblingRank = 0;
  // Playlists are its children (the Playlists root and playlists): playlists may be dropped on it.
  bool HoldsPlaylists = false;

  // The track list: fills the query (null: the list stays empty).
  void (*List)(TNodeQuery& q, const TMusicTreeData& node) = nullptr;
  TTitleNumber TitleNumber = TTitleNumber::None;
  // The filter of a root whose children it narrows (its caption then says "(filtered)").
  TTreeFilter& (*Filter)() = nullptr;

  // Tree commands on the subject: renamed in place, removed (with a question), dragged onto
  // another node (an album onto an artist, a playlist into playlists, a value within its list),
  // dropped tracks taken (their field set, added to the playlist, copied into the folder).
  bool Renames = false;
  bool Removes = false;
  bool Drags = false;
  bool TakesTracks = false;

  // Jumps from a track to its node ("Go to"): the keys the request takes from the track, and the
  // search for the node (message set when the track lacks the value).
  void (*JumpKeys)(TMusicTreeData& request, TSongListData& song) = nullptr;
  QModelIndex (*JumpFind)(TLibraryTreeModel& model, const TMusicTreeData& request, QString* message) = nullptr;
};

// The descriptor of a kind code; codes without a kind get an empty one (no children, no list,
// no commands).
const TNodeKindInfo& KindInfo(int kind);

// Kinds that stand for an artist, and for an album.
inline bool IsArtistKind(int kind) { return KindInfo(kind).Subject == TNodeSubject::Artist; }
inline bool IsAlbumKind(int kind) { return KindInfo(kind).Subject == TNodeSubject::Album; }
