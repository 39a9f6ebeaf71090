#pragma once
// Renaming, moving and copying whole folders with the library kept in step: every track whose
// file moved keeps its row (plays, ratings, playlists) with its new path and medium.
//
// Renames and moves never replace what is at the target: a folder is renamed with
// RENAME_NOREPLACE, a file that exists at the target is replaced only when the user says so.
// A move to another file system goes file by file: a complete, synced copy is renamed into
// place, then the source file is removed, so a crash at any moment leaves every file whole at
// its source or at its target. Links are moved or copied as links, never followed; folders of
// a move are removed with rmdir only (never their content). Folders whose name starts with "."
// (hidden) are not walked into: a move that meets one keeps its source folder.
//
// Threads: any. A rename asks on the main thread; TransferFolderFiles and
// TransferLibraryFolder stop after the current file when their worker is asked to end.
// StartFolderTransfer runs one on a worker with a progress display.
#include <QString>
#include <functional>

// The result of a folder transfer. The worst result of a folder and its subfolders wins, in
// the order -1, 1, 2, 3, 0.
enum TFolderResult : int {
  frDone = 0,
  frTerminated = 1,  // the worker was asked to end
  frFileFailed = 2,  // a file was not moved or copied
  frSourceKept = 3,  // the source folder of a move is still there (a file or hidden folder stayed)
  frCancelled = -1,  // the user cancelled (a target folder that could not be made, a failed file)
};
int WorseFolderResult(int a, int b);

// Renames the folder at path (a full path, or a stored ":/…" path of medium idMedia, which is
// asked for while absent) to newName in the same parent, then moves the stored paths of every
// track below it with one statement, by the medium's case rule. newName is one name: empty
// names, ".", "..", names with "/" or NUL and names longer than the file system takes are
// refused. A failed rename asks "Cannot rename directory %s to %s." (Cancel, Retry) where
// dialogs are allowed. 0 with path holding the new full path, or -1 (nothing changed).
int RenameFolder(QString& path, const QString& newName, int idMedia);

// Why source cannot be moved or copied to targetFolder (the folder it becomes): it is missing,
// or targetFolder is source itself or lies inside it, however the two paths name them
// (compared by device and inode of every folder above the target). Empty when allowed.
QString FolderTransferRefusal(const QString& source, const QString& targetFolder);

// The library tracks below source move (or are copied) to the same places below target, with
// MoveOrCopySongFiles; the files the library does not hold stay. After a move the empty folders
// left below source (and source itself) are removed.
int TransferLibraryFolder(const QString& source, const QString& target, bool move, bool addToLibrary);
// Everything in source (files of any kind, links, folders that are not hidden) moves (or is
// copied) into target. A move within one file system to a target that does not exist is one
// rename of the whole folder (hidden folders go along) and one statement for its tracks;
// otherwise the walk goes file by file, target made when needed ("The directory %s cannot be created.": Cancel, Retry,
// Ignore). Each moved track's row follows right after its file; with addToLibrary the audio
// files that arrive are added. After a move with result 0 the emptied source folder is removed.
int TransferFolderFiles(const QString& source, const QString& target, bool move, bool addToLibrary);

// Runs TransferFolderFiles (allContent) or TransferLibraryFolder on a worker thread with a
// progress display ("Moving file $src$ to $dest$"); finished gets the result on the main thread.
// Main thread. False when no thread started.
bool StartFolderTransfer(const QString& source, const QString& target, bool move, bool allContent, bool addToLibrary,
                         std::function<void(int result)> finished = {});
