#pragma once
// What the tree commands do to the library and the tree: jumps from a track to its node,
// renaming, removing and dropping nodes, and following artist and album merges.
//
// Threads: main thread. Questions go through the dialog service.
#include <QModelIndex>
#include <QString>

#include "navigation/LibraryTreeModel.h"

class TSongListData;

// ---- Jumps --------------------------------------------------------------------------------

// A jump request for a track: kind nkArtist, nkAlbum, nkMediaJump, nkGenre, nkYearValue,
// nkTitleLetter, nkMediaFolder or nkComputerFolder with the keys taken from the track.
TMusicTreeData JumpRequest(int kind, TSongListData& song);
// Finds (building children on the way) the node a request asks for. Invalid when not found;
// message is set when the track lacks the value ("This song does not have an artist name
// assigned." …).
QModelIndex JumpTo(TLibraryTreeModel& model, const TMusicTreeData& request, QString* message);

// ---- Rename, remove, drop -------------------------------------------------------------------

bool CanRenameNode(const TMusicTreeData& node);
// Applies a new caption: playlists, media labels, artists and albums (merging with an existing
// one of that name). False when refused or the library refused; the caption then stays.
bool RenameNode(TLibraryTreeModel& model, const QModelIndex& index, const QString& text);

bool CanRemoveNode(const TMusicTreeData& node);
// Asks, then removes: a playlist with its sub-playlists, a classification value, a medium with
// its tracks (from the library only), an artist or album with its tracks (DeleteArtist,
// DeleteAlbum), a library folder (RemoveFolder when its medium is here, else its rows only), a
// folder of "My Computer" with its tracks ("/", the home folder and mount points are refused).
// Files go to the trash with toTrash, else they are deleted. The node goes from the tree. False
// when refused, cancelled or failed.
bool RemoveNode(TLibraryTreeModel& model, const QModelIndex& index, bool toTrash = true);

// Drops a node on another (dragging in the tree, or pasting a cut or copied node): an album on
// an artist (new album artist), a playlist into a playlist (move, or copy with copy set), a
// classification value onto another of its list (reorder). CanDropNode says whether the
// target accepts; DropNode does it and updates the tree.
bool CanDropNode(TLibraryTreeModel& model, const QModelIndex& source, const QModelIndex& target);
bool DropNode(TLibraryTreeModel& model, const QModelIndex& source, const QModelIndex& target, bool copy);

// ---- Following the library ----------------------------------------------------------------

// An artist (album) was joined into another: nodes of the old id take the new one, or go when
// a sibling already shows it.
void FollowArtistMerge(TLibraryTreeModel& model, int goneId, int keptId);
void FollowAlbumMerge(TLibraryTreeModel& model, int goneId, int keptId);
// An artist (album) row was deleted: its nodes go.
void FollowArtistRemoval(TLibraryTreeModel& model, int id);
void FollowAlbumRemoval(TLibraryTreeModel& model, int id);
