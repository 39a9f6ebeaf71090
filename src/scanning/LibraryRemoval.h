#pragma once
// Removing artists and albums with their tracks, Virtual CD copies and previews, and the tracks
// whose files are gone.
//
// Threads: DeleteArtist and DeleteAlbum on the main thread (they ask); the others on any thread.
#include <QStringList>
#include <vector>

class TSongListData;

// Removes the artist (album) with its tracks: without tracks after "Do you really want to remove
// this artist?" ("… this album?"), else through RemoveTracks, which asks. The row goes only when
// all its tracks went: a track the player kept or whose file could not go keeps its artist
// (album) in the library. For an artist, its albums without tracks go with it and its other
// albums lose their album artist. 0 when removed, -1 when declined, 1 when tracks stayed.
int DeleteArtist(int id);
int DeleteAlbum(int id);

// Removes the tracks' Virtual CD copies (previews): after "Do you really want to remove %d songs
// from Virtual CD?" ("… %d previews?") when the thread may ask, the fields are cleared and the
// finished files deleted inside CacheDir (PreviewDir). 0 done, -1 declined.
int RemoveFromVirtualCD(const std::vector<TSongListData*>& tracks);
int RemovePreviews(const std::vector<TSongListData*>& tracks);

// The tracks whose medium is present but whose file is gone (audio-CD tracks aside): their
// resolved paths. With remove, their rows are deleted (then unused albums and artists go as
// configured).
QStringList RemoveMissingTracks(bool remove);
