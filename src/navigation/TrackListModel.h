#pragma once
// The track list beside the library tree: the records of the selected node's tracks, shown as a
// table whose column number is the column tag (TrackColumns.h; the view orders and hides the
// columns by the column manager's layout).
//
// Filling: FillForNode clears the list and reads the node's tracks on a worker thread. The worker
// makes each row's comparison keys, sorts what it read by the list's sort keys and posts it in
// batches: the first as soon as a few rows are there, then at most every 500 ms. The worker also
// works out where each new row goes among the rows posted before, so the main thread only
// appends and moves rows (no comparisons): it is never held up for long and the list looks
// sorted all the while. At the end the worker hands over the rows' ranks (TrackSort.h), so
// sorting the complete list by header clicks compares integers. Every fill has a new
// generation: batches of an earlier fill are dropped when they arrive, so its rows never show
// in a later list.
//
// Threads: the model and its records belong to the main thread; the worker hands over records
// it made and never touches them again.
#include <QAbstractTableModel>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

#include "library/SongData.h"
#include "navigation/MusicTreeData.h"
#include "navigation/TrackQueries.h"
#include "navigation/TrackSort.h"

struct TDriveChange;

class TTrackListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Roles {
    GreyRole = Qt::UserRole + 1,  // bool: the track's medium is absent or the file could not be played
    RatingImageRole,              // int: star image 10 - (rating + 4) / 10, or none (invalid)
    DifferentTagRole,             // bool: Unsynchronized Tags: this cell differs from the file's tag
    SortMarkRole,                 // header: 21 ascending, 22 descending, 0 none
    CurrentRole,                  // bool: the player's current entry (drawn bold)
  };

  explicit TTrackListModel(QObject* parent = nullptr);
  ~TTrackListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // In-place edit of a cell (ApplyCellEdit): text, or for Rating the chosen entry's index.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // ---- Filling ----
  // Stops the running fill, clears the list and starts reading the node's tracks. A Now
  // Playing or Web node leaves the list empty (Source() tells the window which view to show).
  void FillForNode(const TMusicTreeData& node);
  // Fills again for the current node (after a drop, paste or remove).
  void Refill() { FillForNode(node_); }
  bool Filling() const { return filling_; }
  const TMusicTreeData& Node() const { return node_; }
  TListSource Source() const { return source_; }

  // ---- Sorting ----
  const TSortKeys& SortKeys() const { return keys_; }
  // A click on a column header (Ctrl adds the column to the keys), then the list is sorted.
  void ClickHeader(int tag, bool ctrl);
  void SetSortKeys(const TSortKeys& keys);
  // Sorts the list by the keys (nothing without keys). Rows keep their selection and focus:
  // the view's persistent indexes move with their records.
  void SortList();

  // ---- Records ----
  TSongListData* Song(int row) const;  // no reference taken
  int RowOf(const TSongListData* song) const;
  // The records of rows in row order (each row once).
  TSongRefs Songs(std::vector<int> rows) const;
  // Records changed elsewhere (tracks-changed hook): their rows are repainted and re-keyed.
  void RecordsChanged(const std::vector<TSongListData*>& songs);
  // Drops the rows of tracks that left the library (the same records, or the same ids).
  void RecordsRemoved(const std::vector<TSongListData*>& songs);
  // A volume came, went or moved (Events().DriveChanged, connected by the model): the rows of
  // its media are resolved again ("?:/…" while absent, the new mount point when back) and
  // repainted.
  void DriveChanged(const TDriveChange& change);

  // The status line: the whole list, and the selected rows when there are any.
  QString StatusText(const std::vector<int>& selectedRows = {}) const;

  // ---- Playlist order ----
  // Moves the rows (a playlist's entries) in front of row dropRow (rowCount() for the end) and
  // stores the new order of all entries, numbered 0, 1, 2, … in one transaction. Returns the
  // first row of the moved block, or -1 when nothing moved (not a playlist, a fill running,
  // the database refused).
  int MovePlaylistRows(std::vector<int> rows, int dropRow);

 Q_SIGNALS:
  void FillProgress(const QString& text, int count);  // "Opening query..." / "Reading songs..."
  void FillFinished();
  void StatusChanged();

 private:
  struct TFillJob;
  void addBatch(std::vector<TTrackRow>& batch, const std::vector<bool>& steps, TFillJob& job);
  void fillEnded(const std::shared_ptr<TFillJob>& job, TListRanks& ranks);
  // A record of the list changed: ranks made before are out of date.
  void recordsChanged();
  void stopFill();
  void clearRows();
  // Puts rows into the order order[newRow] = oldRow and moves the persistent indexes along.
  void applyOrder(const std::vector<int>& order);
  void mergeTail(int sortedCount);

  std::vector<TTrackRow> rows_;
  TMusicTreeData node_;
  TListSource source_ = TListSource::None;
  TSortKeys keys_;
  TTrackComparer comparer_;
  TListRanks ranks_;  // of rows_, in row order; empty when out of date
  std::shared_ptr<TFillJob> job_;
  bool filling_ = false;
};
