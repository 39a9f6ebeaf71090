/*
 * Declares, inside namespace kinds, three families of free functions with one signature per
 * family. Children builders are given a node's record and fill a TTreeChildren list. Track-list
 * builders are given the same record and shape a TNodeQuery. Searches are given the tree model and
 * a request record, and return a QModelIndex together with a message out-parameter. Because each
 * family shares one signature, a single table can refer to every member of a family in the same
 * way.
 */
#pragma once
// The named functions the node kind table (NodeKinds.cpp) points at, each defined beside the
// code of its work: the children of expandable kinds (TreeChildren.cpp), the track lists
// (TrackQueries.cpp) and the searches of jump targets (TreeActions.cpp). Only the table uses
// them; everyone else asks KindInfo().
#include <QModelIndex>
#include <QString>

#include "navigation/TrackQueries.h"
#include "navigation/TreeChildren.h"

// A forward declaration is enough here because the searches take the model only by reference. This
// header therefore does not include LibraryTreeModel.h, and its users do not pull the model's
// definition in through it.
class TLibraryTreeModel;

namespace kinds {
// ---- Children (TreeChildren.cpp) ----------------------------------------------------------
void ArtistRootChildren(TTreeChildren& out, const TMusicTreeData& node);   // Unknown, artists
// Each children builder writes into out and is given only the node's record, not its index or the
// model. Whatever it produces depends on that record alone, and the caller then turns it into tree
// nodes.
void AlbumRootChildren(TTreeChildren& out, const TMusicTreeData& node);    // Unknown, albums
void GenreRootChildren(TTreeChildren& out, const TMusicTreeData& node);    // Unknown, genres
void ArtistAlbums(TTreeChildren& out, const TMusicTreeData& node);
void GenreArtists(TTreeChildren& out, const TMusicTreeData& node);
void GenreArtistAlbums(TTreeChildren& out, const TMusicTreeData& node);
void VirtualCDChildren(TTreeChildren& out, const TMusicTreeData& node);    // the queue, artists
void VirtualCDQueueArtists(TTreeChildren& out, const TMusicTreeData& node);
void VirtualCDAlbums(TTreeChildren& out, const TMusicTreeData& node);
void VirtualCDQueueAlbums(TTreeChildren& out, const TMusicTreeData& node);
void PreviewArtists(TTreeChildren& out, const TMusicTreeData& node);
void PreviewAlbums(TTreeChildren& out, const TMusicTreeData& node);
void YearRootChildren(TTreeChildren& out, const TMusicTreeData& node);     // Unknown, decades
void DecadeYears(TTreeChildren& out, const TMusicTreeData& node);
void RatingRootChildren(TTreeChildren& out, const TMusicTreeData& node);   // 5 stars … Unknown
void TitleRootChildren(TTreeChildren& out, const TMusicTreeData& node);    // Unknown, letters
void ChildPlaylists(TTreeChildren& out, const TMusicTreeData& node);
void LocationRootChildren(TTreeChildren& out, const TMusicTreeData& node);  // the media
void MediaFolders(TTreeChildren& out, const TMusicTreeData& node);         // folders, then "All"
void MediaFolderAllChildren(TTreeChildren& out, const TMusicTreeData& node);  // artists, albums
void MediaFolderArtistAlbums(TTreeChildren& out, const TMusicTreeData& node);
void DuplicateContentGroups(TTreeChildren& out, const TMusicTreeData& node);
void ClassificationValues(TTreeChildren& out, const TMusicTreeData& node);
void MultiArtistAlbums(TTreeChildren& out, const TMusicTreeData& node);
void MyComputerChildren(TTreeChildren& out, const TMusicTreeData& node);   // "/", home, volumes
void NetworkShares(TTreeChildren& out, const TMusicTreeData& node);
// The computer folder builders read the file system. That is why the model builds children only
// when a node is expanded and refuses generic fetches: a walk over the model would otherwise list
// every folder below the root.
void ComputerSubfolders(TTreeChildren& out, const TMusicTreeData& node);

// ---- Track lists (TrackQueries.cpp) -------------------------------------------------------
void ArtistRootTracks(TNodeQuery& q, const TMusicTreeData& node);
// Each track-list function returns nothing, so its whole result goes through q, the query being
// assembled for the selected node. The record tells it which artist, album, folder or value the
// node stands for.
void AlbumRootTracks(TNodeQuery& q, const TMusicTreeData& node);
void GenreRootTracks(TNodeQuery& q, const TMusicTreeData& node);
void YearRootTracks(TNodeQuery& q, const TMusicTreeData& node);
void TitleRootTracks(TNodeQuery& q, const TMusicTreeData& node);
void RatingRootTracks(TNodeQuery& q, const TMusicTreeData& node);
void ArtistTracks(TNodeQuery& q, const TMusicTreeData& node);
void AlbumTracks(TNodeQuery& q, const TMusicTreeData& node);
void GenreTracks(TNodeQuery& q, const TMusicTreeData& node);
void GenreArtistTracks(TNodeQuery& q, const TMusicTreeData& node);
void GenreArtistAlbumTracks(TNodeQuery& q, const TMusicTreeData& node);
void DecadeTracks(TNodeQuery& q, const TMusicTreeData& node);
void YearTracks(TNodeQuery& q, const TMusicTreeData& node);
void TitleLetterTracks(TNodeQuery& q, const TMusicTreeData& node);
void RatingTracks(TNodeQuery& q, const TMusicTreeData& node);
void ClassificationValueTracks(TNodeQuery& q, const TMusicTreeData& node);
void UnclassifiedTypeTracks(TNodeQuery& q, const TMusicTreeData& node);
void UnclassifiedTracks(TNodeQuery& q, const TMusicTreeData& node);
void PlaylistEntries(TNodeQuery& q, const TMusicTreeData& node);
void BuiltQueryTracks(TNodeQuery& q, const TMusicTreeData& node);  // Search, AutoPlaylists
void FolderTracks(TNodeQuery& q, const TMusicTreeData& node);      // the folder's own files
void FolderAllTracks(TNodeQuery& q, const TMusicTreeData& node);   // everything below
void FolderArtistTracks(TNodeQuery& q, const TMusicTreeData& node);
void FolderAlbumTracks(TNodeQuery& q, const TMusicTreeData& node);
void DuplicateGroupTracks(TNodeQuery& q, const TMusicTreeData& node);
void MultiArtistAlbumTracks(TNodeQuery& q, const TMusicTreeData& node);
void DuplicateTitleTracks(TNodeQuery& q, const TMusicTreeData& node);
void UnknownTitleTracks(TNodeQuery& q, const TMusicTreeData& node);
void UnknownArtistTracks(TNodeQuery& q, const TMusicTreeData& node);
void UnknownAlbumTracks(TNodeQuery& q, const TMusicTreeData& node);
void UnknownGenreTracks(TNodeQuery& q, const TMusicTreeData& node);
void UnknownYearTracks(TNodeQuery& q, const TMusicTreeData& node);
void VirtualCDTracks(TNodeQuery& q, const TMusicTreeData& node);       // all, an artist's, an album's
void VirtualCDQueueTracks(TNodeQuery& q, const TMusicTreeData& node);  // likewise
void PreviewTracks(TNodeQuery& q, const TMusicTreeData& node);         // likewise
void DeadLinkTracks(TNodeQuery& q, const TMusicTreeData& node);
void UnsynchronizedTagTracks(TNodeQuery& q, const TMusicTreeData& node);
void ComputerFolderFiles(TNodeQuery& q, const TMusicTreeData& node);
void ShowNowPlaying(TNodeQuery& q, const TMusicTreeData& node);
void ShowWeb(TNodeQuery& q, const TMusicTreeData& node);

// ---- Jump targets (TreeActions.cpp) -------------------------------------------------------
QModelIndex FindArtistNode(TLibraryTreeModel& m, const TMusicTreeData& request, QString* message);
// Each search receives the whole model plus a request record describing the wanted node. It
// returns an index into that model, and message is a second output beside the index.
QModelIndex FindAlbumNode(TLibraryTreeModel& m, const TMusicTreeData& request, QString* message);
QModelIndex FindMediumNode(TLibraryTreeModel& m, const TMusicTreeData& request, QString* message);
QModelIndex FindGenreNode(TLibraryTreeModel& m, const TMusicTreeData& request, QString* message);
QModelIndex FindYearNode(TLibraryTreeModel& m, const TMusicTreeData& request, QString* message);
QModelIndex FindTitleLetterNode(TLibraryTreeModel& m, const TMusicTreeData& request, QString* message);
QModelIndex FindLibraryFolderNode(TLibraryTreeModel& m, const TMusicTreeData& request, QString* message);
QModelIndex FindComputerFolderNode(TLibraryTreeModel& m, const TMusicTreeData& request, QString* message);
}  // namespace kinds
