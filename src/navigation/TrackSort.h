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
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "library/SongData.h"
#include "navigation/TrackColumns.h"

class TListRanks;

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

// One entry of a track list: the record and the comparison keys made for it so far. Small, so
// that reordering a long list moves little.
class TTrackRow {
 public:
  explicit TTrackRow(TSongRef song);
  ~TTrackRow();
  TTrackRow(TTrackRow&& other) noexcept;
  TTrackRow& operator=(TTrackRow&& other) noexcept;
  TTrackRow(const TTrackRow&) = delete;
  TTrackRow& operator=(const TTrackRow&) = delete;

  TSongListData* Song() const { return song_.get(); }
  // After the record changed: its keys are made again when next needed.
  void ForgetKeys() { keys_.reset(); }

 private:
  friend class TTrackComparer;
  struct TKeys {
    std::optional<QCollatorSortKey> Title, Artist, Album;
    QString Path;  // upper-cased display path; null until made
    std::vector<std::pair<int, QCollatorSortKey>> Other;
    std::vector<std::pair<int, double>> Numbers;  // numeric columns, as read from the record
  };
  TKeys& keys() const;
  TSongRef song_;
  mutable std::unique_ptr<TKeys> keys_;
};

class TTrackComparer {
 public:
  TTrackComparer();  // the user's locale, ignoring case
  ~TTrackComparer();

  // <0, 0, >0: a before, equal to, after b by the keys and then the tie-breaks.
  int Compare(const TTrackRow& a, const TTrackRow& b, const TSortKeys& keys);
  // By one column, ascending.
  int CompareBy(const TTrackRow& a, const TTrackRow& b, int tag);
  // Forgets the collation keys kept for repeated names (a new list).
  void ClearNames() { names_.clear(); }

 private:
  friend std::vector<int> SortOrder(const std::vector<TTrackRow>& rows, const TSortKeys& keys, TTrackComparer& comparer,
                                    TListRanks& ranks);
  const QCollatorSortKey& textKey(const TTrackRow& row, int tag);
  const QString& pathKey(const TTrackRow& row);
  double numberKey(const TTrackRow& row, int tag);
  QCollatorSortKey makeKey(const QString& text, bool repeated);

  QCollator collator_;
  QHash<QString, QCollatorSortKey> names_;  // keys of names many rows share (artists, albums, …)
};

// The text a text column sorts by; repeated: many rows share it (names), so its key is kept.
QString SortText(TSongListData& song, int tag, bool* repeated);
// True for the columns that sort by text (collation keys); Path sorts by ComparePaths.
bool IsTextSortColumn(int tag);

// ---- Ranks ----------------------------------------------------------------------------------
// A long list sorted again and again compares integers: for a column, each row's rank among the
// list's rows (rows that compare equal by the column share one), made once from the keys; the
// tie-break rank (kTieBreakRank) orders by Title, Artist, Album and Path at once. Ranks are kept
// in row order and hold while the list keeps the same rows and records.
constexpr int kTieBreakRank = -1;

class TListRanks {
 public:
  const std::vector<uint32_t>* Find(int tag) const;
  void Set(int tag, std::vector<uint32_t> ranks);
  // The rows were put into the order order[newRow] = oldRow.
  void Permute(const std::vector<int>& order);
  void Clear() { columns_.clear(); }
  // The number of rows the ranks are for (0 without ranks).
  size_t Rows() const { return columns_.empty() ? 0 : columns_.front().second.size(); }

 private:
  std::vector<std::pair<int, std::vector<uint32_t>>> columns_;
};

// The rows' order by the keys and the tie-breaks (order[newRow] = oldRow; rows that compare
// equal keep their order). Uses the ranks of these rows and adds those it had to make.
std::vector<int> SortOrder(const std::vector<TTrackRow>& rows, const TSortKeys& keys, TTrackComparer& comparer,
                           TListRanks& ranks);

// The fill worker's order of the rows it reads. Add reads what the order needs from a record
// the worker still owns alone; afterwards the record is never read again, so it can be handed
// to the main thread. Texts become collation keys once (names once per name) and ranks at each
// Place, so rows compare as integers (the path only when title, artist and album are equal).
class TFillOrder {
 public:
  explicit TFillOrder(const TSortKeys& keys);
  ~TFillOrder();
  TFillOrder(const TFillOrder&) = delete;
  TFillOrder& operator=(const TFillOrder&) = delete;

  void Add(TSongListData& song);
  size_t Count() const;
  // Places the rows added since the last call among the earlier ones. added: the new rows
  // (0 = the first of them) in their order; steps: per row of the whole order, whether it is
  // the next of the added rows (false: the next of the earlier rows).
  void Place(std::vector<int>& added, std::vector<bool>& steps);
  // Ranks of all rows placed, in their order: Title, Artist, Album and the tie-break rank.
  TListRanks Ranks();

 private:
  struct TData;
  std::unique_ptr<TData> d_;
};
