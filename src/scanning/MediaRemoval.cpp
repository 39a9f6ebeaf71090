/*
 * Takes content out of the library at three scales: one medium, the tracks below one folder, and
 * the whole library. The folder removals can also delete the files or move them to the trash.
 * DeleteFolderSongs is the shared row step, which the folder functions reach only after the user
 * said yes and any file removal succeeded. The public functions that ask the user do so first,
 * then touch files, then the database, then reload caches or clean up albums and artists.
 */
#include "scanning/MediaRemoval.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/SongRows.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"
#include "scanning/TrackRemoval.h"

namespace {
// Deletes a file or a whole folder for good (the user chose not to use the trash).
bool DeleteForGood(const QString& path) {
  // A symlink to a folder is not recursed into: QFile::remove takes only the link, and the tree it
  // points at stays.
  const QFileInfo info(path);
  if (info.isDir() && !info.isSymLink()) return QDir(path).removeRecursively();
  return QFile::remove(path);
}

// Deletes the folder and its subfolders from the deepest up, each only when it holds nothing.
void RemoveEmptyFolders(const QString& folder) {
  QStringList folders;
  QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) folders << it.next();
  // Longer paths sort first, and a child's path is always longer than its parent's, so each
  // subfolder is tried before the folder holding it; e.g. "/m/a/b" goes before "/m/a", which may
  // then be empty.
  std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  // The top folder is tried last, once all its subfolders had their chance.
  folders << folder;
  for (const QString& f : folders) QDir().rmdir(f);  // fails, as it should, on a folder with files
}
}  // namespace

bool DeleteMedia(int idMedia) {
  {
    // Both deletes share one transaction. If either fails, or the commit fails, the function
    // returns before the cache reload, and the transaction object leaves scope uncommitted.
    TDbTransaction transaction;
    if (!ExecuteString(QStringLiteral("DELETE FROM Songs WHERE IDMedia = ?"), {idMedia}) ||
        !ExecuteString(QStringLiteral("DELETE FROM Medias WHERE IDMedia = ?"), {idMedia}) || !transaction.Commit())
      return false;
  }
  // The reload runs after the inner block, once the transaction object is gone.
  LoadMediaCache();
  RemoveUnusedAsConfigured();
  return true;
}

int DeleteFolderSongs(int idMedia, const QString& storedFolder) {
  const TTrackTest below = TracksBelowFolder(idMedia, storedFolder);
  TQueryPlus q;
  // "WHERE 1=1" lets the condition from TracksBelowFolder be appended directly.
  q.SQL = QStringLiteral("DELETE FROM Songs WHERE 1=1") + below.Condition;
  q.Params = below.Params;
  // -1 marks a failed statement, apart from 0 tracks deleted; albums and artists are cleaned up
  // only when at least one row went.
  const int deleted = q.ExecSQL() ? q.RowsAffected() : -1;
  if (deleted > 0) RemoveUnusedAsConfigured();
  return deleted;
}

int RemoveFolder(int idMedia, const QString& storedFolder, bool toTrash) {
  // Both "…/a" and "…/a/" become "…/a/", so every later step sees one form.
  QString folder = storedFolder.endsWith(u'/') ? storedFolder : storedFolder + u'/';
  QString location = folder;
  // The real path is written into location; when the medium is absent, the dialog shows the stored
  // form instead.
  const bool absent = ResolveLocation(idMedia, location, false);
  const QString name = absent ? folder : QDir::cleanPath(location);
  // ConfirmDelete writes the chosen action into code, which is read only after a yes.
  int code = cmFolder;
  if (ConfirmDelete(0, cmFolder, name, &code) != mrYes) return 0;
  switch (code) {
    case rcLibraryAndFiles: {
      const TTrackTest below = TracksBelowFolder(idMedia, folder);
      const TSongRefs tracks = LoadSongs(below.Condition, below.Params);
      // With rcLibraryAndFiles, RemoveTracks takes the tracks and their files. Afterwards, empty
      // folders are pruned only when the folder resolved to an existing directory.
      RemoveTracks(Borrow(tracks), false, toTrash, rcLibraryAndFiles);
      if (!absent && QFileInfo(location).isDir()) RemoveEmptyFolders(QDir::cleanPath(location));
      return 1;
    }
    case rcFolderAllContent: {
      // Without a resolved location there is nothing on disk to remove, so 0 is returned.
      if (absent) return 0;
      const QString path = QDir::cleanPath(location);
      // A folder that is already missing counts as removed, and its tracks are still dropped
      // below.
      if (QFileInfo::exists(path) && !(toTrash ? RecycleFile(path) : DeleteForGood(path))) {
        ShowError(QStringLiteral("The folder '%1' could not be removed.").arg(path));
        return 0;
      }
      // Rows go only after the folder went, so a failed removal leaves the library untouched.
      DeleteFolderSongs(idMedia, folder);
      return 1;
    }
    default:
      // Any other choice drops rows only. A failed delete (-1) gives 0, while zero tracks deleted
      // still gives 1.
      return DeleteFolderSongs(idMedia, folder) >= 0 ? 1 : 0;
  }
}

bool RemoveComputerFolder(const QString& path, bool toTrash) {
  const QString question = toTrash ? QStringLiteral("Do you really want to move the folder '%1' and everything in it to the trash?")
                                   : QStringLiteral("Do you really want to delete the folder '%1' and everything in it?");
  if (MessageDialog(question.arg(path), mtConfirmation, Btns(mbYes, mbNo)) != mrYes) return false;
  if (QFileInfo::exists(path) && !(toTrash ? RecycleFile(path) : DeleteForGood(path))) {
    ShowError(QStringLiteral("The folder '%1' could not be removed.").arg(path));
    return false;
  }
  // The folder is gone: its tracks would be dead links.
  const int media = MediaIdOfPath(path, false);
  const QString stored = StoredPathOf(path);
  if (media > 0 && !stored.isEmpty()) DeleteFolderSongs(media, stored.endsWith(u'/') ? stored : stored + u'/');
  return true;
}

bool ClearLibrary() {
  if (MessageDialog(QStringLiteral("Are you sure you want to remove all data from the Library database (this will not "
                                   "delete any of your files)?"),
                    mtConfirmation, Btns(mbYes, mbNo), {}) != mrYes)
    return false;
  const std::optional<QString> typed = InputText(QStringLiteral("Clear Library Confirmation"),
                                                 QStringLiteral("Enter the word 'YES' to confirm that you wish to clear the Library:"),
                                                 QString());
  // Cancelling (no value) or any text other than exactly "YES", including "yes", stops here.
  if (!typed || *typed != QStringLiteral("YES")) return false;
  TThreadsManager& threads = TThreadsManager::Instance();
  // Registered threads are stopped and then allowed again, so later work can start; nothing is
  // stopped when none is registered.
  if (threads.RegisteredCount() > 0) {
    threads.TerminateAllThreads(true);
    threads.AllowThreadsAgain();
  }
  {
    // The lock spans the deletes, the commit and DoFirstTimeActions. A false return inside the
    // loop leaves the block with nothing committed.
    TDatabaseLockGuard lock;
    TDbTransaction transaction;
    // Playlists survive only with a nonzero Persistent; NULL counts as not persistent.
    for (const char* sql : {"DELETE FROM Songs", "DELETE FROM Artists", "DELETE FROM Albums", "DELETE FROM Medias",
                            "DELETE FROM Playlists WHERE Persistent IS NULL OR Persistent = 0"})
      if (!ExecuteString(QString::fromLatin1(sql))) return false;
    if (!transaction.Commit()) return false;
    DoFirstTimeActions();
  }
  LoadMediaCache();  // with the network medium made again
  return true;
}
