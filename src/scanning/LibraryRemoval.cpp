/*
 * Removes artists and albums together with their tracks, clears Virtual CD copies and previews,
 * and deletes the rows of tracks whose files are gone. DeleteArtist and DeleteAlbum first hand the
 * tracks to RemoveOwnTracks, then count the Songs rows that still refer to the artist or album to
 * decide whether its own row may go; an event is posted only after that row is deleted.
 * RemoveFromVirtualCD and RemovePreviews share DropFiles, which takes member pointers to the state
 * and name fields it clears. RemoveMissingTracks reads every row first and only then deletes,
 * inside one transaction.
 */
#include "scanning/LibraryRemoval.h"

#include <QFile>
#include <QFileInfo>

#include "Comps/DialogService.h"
#include "Comps/MainThread.h"
#include "Comps/ThreadContext.h"
#include "core/EventHub.h"
#include "core/Settings.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/LibraryMaintenance.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "scanning/MediaManage.h"
#include "scanning/TrackRemoval.h"

namespace {
// Returns the first column of the first row, or -1 when the query did not open or returned no row.
int Count(const QString& sql, int id) {
  auto q = OpenString(sql, {id});
  return q && !q->Eof() ? static_cast<int>(q->Int(0)) : -1;
}

// Asks when there are no tracks, else removes them (RemoveTracks asks). False when declined.
bool RemoveOwnTracks(const TSongRefs& tracks, const QString& question) {
  // RemoveTracks gets no tracks to ask about here, so the question is asked directly; Yes lets the
  // empty artist or album row be deleted.
  if (tracks.empty()) return MessageDialog(question, mtConfirmation, Btns(mbYes, mbNo)) == mrYes;
  return RemoveTracks(Borrow(tracks), true, true, 0) == 0;
}

// Clears one kind of cached file of the tracks: the fields, and the file inside folder (only a
// finished one, state 1, with onlyFinished).
int DropFiles(const std::vector<TSongListData*>& tracks, const QString& question, const QString& update, const QString& folder,
              int32_t TSongListData::*state, QString TSongListData::*name, bool onlyFinished) {
  // The question gets the count through %1, so 3 tracks read "remove 3 songs". A thread that may
  // not show dialogs goes ahead without asking.
  if (MayShowDialogs() &&
      MessageDialog(question.arg(tracks.size()), mtConfirmation, Btns(mbYes, mbNo)) != mrYes)
    return -1;
  for (TSongListData* t : tracks) {
    // State 0 means nothing is cached for this track, so there is nothing to clear.
    if (!t || t->*state == 0) continue;
    // The old state is kept because the file test below needs it after the field is reset.
    const int old = t->*state;
    // The file path is built before the name field is cleared.
    const QString file = FileInFolder(folder, t->*name);
    // A track without a database ID (ID <= 0) is only changed in memory.
    if (t->ID > 0) ExecuteString(update, {t->ID});
    t->*state = 0;
    (t->*name).clear();
    // With onlyFinished, a copy in a state other than 1 has its fields reset but keeps its file;
    // for example, state 2 clears CacheName while the file stays in the folder.
    if ((!onlyFinished || old == 1) && !file.isEmpty() && QFileInfo(file).isFile()) QFile::remove(file);
  }
  return 0;
}
}  // namespace

int DeleteArtist(int id) {
  if (id <= 0) return -1;
  const TSongRefs tracks = LoadSongs(QStringLiteral("AND Songs.IDArtist = ?"), {id});
  if (!RemoveOwnTracks(tracks, QStringLiteral("Do you really want to remove this artist?"))) return -1;
  // Any track still pointing at the artist means it must stay, so its row and albums are left
  // alone.
  if (Count(QStringLiteral("SELECT count(*) FROM Songs WHERE IDArtist = ?"), id) != 0) return 1;
  // Its albums without tracks go; the others (tracks by other artists) lose their album artist,
  // joining an album of that name without one.
  ExecuteString(QStringLiteral("DELETE FROM Albums WHERE IDArtist = ? AND NOT EXISTS "
                               "(SELECT 1 FROM Songs WHERE Songs.IDAlbum = Albums.ID)"),
                {id});
  // The IDs are collected first so the query has finished reading before EditAlbum changes Albums
  // rows.
  std::vector<int> albums;
  if (auto q = OpenString(QStringLiteral("SELECT ID FROM Albums WHERE IDArtist = ?"), {id}))
    for (; !q->Eof(); q->Next()) albums.push_back(static_cast<int>(q->Int(0)));
  for (const int album : albums) EditAlbum(album, QString(), 0, false);
  if (!ExecuteString(QStringLiteral("DELETE FROM Artists WHERE ID = ?"), {id})) return -1;
  Events().Post(&TEventHub::ArtistRemoved, id);
  return 0;
}

int DeleteAlbum(int id) {
  if (id <= 0) return -1;
  const TSongRefs tracks = LoadSongs(QStringLiteral("AND Songs.IDAlbum = ?"), {id});
  if (!RemoveOwnTracks(tracks, QStringLiteral("Do you really want to remove this album?"))) return -1;
  // A track that stayed keeps the album row.
  if (Count(QStringLiteral("SELECT count(*) FROM Songs WHERE IDAlbum = ?"), id) != 0) return 1;
  if (!ExecuteString(QStringLiteral("DELETE FROM Albums WHERE ID = ?"), {id})) return -1;
  Events().Post(&TEventHub::AlbumRemoved, id);
  // Only the album path runs the configured clean-up of unused rows here.
  RemoveUnusedAsConfigured();
  return 0;
}

int RemoveFromVirtualCD(const std::vector<TSongListData*>& tracks) {
  // Only finished copies (state 1) are deleted from disk; the fields of every other nonzero state
  // are still cleared.
  return DropFiles(tracks, QStringLiteral("Do you really want to remove %1 songs from Virtual CD?"),
                   QStringLiteral("UPDATE Songs SET CacheStatus = 0, CacheName = '' WHERE ID = ?"), Settings()->CacheDir,
                   &TSongListData::CacheStatus, &TSongListData::CacheName, true);
}

int RemovePreviews(const std::vector<TSongListData*>& tracks) {
  // For previews every nonzero state deletes the file, because onlyFinished is false.
  return DropFiles(tracks, QStringLiteral("Do you really want to remove %1 previews?"),
                   QStringLiteral("UPDATE Songs SET PreviewState = 0, PreviewName = '' WHERE ID = ?"), Settings()->PreviewDir,
                   &TSongListData::PreviewState, &TSongListData::PreviewName, false);
}

QStringList RemoveMissingTracks(bool remove) {
  QStringList missing;
  std::vector<int> ids;
  {
    // The block closes the reading query before the deletions start.
    TQueryPlus q;
    q.Text(QStringLiteral("SELECT ID, IDMedia, SongPath FROM Songs ORDER BY ID"));
    if (!q.Open()) return missing;
    for (; !q.Eof(); q.Next()) {
      QString path = q.Str(2);
      if (path.endsWith(QStringLiteral(".cda"), Qt::CaseInsensitive)) continue;  // read from the disc
      if (ResolveLocation(static_cast<int>(q.Int(1)), path, false)) continue;   // medium not mounted
      if (QFileInfo::exists(path)) continue;
      missing << path;
      ids.push_back(static_cast<int>(q.Int(0)));
    }
  }
  // Without remove, or with nothing missing, the list is only a report.
  if (!remove || ids.empty()) return missing;
  {
    // All deletions share one transaction; a failed delete or a failed commit returns an empty
    // list and leaves the transaction uncommitted.
    TDbTransaction transaction;
    for (const int id : ids)
      if (!ExecuteString(QStringLiteral("DELETE FROM Songs WHERE ID = ?"), {id})) return {};
    if (!transaction.Commit()) return {};
  }
  RemoveUnusedAsConfigured();
  return missing;
}
