#pragma once
// Renaming, moving and copying track files with the library kept in step.
#include <QStringList>
#include <functional>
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

// The same on a worker thread with a progress display ("Moving song 3 of 40 (name.mp3)"),
// until cancelled; the records are kept alive meanwhile and finished (main thread) gets the
// count. False when nothing was started. Main thread.
bool StartMoveOrCopySongFiles(const std::vector<TSongListData*>& songs, const QStringList& targets, bool move,
                              bool addToLibrary, std::function<void(int done)> finished = {});

// One file moved or copied as above: its folder made, an existing target replaced only when
// the user says so (answers keeps the "to all" answers of one operation), a failure asked about
// (retry, skip or cancel). Any file, in the library or not; the library is not touched.
enum class TFileOutcome { Done, Skipped, Failed, Cancelled };
struct TFileAnswers {
  int replace = 0;  // mrYesToAll or mrNoToAll once given
};
TFileOutcome TransferSongFile(const QString& source, const QString& target, bool move, TFileAnswers& answers);
// The track row id follows its file to target: its medium and stored path. A row at target
// (another track of that file) is merged into it: removed through DeleteSongRow. False when
// the library refused.
bool MoveTrackRow(int id, const QString& target);

// Names on a CD hold at most 64 characters per folder level. ShortenNameForCD cuts each longer
// level to 64: a file name's excess goes from just before its extension (of at most four
// characters), any other level loses its end. CheckCDNameLength asks whether to shorten a path
// that has such a level, and lets the user edit the shortened path; any other answer keeps
// path as it is.
QString ShortenNameForCD(const QString& path);
QString CheckCDNameLength(const QString& path);
