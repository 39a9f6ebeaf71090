/*
 * Orders the rows of a track list by sort keys in three ways. TTrackComparer compares two rows on
 * demand and caches collation keys, path keys and numbers in each row's lazily made TKeys.
 * SortOrder sorts a whole list at once: every key becomes 64-bit values, numbers by their ordered
 * bits and texts or paths by dense ranks kept in TListRanks, which are reused while the row count
 * holds. TFillOrder places rows as a worker reads them: Add records each row's key data, Place
 * merges the rows added since the last call into the sorted order, and Ranks hands the finished
 * ranks to a TListRanks. Every order ends with the same tie-break: title, artist, album, then
 * path.
 */
#include "navigation/TrackSort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include "library/SongData.h"
#include "navigation/TrackCells.h"
#include "scanning/MediaManage.h"

namespace {
// Returns -1, 0 or 1 from two comparisons, avoiding the overflow a subtraction could cause.
template <typename T>
int ThreeWay(T a, T b) {
  return (a > b) - (a < b);
}

// Doubles from the library are never NaN, but a NaN must not break the order: it comes first.
int ThreeWayReal(double a, double b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  // A NaN against a number gives ThreeWay(false, true) = -1, so the NaN comes first; two NaNs
  // compare equal.
  if (na || nb) return ThreeWay(!na, !nb);
  return ThreeWay(a, b);
}

// Rows the sort keys leave equal go by title, artist, album, then path.
constexpr int kTieBreaks[] = {ctTitle, ctArtist, ctAlbum, ctPath};

// The tie-break order of two rows: by(tag) compares them on one kTieBreaks column, three-way;
// the first difference decides.
template <typename By>
int CompareTieBreak(By by) {
  for (const int tag : kTieBreaks)
    if (const int r = by(tag)) return r;
  return 0;
}

// The tie-break order of rows i and j from per-row ranks of the title, artist and album (equal
// texts share a rank); comparePaths(i, j) compares the paths, three-way.
template <typename ComparePaths>
bool TieBreakLess(const uint32_t* title, const uint32_t* artist, const uint32_t* album, size_t i, size_t j,
                  ComparePaths comparePaths) {
  // Ranks stand in for the collated texts, since equal ranks mean equal collation; only the path
  // needs a real comparison.
  return CompareTieBreak([&](int tag) {
           switch (tag) {
             case ctTitle: return ThreeWay(title[i], title[j]);
             case ctArtist: return ThreeWay(artist[i], artist[j]);
             case ctAlbum: return ThreeWay(album[i], album[j]);
             default: return comparePaths(i, j);
           }
         }) < 0;
}

bool IsNumberColumn(int tag) {
  switch (tag) {
    case ctLastPlayed: case ctLeveling: case ctLength: case ctYear: case ctPlayed: case ctTrack: case ctRating:
    case ctBitrate: case ctFileSize: case ctBPM: case ctSampleRate: case ctChannels:
      return true;
    default:
      return false;
  }
}
}  // namespace

// The path is excluded because it has its own folder-aware order (ComparePaths); tags outside the
// column range are not text columns.
bool IsTextSortColumn(int tag) { return tag >= 0 && tag < kTrackColumnCount && tag != ctPath && !IsNumberColumn(tag); }

// Year, play count, last played and rating start descending; every other column starts ascending.
bool DefaultAscending(int tag) { return tag != ctYear && tag != ctPlayed && tag != ctLastPlayed && tag != ctRating; }

void ClickSortColumn(TSortKeys& keys, int tag, bool ctrl) {
  // Take keys [Title ascending]. A plain click on Title keeps the list and flips Title to
  // descending, while a plain click on Artist clears it to [Artist ascending]. A ctrl-click on
  // Artist gives [Title, Artist ascending], and a ctrl-click on a key already present flips only
  // that key.
  if (!ctrl && !(keys.size() == 1 && keys.front().Tag == tag)) keys.clear();
  for (TSortKey& k : keys) {
    if (k.Tag == tag) {
      k.Ascending = !k.Ascending;
      return;
    }
  }
  keys.push_back({tag, DefaultAscending(tag)});
}

int SortMark(const TSortKeys& keys, int tag) {
  for (const TSortKey& k : keys)
    if (k.Tag == tag) return k.Ascending ? kSortMarkAscending : kSortMarkDescending;
  return 0;
}

// Compares code unit by code unit after the common prefix, except that a path with no "/" left
// after the prefix comes before one that goes deeper. For example, "/m/z.mp3" sorts before
// "/m/a/b.mp3": both share "/m/", and only the second has a "/" after it, even though "z" > "a".
int ComparePaths(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  qsizetype c = 0;
  while (c < n && a.at(c) == b.at(c)) ++c;
  const bool deeperA = a.indexOf(u'/', c) >= 0, deeperB = b.indexOf(u'/', c) >= 0;
  if (deeperA != deeperB) return deeperA ? 1 : -1;  // a file of the folder before its subfolders
  if (c < n) return ThreeWay(a.at(c).unicode(), b.at(c).unicode());
  // When one path is a prefix of the other, the shorter comes first.
  return ThreeWay(a.size(), b.size());
}

TTrackRow::TTrackRow(TSongRef song) : song_(std::move(song)) {}
TTrackRow::~TTrackRow() = default;
TTrackRow::TTrackRow(TTrackRow&& o) noexcept = default;
TTrackRow& TTrackRow::operator=(TTrackRow&& o) noexcept = default;

namespace {
void SetUpCollator(QCollator& collator) {
  // The C locale has no collation (its keys would tell case apart): English stands in for it.
  if (QLocale().language() == QLocale::C) collator.setLocale(QLocale(QLocale::English));
  // Texts that differ only in case get equal sort keys and so share a rank.
  collator.setCaseSensitivity(Qt::CaseInsensitive);
}
}  // namespace

TTrackComparer::TTrackComparer() { SetUpCollator(collator_); }
TTrackComparer::~TTrackComparer() = default;

QCollatorSortKey TTrackComparer::makeKey(const QString& text, bool repeated) {
  // Only texts that many rows share are cached in names_, one key per distinct text; titles and
  // file names get a fresh key on each call.
  if (!repeated) return collator_.sortKey(text);
  auto it = names_.constFind(text);
  if (it == names_.constEnd()) it = names_.insert(text, collator_.sortKey(text));
  return it.value();
}

const QCollatorSortKey& TTrackComparer::textKey(const TTrackRow& row, int tag) {
  // keys() creates the row's TKeys on first use, so each key is computed at most once per row.
  TTrackRow::TKeys& k = row.keys();
  TSongListData& s = *row.song_;
  switch (tag) {
    case ctTitle:
      if (!k.Title) k.Title = makeKey(s.SongTitle, false);
      return *k.Title;
    case ctArtist:
      if (!k.Artist) k.Artist = makeKey(s.Artist, true);
      return *k.Artist;
    case ctAlbum:
      if (!k.Album) k.Album = makeKey(s.Album, true);
      return *k.Album;
    default:
      break;
  }
  // Other text columns live in a small vector searched by tag. Adding a new column may move its
  // entries, so a reference returned earlier for this row's Other is good only until the next new
  // column is added.
  for (const auto& [t, key] : k.Other)
    if (t == tag) return key;
  bool repeated = true;
  const QString text = SortText(s, tag, &repeated);
  k.Other.emplace_back(tag, makeKey(text, repeated));
  return k.Other.back().second;
}

QString SortText(TSongListData& s, int tag, bool* repeated) {
  *repeated = true;
  // repeated tells makeKey and TKeyRanks whether to share keys by text: titles and file names are
  // treated as distinct per row, the other columns as shared. Tags without a text sort as an empty
  // string.
  switch (tag) {
    case ctTitle: *repeated = false; return s.SongTitle;
    case ctArtist: return s.Artist;
    case ctAlbum: return s.Album;
    case ctFilename: *repeated = false; return FileNamePart(s.SongPath);
    case ctGenre: return s.GetGenreName();
    case ctMedia: return MediaCaptionOfId(s.IDMedia);
    case ctCustom1: return s.Custom1;
    case ctCustom2: return s.Custom2;
    case ctCustom3: return s.Custom3;
    case ctAlbumArtist: return s.AlbArt;
    case ctType: return FileExtensionLower(s.SongPath);
    default: return {};
  }
}

const QString& TTrackComparer::pathKey(const TTrackRow& row) {
  QString& path = row.keys().Path;
  if (path.isNull()) {
    // The key is upper-cased so that ComparePaths, which compares code units, ignores case.
    path = DisplayPath(*row.song_).toUpper();
    if (path.isNull()) path = QStringLiteral("");  // made: empty, not null
  }
  return path;
}

TTrackRow::TKeys& TTrackRow::keys() const {
  if (!keys_) keys_ = std::make_unique<TKeys>();
  return *keys_;
}

namespace {
// The value a numeric column (IsNumberColumn) sorts by.
double NumberSortValue(const TSongListData& s, int tag) {
  // Integer columns come from IntegerSortValue. Of the numeric columns only last played and
  // leveling fall through: last played uses LastTimePlayed, and any other tag uses NormalizeTrack.
  const auto integer = IntegerSortValue(s, tag);
  return integer ? static_cast<double>(*integer) : tag == ctLastPlayed ? s.LastTimePlayed : s.NormalizeTrack;
}
}  // namespace

double TTrackComparer::numberKey(const TTrackRow& row, int tag) {
  // Cached per row in a small vector keyed by tag, so each value is computed once.
  for (const auto& [t, value] : row.keys().Numbers)
    if (t == tag) return value;
  const double value = NumberSortValue(*row.song_, tag);
  row.keys().Numbers.emplace_back(tag, value);
  return value;
}

std::optional<qint64> IntegerSortValue(const TSongListData& s, int tag) {
  switch (tag) {
    case ctLength: return s.SongLength;
    case ctYear: return s.Year;
    case ctPlayed: return s.PlayCounter;
    case ctTrack: return s.SongOrder;
    case ctRating: return s.Rating;
    case ctBitrate: return s.BitRate;
    case ctFileSize: return s.FileLength;
    case ctBPM: return s.BPM;
    case ctSampleRate: return s.SamplingFrequency;
    case ctChannels: return s.Stereo;
    default: return std::nullopt;
  }
}

int TTrackComparer::CompareBy(const TTrackRow& a, const TTrackRow& b, int tag) {
  switch (tag) {
    case ctLastPlayed:
    case ctLeveling: return ThreeWayReal(numberKey(a, tag), numberKey(b, tag));
    case ctPath: return ComparePaths(pathKey(a), pathKey(b));
    // Integer columns compare as the doubles from NumberSortValue, using plain ThreeWay.
    case ctLength: case ctYear: case ctPlayed: case ctTrack: case ctRating: case ctBitrate: case ctFileSize:
    case ctBPM: case ctSampleRate: case ctChannels:
      return ThreeWay(numberKey(a, tag), numberKey(b, tag));
    default:
      // Tags outside the column range compare equal, so such keys never decide.
      if (tag < 0 || tag >= kTrackColumnCount) return 0;
      {
        const QCollatorSortKey& ka = textKey(a, tag);  // stays valid: b's keys live elsewhere (or are a's)
        // ThreeWay(…, 0) reduces the collator's result to -1, 0 or 1.
        return ThreeWay(ka.compare(textKey(b, tag)), 0);
      }
  }
}

int TTrackComparer::Compare(const TTrackRow& a, const TTrackRow& b, const TSortKeys& keys) {
  // A row compared with itself is equal without computing any keys.
  if (&a == &b) return 0;
  for (const TSortKey& k : keys)
    if (const int r = CompareBy(a, b, k.Tag)) return k.Ascending ? r : -r;
  return CompareTieBreak([&](int tag) { return CompareBy(a, b, tag); });
}

// ---- Ranks ----------------------------------------------------------------------------------

namespace {
// A double as an integer in ThreeWayReal's order: NaN first (equal to NaN), -0 equal to 0.
int64_t OrderedBits(double v) {
  // Nonnegative doubles' bit patterns already grow with the value. For a negative double the sign
  // bit is cleared and the magnitude negated, so -2.0 maps below -1.0. NaN takes the int64
  // minimum, below even -infinity, and both zeros map to 0.
  if (std::isnan(v)) return std::numeric_limits<int64_t>::min();
  if (v == 0) return 0;
  const auto bits = std::bit_cast<int64_t>(v);
  return bits < 0 ? -(bits & std::numeric_limits<int64_t>::max()) : bits;
}

// Ranks of n items by less (a strict weak order): equal items share a rank.
template <typename Less>
std::vector<uint32_t> RanksBy(size_t n, Less less) {
  // Dense ranks: the indices are sorted, and the rank rises only where the previous item is
  // strictly less. For example, items [b, a, b] sort to indices [1, 0, 2] and get ranks [1, 0, 1].
  std::vector<int> sorted(n);
  std::iota(sorted.begin(), sorted.end(), 0);
  std::sort(sorted.begin(), sorted.end(), less);
  std::vector<uint32_t> ranks(n);
  uint32_t rank = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && less(sorted[i - 1], sorted[i])) ++rank;
    ranks[static_cast<size_t>(sorted[i])] = rank;
  }
  return ranks;
}
}  // namespace

const std::vector<uint32_t>* TListRanks::Find(int tag) const {
  for (const auto& [t, ranks] : columns_)
    if (t == tag) return &ranks;
  return nullptr;
}

void TListRanks::Set(int tag, std::vector<uint32_t> ranks) {
  // A column of a different length means the rows have changed, so all earlier columns are dropped
  // before this one is stored; a column with the same tag is replaced.
  if (!columns_.empty() && ranks.size() != Rows()) columns_.clear();
  for (auto& [t, r] : columns_) {
    if (t == tag) {
      r = std::move(ranks);
      return;
    }
  }
  columns_.emplace_back(tag, std::move(ranks));
}

// order[i] is the earlier index of the row now at position i, as SortOrder returns it; each column
// is rearranged so its ranks follow their rows. A length mismatch drops all ranks instead.
void TListRanks::Permute(const std::vector<int>& order) {
  if (Rows() != order.size()) {
    Clear();
    return;
  }
  for (auto& [t, ranks] : columns_) {
    std::vector<uint32_t> moved(order.size());
    for (size_t i = 0; i < order.size(); ++i) moved[i] = ranks[static_cast<size_t>(order[i])];
    ranks = std::move(moved);
  }
}

std::vector<int> SortOrder(const std::vector<TTrackRow>& rows, const TSortKeys& keys, TTrackComparer& comparer,
                           TListRanks& ranks) {
  const size_t n = rows.size();
  // Ranks for a different row count belong to another list and are dropped.
  if (ranks.Rows() != n) ranks.Clear();
  // ensure computes a column's ranks only when they are missing, so texts collated for an earlier
  // sort are reused.
  const auto ensure = [&](int tag) {
    if (ranks.Find(tag)) return;
    if (tag == ctPath) {
      // Each pointer targets the Path inside a row's TKeys, which is held through unique_ptr, so
      // it stays put while the ranks are computed.
      std::vector<const QString*> paths(n);
      for (size_t i = 0; i < n; ++i) paths[i] = &comparer.pathKey(rows[i]);
      ranks.Set(tag, RanksBy(n, [&](int a, int b) {
                  return ComparePaths(*paths[static_cast<size_t>(a)], *paths[static_cast<size_t>(b)]) < 0;
                }));
      return;
    }
    // The keys are copied into texts, so the sort keeps no references into the rows' Other
    // vectors, which textKey may grow.
    std::vector<QCollatorSortKey> texts;
    texts.reserve(n);
    for (const TTrackRow& row : rows) texts.push_back(comparer.textKey(row, tag));
    ranks.Set(tag, RanksBy(n, [&](int a, int b) {
                return texts[static_cast<size_t>(a)].compare(texts[static_cast<size_t>(b)]) < 0;
              }));
  };
  // The tie-break rank is computed once and reused until the ranks are cleared; it needs title,
  // artist and album ranks plus path comparisons.
  if (!ranks.Find(kTieBreakRank)) {
    for (const int tag : kTieBreaks)
      if (tag != ctPath) ensure(tag);
    const uint32_t* t = ranks.Find(ctTitle)->data();
    const uint32_t* a = ranks.Find(ctArtist)->data();
    const uint32_t* l = ranks.Find(ctAlbum)->data();
    const auto comparePaths = [&](size_t i, size_t j) { return comparer.CompareBy(rows[i], rows[j], ctPath); };
    ranks.Set(kTieBreakRank, RanksBy(n, [&](int x, int y) {
                return TieBreakLess(t, a, l, static_cast<size_t>(x), static_cast<size_t>(y), comparePaths);
              }));
  }
  std::vector<std::vector<int64_t>> columns;  // per key: the rows' values, in the key's direction
  for (const TSortKey& k : keys) {
    if (k.Tag < 0 || k.Tag >= kTrackColumnCount) continue;  // compares equal
    std::vector<int64_t> values(n);
    // Numeric keys use OrderedBits directly; text and path keys use their ranks.
    if (IsNumberColumn(k.Tag)) {
      for (size_t i = 0; i < n; ++i) values[i] = OrderedBits(NumberSortValue(*rows[i].Song(), k.Tag));
    } else {
      ensure(k.Tag);
      const std::vector<uint32_t>& r = *ranks.Find(k.Tag);
      for (size_t i = 0; i < n; ++i) values[i] = r[i];
    }
    if (!k.Ascending)
      for (int64_t& v : values) v = ~v;
    columns.push_back(std::move(values));
  }
  const uint32_t* base = ranks.Find(kTieBreakRank)->data();
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Using the row index as the last test makes the order total, so fully equal rows keep their
  // reading order even though std::sort is not stable.
  std::sort(order.begin(), order.end(), [&](int x, int y) {
    const auto i = static_cast<size_t>(x), j = static_cast<size_t>(y);
    for (const std::vector<int64_t>& c : columns)
      if (c[i] != c[j]) return c[i] < c[j];
    if (base[i] != base[j]) return base[i] < base[j];
    return x < y;
  });
  // order[i] is the index in rows of the row shown at position i.
  return order;
}

// ---- The fill's order -----------------------------------------------------------------------

namespace {
// Collation keys of texts and their ranks. Names (many rows share them) get one key each. Each
// Update places the keys added since among the earlier ones: a sort of the new ones and a merge.
class TKeyRanks {
 public:
  explicit TKeyRanks(bool names) : names_(names) {}
  uint32_t Add(const QString& text, const QCollator& collator) {
    if (names_) {
      const auto it = byText_.constFind(text);
      if (it != byText_.constEnd()) return it.value();
    }
    // Without names, each Add makes a new entry even when the text repeats.
    const auto entry = static_cast<uint32_t>(keys_.size());
    keys_.push_back(collator.sortKey(text));
    if (names_) byText_.insert(text, entry);
    return entry;
  }
  void Update() {
    const size_t old = sorted_.size(), n = keys_.size();
    // With no new entries since the last Update, the ranks still hold.
    if (old == n) return;
    const auto less = [this](uint32_t a, uint32_t b) { return keys_[a].compare(keys_[b]) < 0; };
    std::vector<uint32_t> added(n - old);
    std::iota(added.begin(), added.end(), static_cast<uint32_t>(old));
    // Only the new entries are sorted, since sorted_ is already in key order and a merge places
    // them. Ranks are then renumbered for every entry, because a new text between two earlier ones
    // shifts the ranks above it.
    std::sort(added.begin(), added.end(), less);
    std::vector<uint32_t> merged(n);
    std::merge(sorted_.begin(), sorted_.end(), added.begin(), added.end(), merged.begin(), less);
    sorted_ = std::move(merged);
    ranks_.resize(n);
    uint32_t rank = 0;
    for (size_t i = 0; i < n; ++i) {
      if (i > 0 && less(sorted_[i - 1], sorted_[i])) ++rank;
      ranks_[sorted_[i]] = rank;
    }
  }
  // Valid only for entries that existed at the last Update.
  uint32_t Rank(uint32_t entry) const { return ranks_[entry]; }

 private:
  bool names_;
  QHash<QString, uint32_t> byText_;
  std::vector<QCollatorSortKey> keys_;
  std::vector<uint32_t> sorted_, ranks_;  // entries in key order; rank of each entry
};
}  // namespace

struct TFillOrder::TData {
  struct TRow {
    uint32_t Title = 0, Artist = 0, Album = 0;
    int32_t IDMedia = -1;
    QString Path;       // the stored path, copied while the record was the worker's alone
    QString UpperPath;  // made when a comparison needs it; null until then
  };
  bool Sorted = true;
  TSortKeys Keys;  // the valid ones
  QCollator Collator;
  TKeyRanks Titles{false}, Artists{true}, Albums{true};
  std::vector<std::pair<int, TKeyRanks>> Others;  // other text key columns
  std::vector<TRow> Rows;
  // Row i's key j sits at i * k + j. Title, artist, album and path keys hold 0 here; Place
  // substitutes ranks for the first three, and less compares paths directly.
  std::vector<int64_t> Values;   // per row and key: a number's OrderedBits or an entry of the key's texts
  std::vector<int64_t> Compared;  // per row and key at the last Place: comparable, in the key's direction
  std::vector<uint32_t> TitleRank, ArtistRank, AlbumRank;  // per row at the last Place
  std::vector<int> Order;  // the rows placed, in order

  // Built from the stored path and medium and upper-cased once, when a comparison first needs it.
  const QString& upperPath(size_t i) {
    TRow& r = Rows[i];
    if (r.UpperPath.isNull()) {
      r.UpperPath = DisplayPath(r.Path, r.IDMedia).toUpper();
      if (r.UpperPath.isNull()) r.UpperPath = QStringLiteral("");
    }
    return r.UpperPath;
  }
  int comparePaths(size_t a, size_t b) { return ComparePaths(upperPath(a), upperPath(b)); }
  bool tieBreakLess(size_t a, size_t b) {
    return TieBreakLess(TitleRank.data(), ArtistRank.data(), AlbumRank.data(), a, b,
                        [this](size_t i, size_t j) { return comparePaths(i, j); });
  }
  // Path keys compare the paths themselves; other keys compare Compared, already flipped for
  // descending keys; equal keys fall through to the tie-break. There is no index fallback, so
  // fully equal rows are equivalent here.
  bool less(int x, int y) {
    const auto a = static_cast<size_t>(x), b = static_cast<size_t>(y), k = Keys.size();
    for (size_t i = 0; i < k; ++i) {
      if (Keys[i].Tag == ctPath) {
        if (const int r = comparePaths(a, b)) return Keys[i].Ascending ? r < 0 : r > 0;
        continue;
      }
      const int64_t va = Compared[a * k + i], vb = Compared[b * k + i];
      if (va != vb) return va < vb;
    }
    return tieBreakLess(a, b);
  }
  TKeyRanks* others(int tag) {
    for (auto& [t, ranks] : Others)
      if (t == tag) return &ranks;
    return nullptr;
  }
};

TFillOrder::TFillOrder(const TSortKeys& keys) : d_(std::make_unique<TData>()) {
  SetUpCollator(d_->Collator);
  d_->Sorted = !keys.empty();  // without keys the list keeps the reading order (a playlist's)
  for (const TSortKey& k : keys) {
    if (k.Tag < 0 || k.Tag >= kTrackColumnCount) continue;  // compares equal
    d_->Keys.push_back(k);
    // Text columns other than title, artist and album get their own TKeyRanks, one per tag; file
    // names are not shared as names.
    if (IsTextSortColumn(k.Tag) && k.Tag != ctTitle && k.Tag != ctArtist && k.Tag != ctAlbum && !d_->others(k.Tag))
      d_->Others.emplace_back(k.Tag, TKeyRanks(k.Tag != ctFilename));
  }
}

TFillOrder::~TFillOrder() = default;

size_t TFillOrder::Count() const { return d_->Rows.size(); }

void TFillOrder::Add(TSongListData& song) {
  TData& d = *d_;
  // The row is appended even when the list is unsorted, so Count and Place still see every record.
  TData::TRow& row = d.Rows.emplace_back();
  if (!d.Sorted) return;
  row.Title = d.Titles.Add(song.SongTitle, d.Collator);
  row.Artist = d.Artists.Add(song.Artist, d.Collator);
  row.Album = d.Albums.Add(song.Album, d.Collator);
  row.IDMedia = song.IDMedia;
  row.Path = song.SongPath;
  for (const TSortKey& k : d.Keys) {
    // Keys without a value here keep the placeholder 0, so each row always adds exactly k values.
    int64_t value = 0;
    if (IsNumberColumn(k.Tag)) {
      value = OrderedBits(NumberSortValue(song, k.Tag));
    } else if (TKeyRanks* texts = d.others(k.Tag)) {
      bool repeated = true;
      value = texts->Add(SortText(song, k.Tag, &repeated), d.Collator);
    }
    d.Values.push_back(value);
  }
}

// On return, added lists the new rows' offsets from the earlier count in sorted order, and steps
// has one flag per position, true where a new row goes in. For example, with Order [0, 1] and new
// rows 3 (before 1) and 2 (last), the merge gives [0, 3, 1, 2], steps [F, T, F, T] and added [1,
// 0].
void TFillOrder::Place(std::vector<int>& added, std::vector<bool>& steps) {
  TData& d = *d_;
  const size_t old = d.Order.size(), n = d.Rows.size(), k = d.Keys.size();
  added.resize(n - old);
  std::iota(added.begin(), added.end(), 0);
  steps.clear();
  if (!d.Sorted) {
    // Unsorted lists take new rows in reading order: added keeps 0, 1, 2 …, steps stays empty, and
    // only Order's size is tracked.
    d.Order.resize(n);
    return;
  }
  // Every rank table is renumbered, so ranks and Compared are refreshed for all rows; earlier rows
  // keep their relative order, which leaves the old Order sorted for the merge.
  d.Titles.Update();
  d.Artists.Update();
  d.Albums.Update();
  for (auto& [tag, texts] : d.Others) texts.Update();
  d.TitleRank.resize(n);
  d.ArtistRank.resize(n);
  d.AlbumRank.resize(n);
  d.Compared.resize(n * k);
  for (size_t i = 0; i < n; ++i) {
    const TData::TRow& r = d.Rows[i];
    d.TitleRank[i] = d.Titles.Rank(r.Title);
    d.ArtistRank[i] = d.Artists.Rank(r.Artist);
    d.AlbumRank[i] = d.Albums.Rank(r.Album);
    for (size_t j = 0; j < k; ++j) {
      const int tag = d.Keys[j].Tag;
      int64_t v = d.Values[i * k + j];
      if (tag == ctTitle) v = d.TitleRank[i];
      else if (tag == ctArtist) v = d.ArtistRank[i];
      else if (tag == ctAlbum) v = d.AlbumRank[i];
      else if (TKeyRanks* texts = d.others(tag)) v = texts->Rank(static_cast<uint32_t>(v));
      d.Compared[i * k + j] = d.Keys[j].Ascending ? v : ~v;
    }
  }
  for (int& i : added) i += static_cast<int>(old);
  std::sort(added.begin(), added.end(), [&d](int a, int b) { return d.less(a, b); });
  std::vector<int> merged;
  merged.reserve(n);
  steps.reserve(n);
  size_t i = 0, j = 0;
  while (i < old || j < added.size()) {
    // Ties keep the earlier row first.
    const bool fromAdded = i == old || (j < added.size() && d.less(added[j], d.Order[i]));
    steps.push_back(fromAdded);
    merged.push_back(fromAdded ? added[j++] : d.Order[i++]);
  }
  d.Order = std::move(merged);
  // added goes back to offsets from the earlier row count.
  for (int& a : added) a -= static_cast<int>(old);
}

// Returns empty unless the list is sorted and every row is placed. Columns are indexed by list
// position (Order), not reading order, in the shape SortOrder reads, so a later sort can reuse
// them without collating again.
TListRanks TFillOrder::Ranks() {
  TData& d = *d_;
  TListRanks ranks;
  const size_t n = d.Order.size();
  if (!d.Sorted || n != d.Rows.size()) return ranks;
  // base is indexed by reading order; the loop below reads it through Order[i].
  const std::vector<uint32_t> base =
      RanksBy(n, [&d](int a, int b) { return d.tieBreakLess(static_cast<size_t>(a), static_cast<size_t>(b)); });
  std::vector<uint32_t> title(n), artist(n), album(n), tieBreak(n);
  for (size_t i = 0; i < n; ++i) {
    const auto r = static_cast<size_t>(d.Order[i]);
    title[i] = d.TitleRank[r];
    artist[i] = d.ArtistRank[r];
    album[i] = d.AlbumRank[r];
    tieBreak[i] = base[r];
  }
  ranks.Set(ctTitle, std::move(title));
  ranks.Set(ctArtist, std::move(artist));
  ranks.Set(ctAlbum, std::move(album));
  ranks.Set(kTieBreakRank, std::move(tieBreak));
  return ranks;
}
