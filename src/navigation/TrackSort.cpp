#include "navigation/TrackSort.h"

#include <algorithm>
#include <cmath>

#include "library/SongData.h"
#include "navigation/TrackCells.h"
#include "scanning/MediaManage.h"

namespace {
template <typename T>
int ThreeWay(T a, T b) {
  return (a > b) - (a < b);
}

// Doubles from the library are never NaN, but a NaN must not break the order: it comes first.
int ThreeWayReal(double a, double b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) return ThreeWay(!na, !nb);
  return ThreeWay(a, b);
}

constexpr int kTieBreaks[] = {ctTitle, ctArtist, ctAlbum, ctPath};
}  // namespace

struct TTrackRow::TKeys {
  std::optional<QCollatorSortKey> Title, Artist, Album;
  QString Path;  // upper-cased display path; null until made
  std::vector<std::pair<int, QCollatorSortKey>> Other;
};

bool DefaultAscending(int tag) { return tag != ctYear && tag != ctPlayed && tag != ctLastPlayed && tag != ctRating; }

void ClickSortColumn(TSortKeys& keys, int tag, bool ctrl) {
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

int ComparePaths(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  qsizetype c = 0;
  while (c < n && a.at(c) == b.at(c)) ++c;
  const bool deeperA = a.indexOf(u'/', c) >= 0, deeperB = b.indexOf(u'/', c) >= 0;
  if (deeperA != deeperB) return deeperA ? 1 : -1;  // a file of the folder before its subfolders
  if (c < n) return ThreeWay(a.at(c).unicode(), b.at(c).unicode());
  return ThreeWay(a.size(), b.size());
}

TTrackRow::TTrackRow(TSongListData* song) : song_(song) {}
void TTrackRow::ForgetKeys() { keys_.reset(); }
TTrackRow::~TTrackRow() {
  if (song_) song_->Release();
}
TTrackRow::TTrackRow(TTrackRow&& o) noexcept : song_(std::exchange(o.song_, nullptr)), keys_(std::move(o.keys_)) {}
TTrackRow& TTrackRow::operator=(TTrackRow&& o) noexcept {
  if (this != &o) {
    if (song_) song_->Release();
    song_ = std::exchange(o.song_, nullptr);
    keys_ = std::move(o.keys_);
  }
  return *this;
}

TTrackComparer::TTrackComparer() {
  // The C locale has no collation (its keys would tell case apart): English stands in for it.
  if (QLocale().language() == QLocale::C) collator_.setLocale(QLocale(QLocale::English));
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
}
TTrackComparer::~TTrackComparer() = default;

QCollatorSortKey TTrackComparer::makeKey(const QString& text, bool repeated) {
  if (!repeated) return collator_.sortKey(text);
  auto it = names_.constFind(text);
  if (it == names_.constEnd()) it = names_.insert(text, collator_.sortKey(text));
  return it.value();
}

const QCollatorSortKey& TTrackComparer::textKey(const TTrackRow& row, int tag) {
  if (!row.keys_) row.keys_ = std::make_unique<TTrackRow::TKeys>();
  TTrackRow::TKeys& k = *row.keys_;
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
  for (const auto& [t, key] : k.Other)
    if (t == tag) return key;
  QString text;
  bool repeated = true;
  switch (tag) {
    case ctFilename: text = FileNamePart(s.SongPath); repeated = false; break;
    case ctGenre: text = s.GetGenreName(); break;
    case ctMedia: text = MediaCaptionOfId(s.IDMedia); break;
    case ctCustom1: text = s.Custom1; break;
    case ctCustom2: text = s.Custom2; break;
    case ctCustom3: text = s.Custom3; break;
    case ctAlbumArtist: text = s.AlbArt; break;
    case ctType: text = FileExtensionLower(s.SongPath); break;
    default: break;
  }
  k.Other.emplace_back(tag, makeKey(text, repeated));
  return k.Other.back().second;
}

const QString& TTrackComparer::pathKey(const TTrackRow& row) {
  if (!row.keys_) row.keys_ = std::make_unique<TTrackRow::TKeys>();
  QString& path = row.keys_->Path;
  if (path.isNull()) {
    path = DisplayPath(*row.song_).toUpper();
    if (path.isNull()) path = QStringLiteral("");  // made: empty, not null
  }
  return path;
}

void TTrackComparer::Prepare(const TTrackRow& row) {
  for (const int tag : {ctTitle, ctArtist, ctAlbum}) textKey(row, tag);
  pathKey(row);
}

int TTrackComparer::CompareBy(const TTrackRow& a, const TTrackRow& b, int tag) {
  const TSongListData& x = *a.song_;
  const TSongListData& y = *b.song_;
  switch (tag) {
    case ctLength: return ThreeWay(x.SongLength, y.SongLength);
    case ctYear: return ThreeWay(x.Year, y.Year);
    case ctPlayed: return ThreeWay(x.PlayCounter, y.PlayCounter);
    case ctTrack: return ThreeWay(x.SongOrder, y.SongOrder);
    case ctRating: return ThreeWay(x.Rating, y.Rating);
    case ctBitrate: return ThreeWay(x.BitRate, y.BitRate);
    case ctFileSize: return ThreeWay(x.FileLength, y.FileLength);
    case ctBPM: return ThreeWay(x.BPM, y.BPM);
    case ctSampleRate: return ThreeWay(x.SamplingFrequency, y.SamplingFrequency);
    case ctChannels: return ThreeWay(x.Stereo, y.Stereo);
    case ctLastPlayed: return ThreeWayReal(x.LastTimePlayed, y.LastTimePlayed);
    case ctLeveling: return ThreeWayReal(x.NormalizeTrack, y.NormalizeTrack);
    case ctPath: return ComparePaths(pathKey(a), pathKey(b));
    default:
      if (tag < 0 || tag >= kTrackColumnCount) return 0;
      {
        const QCollatorSortKey& ka = textKey(a, tag);  // the reference stays valid: b's keys live elsewhere
        return ThreeWay(ka.compare(textKey(b, tag)), 0);
      }
  }
}

int TTrackComparer::Compare(const TTrackRow& a, const TTrackRow& b, const TSortKeys& keys) {
  if (&a == &b) return 0;
  for (const TSortKey& k : keys)
    if (const int r = CompareBy(a, b, k.Tag)) return k.Ascending ? r : -r;
  for (const int tag : kTieBreaks)
    if (const int r = CompareBy(a, b, tag)) return r;
  return 0;
}

int CompareTracks(TSongListData& a, TSongListData& b, const TSortKeys& keys) {
  a.AddRef();
  b.AddRef();
  const TTrackRow ra(&a), rb(&b);
  TTrackComparer comparer;
  return comparer.Compare(ra, rb, keys);
}
