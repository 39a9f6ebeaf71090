#pragma once
// The track list's remove command: what happens to the selected tracks depends on the node the
// list shows.
//
//   playlist                 the playlist question (ConfirmDelete, mode 3): the entries only, or
//                            the tracks from the library (and their files)
//   Virtual CD / previews    the tracks' copies (RemoveFromVirtualCD, RemovePreviews)
//   library nodes            RemoveTracks with the plain question: the tracks question (library only,
//                            or with files) when one of the tracks is reachable now, else the
//                            plain question (no file can go)
//   a folder of the computer, the dead links
//                            RemoveTracks with the files (their tracks leave the library too)
//   anything else            nothing
//
// Threads: main thread (it asks).
#include <vector>

class TMusicTreeData;
class TSongListData;

// The selected tracks of the list showing node. Files go to the trash with toTrash, else they
// are deleted. True when something was removed (the list is then filled again).
bool RemoveListTracks(const TMusicTreeData& node, const std::vector<TSongListData*>& tracks, bool toTrash);

// The playlist's entries (IDPlaylistSong) of the tracks: the playlist question, then the entries
// only, or the tracks from the library and the computer. -1 when nothing was selected or the
// question was declined, else 0.
int RemovePlaylistEntries(const std::vector<TSongListData*>& tracks, bool toTrash);
