#pragma once
// Sorting a track list: the sort keys (column tag and direction), the header-click rules, and
// the comparison of two tracks: the keys in order, then Title, Artist, Album and Path ascending.
//
// Texts compare case-insensitively in the user's locale through collation keys made once per
// row and text (kept with the row), so sorting a long list compares bytes, not strings. Every
// comparison is three-way and the order is a strict weak order: two rows compare equal only
// when every key and every tie-break is equal.
//
// Threads: a comparer belongs to one thread; rows are compared on the thread that owns them.
#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "navigation/TrackColumns.h"

class TSongListData;

struct TSortKey {
  int Tag = ctTitle;
  bool Ascending = true;
  bool operator==(const TSortKey&) const = default;
};
using TSortKeys = std::vector<TSortKey>;

// Year, Played #, Last Played and Rating sort descending when first clicked.
bool DefaultAscending(int tag);
// A click on a column header: without Ctrl (and unless the column is already the only key) the
// keys are cleared first; a column among the keys changes direction, another is appended with
// its default direction.
void ClickSortColumn(TSortKeys& keys, int tag, bool ctrl);
// The header mark of a column: 21 ascending, 22 descending, 0 none.
constexpr int kSortMarkAscending = 21, kSortMarkDescending = 22;
int SortMark(const TSortKeys& keys, int tag);

// Three-way comparison of two upper-cased paths: files of a folder come before the files of
// its subfolders; otherwise by character.
int ComparePaths(const QString& a, const QString& b);

// The value an integer column sorts by (length, year, play count, track, rating, bitrate, file
// size, BPM, sample rate, channels); none for the other columns.
std::optional<qint64> IntegerSortValue(const TSongListData& song, int tag);

// One entry of a track list: the record (one reference, released with the row) and the
// comparison keys made for it so far. Small, so that reordering a long list moves little.
class TTrackRow {
 public:
  explicit TTrackRow(TSongListData* song);  // takes over the caller's reference
  ~TTrackRow();
  TTrackRow(TTrackRow&& other) noexcept;
  TTrackRow& operator=(TTrackRow&& other) noexcept;
  TTrackRow(const TTrackRow&) = delete;
  TTrackRow& operator=(const TTrackRow&) = delete;

  TSongListData* Song() const { return song_; }
  // After the record changed: its keys are made again when next needed.
  void ForgetKeys() { keys_.reset(); }
  // Another row for the same record (a new reference) with the keys made so far.
  TTrackRow Copy() const;

 private:
  friend class TTrackComparer;
  struct TKeys {
    std::optional<QCollatorSortKey> Title, Artist, Album;
    QString Path;  // upper-cased display path; null until made
    std::vector<std::pair<int, QCollatorSortKey>> Other;
    std::vector<std::pair<int, double>> Numbers;  // numeric columns, as read from the record
  };
  TKeys& keys() const;
  TSongListData* song_;
  mutable std::unique_ptr<TKeys> keys_;
};

class TTrackComparer {
 public:
  TTrackComparer();  // the user's locale, ignoring case
  ~TTrackComparer();

  // Makes every key a comparison by these sort keys and the tie-breaks needs, now: afterwards
  // such comparisons read only the row's keys, never the record (a worker sorts rows whose
  // records the main thread may already show and change).
  void Prepare(const TTrackRow& row, const TSortKeys& keys);
  // <0, 0, >0: a before, equal to, after b by the keys and then the tie-breaks.
  int Compare(const TTrackRow& a, const TTrackRow& b, const TSortKeys& keys);
  // By one column, ascending.
  int CompareBy(const TTrackRow& a, const TTrackRow& b, int tag);
  // Forgets the collation keys kept for repeated names (a new list).
  void ClearNames() { names_.clear(); }

 private:
  const QCollatorSortKey& textKey(const TTrackRow& row, int tag);
  const QString& pathKey(const TTrackRow& row);
  double numberKey(const TTrackRow& row, int tag);
  QCollatorSortKey makeKey(const QString& text, bool repeated);

  QCollator collator_;
  QHash<QString, QCollatorSortKey> names_;  // keys of names many rows share (artists, albums, …)
};

// The comparison on two records alone (keys made on the spot); for callers outside a list.
int CompareTracks(TSongListData& a, TSongListData& b, const TSortKeys& keys);
