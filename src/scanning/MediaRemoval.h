#pragma once
// Taking media and folders out of the library (the files stay where they are).
#include <QString>

// Deletes the medium's tracks and its Medias row in one transaction and reloads the media
// cache. False when the database refused.
bool DeleteMedia(int idMedia);
// Deletes the tracks of a medium below a stored folder (":/…/"), comparing by the medium's case
// rule. The number of tracks deleted, -1 when the database refused.
int DeleteFolderSongs(int idMedia, const QString& storedFolder);
