#pragma once
// Path helpers for settings and folders; "/" is the separator. All but ForceFolderOfPath are
// pure string functions that never look at the file system.
#include <QString>
#include <functional>

// The text up to and including the last "/"; empty when there is none.
QString FolderOfPath(const QString& path);

// The path with a "/" at its end. An empty path stays empty (it must not turn into the root).
QString IncludeTrailingSlash(const QString& path);
// The path without trailing slashes ("/" stays "/").
QString ExcludeTrailingSlashes(QString path);
// Whether path is folder or lies below it, on whole components ("/music" holds "/music/a",
// not "/musicx/a"; "/" holds every absolute path).
bool PathIsInFolder(const QString& path, const QString& folder);

// Removes "element/.." pairs: "/a/b/../c" gives "/a/c". Stops when a ".." has no element in
// front of it ("/../c" stays as it is).
QString CollapseParentRefs(QString path);

// A path that begins with "/" is absolute and returned unchanged; any other path is taken
// relative to base: base + "/" + path, with parent references collapsed.
QString MakeAbsolutePath(const QString& base, const QString& path);

// Creates the folder of path (FolderOfPath) with its missing parents; a path without "/" does
// nothing. Results: 0 created or already there, 1 the user chose Ignore, -1 failed or cancelled.
// When creation fails on a thread that may show dialogs, asks "The directory %s cannot be
// created." (Cancel / Retry / Ignore); elsewhere returns -1 at once. After a folder was
// created, the folder-created hook is posted to the main thread with the new folder.
[[nodiscard]] int ForceFolderOfPath(const QString& path);

// Each folder ForceFolderOfPath creates is announced as Events().FolderCreated.
