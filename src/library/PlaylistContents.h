#pragma once
// What the windows read and change of a playlist's contents: its first entries (a hint), emptying
// it, and an auto playlist's stored query.
#include <QString>
#include <utility>
#include <vector>

// The first count entries of a playlist in their order, as (artist, title).
std::vector<std::pair<QString, QString>> FirstPlaylistEntries(int playlistId, int count);
// Removes every entry of the playlist. False when the statement was skipped.
bool ClearPlaylistEntries(int playlistId);
// Stores the query text (SaveQuery) of an auto playlist. False when the statement was skipped.
bool SetAutoPlaylistQuery(int playlistId, const QString& queryData);
