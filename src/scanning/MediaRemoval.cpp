#include "scanning/MediaRemoval.h"

#include "library/DBPlus.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"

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
  const TTrackTest below = TracksBelowFolder(idMedia, storedFolder);
  TQueryPlus q;
  q.SQL = QStringLiteral("DELETE FROM Songs WHERE 1=1") + below.Condition;
  q.Params = below.Params;
  return q.ExecSQL() ? q.RowsAffected() : -1;
}
