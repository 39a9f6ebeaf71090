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
  QString& path = row.keys().Path;
  if (path.isNull()) {
    path = DisplayPath(*row.song_).toUpper();
    if (path.isNull()) path = QStringLiteral("");  // made: empty, not null
  }
  return path;
}

TTrackRow TTrackRow::Copy() const {
  song_->AddRef();
  TTrackRow row(song_);
  if (keys_) row.keys_ = std::make_unique<TKeys>(*keys_);
  return row;
}

TTrackRow::TKeys& TTrackRow::keys() const {
  if (!keys_) keys_ = std::make_unique<TKeys>();
  return *keys_;
}

double TTrackComparer::numberKey(const TTrackRow& row, int tag) {
  for (const auto& [t, value] : row.keys().Numbers)
    if (t == tag) return value;
  const TSongListData& s = *row.song_;
  const auto integer = IntegerSortValue(s, tag);
  const double value = integer ? static_cast<double>(*integer) : tag == ctLastPlayed ? s.LastTimePlayed : s.NormalizeTrack;
  row.keys().Numbers.emplace_back(tag, value);
  return value;
}

void TTrackComparer::Prepare(const TTrackRow& row, const TSortKeys& keys) {
  for (const int tag : kTieBreaks) CompareBy(row, row, tag);
  for (const TSortKey& k : keys) CompareBy(row, row, k.Tag);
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
    case ctLength: case ctYear: case ctPlayed: case ctTrack: case ctRating: case ctBitrate: case ctFileSize:
    case ctBPM: case ctSampleRate: case ctChannels:
      return ThreeWay(numberKey(a, tag), numberKey(b, tag));
    default:
      if (tag < 0 || tag >= kTrackColumnCount) return 0;
      {
        const QCollatorSortKey& ka = textKey(a, tag);  // stays valid: b's keys live elsewhere (or are a's)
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
