/*
 * Describes every node kind in one table and looks a kind up by its code. Each kKinds entry gives
 * a kind its icon, caption rule, subject, child and track builders, sorting, sibling rank and the
 * commands it allows. Kinds a jump request can reach also get a pair: JumpKeys copies keys from a
 * track into a record, and JumpFind is the finder paired with it. kRowOfCode maps each code from 0
 * to 255 to its entry's row at compile time, so KindInfo is a bounds check and two array reads.
 * Codes with no entry get one shared default descriptor instead of a null.
 */
#include "navigation/NodeKinds.h"

#include <array>
#include <iterator>

#include "library/SongData.h"
#include "navigation/KindHandlers.h"

namespace {
using C = TCaptionRule;
using S = TNodeSubject;
using N = TTitleNumber;
using namespace kinds;

// The keys a jump request takes from the track.
void ArtistKeys(TMusicTreeData& r, TSongListData& s) { r.IDArtist = s.IDArtist; }
// Sets only IDAlbum; every other field of r keeps the value it came with, as in each keys function
// here.
void AlbumKeys(TMusicTreeData& r, TSongListData& s) { r.IDAlbum = s.IDAlbum; }
// Used by nkMediaJump, whose request is answered by the medium's node, so only the medium id is
// taken.
void MediumKeys(TMusicTreeData& r, TSongListData& s) { r.IDMedia = s.IDMedia; }
// The genre comes from the track's GetGenre call, not from a plain field.
void GenreKeys(TMusicTreeData& r, TSongListData& s) { r.IDGenre = s.GetGenre(); }
// The track's Year as it is; nkDecade has no JumpKeys in the table, so a jump by year only ever
// carries the plain year.
void YearKeys(TMusicTreeData& r, TSongListData& s) { r.Year = s.Year; }
// Letter holds the character code of the letter TitleLetterOf picks from the title; a title whose
// letter is 'B' gives 66.
void LetterKeys(TMusicTreeData& r, TSongListData& s) { r.Letter = TitleLetterOf(s.SongTitle).unicode(); }
// Shared by nkComputerFolder and nkMediaFolder: the record gets the medium id and the track's
// whole SongPath, file name included, not a folder path.
void FolderKeys(TMusicTreeData& r, TSongListData& s) {
  r.IDMedia = s.IDMedia;
  r.Path = s.SongPath;
}

// Every kind, in code order. Fields left out keep their defaults: no icon of its own, a fixed
// caption, standing for nothing, no children, an empty list, no commands.
constexpr TNodeKindInfo kKinds[] = {
    // ---- Fixed nodes and roots ----
    {.Kind = nkArtistRoot, .Image = tiArtist, .Children = ArtistRootChildren, .SortChildren = true,
     .List = ArtistRootTracks, .Filter = ArtistFilter},
    {.Kind = nkAlbumRoot, .Image = tiAlbum, .Children = AlbumRootChildren, .SortChildren = true,
     .List = AlbumRootTracks, .Filter = AlbumFilter},
    {.Kind = nkGenreRoot, .Image = tiGenre, .Children = GenreRootChildren, .SortChildren = true,
     .List = GenreRootTracks},
    {.Kind = nkPlaylistsRoot, .Image = tiPlaylist, .Children = ChildPlaylists, .SortChildren = true,
     .HoldsPlaylists = true},
    {.Kind = nkNowPlaying, .Image = tiNowPlaying, .Subject = S::NowPlaying, .List = ShowNowPlaying, .TakesTracks = true},
    {.Kind = nkYearRoot, .Image = tiYear, .Children = YearRootChildren, .List = YearRootTracks},
    {.Kind = nkTitleRoot, .Image = tiTitle, .Children = TitleRootChildren, .List = TitleRootTracks},
    {.Kind = nkMyComputer, .Image = tiMyComputer, .Children = MyComputerChildren},
    {.Kind = nkLocationRoot, .Image = tiLocation, .Children = LocationRootChildren},
    // "Library" and, under it, "Files to Edit" (tiFilesToEdit); told apart by their place.
    {.Kind = nkLibraryRoot, .Image = tiLibrary},
    {.Kind = nkSearch, .Image = tiSearch, .List = BuiltQueryTracks},
    {.Kind = nkClassificationRoot, .Image = tiClassification},
    {.Kind = nkNetwork, .Image = tiNetwork, .Children = NetworkShares},
    {.Kind = nkWeb, .Image = tiWeb, .List = ShowWeb},
    {.Kind = nkMultiArtistAlbumsRoot, .Image = tiMultiArtistAlbums, .Children = MultiArtistAlbums, .SortChildren = true},

    // ---- Artists, albums, genres ----
    {.Kind = nkArtist, .Image = tiArtist, .Caption = C::Name, .Subject = S::Artist, .Children = ArtistAlbums,
     .SortChildren = true, .List = ArtistTracks, .Renames = true, .Removes = true, .TakesTracks = true, .JumpKeys = ArtistKeys,
     .JumpFind = FindArtistNode},
    {.Kind = nkArtistAlbum, .Image = tiAlbum, .Caption = C::AlbumName, .Subject = S::Album, .List = AlbumTracks,
     .TitleNumber = N::Track, .Renames = true, .Removes = true, .Drags = true, .TakesTracks = true},
    {.Kind = nkAlbum, .Image = tiAlbum, .Caption = C::AlbumArtist, .Subject = S::Album, .List = AlbumTracks,
     .TitleNumber = N::Track, .Renames = true, .Removes = true, .Drags = true, .TakesTracks = true, .JumpKeys = AlbumKeys,
     .JumpFind = FindAlbumNode},
    {.Kind = nkGenre, .Image = tiGenre, .Caption = C::Name, .Subject = S::Genre, .Children = GenreArtists,
     .SortChildren = true, .List = GenreTracks, .TakesTracks = true, .JumpKeys = GenreKeys, .JumpFind = FindGenreNode},
    {.Kind = nkGenreArtist, .Image = tiArtist, .Caption = C::Name, .Subject = S::Artist, .Children = GenreArtistAlbums,
     .SortChildren = true, .List = GenreArtistTracks, .Renames = true, .Removes = true, .TakesTracks = true},
    {.Kind = nkGenreArtistAlbum, .Image = tiAlbum, .Caption = C::AlbumName, .Subject = S::Album,
     .List = GenreArtistAlbumTracks, .TitleNumber = N::Track, .Renames = true, .Removes = true, .Drags = true, .TakesTracks = true},
    // "Go to medium": a request only, answered by the medium's node.
    {.Kind = nkMediaJump, .JumpKeys = MediumKeys, .JumpFind = FindMediumNode},
    {.Kind = nkRetiredArtist, .Subject = S::Artist, .Renames = true, .Removes = true, .TakesTracks = true},
    {.Kind = nkRetiredAlbum, .Subject = S::Album, .TitleNumber = N::Track, .Renames = true, .Removes = true, .Drags = true,
     .TakesTracks = true},

    // ---- Years, titles, playlists ----
    {.Kind = nkYearValue, .Image = tiYear, .Caption = C::Year, .Subject = S::Year, .List = YearTracks,
     .TakesTracks = true, .JumpKeys = YearKeys, .JumpFind = FindYearNode},
    {.Kind = nkTitleLetter, .Image = tiTitle, .Caption = C::Letter, .List = TitleLetterTracks, .JumpKeys = LetterKeys,
     .JumpFind = FindTitleLetterNode},
    {.Kind = nkPlaylist, .Image = tiPlaylist, .Caption = C::Name, .Subject = S::Playlist, .Children = ChildPlaylists,
     .SortChildren = true, .HoldsPlaylists = true, .List = PlaylistEntries, .TitleNumber = N::Position,
     .Renames = true, .Removes = true, .Drags = true, .TakesTracks = true},

    // ---- Folders and media ----
    // "/", the home folder, the volumes (icon by drive type) and the folders below them.
    {.Kind = nkComputerFolder, .Image = tiFolder, .Caption = C::Name, .Subject = S::ComputerFolder,
     .Children = ComputerSubfolders, .List = ComputerFolderFiles, .Renames = true, .Removes = true, .Drags = true,
     .TakesTracks = true, .JumpKeys = FolderKeys, .JumpFind = FindComputerFolderNode},
    // Icon by drive type and audio CD.
    {.Kind = nkMedia, .Caption = C::Medium, .Subject = S::Medium, .Children = MediaFolders, .List = FolderTracks,
     .Renames = true, .Removes = true, .TakesTracks = true},
    {.Kind = nkMediaFolder, .Image = tiFolder, .Caption = C::Name, .Subject = S::LibraryFolder, .Children = MediaFolders,
     .List = FolderTracks, .Renames = true, .Removes = true, .Drags = true, .TakesTracks = true,
     .JumpKeys = FolderKeys, .JumpFind = FindLibraryFolderNode},
    {.Kind = nkMediaFolderAll, .Image = tiAllFolders, .Children = MediaFolderAllChildren, .SiblingRank = 1,
     .List = FolderAllTracks},
    {.Kind = nkMediaFolderArtist, .Image = tiArtist, .Caption = C::Name, .Subject = S::Artist,
     .Children = MediaFolderArtistAlbums, .SortChildren = true, .List = FolderArtistTracks, .Renames = true, .Removes = true,
     .TakesTracks = true},
    {.Kind = nkMediaFolderAlbum, .Image = tiAlbum, .Caption = C::AlbumArtist, .Subject = S::Album,
     .List = FolderAlbumTracks, .TitleNumber = N::Track, .Renames = true, .Removes = true, .Drags = true, .TakesTracks = true},
    {.Kind = nkMediaFolderArtistAlbum, .Image = tiAlbum, .Caption = C::AlbumName, .Subject = S::Album,
     .List = FolderAlbumTracks, .TitleNumber = N::Track, .Renames = true, .Removes = true, .Drags = true, .TakesTracks = true},
    {.Kind = nkDuplicateGroup, .Image = tiDuplicates, .Caption = C::DuplicateGroup, .List = DuplicateGroupTracks},
    // A folder on another machine; the tree shows network shares as computer folders.
    {.Kind = nkNetworkResource, .Caption = C::Name, .Subject = S::ComputerFolder, .Children = ComputerSubfolders,
     .List = ComputerFolderFiles, .TakesTracks = true},
    {.Kind = nkAutoPlaylist, .Image = tiAutoPlaylist, .Caption = C::Name, .Subject = S::AutoPlaylist,
     .Children = ChildPlaylists, .SortChildren = true, .HoldsPlaylists = true, .List = BuiltQueryTracks,
     .TitleNumber = N::Row, .Renames = true, .Removes = true, .Drags = true},
    {.Kind = nkDecade, .Image = tiYear, .Caption = C::Decade, .Children = DecadeYears, .List = DecadeTracks},
    // The icon of the Multiple Artist Albums node above it.
    {.Kind = nkMultiArtistAlbum, .Caption = C::AlbumName, .List = MultiArtistAlbumTracks, .TitleNumber = N::Track},

    // ---- Virtual CD copies (cache 1), the queue (cache 2), previews ----
    {.Kind = nkVirtualCD, .Image = tiVirtualCD, .Children = VirtualCDChildren, .SortChildren = true,
     .List = VirtualCDTracks},
    {.Kind = nkVirtualCDQueue, .Image = tiVirtualCDQueue, .Children = VirtualCDQueueArtists, .SortChildren = true,
     .SiblingRank = -1, .List = VirtualCDQueueTracks},
    {.Kind = nkVirtualCDArtist, .Image = tiArtist, .Caption = C::Name, .Subject = S::Artist, .Children = VirtualCDAlbums,
     .SortChildren = true, .List = VirtualCDTracks, .Renames = true, .TakesTracks = true},
    {.Kind = nkVirtualCDQueueArtist, .Image = tiArtist, .Caption = C::Name, .Subject = S::Artist,
     .Children = VirtualCDQueueAlbums, .SortChildren = true, .List = VirtualCDQueueTracks, .Renames = true,
     .TakesTracks = true},
    {.Kind = nkVirtualCDAlbum, .Image = tiAlbum, .Caption = C::AlbumName, .Subject = S::Album, .List = VirtualCDTracks,
     .TitleNumber = N::Track, .Renames = true, .Drags = true, .TakesTracks = true},
    {.Kind = nkVirtualCDQueueAlbum, .Image = tiAlbum, .Caption = C::AlbumName, .Subject = S::Album,
     .List = VirtualCDQueueTracks, .TitleNumber = N::Track, .Renames = true, .Drags = true, .TakesTracks = true},

    // ---- Files to Edit: tracks that lack a value or need a look ----
    {.Kind = nkUnknownTitle, .Image = tiTitle, .SiblingRank = -1, .List = UnknownTitleTracks},
    {.Kind = nkUnknownArtist, .Image = tiArtist, .SiblingRank = -1, .List = UnknownArtistTracks},
    {.Kind = nkUnknownAlbum, .Image = tiAlbum, .SiblingRank = -1, .List = UnknownAlbumTracks},
    {.Kind = nkUnknownGenre, .Image = tiGenre, .SiblingRank = -1, .List = UnknownGenreTracks},
    {.Kind = nkUnknownYear, .Image = tiYear, .SiblingRank = -1, .List = UnknownYearTracks},
    {.Kind = nkDeadLinks, .Image = tiDeadLinks, .List = DeadLinkTracks},
    {.Kind = nkDuplicateContentRoot, .Image = tiDuplicates, .Children = DuplicateContentGroups},
    {.Kind = nkDuplicateTitles, .Image = tiDuplicates, .List = DuplicateTitleTracks},
    {.Kind = nkUnsynchronizedTags, .Image = tiUnsynchronizedTags, .List = UnsynchronizedTagTracks},

    // ---- Classification and ratings; the icons of the four lists: tiTempo … tiQuality ----
    {.Kind = nkClassificationType, .Children = ClassificationValues},
    {.Kind = nkClassificationItem, .Caption = C::Name, .Subject = S::ListValue, .List = ClassificationValueTracks,
     .Removes = true, .Drags = true, .TakesTracks = true},
    {.Kind = nkRatingRoot, .Image = tiRating, .Children = RatingRootChildren, .List = RatingRootTracks},
    {.Kind = nkRatingValue, .Image = tiRating, .Caption = C::Rating, .Subject = S::Rating, .List = RatingTracks,
     .TakesTracks = true},
    {.Kind = nkUnclassifiedTracks, .Image = tiClassification, .List = UnclassifiedTracks},
    {.Kind = nkUnclassifiedType, .List = UnclassifiedTypeTracks},

    // ---- Previews ----
    {.Kind = nkPreviews, .Image = tiPreviews, .Children = PreviewArtists, .SortChildren = true, .List = PreviewTracks},
    {.Kind = nkPreviewArtist, .Image = tiArtist, .Caption = C::Name, .Subject = S::Artist, .Children = PreviewAlbums,
     .SortChildren = true, .List = PreviewTracks, .Renames = true, .TakesTracks = true},
    {.Kind = nkPreviewAlbum, .Image = tiAlbum, .Caption = C::AlbumName, .Subject = S::Album, .List = PreviewTracks,
     .TitleNumber = N::Track, .Renames = true, .Drags = true, .TakesTracks = true},
};

// Row of each code (-1: none); made at compile time, which also refuses a code listed twice.
constexpr int kCodes = 256;
// rows{} gives every element a value, as a constexpr array needs, before fill sets them all to -1.
// Each entry then writes its row under its code: nkArtistRoot (1) gets 0, nkArtist (50) gets 15,
// and unused codes such as 3 keep -1.
constexpr std::array<int, kCodes> kRowOfCode = [] {
  std::array<int, kCodes> rows{};
  rows.fill(-1);
  // Rows follow the table's order, so moving an entry within kKinds changes only the row stored
  // for it, not what a lookup returns.
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    const int code = kKinds[i].Kind;
    // The throw can only be reached during constant evaluation, where it makes the initializer not
    // a constant expression and stops the build. A new code of 256 or more needs a larger kCodes
    // first.
    if (code < 0 || code >= kCodes || rows[static_cast<size_t>(code)] != -1) throw "a kind code out of range or listed twice";
    rows[static_cast<size_t>(code)] = static_cast<int>(i);
  }
  return rows;
}();

// The descriptor for codes without an entry, with every field at its default. It lives for the
// whole program, so a reference to it may be kept.
constexpr TNodeKindInfo kNoKind{};
}  // namespace

// Returns a reference into static storage, never a null, so callers read fields directly. The sign
// and range check comes before the size_t cast, which would otherwise turn a negative kind into a
// huge index. KindInfo(-1) (nkNone) and KindInfo(300) both give kNoKind, and KindInfo(3) finds row
// -1 and gives it too.
const TNodeKindInfo& KindInfo(int kind) {
  if (kind < 0 || kind >= kCodes) return kNoKind;
  const int row = kRowOfCode[static_cast<size_t>(kind)];
  return row < 0 ? kNoKind : kKinds[row];
}
