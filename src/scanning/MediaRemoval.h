#pragma once
// Taking media and folders out of the library, and clearing the whole library.
#include <QString>

// Deletes the medium's tracks and its Medias row in one transaction, reloads the media cache and
// removes unused albums and artists as configured. False when the database refused.
bool DeleteMedia(int idMedia);
// Deletes the tracks of a medium below a stored folder (":/…/"), comparing by the medium's case
// rule, then removes unused albums and artists as configured. The number of tracks deleted, -1
// when the database refused.
int DeleteFolderSongs(int idMedia, const QString& storedFolder);

// Removes a library folder (medium mounted) after the folder question (ConfirmDelete, mode 4):
// its tracks from the library only; its tracks with their files, and then the folders left
// without files; or the whole folder with everything in it, then its tracks. Files go to the
// trash with toTrash, else they are deleted. 1 done, 0 declined (or the folder could not go).
int RemoveFolder(int idMedia, const QString& storedFolder, bool toTrash);
// Removes a folder of the computer: to the trash (toTrash) or deleted, after the question
// "Do you really want to move the folder '…' and everything in it to the trash?" (or "… delete
// the folder …"); when it is gone, its tracks leave the library too. True when done.
bool RemoveComputerFolder(const QString& path, bool toTrash);

// The "&Clear Library..." command: "Are you sure you want to remove all data from the Library
// database (this will not delete any of your files)?", then the word "YES" typed exactly. Stops
// the worker threads, deletes every track, artist, album, medium and the playlists that are not
// persistent under one hold of the database lock, reloads the media cache and makes the fixed
// rows again. True when the library was cleared.
bool ClearLibrary();
