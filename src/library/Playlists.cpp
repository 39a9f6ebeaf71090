#include "library/Playlists.h"

#include <QSet>
#include <mutex>
#include <vector>

#include "Comps/MainThread.h"
#include "library/DBPlus.h"

namespace {
std::mutex gHookMutex;
std::function<void(int)> gChangedHook;

void TellPlaylistChanged(int playlistId) {
  std::function<void(int)> hook;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hook = gChangedHook;
  }
  if (hook) PostToMainThread([hook, playlistId] { hook(playlistId); });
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
    if (q.Open() && !q.Eof()) return static_cast<int>(q.Int(0));
    q.Close();
    id = static_cast<int>(
        InsertString(QStringLiteral("INSERT INTO Playlists (PlaylistName, ParentPlaylist) VALUES (?, ?)"), {trimmed, parentId}));
  }
  if (id < 0) return -1;
  if (created) *created = true;
  TellPlaylistChanged(id);
  return id;
}

bool AddTracksToPlaylist(int playlistId, const std::vector<int>& songIds) {
  if (playlistId <= 0) return false;
  if (songIds.empty()) return true;
  bool ok = true;
  {
    TDbTransaction transaction;
    TQueryPlus q;
    q.Text(QStringLiteral("SELECT COALESCE(MAX(SongOrder), -1) FROM PlaylistSongs WHERE IDPlaylist = ?")).Arg(playlistId);
    if (!q.Open()) return false;
    qint64 order = q.Int(0);
    q.Close();
    for (const int songId : songIds) {
      ok = ExecuteString(QStringLiteral("INSERT INTO PlaylistSongs (IDPlaylist, IDSong, SongOrder) VALUES (?, ?, ?)"),
                         {playlistId, songId, ++order}) &&
           ok;
    }
    ok = transaction.Commit() && ok;
  }
  if (ok) TellPlaylistChanged(playlistId);
  return ok;
}

bool RenamePlaylist(int playlistId, const QString& name) {
  const QString trimmed = name.trimmed();
  if (playlistId <= 0 || trimmed.isEmpty()) return false;
  TQueryPlus q;
  q.Text(QStringLiteral("UPDATE Playlists SET PlaylistName = ? WHERE IDPlaylist = ?")).Arg(trimmed).Arg(playlistId);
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
  for (const qint64 id : ids) {
    if (!ExecuteString(QStringLiteral("DELETE FROM PlaylistSongs WHERE IDPlaylist = ?"), {id}) ||
        !ExecuteString(QStringLiteral("DELETE FROM Playlists WHERE IDPlaylist = ?"), {id}))
      return false;
  }
  if (!transaction.Commit()) return false;
  TellPlaylistChanged(playlistId);
  return true;
}

void SetPlaylistsChangedHook(std::function<void(int)> hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gChangedHook = std::move(hook);
}
