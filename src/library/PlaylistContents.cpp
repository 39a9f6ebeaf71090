/*
 * Reads and changes one playlist's rows with single parameterised statements: a joined read of its
 * first entries and two writes. Each result comes straight from the statement helpers, so a query
 * that does not open gives an empty vector.
 */
#include "library/PlaylistContents.h"

#include "library/DBPlus.h"

std::vector<std::pair<QString, QString>> FirstPlaylistEntries(int playlistId, int count) {
  std::vector<std::pair<QString, QString>> entries;
  auto q = OpenString(QStringLiteral("SELECT Artists.Artist, Songs.SongTitle FROM PlaylistSongs, Songs, Artists "
                                     "WHERE PlaylistSongs.IDPlaylist = ? AND PlaylistSongs.IDSong = Songs.ID AND "
                                     "Songs.IDArtist = Artists.ID ORDER BY PlaylistSongs.SongOrder LIMIT ?"),
                      {playlistId, count});
  // Entries whose song or artist row is missing drop out of the join, so fewer than count pairs
  // can come back.
  for (; q && !q->Eof(); q->Next()) entries.emplace_back(q->Str(0), q->Str(1));
  return entries;
}

bool ClearPlaylistEntries(int playlistId) {
  return ExecuteString(QStringLiteral("DELETE FROM PlaylistSongs WHERE IDPlaylist = ?"), {playlistId});
}

bool SetAutoPlaylistQuery(int playlistId, const QString& queryData) {
  return ExecuteString(QStringLiteral("UPDATE Playlists SET QueryData=? WHERE IDPlaylist=?"), {queryData, playlistId});
}
