/*
 * Manages the in-memory record of one track: resetting it to unknown values, copying it whole or
 * only into its empty fields, comparing its tags with another record, and folding a
 * multi-selection into one record. Genre and media each keep an id and a name cache side by side.
 * The setters drop the cache when the id changes, and the getters fill whichever side is missing:
 * genre through the genre list, media through a process-wide resolver. The extended properties
 * (AddInfo) and the signature are objects allocated on demand; -1 marks an unknown number and -2 a
 * value that differs across a selection.
 */
#include "library/SongData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/Settings.h"
#include "library/AddInfoFields.h"
#include "library/Lists.h"

TSongListData::~TSongListData() {
  FreeObject(Signature);
  FreeObject(AddInfo);
}

// Unknown numbers become -1, counters and cache or preview states 0, and NormalizeTrack gets
// -999999 as its own unknown value. Modified is set so the cleared record counts as changed, and
// both attached objects are freed.
void TSongListData::ResetSong() {
  SongOrder = Year = Genre = -1;
  GenreName.clear();
  IDMedia = -1;
  MediaLabel.clear();
  IDArtist = -1;
  Artist.clear();
  IDAlbum = -1;
  Album.clear();
  IDAlbArt = -1;
  AlbArt.clear();
  ID = -1;
  SongTitle.clear();
  SongPath.clear();
  SongLength = -1;
  CacheStatus = 0;
  CacheName.clear();
  PreviewState = PreviewStartTime = PreviewLength = 0;
  PreviewName.clear();
  BitRate = -1;
  FileLength = -1;
  Seekable = -1;
  SamplingFrequency = -1;
  Stereo = Copyrighted = Original = VBR = -1;
  BPM = -1;
  FileModified = -1.0;
  PlayCounter = 0;
  LastTimePlayed = 0;
  Rating = -1;
  Author.clear();
  Custom1.clear();
  Custom2.clear();
  Custom3.clear();
  Modified = true;
  MaxSample = -1.0;
  NormalizeTrack = -999999.0;
  IDPlaylistSong = ListPosition = -1;
  AudioCDTrack = -1;
  FreeObject(Signature);
  FreeObject(AddInfo);
}

// ---- Attached objects ---------------------------------------------------------------------

void TSignatureData::CopyFrom(const TSignatureData& src) {
  SignType = src.SignType;
  SignPart1 = src.SignPart1;
  SignPart2 = src.SignPart2;
  SignPart3 = src.SignPart3;
  SignPart4 = src.SignPart4;
}

bool TSignatureData::SameAs(const TSignatureData& other) const {
  return SignType == other.SignType && SignPart1 == other.SignPart1 && SignPart2 == other.SignPart2 &&
         SignPart3 == other.SignPart3 && SignPart4 == other.SignPart4;
}

void TSongAddInfo::CopyFrom(const TSongAddInfo& src) {
  if (&src == this) return;
  for (const auto& f : kAddInfoTexts) this->*f.field = src.*f.field;
  for (const auto& f : kAddInfoInts) this->*f.field = src.*f.field;
}

void TSongListData::EnsureAddInfo() {
  if (!AddInfo) AddInfo = new TSongAddInfo;
}

void TSongListData::EnsureSignature() {
  if (!Signature) Signature = new TSignatureData;
}

// ---- Setters and resolving getters --------------------------------------------------------

void TSongListData::SetSongOrder(int32_t value) { SongOrder = value > 9999 || value < -1 ? -1 : value; }

// Values outside -1 to 10000, such as 12000 or -5, become -1; the track-number setter above caps
// at 9999 the same way.
void TSongListData::SetYear(int32_t value) { Year = value > 10000 || value < -1 ? -1 : value; }

// Changing the id drops the cached name, which named the old genre; setting the same id keeps it.
void TSongListData::SetGenre(int32_t value) {
  if (value != Genre) GenreName.clear();
  Genre = value;
}

void TSongListData::SetMedia(int32_t value) {
  if (value != IDMedia) MediaLabel.clear();
  IDMedia = value;
}

int32_t TSongListData::GetGenre() {
  // Only a name that resolves is used; with create false an unknown name adds nothing to the genre
  // list, and Genre stays below 0.
  if (Genre < 0 && !GenreName.isEmpty()) {
    const int id = GenreIdOfName(GenreName, false);
    if (id >= 0) Genre = id;
  }
  return Genre;
}

QString TSongListData::GetGenreName() {
  // The name is looked up once and then cached; an id with no genre gives an empty name and is
  // looked up again on the next call.
  if (GenreName.isEmpty() && Genre >= 0) GenreName = GenreNameOfId(Genre);
  return GenreName;
}

namespace {
std::mutex gMediaLabelMutex;
TMediaLabelResolver gMediaLabelResolver;
}  // namespace

// The resolver is swapped under the mutex, so a concurrent GetMediaLabel gets either the old
// resolver or the new one.
void SetMediaLabelResolver(TMediaLabelResolver resolver) {
  std::lock_guard<std::mutex> lock(gMediaLabelMutex);
  gMediaLabelResolver = std::move(resolver);
}

QString TSongListData::GetMediaLabel() {
  if (MediaLabel.isEmpty() && IDMedia >= 0) {
    // The resolver is copied under the lock and called outside it, so the mutex is not held during
    // the call; with no resolver set, the label stays empty.
    TMediaLabelResolver resolver;
    {
      std::lock_guard<std::mutex> lock(gMediaLabelMutex);
      resolver = gMediaLabelResolver;
    }
    if (resolver) MediaLabel = resolver(IDMedia);
  }
  return MediaLabel;
}

// ---- Copying ------------------------------------------------------------------------------

void TSongListData::AssignSong(TSongListData& src) {
  // Assigning a record to itself copies nothing but still marks it modified.
  if (&src == this) {
    Modified = true;
    return;
  }
  SongOrder = src.SongOrder;
  Year = src.Year;
  // GetGenre may first resolve src's cached name to an id.
  SetGenre(src.GetGenre());
  // The name cache belongs to the same id now; a name that never resolved to an id is the
  // only trace of the genre, so it goes along too.
  if (Genre < 0 || GenreName.isEmpty()) GenreName = src.GenreName;
  // SetMedia keeps this record's label only when the id is unchanged; otherwise the label is
  // cleared and src's label is taken.
  SetMedia(src.IDMedia);
  if (MediaLabel.isEmpty()) MediaLabel = src.MediaLabel;
  IDArtist = src.IDArtist;
  Artist = src.Artist;
  IDAlbum = src.IDAlbum;
  Album = src.Album;
  IDAlbArt = src.IDAlbArt;
  AlbArt = src.AlbArt;
  ID = src.ID;
  SongTitle = src.SongTitle;
  SongPath = src.SongPath;
  SongLength = src.SongLength;
  CacheStatus = src.CacheStatus;
  CacheName = src.CacheName;
  PreviewState = src.PreviewState;
  PreviewStartTime = src.PreviewStartTime;
  PreviewLength = src.PreviewLength;
  PreviewName = src.PreviewName;
  BitRate = src.BitRate;
  FileLength = src.FileLength;
  Seekable = src.Seekable;
  SamplingFrequency = src.SamplingFrequency;
  Stereo = src.Stereo;
  Copyrighted = src.Copyrighted;
  Original = src.Original;
  VBR = src.VBR;
  BPM = src.BPM;
  FileModified = src.FileModified;
  PlayCounter = src.PlayCounter;
  LastTimePlayed = src.LastTimePlayed;
  Rating = src.Rating;
  Author = src.Author;
  Custom1 = src.Custom1;
  Custom2 = src.Custom2;
  Custom3 = src.Custom3;
  MaxSample = src.MaxSample;
  NormalizeTrack = src.NormalizeTrack;
  IDPlaylistSong = src.IDPlaylistSong;
  ListPosition = src.ListPosition;
  AudioCDTrack = src.AudioCDTrack;
  // Attached objects are copied into this record's own objects; when src has none, this record's
  // objects stay as they are.
  if (src.AddInfo) {
    EnsureAddInfo();
    AddInfo->CopyFrom(*src.AddInfo);
  }
  if (src.Signature) {
    EnsureSignature();
    Signature->CopyFrom(*src.Signature);
  }
  Modified = true;
}

// Copies src's values only into fields this record has not set: empty text, a negative number, or
// a Year below 1, so 0 counts as empty. It always takes src's cache, preview and play statistics.
// Artist and album are taken with their ids, and the album also with its album artist.
void TSongListData::FillEmptyFrom(TSongListData& src) {
  if (&src == this) return;
  if (SongOrder < 0) SongOrder = src.SongOrder;
  if (Year < 1) Year = src.Year;
  if (GetGenre() < 0 && src.GetGenre() >= 0) SetGenre(src.Genre);
  // A name is taken only where it names this record's genre.
  if (GenreName.isEmpty() && (Genre < 0 || Genre == src.Genre)) GenreName = src.GetGenreName();
  if (Artist.isEmpty()) {
    IDArtist = src.IDArtist;
    Artist = src.Artist;
  }
  if (Album.isEmpty()) {
    IDAlbum = src.IDAlbum;
    Album = src.Album;
    IDAlbArt = src.IDAlbArt;
    AlbArt = src.AlbArt;
  }
  if (SongTitle.isEmpty()) SongTitle = src.SongTitle;
  CacheStatus = src.CacheStatus;
  CacheName = src.CacheName;
  PreviewState = src.PreviewState;
  PreviewStartTime = src.PreviewStartTime;
  PreviewLength = src.PreviewLength;
  PreviewName = src.PreviewName;
  PlayCounter = src.PlayCounter;
  LastTimePlayed = src.LastTimePlayed;
  if (BPM < 0) BPM = src.BPM;
  if (Rating < 0) Rating = src.Rating;
  if (Author.isEmpty()) Author = src.Author;
  if (Custom1.isEmpty()) Custom1 = src.Custom1;
  if (Custom2.isEmpty()) Custom2 = src.Custom2;
  if (Custom3.isEmpty()) Custom3 = src.Custom3;
  // An unknown MaxSample takes src's measurement pair. A known one keeps its own unless
  // NormalizeTrack holds the unknown value: -999999 has a magnitude above 1000 and is replaced.
  if (MaxSample < 0) {
    MaxSample = src.MaxSample;
    NormalizeTrack = src.NormalizeTrack;
  } else if (std::abs(NormalizeTrack) > 1000) {
    NormalizeTrack = src.NormalizeTrack;
  }
  if (src.Signature) {
    EnsureSignature();
    Signature->CopyFrom(*src.Signature);
  }
  // Loading both AddInfo objects first also means both pointers are non-null in the loops below.
  src.LoadAddInfo();
  LoadAddInfo();
  for (const auto& f : kAddInfoTexts) {
    // RatingString is never filled from src.
    if (f.field == &TSongAddInfo::RatingString) continue;
    if ((AddInfo->*f.field).isEmpty()) AddInfo->*f.field = src.AddInfo->*f.field;
  }
  // Integers 0, -1 and -2 count as unset here, as they do in StoreAddInfo.
  for (const auto& f : kAddInfoInts)
    if (AddInfo->*f.field <= 0) AddInfo->*f.field = src.AddInfo->*f.field;
}

// ---- Comparing ----------------------------------------------------------------------------

bool TSongListData::CompareTags(TSongListData& other) {
  // Sets one bit of DifferentTags for each differing tag and returns true only when none differ;
  // genre is compared by its resolved name, so two ids with the same name match.
  DifferentTags = 0;
  LoadAddInfo();
  other.LoadAddInfo();
  // Both AddInfo pointers are non-null after LoadAddInfo.
  const TSongAddInfo& a = *AddInfo;
  const TSongAddInfo& b = *other.AddInfo;
  const auto mark = [this](bool differs, TTagDifference bit) {
    if (differs) DifferentTags |= bit;
  };
  mark(Artist != other.Artist, tdArtist);
  mark(Album != other.Album, tdAlbum);
  mark(SongTitle != other.SongTitle, tdSongTitle);
  mark(Year != other.Year, tdYear);
  mark(GetGenreName() != other.GetGenreName(), tdGenreName);
  mark(SongOrder != other.SongOrder, tdSongOrder);
  mark(a.Comment != b.Comment, tdComment);
  mark(a.Publisher != b.Publisher, tdPublisher);
  mark(a.Copyright != b.Copyright, tdCopyright);
  mark(a.ISRC != b.ISRC, tdISRC);
  mark(a.Encoder != b.Encoder, tdEncoder);
  mark(Author != other.Author, tdAuthor);
  mark(a.Lyricist != b.Lyricist, tdLyricist);
  mark(a.Conductor != b.Conductor, tdConductor);
  mark(a.Band != b.Band, tdBand);
  mark(a.Subtitle != b.Subtitle, tdSubtitle);
  return DifferentTags == 0;
}

// ---- Combining a multi-selection ----------------------------------------------------------

namespace {

// A value that differs between the selected records becomes -2, "several values".
template <typename T>
void Several(T& value, T other) {
  // Year 1999 against 2001 leaves -2, and once -2 the value stays -2 unless a later value is also
  // -2.
  if (value != other) value = static_cast<T>(-2);
}

void SameText(QString& text, const QString& other) {
  // An empty text stands for several values where strings are concerned.
  if (text != other) text.clear();
}

int32_t Saturated(qint64 sum) {
  // Sums above the int32 maximum are clamped to it rather than wrapped.
  return sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(sum);
}

}  // namespace

// Starts from a full copy of the first record and narrows it against each further record. The
// result is a new record held by the returned reference; apart from lazy genre resolution, the
// inputs are only read. An empty selection gives an empty reference.
TRef<TSongListData> TSongListData::CombineSongs(const std::vector<TSongListData*>& songs) {
  if (songs.empty()) return {};
  TRef<TSongListData> c = MakeRef<TSongListData>();
  c->AssignSong(*songs.front());
  // Settings are read once; they supply the preview defaults used where records disagree.
  const auto settings = Settings();
  qint64 songLength = 0, fileLength = 0, playCounter = c->PlayCounter;
  bool anySongLength = false, anyFileLength = false;
  // Lengths are summed only over records with a positive value: 200, -1 and 300 seconds give 500.
  // When no record has a positive value, the first record's value stays.
  if (c->SongLength > 0) {
    songLength = c->SongLength;
    anySongLength = true;
  }
  if (c->FileLength > 0) {
    fileLength = c->FileLength;
    anyFileLength = true;
  }

  for (size_t i = 1; i < songs.size(); ++i) {
    TSongListData& r = *songs[i];
    if (c->IDArtist != r.IDArtist) {
      c->IDArtist = -2;
      c->Artist.clear();
    }
    // A different album also makes the album artist unknown; the next check then finds -2 unequal
    // to the record's id and applies the same result again.
    if (c->IDAlbum != r.IDAlbum) {
      c->IDAlbum = -2;
      c->IDAlbArt = -2;
      c->Album.clear();
      c->AlbArt.clear();
    }
    if (c->IDAlbArt != r.IDAlbArt) {
      c->IDAlbArt = -2;
      c->AlbArt.clear();
    }
    SameText(c->Artist, r.Artist);
    SameText(c->Album, r.Album);
    SameText(c->AlbArt, r.AlbArt);

    // GetGenre resolves r's name first, so a named genre is compared by its id.
    const int32_t genre = r.GetGenre();
    if (c->Genre != genre)
      c->SetGenre(-2);
    else if (genre < 0)  // both unknown: compare the names that did not resolve
      SameText(c->GenreName, r.GenreName);
    if (c->IDMedia != r.IDMedia) c->SetMedia(-2);

    Several(c->SongOrder, r.SongOrder);
    Several(c->Year, r.Year);
    Several(c->ID, r.ID);
    Several(c->BitRate, r.BitRate);
    Several(c->Seekable, r.Seekable);
    Several(c->SamplingFrequency, r.SamplingFrequency);
    Several(c->Stereo, r.Stereo);
    Several(c->Copyrighted, r.Copyrighted);
    Several(c->Original, r.Original);
    Several(c->VBR, r.VBR);
    Several(c->BPM, r.BPM);
    Several(c->Rating, r.Rating);

    SameText(c->SongTitle, r.SongTitle);
    SameText(c->SongPath, r.SongPath);
    SameText(c->CacheName, r.CacheName);
    SameText(c->PreviewName, r.PreviewName);
    SameText(c->Author, r.Author);
    SameText(c->Custom1, r.Custom1);
    SameText(c->Custom2, r.Custom2);
    SameText(c->Custom3, r.Custom3);

    if (r.SongLength > 0) {
      songLength += r.SongLength;
      anySongLength = true;
    }
    if (r.FileLength > 0) {
      fileLength += r.FileLength;
      anyFileLength = true;
    }
    // Later records add only non-negative counts, and the most recent LastTimePlayed wins.
    playCounter += std::max(r.PlayCounter, 0);
    c->LastTimePlayed = std::max(c->LastTimePlayed, r.LastTimePlayed);

    if (c->CacheStatus != r.CacheStatus) c->CacheStatus = 0;
    if (c->PreviewState != r.PreviewState) c->PreviewState = 0;
    if (c->PreviewStartTime != r.PreviewStartTime) c->PreviewStartTime = settings->PreviewStartTime;
    if (c->PreviewLength != r.PreviewLength) c->PreviewLength = settings->PreviewLength;

    // Measurements that differ are shown as unknown.
    if (c->FileModified != r.FileModified) c->FileModified = -1.0;
    if (c->MaxSample != r.MaxSample || c->NormalizeTrack != r.NormalizeTrack) {
      c->MaxSample = -1.0;
      c->NormalizeTrack = -999999.0;
    }
    // The signature survives only while every record has an equal one.
    if (c->Signature && !(r.Signature && c->Signature->SameAs(*r.Signature))) FreeObject(c->Signature);

    // Extended properties are combined only when both records already hold AddInfo; integers that
    // differ become -2, which StoreAddInfo skips as no value.
    if (c->AddInfo && r.AddInfo) {
      for (const auto& f : kAddInfoTexts) SameText(c->AddInfo->*f.field, r.AddInfo->*f.field);
      for (const auto& f : kAddInfoInts) Several(c->AddInfo->*f.field, r.AddInfo->*f.field);
    }
  }

  if (anySongLength) c->SongLength = Saturated(songLength);
  if (anyFileLength) c->FileLength = fileLength;
  c->PlayCounter = Saturated(playCounter);
  // Per-position fields mean nothing for a combined record and are reset to -1.
  c->AudioCDTrack = -1;
  c->IDPlaylistSong = -1;
  c->ListPosition = -1;
  return c;
}
