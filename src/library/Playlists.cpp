/*
 * Keeps the Playlists tree (rows linked by ParentPlaylist, 0 for the top level), its PlaylistSongs
 * entries and a track's play statistics in the database. Changes of several statements run in one
 * TDbTransaction and reach Commit only when every step succeeded. Walks over the tree keep a set
 * of seen ids so that a ParentPlaylist cycle cannot loop. Successful changes post PlaylistsChanged
 * with a playlist id through the event hub; look-ups and RecordPlay post nothing.
 */
#include "library/Playlists.h"

#include <QSet>
#include <mutex>
#include <vector>

#include "Comps/MainThread.h"
#include "core/EventHub.h"
#include "library/DBPlus.h"

namespace {
void TellPlaylistChanged(int playlistId) {
  Events().Post(&TEventHub::PlaylistsChanged, playlistId);
}
}  // namespace

int FindOrCreatePlaylist(const QString& name, int parentId, bool* created) {
  if (created) *created = false;
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return -1;
  int id = -1;
  {
    TDatabaseLockGuard db;  // the look-up and the insert as one unit
    TQueryPlus q;
    q.Text(QStringLiteral("SELECT IDPlaylist FROM Playlists WHERE ParentPlaylist = ? AND UCASE(PlaylistName) = UCASE(?) "
                          "ORDER BY IDPlaylist LIMIT 1"))
        .Arg(parentId)
        .Arg(trimmed);
    // An existing match returns here, inside the lock, with created left false and no event; ORDER
    // BY IDPlaylist makes the oldest of several same-named playlists win.
    if (q.Open() && !q.Eof()) return static_cast<int>(q.Int(0));
    // The look-up is closed before the insert, and both run under the same lock guard.
    q.Close();
    id = static_cast<int>(
        InsertString(QStringLiteral("INSERT INTO Playlists (PlaylistName, ParentPlaylist) VALUES (?, ?)"), {trimmed, parentId}));
  }
  if (id < 0) return -1;
  if (created) *created = true;
  // The event is posted only after the lock scope has closed.
  TellPlaylistChanged(id);
  return id;
}

bool AddTracksToPlaylist(int playlistId, const std::vector<int>& songIds) {
  if (playlistId <= 0) return false;
  // An empty list counts as success and posts no event.
  if (songIds.empty()) return true;
  bool ok = true;
  {
    TDbTransaction transaction;
    TQueryPlus q;
    // COALESCE turns an empty playlist into -1, so the pre-increment below numbers its first entry
    // 0; a playlist whose highest SongOrder is 4 gets 5, 6 and 7 for three tracks.
    q.Text(QStringLiteral("SELECT COALESCE(MAX(SongOrder), -1) FROM PlaylistSongs WHERE IDPlaylist = ?")).Arg(playlistId);
    if (!q.Open()) return false;
    qint64 order = q.Int(0);
    q.Close();
    for (const int songId : songIds) {
      // A failed insert does not stop the loop: the remaining tracks are still tried, and ok only
      // records that something failed.
      ok = ExecuteString(QStringLiteral("INSERT INTO PlaylistSongs (IDPlaylist, IDSong, SongOrder) VALUES (?, ?, ?)"),
                         {playlistId, songId, ++order}) &&
           ok;
    }
    ok = transaction.Commit() && ok;
  }
  if (ok) TellPlaylistChanged(playlistId);
  return ok;
}

int CreatePlaylist(const QString& name, int parentId, bool autoPlaylist, const QString& queryData) {
  const QString trimmed = name.trimmed();
  // parentId 0 is the top level, so only negative parents are refused; an auto playlist stores
  // IsAutoPlaylist 1 with its query text, while a plain one sets neither column.
  if (trimmed.isEmpty() || parentId < 0) return -1;
  const qint64 id =
      autoPlaylist
          ? InsertString(QStringLiteral("INSERT INTO Playlists (PlaylistName, ParentPlaylist, IsAutoPlaylist, QueryData) VALUES (?, ?, 1, ?)"),
                         {trimmed, parentId, queryData})
          : InsertString(QStringLiteral("INSERT INTO Playlists (PlaylistName, ParentPlaylist) VALUES (?, ?)"), {trimmed, parentId});
  if (id < 0) return -1;
  TellPlaylistChanged(static_cast<int>(id));
  return static_cast<int>(id);
}

bool RenamePlaylist(int playlistId, const QString& name) {
  const QString trimmed = name.trimmed();
  if (playlistId <= 0 || trimmed.isEmpty()) return false;
  TQueryPlus q;
  q.Text(QStringLiteral("UPDATE Playlists SET PlaylistName = ? WHERE IDPlaylist = ?")).Arg(trimmed).Arg(playlistId);
  // An id that matches no row changes nothing and gives false.
  if (!q.ExecSQL() || q.RowsAffected() != 1) return false;
  TellPlaylistChanged(playlistId);
  return true;
}

bool DeletePlaylist(int playlistId) {
  if (playlistId <= 0) return false;
  TDbTransaction transaction;
  // The playlist and everything below it, each id once (a cycle ends the walk).
  std::vector<qint64> ids{playlistId};
  QSet<qint64> seen{playlistId};
  // Breadth-first: ids grows while it is walked, so i reaches each child queued for an earlier id;
  // playlist 5 with child 8 and grandchild 9 gives ids 5, 8, 9.
  for (size_t i = 0; i < ids.size(); ++i) {
    TQueryPlus q;
    q.Text(QStringLiteral("SELECT IDPlaylist FROM Playlists WHERE ParentPlaylist = ?")).Arg(ids[i]);
    if (!q.Open()) return false;
    for (; !q.Eof(); q.Next())
      if (!seen.contains(q.Int(0))) {
        seen.insert(q.Int(0));
        ids.push_back(q.Int(0));
      }
  }
  // For each id the entries are deleted before the playlist row; the first failing statement
  // returns before Commit.
  for (const qint64 id : ids) {
    if (!ExecuteString(QStringLiteral("DELETE FROM PlaylistSongs WHERE IDPlaylist = ?"), {id}) ||
        !ExecuteString(QStringLiteral("DELETE FROM Playlists WHERE IDPlaylist = ?"), {id}))
      return false;
  }
  if (!transaction.Commit()) return false;
  TellPlaylistChanged(playlistId);
  return true;
}

int GetLastSongOrder(int playlistId) {
  TQueryPlus q;
  q.Text(QStringLiteral("SELECT MAX(SongOrder), COUNT(*) FROM PlaylistSongs WHERE IDPlaylist = ?")).Arg(playlistId);
  // COUNT(*) tells an empty playlist, where MAX is null, apart from one that has a real highest
  // SongOrder.
  if (!q.Open() || q.Eof() || q.Int(1) == 0) return -1;
  return static_cast<int>(q.Int(0));
}

bool HasChildPlaylists(int playlistId) {
  TQueryPlus q;
  // A row that lists itself as its own parent is not counted as a child.
  q.Text(QStringLiteral("SELECT COUNT(*) FROM Playlists WHERE ParentPlaylist = ? AND IDPlaylist <> ?")).Arg(playlistId).Arg(playlistId);
  return q.Open() && q.Int(0) > 0;
}

int CopyPlaylistTree(int sourceId, int newParent) {
  if (sourceId <= 0 || newParent < 0) return -1;
  TDbTransaction transaction;
  // Each work item pairs a source playlist with the id its copy goes under; a source's children
  // are queued with the source's copy as their parent.
  std::vector<std::pair<qint64, qint64>> work{{sourceId, newParent}};  // (source, parent of its copy)
  QSet<qint64> seen{sourceId};
  qint64 top = -1;
  for (size_t i = 0; i < work.size(); ++i) {
    const auto [source, parent] = work[i];
    const qint64 copy = InsertString(
        QStringLiteral("INSERT INTO Playlists (PlaylistName, ParentPlaylist) SELECT PlaylistName, ? FROM Playlists WHERE IDPlaylist = ?"),
        {parent, source});
    if (copy < 0) return -1;
    // The first copy made is the copy of sourceId and becomes the returned top id.
    if (top < 0) top = copy;
    seen.insert(copy);  // the copy may sit below the source: never copy it again
    if (!ExecuteString(QStringLiteral("INSERT INTO PlaylistSongs (IDPlaylist, IDSong, SongOrder) SELECT ?, IDSong, SongOrder "
                                      "FROM PlaylistSongs WHERE IDPlaylist = ?"),
                       {copy, source}))
      return -1;
    // Copying 5 under its own child 8 puts copy 12 below 8; 12 is already in seen, so reading 8's
    // children does not queue it.
    TQueryPlus children;
    children.Text(QStringLiteral("SELECT IDPlaylist FROM Playlists WHERE ParentPlaylist = ?")).Arg(source);
    if (!children.Open()) return -1;
    for (; !children.Eof(); children.Next())
      if (!seen.contains(children.Int(0))) {
        seen.insert(children.Int(0));
        work.emplace_back(children.Int(0), copy);
      }
  }
  if (!transaction.Commit()) return -1;
  TellPlaylistChanged(static_cast<int>(top));
  return static_cast<int>(top);
}

bool MovePlaylist(int playlistId, int newParent) {
  if (playlistId <= 0 || newParent < 0) return false;
  // The new parent must not be the playlist or one of its descendants (walk up from the parent;
  // a cycle already in the table ends the walk).
  QSet<int> seen;
  // The walk stops at the top level (0), at an id already visited or at an id with no row; meeting
  // playlistId on the way refuses the move, so moving 3 under 7 with the chain 7, 4, 3 fails.
  for (int at = newParent; at > 0 && !seen.contains(at);) {
    if (at == playlistId) return false;
    seen.insert(at);
    TQueryPlus q;
    q.Text(QStringLiteral("SELECT ParentPlaylist FROM Playlists WHERE IDPlaylist = ?")).Arg(at);
    if (!q.Open() || q.Eof()) break;
    at = static_cast<int>(q.Int(0));
  }
  if (!ExecuteString(QStringLiteral("UPDATE Playlists SET ParentPlaylist = ? WHERE IDPlaylist = ?"), {newParent, playlistId}))
    return false;
  TellPlaylistChanged(playlistId);
  return true;
}

bool RecordPlay(int songId) {
  if (songId < 0) return false;
  TDbTransaction transaction;
  // Both statements run in one transaction; the chain stops at the first failure and reaches
  // Commit only when both succeeded. An id of 0 passes the check.
  return ExecuteString(QStringLiteral("INSERT INTO Played (IdSong, PlayDate) VALUES (?, NOW())"), {songId}, false) &&
         ExecuteString(QStringLiteral("UPDATE Songs SET PlayCounter = PlayCounter + 1, LastTimePlayed = NOW() WHERE ID = ?"),
                       {songId}, false) &&
         transaction.Commit();
}
