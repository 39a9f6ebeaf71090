#pragma once
// Taking tracks out of the library, with or without their files, and the confirmation every
// removal asks first.
//
// The confirmation turns the user's answer into a choice code (TRemoveChoice); the question,
// its options, whether it may be switched off and where the last choice is remembered depend
// on its mode (TConfirmMode). Deleted files go to the desktop's trash unless the caller asks for
// a plain delete; a file that cannot go keeps its track in the library.
//
// Threads: any; questions are asked on the main thread and TracksRemoved is announced there
// (the remover waits for it). A file the player plays is let go first (TFileRelease::Remove).
#include <QString>
#include <vector>

class TSongListData;

enum TRemoveChoice : int {
  rcLibraryAndFiles = 1,
  rcLibraryOnly = 2,
  rcPlaylistOnly = 3,
  rcFolderAllContent = 4,
  rcMoveLibraryContent = 5,
  rcMoveAllContent = 6,
  rcCopyLibraryContent = 7,
  rcCopyAllContent = 8,
  rcNowPlayingOnly = 9,
};

enum TConfirmMode : int {
  cmTracks = 1,
  cmPlaylist = 3,
  cmFolder = 4,
  cmMoveFolder = 5,
  cmCopyFolder = 7,
  cmNowPlaying = 9,
};

// "Are you sure you want to delete 'name'?" (count 1 or a folder) or "… N tracks?", with the
// mode's options and the remembered choice checked. A mode that may be switched off and is
// takes the remembered choice without asking. On Yes the choice is remembered (and the check
// box stored) and *code is the choice code. Returns mrYes, or mrNo.
int ConfirmDelete(int count, TConfirmMode mode, const QString& name, int* code);

// Removes tracks from the library; with choice rcLibraryAndFiles also their files (to the trash
// with toTrash, else deleted). code 0 asks the tracks question first; otherwise askPlain asks
// "Are you sure you want to delete N tracks?". A playing file is let go first (the player may
// ask); a refused or failed file keeps its track. Announces TracksRemoved with the records
// that left the library. Returns 0 when done, 1 when declined.
int RemoveTracks(const std::vector<TSongListData*>& tracks, bool askPlain, bool toTrash, int code);

// Deletes a track's Songs row (the rows that refer to it follow). With notify, announces
// TracksRemoved first and removes unused albums and artists afterwards, as configured.
void DeleteSongRow(TSongListData& track, bool notify);

// Moves a file or folder to the desktop's trash; false (and it stays) when it cannot.
bool RecycleFile(const QString& path);
