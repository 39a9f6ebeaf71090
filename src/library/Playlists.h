#pragma once
// Playlist rows: finding or creating a playlist by name under its parent, and appending tracks.
// Any thread; every call takes the database lock.
#include <QString>
#include <functional>
#include <vector>

// The playlist of that name (trimmed, compared ignoring case) directly under parentId (0 for
// the top level); created when there is none. -1 when the database refused or the name is
// empty. created tells whether it was made now.
int FindOrCreatePlaylist(const QString& name, int parentId, bool* created = nullptr);

// Appends the tracks to the playlist after its last entry, in the given order, in one
// transaction. True when every entry was stored.
bool AddTracksToPlaylist(int playlistId, const std::vector<int>& songIds);

// Inserts a playlist under parentId (0: top level): a plain one, or an AutoPlaylist with its
// stored query. The new id, -1 when the name is empty or the database refused.
int CreatePlaylist(const QString& name, int parentId, bool autoPlaylist = false, const QString& queryData = {});

// Renames a playlist; false (and the name unchanged) when the name is empty or the database
// refused.
bool RenamePlaylist(int playlistId, const QString& name);
// Deletes a playlist with its sub-playlists and all their entries, in one transaction. A cycle
// in ParentPlaylist cannot make it loop. False when the database refused.
bool DeletePlaylist(int playlistId);

// The highest SongOrder of the playlist's entries, -1 when it has none.
int GetLastSongOrder(int playlistId);
// Whether the playlist has sub-playlists.
bool HasChildPlaylists(int playlistId);
// Copies a playlist with its entries and its sub-playlists under newParent (0: top level), in one
// transaction; the copy is a plain playlist. The new top id, -1 when refused. Cycles in
// ParentPlaylist end the walk.
int CopyPlaylistTree(int sourceId, int newParent);
// Puts the playlist under newParent (0: top level). Refused (false) when newParent is the
// playlist itself or lies below it.
bool MovePlaylist(int playlistId, int newParent);
// Records a play of a library track: a Played row, PlayCounter + 1, LastTimePlayed now. False
// for an id below 0 or when the database refused.
bool RecordPlay(int songId);

// A playlist created or given entries is announced as Events().PlaylistsChanged (main thread).
