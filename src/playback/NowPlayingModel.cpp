/*
 * Shows the player's Now Playing list as a table that reads each cell from the player when asked,
 * and keeps its own row count rows_, which may lag behind the player while locked. Every player
 * notification calls Refresh, which adds or removes rows at the tail and repaints all rows; Lock
 * and Unlock put that off until a multi-step edit ends. Each drag keeps its songs in one static
 * holder, and NowPlayingDropIndex maps a drop to an index in the list without the dragged rows.
 */
#include "playback/NowPlayingModel.h"

#include <QMimeData>
#include <algorithm>

#include "library/SongFormat.h"
#include "navigation/NodeKinds.h"
#include "navigation/TrackCells.h"
#include "navigation/TrackColumns.h"
#include "navigation/TrackListModel.h"
#include "playback/FullPlayer.h"

// Example: rows {1,2} dropped onto row 4 of 6: t is 4, then 5 because row 1 comes first; two
// selected rows lie below 5, so the result is 3, which in [0,3,4,5] is the place after row 4.
int NowPlayingDropIndex(const std::vector<int>& rows, int targetRow, TDropSpot spot, int count) {
  int t = spot == TDropSpot::Empty ? count : std::clamp(targetRow + (spot == TDropSpot::Below ? 1 : 0), 0, count);
  // Onto a row after the block's first row: the block lands after the row.
  if (spot == TDropSpot::Onto && !rows.empty() && rows.front() < t) t = std::min(t + 1, count);
  // Each selected row before t leaves the list, so each one shifts the index down by one;
  // lower_bound needs rows sorted.
  const auto before = std::lower_bound(rows.begin(), rows.end(), t) - rows.begin();
  return t - static_cast<int>(before);
}

TNowPlayingModel::TNowPlayingModel(TFullPlayer& player, QObject* parent) : QAbstractTableModel(parent), player_(player) {
  rows_ = player_.Count();
  connect(&player_, &TFullPlayer::OnListChanged, this, [this] { Refresh(); });
  connect(&player_, &TFullPlayer::OnEntriesAdded, this, [this] { Refresh(); });
  connect(&player_, &TFullPlayer::OnEntriesInserted, this, [this] { Refresh(); });
  connect(&player_, &TFullPlayer::OnCurrentChanged, this, [this] {
    Refresh();
    // Raised only when there is a real current row and no edit holds the lock.
    if (!lock_ && player_.CurrentIndex >= 0) Q_EMIT CurrentChanged(player_.CurrentIndex);
  });
  connect(&player_, &TFullPlayer::OnTrackStarted, this, [this] { Refresh(); });
}

int TNowPlayingModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int TNowPlayingModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kTrackColumnCount; }

TSongListData* TNowPlayingModel::Song(int row) const {
  // rows_ may lag the player's count while locked, so both bounds are checked.
  return row >= 0 && row < rows_ && row < player_.Count() ? player_.Song(row) : nullptr;
}

TSongRefs TNowPlayingModel::Songs(const std::vector<int>& rows) const {
  TSongRefs songs;
  for (int row : rows)
    if (TSongListData* s = Song(row)) songs.push_back(TSongRef::Retain(s));
  return songs;
}

QVariant TNowPlayingModel::data(const QModelIndex& index, int role) const {
  TSongListData* s = index.isValid() ? Song(index.row()) : nullptr;
  if (!s) return {};
  const int tag = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      if (tag == ctTitle) return QStringLiteral("%1. %2").arg(index.row() + 1).arg(s->SongTitle);
      return CellText(*s, tag, nkNowPlaying, index.row());
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignVCenter | (ColumnAlignment(tag) == TColumnAlign::Right ? Qt::AlignRight : Qt::AlignLeft));
    case TTrackListModel::GreyRole: return !player_.IsAccessible(index.row());
    case TTrackListModel::CurrentRole: return index.row() == player_.CurrentIndex;
    case TTrackListModel::RatingImageRole:
      if (tag != ctRating || s->Rating < 0 || s->Rating > 100) return {};
      // Ratings 0..100 map to images 10..0: 100 gives 0, and 55 gives 10 - 5 = 5; any other rating
      // gives no image.
      return 10 - (s->Rating + 4) / 10;
    default: return {};
  }
}

QVariant TNowPlayingModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kTrackColumnCount) return {};
  if (role == Qt::DisplayRole) return ColumnCaption(section);
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::AlignVCenter | (ColumnAlignment(section) == TColumnAlign::Right ? Qt::AlignRight : Qt::AlignLeft));
  return {};
}

Qt::ItemFlags TNowPlayingModel::flags(const QModelIndex& index) const {
  // The invalid index is the empty space below the rows, so drops there are accepted.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

namespace {
TSongRefs& LastDragged() {
  static TSongRefs songs;
  return songs;
}
}  // namespace

QStringList TNowPlayingModel::mimeTypes() const {
  return QAbstractTableModel::mimeTypes() << QString::fromLatin1(kDragMime);
}

QMimeData* TNowPlayingModel::mimeData(const QModelIndexList& indexes) const {
  QMimeData* data = QAbstractTableModel::mimeData(indexes);
  if (!data) return nullptr;
  std::vector<int> rows;
  for (const QModelIndex& i : indexes) rows.push_back(i.row());
  // indexes holds one entry per selected cell, so the rows are sorted and duplicates removed.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  LastDragged() = Songs(rows);
  // The payload is empty: the format only marks the drag, and DraggedSongs supplies the songs.
  data->setData(QString::fromLatin1(kDragMime), QByteArray());
  return data;
}

TSongRefs TNowPlayingModel::DraggedSongs() { return LastDragged(); }

void TNowPlayingModel::syncRows() {
  const int count = player_.Count();
  // Only the tail changes: for example, 5 rows and a count of 3 removes rows 3..4. Rows that moved
  // within the list are covered by the full repaint in Refresh.
  if (count > rows_) {
    beginInsertRows({}, rows_, count - 1);
    rows_ = count;
    endInsertRows();
  } else if (count < rows_) {
    beginRemoveRows({}, count, rows_ - 1);
    rows_ = count;
    endRemoveRows();
  }
}

void TNowPlayingModel::Refresh() {
  // Unlock calls back here when the last lock is released.
  if (lock_ > 0) return;
  syncRows();
  if (rows_ > 0) Q_EMIT dataChanged(index(0, 0), index(rows_ - 1, kTrackColumnCount - 1));
}

void TNowPlayingModel::Unlock() {
  if (lock_ > 0 && --lock_ == 0) Refresh();
}

QString TNowPlayingModel::StatusText(const std::vector<int>& selectedRows) const {
  qint64 selected = 0;
  bool selectedUnknown = false;
  for (int row : selectedRows) {
    const TSongListData* s = Song(row);
    if (!s) continue;
    // A negative length means unknown: it adds nothing to the sum but puts "+" on the selected
    // total.
    if (s->SongLength < 0) selectedUnknown = true;
    else selected += s->SongLength;
  }
  const QString total = FormatDuration(player_.GetTotalLength()) + (player_.GetUnknownLengthCount() > 0 ? QStringLiteral("+") : QString());
  // The selected part is left out when the known selected length is zero, even if some selected
  // lengths are unknown.
  if (selected <= 0) return QStringLiteral("Total: %1").arg(total);
  return QStringLiteral("Total: %1 (Selected: %2)").arg(total, FormatDuration(selected) + (selectedUnknown ? QStringLiteral("+") : QString()));
}
