#pragma once
// The Now Playing list as a table: row i shows entry i of the player's list, read on demand (no
// copy of the list). Views of the same player all follow its notifications; an edit that takes
// several steps holds the update lock, and the views catch up once when it ends.
//
// Threads: main thread.
#include <QAbstractTableModel>
#include <vector>

#include "library/SongData.h"

class TFullPlayer;

// Where a drop lands in the Now Playing list.
enum class TDropSpot { Above, Onto, Below, Empty };

// Where the block of selected rows (sorted) goes when dropped at targetRow: the index in the
// list without them (for TFullPlayer::MoveEntries). Dropped onto a row that comes after the
// first selected row, the block goes after that row; onto another row, before it; above or
// below as shown; on empty space, at the end.
int NowPlayingDropIndex(const std::vector<int>& rows, int targetRow, TDropSpot spot, int count);

class TNowPlayingModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TNowPlayingModel(TFullPlayer& player, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
  // A drag of rows carries the item model's own format and kDragMime; the dragged songs are
  // kept (with a reference each) for drop targets elsewhere until the next drag starts.
  static constexpr const char* kDragMime = "application/x-cadenzo-now-playing";
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  // The songs of the drag that started last from a Now Playing list (drags are one at a time).
  static TSongRefs DraggedSongs();

  TFullPlayer& Player() const { return player_; }
  TSongListData* Song(int row) const;  // no reference taken
  // The songs of rows (sorted), each with a reference.
  TSongRefs Songs(const std::vector<int>& rows) const;

  // Catches up with the player's list: the row count, every row repainted.
  void Refresh();
  // Raised while a multi-step edit runs; the last release refreshes.
  void Lock() { ++lock_; }
  void Unlock();

  // "Total: 1:02:03+ (Selected: 4:05)": the list's known length ("+" when some lengths are
  // unknown) and the selected rows' when they have a known length.
  QString StatusText(const std::vector<int>& selectedRows) const;

 Q_SIGNALS:
  // The current entry changed: views scroll it into view.
  void CurrentChanged(int row);

 private:
  void syncRows();
  TFullPlayer& player_;
  int rows_ = 0;
  int lock_ = 0;
};

// Holds a model's update lock for a scope.
class TNowPlayingLock {
 public:
  explicit TNowPlayingLock(TNowPlayingModel& m) : m_(m) { m_.Lock(); }
  ~TNowPlayingLock() { m_.Unlock(); }
  TNowPlayingLock(const TNowPlayingLock&) = delete;
  TNowPlayingLock& operator=(const TNowPlayingLock&) = delete;

 private:
  TNowPlayingModel& m_;
};
