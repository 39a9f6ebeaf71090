#pragma once
// Renaming, moving and copying track files with the library kept in step.
#include <QStringList>
#include <vector>

class TSongListData;

// Moves (or copies) each song's file to the full path of the same index in targets; the lists
// must be as long. A moved library track keeps its row (plays, ratings, playlists) with the new
// path and medium; a copy becomes a track of its own when addToLibrary is set. Questions (a
// target that exists, a failed transfer, a folder that cannot be made) go through the dialog
// service; without a user the song is skipped. A target that is the source itself (the same
// file through a hard link, or a name differing only in letter case on a medium that ignores
// case) is never deleted or truncated: a case-only rename goes through a temporary name, a copy
// onto itself is skipped. A file is copied into a temporary file next to the target that takes
// its name only when complete; a move across file systems is such a copy, then the source is
// removed. The number of songs moved or copied.
int MoveOrCopySongFiles(const std::vector<TSongListData*>& songs, const QStringList& targets, bool move,
                        bool addToLibrary);
