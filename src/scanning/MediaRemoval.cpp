#include "scanning/MediaRemoval.h"

#include "library/DBPlus.h"
#include "scanning/MediaManage.h"

bool DeleteMedia(int idMedia) {
  {
    TDbTransaction transaction;
    if (!ExecuteString(QStringLiteral("DELETE FROM Songs WHERE IDMedia = ?"), {idMedia}) ||
        !ExecuteString(QStringLiteral("DELETE FROM Medias WHERE IDMedia = ?"), {idMedia}) || !transaction.Commit())
      return false;
  }
  LoadMediaCache();
  return true;
}

int DeleteFolderSongs(int idMedia, const QString& storedFolder) {
  const QString folder = storedFolder.endsWith(u'/') ? storedFolder : storedFolder + u'/';
  TQueryPlus q;
  q.Text(MediaIsCaseInsensitive(idMedia)
             ? QStringLiteral("DELETE FROM Songs WHERE IDMedia = ? AND UCASE(substr(SongPath, 1, ?)) = UCASE(?)")
             : QStringLiteral("DELETE FROM Songs WHERE IDMedia = ? AND substr(SongPath, 1, ?) = ?"))
      .Arg(idMedia)
      .Arg(folder.size())
      .Arg(folder);
  return q.ExecSQL() ? q.RowsAffected() : -1;
}
