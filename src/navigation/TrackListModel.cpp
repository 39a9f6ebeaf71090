/*
 * Serves the track table from rows_, fills it from a worker thread and keeps it sorted while rows
 * arrive. FillForNode starts a job whose worker posts sorted batches with merge steps. addBatch
 * appends each batch and applies the steps, or merges the batch itself once the list has left the
 * worker's order, and fillEnded keeps the worker's ranks only when they still match. The shared
 * TFillJob carries the stop flag to the worker and the InStep and RecordsChanged flags on the main
 * thread, and a posted batch is applied only while its job is still job_. Every reordering goes
 * through applyOrder, which keeps ranks_ and the view's persistent indexes aligned with rows_.
 */
#include "navigation/TrackListModel.h"

#include <QPointer>
#include <algorithm>
#include <unordered_set>
#include <numeric>

#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/Trace.h"
#include "core/EventHub.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "library/SongFormat.h"
#include "navigation/TrackCells.h"
#include "scanning/MediaManage.h"

namespace {
constexpr qint64 kReportIntervalMs = 500;  // batches after the first
constexpr qint64 kFirstBatchMs = 40;       // the first batch: after this long or kFirstBatchRows rows
constexpr size_t kFirstBatchRows = 500;

// The columns whose cells turn yellow in Unsynchronized Tags when the file's tag differs.
uint32_t TagDifferenceOf(int tag) {
  switch (tag) {
    case ctTitle: return tdSongTitle;
    case ctArtist: return tdArtist;
    case ctAlbum: return tdAlbum;
    case ctYear: return tdYear;
    case ctGenre: return tdGenreName;
    case ctTrack: return tdSongOrder;
    default: return 0;
  }
}

// True for the preview node kinds, the range nkPreviews to nkPreviewAlbum inclusive.
bool IsPreviewKind(int kind) { return kind >= nkPreviews && kind <= nkPreviewAlbum; }
}  // namespace

// Shared through shared_ptr by the model and the worker's lambdas, so it outlives whichever lets
// go last; only Stop is read across threads, hence atomic.
struct TTrackListModel::TFillJob {
  std::atomic<bool> Stop{false};
  TNodeQuery Query;
  TSortKeys Keys;  // the keys the worker sorts by
  QString Caption;
  // Main thread: the list is still in the worker's order (nothing else reordered it), so a
  // batch's merge steps apply as they are.
  bool InStep = true;
  // Main thread: a record was changed during the fill (the worker's ranks are out of date).
  bool RecordsChanged = false;
};

TTrackListModel::TTrackListModel(QObject* parent) : QAbstractTableModel(parent) {
  // With this as the context object, the connection ends when the model is destroyed.
  connect(&Events(), &TEventHub::DriveChanged, this, [this](const TDriveChange& change) { DriveChanged(change); });
}

void TTrackListModel::DriveChanged(const TDriveChange& change) {
  QString mount = change.MountPoint;
  while (mount.size() > 1 && mount.endsWith(u'/')) mount.chop(1);
  bool any = false;
  for (TTrackRow& row : rows_) {
    TSongListData* s = row.Song();
    // Only rows on the medium that changed are touched: its old or its new id.
    if (!s || (s->IDMedia != change.OldMediaId && s->IDMedia != change.NewMediaId)) continue;
    QString path = s->SongPath;
    if (path.startsWith(QStringLiteral("?:"))) {
      path.remove(0, 1);  // the stored form
    } else if (!mount.isEmpty() && mount != u'/' && path.startsWith(mount + u'/')) {
      path = u':' + path.mid(mount.size());  // below the mount point that changed
    } else {
      continue;
    }
    ResolveLocation(s->IDMedia, path, true);
    if (path == s->SongPath) continue;
    s->SongPath = path;
    any = true;
  }
  if (!any) return;
  // Paths are sort keys, so ranks made before are dropped and a running fill is told its ranks are
  // stale.
  recordsChanged();
  Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

TTrackListModel::~TTrackListModel() { stopFill(); }

int TTrackListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TTrackListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kTrackColumnCount; }

TSongListData* TTrackListModel::Song(int row) const {
  // Out-of-range rows give null, so callers can pass view rows unchecked.
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)].Song() : nullptr;
}

QVariant TTrackListModel::data(const QModelIndex& index, int role) const {
  TSongListData* s = index.isValid() ? Song(index.row()) : nullptr;
  if (!s) return {};
  const int tag = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (role == Qt::EditRole && tag == ctRating) return ComboIndexOfRating(s->Rating);
      return CellText(*s, tag, node_.Kind, index.row());
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignVCenter |
                                 (ColumnAlignment(tag) == TColumnAlign::Right ? Qt::AlignRight : Qt::AlignLeft));
    case GreyRole:
      // Grey when the track is unplayable, or when it is uncached, not in a preview node, stored
      // under "?" (its medium absent) and not on a network drive.
      if (s->StatusFlags & sfUnplayable) return true;
      return s->CacheStatus != 1 && !IsPreviewKind(node_.Kind) && s->SongPath.startsWith(u'?') &&
             DriveTypeOfMedia(s->IDMedia) != dtNetwork;
    case RatingImageRole:
      if (tag != ctRating || s->Rating < 0 || s->Rating > 100) return {};
      // Example: rating 100 gives image 0, 50 gives 5, 6 gives 9 and 0 gives 10; ratings outside
      // 0..100 get no image.
      return 10 - (s->Rating + 4) / 10;
    case DifferentTagRole:
      return node_.Kind == nkUnsynchronizedTags && (s->DifferentTags & TagDifferenceOf(tag)) != 0;
    default:
      return {};
  }
}

QVariant TTrackListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kTrackColumnCount) return {};
  switch (role) {
    case Qt::DisplayRole: return ColumnCaption(section);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignVCenter |
                                 (ColumnAlignment(section) == TColumnAlign::Right ? Qt::AlignRight : Qt::AlignLeft));
    case SortMarkRole: return SortMark(keys_, section);
    default: return {};
  }
}

Qt::ItemFlags TTrackListModel::flags(const QModelIndex& index) const {
  // The invalid index is the empty area of the list, which still takes drops.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  if (ColumnEditable(index.column())) f |= Qt::ItemIsEditable;
  return f;
}

bool TTrackListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TSongListData* s = index.isValid() && role == Qt::EditRole ? Song(index.row()) : nullptr;
  if (!s || !ApplyCellEdit(*s, index.column(), value, node_.Kind)) return false;
  // The edit can change this row's sort keys, so its cached keys are forgotten and the list-wide
  // ranks go out of date.
  rows_[static_cast<size_t>(index.row())].ForgetKeys();
  recordsChanged();
  Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), kTrackColumnCount - 1));
  Q_EMIT StatusChanged();
  return true;
}

// ---- Filling ----------------------------------------------------------------------------

void TTrackListModel::stopFill() {
  // Resetting job_ makes every batch still queued for this job fail the job_ check, even if the
  // worker has posted it already.
  if (job_) job_->Stop = true;  // the worker ends by itself; its later batches are dropped
  job_.reset();
  filling_ = false;
}

void TTrackListModel::clearRows() {
  // Ranks are cleared even when there are no rows, so no stale ranks survive into the next fill.
  ranks_.Clear();
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();  // releases the records
  endResetModel();
}

void TTrackListModel::FillForNode(const TMusicTreeData& node) {
  const QString caption = node.Caption;
  Trace(TraceCat::Tree, QStringLiteral("Node %1 starting.").arg(caption));
  stopFill();
  Trace(TraceCat::Tree, QStringLiteral("Node %1 going to clear SongList.").arg(caption));
  clearRows();
  // Refill passes node_ itself, so the copy is skipped when source and destination are the same
  // object.
  if (&node != &node_) node_ = node;
  comparer_.ClearNames();
  auto job = std::make_shared<TFillJob>();
  job->Query = NodeQuery(node_);
  job->Caption = caption;
  source_ = job->Query.Source;
  keys_ = job->Query.Keys;
  job->Keys = keys_;
  Q_EMIT headerDataChanged(Qt::Horizontal, 0, kTrackColumnCount - 1);
  Q_EMIT StatusChanged();
  // Only query, playlist and My Computer folder lists are read; any other source leaves the list
  // empty with its keys and header already set.
  if (source_ != TListSource::Query && source_ != TListSource::Playlist && source_ != TListSource::ComputerFolder) return;

  job_ = job;
  filling_ = true;
  Q_EMIT FillProgress(QStringLiteral("Opening query..."), 0);
  // The worker holds only a QPointer to the model, so a batch posted after the model is destroyed
  // finds self null and does nothing.
  QPointer<TTrackListModel> self(this);
  auto* threader = new TThreader;  // frees itself when the thread ends
  threader->CanBeEasilyTerminated = true;
  threader->OnCallProcObj = [self, job](TGenThread& thread, const QVariant&) {
    // The worker keeps the order of everything read (TFillOrder) and, for each batch, works out
    // where the new rows go among the rows posted before, so the main thread only moves rows.
    // The records go to the main thread with the batch; the worker keeps only its keys.
    TFillOrder order(job->Keys);
    std::vector<TTrackRow> batch;  // read since the last post, in reading order
    qint64 lastPost = TickCount();
    bool first = true;
    int count = 0;
    // Moves the batch out in the order listed by added, which is the order the main thread appends
    // it in, and records with steps where each merged row comes from; count is the running total
    // shown as progress.
    const auto post = [&] {
      std::vector<int> added;
      auto steps = std::make_shared<std::vector<bool>>();  // per merged row: taken from the batch
      order.Place(added, *steps);
      auto rows = std::make_shared<std::vector<TTrackRow>>();
      rows->reserve(batch.size());
      for (const int i : added) rows->push_back(std::move(batch[static_cast<size_t>(i)]));
      batch.clear();
      PostToMainThread([self, job, rows, steps, count] {
        if (!self || self->job_ != job) return;  // an earlier fill: the rows go with the lambda
        self->addBatch(*rows, *steps, *job);
        Q_EMIT self->FillProgress(QStringLiteral("Reading songs..."), count);
      });
      lastPost = TickCount();
      first = false;
    };
    const auto stopped = [&] { return job->Stop.load() || thread.Terminated(); };
    LoadNodeTracks(
        job->Query,
        [&](TSongRef song) {
          order.Add(*song);
          batch.emplace_back(std::move(song));
          ++count;
          const qint64 waited = TickCount() - lastPost;
          // The first batch goes out after 40 ms or 500 rows, whichever comes first; later ones
          // only after 500 ms without a post.
          if (first ? (waited >= kFirstBatchMs || batch.size() >= kFirstBatchRows) : waited >= kReportIntervalMs) post();
        },
        stopped);
    // A stopped fill posts no last batch and hands over empty ranks.
    if (!batch.empty() && !stopped()) post();
    batch.clear();
    // The ranks let the main thread sort the complete list by comparing integers.
    auto ranks = std::make_shared<TListRanks>(stopped() ? TListRanks() : order.Ranks());
    PostToMainThread([self, job, ranks] {
      if (self && self->job_ == job) self->fillEnded(job, *ranks);
    });
  };
  threader->Start();
}

void TTrackListModel::addBatch(std::vector<TTrackRow>& batch, const std::vector<bool>& steps, TFillJob& job) {
  if (batch.empty()) return;
  ranks_.Clear();
  const int n = static_cast<int>(rows_.size()), m = static_cast<int>(batch.size());
  // Rows are appended at the end first, so the view sees a plain insert, and are then moved into
  // place.
  beginInsertRows({}, n, n + m - 1);
  rows_.reserve(rows_.size() + batch.size());
  for (TTrackRow& row : batch) rows_.push_back(std::move(row));
  batch.clear();
  endInsertRows();
  if (!keys_.empty()) {
    // Example: with 2 rows already shown and steps [false, true, false], the order is [0, 2, 1],
    // so the new row lands between the old two; the steps apply only while the list is still in
    // the worker's order, keyed the same, and covers every row.
    if (job.InStep && keys_ == job.Keys && steps.size() == rows_.size()) {
      std::vector<int> order;
      order.reserve(steps.size());
      int i = 0, j = n;
      for (const bool fromBatch : steps) order.push_back(fromBatch ? j++ : i++);
      applyOrder(order);
    } else {  // the list was sorted otherwise meanwhile: merge here
      job.InStep = false;
      // Once InStep is false it stays false for this job, so every later batch is sorted and
      // merged here.
      std::sort(rows_.begin() + n, rows_.end(),
                [this](const TTrackRow& a, const TTrackRow& b) { return comparer_.Compare(a, b, keys_) < 0; });
      mergeTail(n);
    }
  }
  Q_EMIT StatusChanged();
}

void TTrackListModel::fillEnded(const std::shared_ptr<TFillJob>& job, TListRanks& ranks) {
  // The worker's ranks are in its order: they hold when the list is still in that order and
  // no record changed meanwhile.
  if (job->InStep && !job->RecordsChanged && keys_ == job->Keys && ranks.Rows() == rows_.size())
    ranks_ = std::move(ranks);
  Trace(TraceCat::Tree, QStringLiteral("Node %1 filled: %2 tracks.").arg(job->Caption).arg(rows_.size()));
  job_.reset();
  filling_ = false;
  Q_EMIT FillFinished();
  Q_EMIT StatusChanged();
}

// ---- Sorting ----------------------------------------------------------------------------

void TTrackListModel::recordsChanged() {
  // Invalidates the ranks of the current list and, during a fill, those the worker will hand over.
  ranks_.Clear();
  if (job_) job_->RecordsChanged = true;
}

void TTrackListModel::applyOrder(const std::vector<int>& order) {
  bool moved = false;
  // An identity order returns before any layout signal, so views are not reset for nothing.
  for (size_t i = 0; i < order.size() && !moved; ++i) moved = order[i] != static_cast<int>(i);
  if (!moved) return;
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> newRowOf(order.size());
  std::vector<TTrackRow> sorted;
  sorted.reserve(rows_.size());
  for (size_t i = 0; i < order.size(); ++i) {
    // newRowOf is the inverse of order, used to move each persistent index from its old row to its
    // new one.
    newRowOf[static_cast<size_t>(order[i])] = static_cast<int>(i);
    sorted.push_back(std::move(rows_[static_cast<size_t>(order[i])]));
  }
  rows_ = std::move(sorted);
  // Ranks are kept in row order, so they are permuted the same way as rows_.
  ranks_.Permute(order);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& i : before) after.append(index(newRowOf[static_cast<size_t>(i.row())], i.column()));
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Rows before sortedCount and the rows from sortedCount on must each be sorted already; the merge
// keeps the result sorted without comparing within either part.
void TTrackListModel::mergeTail(int sortedCount) {
  const int total = static_cast<int>(rows_.size());
  std::vector<int> order;
  order.reserve(rows_.size());
  int i = 0, j = sortedCount;
  while (i < sortedCount && j < total) {
    // Ties keep the earlier row first.
    if (comparer_.Compare(rows_[static_cast<size_t>(j)], rows_[static_cast<size_t>(i)], keys_) < 0)
      order.push_back(j++);
    else
      order.push_back(i++);
  }
  while (i < sortedCount) order.push_back(i++);
  while (j < total) order.push_back(j++);
  applyOrder(order);
}

void TTrackListModel::SortList() {
  // Any sort outside the worker's steps means later batches must be merged on the main thread.
  if (job_) job_->InStep = false;
  if (keys_.empty() || rows_.size() < 2) return;
  // SortOrder gets ranks_ and, when the ranks are present, can compare integers instead of
  // records.
  const std::vector<int> order = SortOrder(rows_, keys_, comparer_, ranks_);
  applyOrder(order);
}

void TTrackListModel::SetSortKeys(const TSortKeys& keys) {
  keys_ = keys;
  Q_EMIT headerDataChanged(Qt::Horizontal, 0, kTrackColumnCount - 1);
  SortList();
}

void TTrackListModel::ClickHeader(int tag, bool ctrl) {
  TSortKeys keys = keys_;
  // Works on a copy so SetSortKeys sees the new keys, repaints the header sort marks and sorts.
  ClickSortColumn(keys, tag, ctrl);
  SetSortKeys(keys);
}

// ---- Records ----------------------------------------------------------------------------

int TTrackListModel::RowOf(const TSongListData* song) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].Song() == song) return static_cast<int>(i);
  return -1;
}

TSongRefs TTrackListModel::Songs(std::vector<int> rows) const {
  // Sorting and removing duplicates gives row order with each row once; invalid rows are skipped
  // by Song.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  TSongRefs songs;
  for (const int row : rows)
    if (TSongListData* s = Song(row)) songs.push_back(TSongRef::Retain(s));
  return songs;
}

void TTrackListModel::RecordsChanged(const std::vector<TSongListData*>& songs) {
  for (const TSongListData* song : songs) {
    const int row = RowOf(song);
    if (row < 0) continue;
    // Each changed row's keys are recomputed on demand; rows not in the list are ignored.
    rows_[static_cast<size_t>(row)].ForgetKeys();
    recordsChanged();
    Q_EMIT dataChanged(index(row, 0), index(row, kTrackColumnCount - 1));
  }
  Q_EMIT StatusChanged();
}

void TTrackListModel::RecordsRemoved(const std::vector<TSongListData*>& songs) {
  std::unordered_set<int> ids;
  std::unordered_set<const TSongListData*> records;
  for (const TSongListData* song : songs) {
    records.insert(song);
    // Only positive ids are matched, so a record without a library id is removed only when it is
    // the same object.
    if (song->ID > 0) ids.insert(song->ID);
  }
  const auto gone = [&](const TTrackRow& row) {
    const TSongListData* s = row.Song();
    return records.count(s) || (s->ID > 0 && ids.count(s->ID));
  };
  // From the end, a run of neighbouring rows at a time.
  bool removed = false;
  // Working from the end keeps the indexes of earlier rows valid; example: if rows 2, 3 and 4 go,
  // one beginRemoveRows(2, 4) removes them and the scan resumes at row 1.
  for (int last = static_cast<int>(rows_.size()) - 1; last >= 0; --last) {
    if (!gone(rows_[static_cast<size_t>(last)])) continue;
    int first = last;
    while (first > 0 && gone(rows_[static_cast<size_t>(first - 1)])) --first;
    beginRemoveRows({}, first, last);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    endRemoveRows();
    removed = true;
    last = first;
  }
  if (!removed) return;
  ranks_.Clear();
  recordsChanged();
  Q_EMIT StatusChanged();
}

QString TTrackListModel::StatusText(const std::vector<int>& selectedRows) const {
  TTrackTotals all, selected;
  // Totals cover every row; selected rows out of range are skipped.
  for (const TTrackRow& row : rows_) all.Add(*row.Song());
  for (const int row : selectedRows)
    if (const TSongListData* s = Song(row)) selected.Add(*s);
  return ::StatusText(all, &selected);
}

// ---- Playlist order ---------------------------------------------------------------------

int TTrackListModel::MovePlaylistRows(std::vector<int> rows, int dropRow) {
  // Rows cannot be reordered while a fill is still adding them.
  if (node_.Kind != nkPlaylist || filling_) return -1;
  const int total = static_cast<int>(rows_.size());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::erase_if(rows, [total](int r) { return r < 0 || r >= total; });
  if (rows.empty()) return -1;
  // Example: 5 rows, rows {3, 1} and dropRow 2 give order [0, 1, 3, 2, 4] and return 1; dropRow is
  // clamped to 0..total.
  dropRow = std::clamp(dropRow, 0, total);
  std::vector<int> order;  // order[newRow] = oldRow
  std::vector<bool> moving(static_cast<size_t>(total), false);
  for (const int r : rows) moving[static_cast<size_t>(r)] = true;
  int first = -1;
  for (int r = 0; r <= total; ++r) {
    if (r == dropRow) {
      first = static_cast<int>(order.size());
      order.insert(order.end(), rows.begin(), rows.end());
    }
    if (r < total && !moving[static_cast<size_t>(r)]) order.push_back(r);
  }
  {
    // Every entry gets its new position, so gaps left by removed entries never give two
    // entries the same number.
    TDbTransaction transaction;
    for (size_t i = 0; i < order.size(); ++i) {
      const TSongListData* s = rows_[static_cast<size_t>(order[i])].Song();
      // A failed update returns -1 before applyOrder, so the rows on screen keep their old order.
      if (!ExecuteString(QStringLiteral("UPDATE PlaylistSongs SET SongOrder = ? WHERE IDPlaylistSong = ?"),
                         {static_cast<int>(i), s->IDPlaylistSong}))
        return -1;
    }
    if (!transaction.Commit()) return -1;
  }
  applyOrder(order);  // no fill runs: nothing to keep in step
  // ListPosition is set to the new row number of each entry, matching the SongOrder just stored.
  for (size_t i = 0; i < rows_.size(); ++i) rows_[i].Song()->ListPosition = static_cast<int32_t>(i);
  Q_EMIT dataChanged(index(0, ctTitle), index(total - 1, ctTitle));
  return first;
}
