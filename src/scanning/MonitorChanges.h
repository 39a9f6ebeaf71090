#pragma once
// What the file monitor does to the library for the changes it saw: files renamed, folders
// renamed, files created, changed or deleted, folders that left, and folders rescanned.
//
// A moved file keeps its row (plays, ratings, playlists): a rename moves the row; a new file
// whose size and date (within 0.1 s) are those of a track whose file is gone is taken for that
// track moved there. A row at the target of a rename is merged into the moved one (removed
// through DeleteSongRow), so no two rows name one file. Tracks whose files are gone are removed
// through RemoveTracks only when autoRemoveDeadLinks is on.
//
// Threads: the monitor's worker (any thread but the main one: removals wait for it).
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Told about each change made to the library: what ("added", "updated", "moved", "removed",
// "kept" for a gone file whose track stays, "scanned") and the path (a move: "OLD -> NEW").
using TChangeReporter = std::function<void(const QString& what, const QString& path)>;

// A file or folder renamed or moved inside the watched trees. True when the library changed.
bool HandleRenamedPath(const QString& oldPath, const QString& newPath, const TChangeReporter& report);
// Files created, changed or deleted (absolute paths), handled as one batch: new files that are
// moved tracks take their rows, the others are scanned (folder by folder where many are new in
// one folder), tracks of deleted files removed as configured.
void HandleChangedPaths(const QStringList& paths, const TChangeReporter& report);
// A folder that went or left the watched trees: its tracks are gone.
void HandleFolderGone(const QString& folder, const TChangeReporter& report);
// Scans a watched folder into the library (new tracks to the "Auto-Added" playlist) and removes
// the tracks of files gone from it as configured. False when the scan failed.
bool ScanMonitoredFolder(const QString& folder, bool subfolders, const TChangeReporter& report);
// The files a folder holds (below it too with subfolders), not hidden ones: to treat the content
// of a folder that appeared as new files.
QStringList FilesOfFolder(const QString& folder, bool subfolders);
