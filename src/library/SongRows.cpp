/*
 * Builds the shared track query text once and reads its rows into song records through column
 * positions fixed when a reader is made. Stored paths are turned into reachable ones by a resolver
 * that the media layer may install at any time. LoadSongs ties these together: it opens the query
 * with the caller's conditions, makes one reader for the result and reads each row into a new
 * record. The global resolver is guarded by a mutex, and each reader copies it once, so rows are
 * read without the lock.
 */
#include "library/SongRows.h"

#include <mutex>

namespace {
std::mutex gResolverMutex;
TSongLocationResolver gResolver;
}  // namespace

// The Songs columns the reader reads: every one but SongPathKey, which only serves look-ups and
// would cost a text per row of every list.
const QString& TrackQuery() {
  // Built on first use; C++ runs this static initializer once even when several threads ask at the
  // same time. Every column carries the Songs. prefix because the joined Artists and Albums tables
  // also have ID columns.
  static const QString kQuery = [] {
    const char* columns[] = {"ID", "SongPath", "IDArtist", "IDAlbum", "SongTitle", "Genre", "Year", "IDMedia",
                             "SongLength", "SongOrder", "BitRate", "FileLength", "Seekable", "SamplingFrequency",
                             "Stereo", "Copyrighted", "Original", "VBR", "BPM", "Author", "Rating", "AudioCDTrack",
                             "FileModified", "SignType", "SignPart1", "SignPart2", "SignPart3", "SignPart4",
                             "PlayCounter", "LastTimePlayed", "CacheStatus", "CacheName", "PreviewState",
                             "PreviewName", "PreviewStartTime", "PreviewLength", "MaxSample", "NormalizeTrack",
                             "Custom1", "Custom2", "Custom3"};
    QString select = QStringLiteral("SELECT ");
    for (const char* c : columns) select += QStringLiteral("Songs.") + QLatin1String(c) + QStringLiteral(", ");
    // The trailing space lets callers append "AND ..." directly.
    return select + QStringLiteral(
                        "Artists.Artist, Albums.Album, AlbArt.Id as IDAlbArt, AlbArt.Artist as AlbArt "
                        "FROM Songs, Artists, Albums, Artists AlbArt "
                        "WHERE Songs.IDAlbum=Albums.ID AND Songs.IDArtist=Artists.ID AND AlbArt.ID=Albums.IDArtist ");
  }();
  return kQuery;
}

void SetSongLocationResolver(TSongLocationResolver resolver) {
  std::lock_guard<std::mutex> lock(gResolverMutex);
  gResolver = std::move(resolver);
}

struct TSongRowReader::TColumns {
  int ID, SongPath, IDArtist, IDAlbum, SongTitle, Genre, Year, IDMedia, SongLength, SongOrder, BitRate, FileLength,
      Seekable, SamplingFrequency, Stereo, Copyrighted, Original, VBR, BPM, Author, Rating, AudioCDTrack,
      FileModified, MaxSample, NormalizeTrack, Custom1, Custom2, Custom3, SignType, SignPart1, SignPart2, SignPart3,
      SignPart4, PlayCounter, LastTimePlayed, CacheStatus, CacheName, PreviewState, PreviewName, PreviewStartTime,
      PreviewLength, Artist, Album, IDAlbArt, AlbArt;
};

// Each position is looked up by name once. Read treats a negative position as a column the result
// lacks and stores the missing value for it.
TSongRowReader::TSongRowReader(const TQueryPlus& query) : q_(query) {
  auto c = std::make_shared<TColumns>();
  const auto at = [&](const char* name) { return query.FieldIndex(QString::fromLatin1(name)); };
  *c = TColumns{at("ID"), at("SongPath"), at("IDArtist"), at("IDAlbum"), at("SongTitle"), at("Genre"), at("Year"),
                at("IDMedia"), at("SongLength"), at("SongOrder"), at("BitRate"), at("FileLength"), at("Seekable"),
                at("SamplingFrequency"), at("Stereo"), at("Copyrighted"), at("Original"), at("VBR"), at("BPM"),
                at("Author"), at("Rating"), at("AudioCDTrack"), at("FileModified"), at("MaxSample"),
                at("NormalizeTrack"), at("Custom1"), at("Custom2"), at("Custom3"), at("SignType"), at("SignPart1"),
                at("SignPart2"), at("SignPart3"), at("SignPart4"), at("PlayCounter"), at("LastTimePlayed"),
                at("CacheStatus"), at("CacheName"), at("PreviewState"), at("PreviewName"), at("PreviewStartTime"),
                at("PreviewLength"), at("Artist"), at("Album"), at("IDAlbArt"), at("AlbArt")};
  c_ = std::move(c);
  // Copied under the lock, so a later SetSongLocationResolver affects only readers made after it.
  std::lock_guard<std::mutex> lock(gResolverMutex);
  resolver_ = gResolver;
}

void TSongRowReader::Read(TSongListData& s) const {
  const TColumns& c = *c_;
  // A NULL or absent column gives the per-field missing value: -1 for unknown numbers and flags, 0
  // for play, cache and preview state.
  const auto i32 = [this](int col, int32_t missing) {
    return col < 0 || q_.IsNull(col) ? missing : static_cast<int32_t>(q_.Int(col));
  };
  const auto i16 = [&](int col) { return static_cast<int16_t>(i32(col, -1)); };
  const auto f64 = [this](int col, double missing) { return col < 0 || q_.IsNull(col) ? missing : q_.Float(col); };
  const auto str = [this](int col) { return col < 0 ? QString() : q_.Str(col); };

  s.ID = i32(c.ID, -1);
  s.IDArtist = i32(c.IDArtist, -1);
  s.Artist = str(c.Artist);
  s.IDAlbum = i32(c.IDAlbum, -1);
  s.Album = str(c.Album);
  s.IDAlbArt = i32(c.IDAlbArt, -1);
  s.AlbArt = str(c.AlbArt);
  s.SongTitle = str(c.SongTitle);
  s.IDMedia = i32(c.IDMedia, -1);
  s.MediaLabel.clear();
  s.Year = i32(c.Year, -1);
  const int32_t genre = i32(c.Genre, -1);
  // The cached genre name survives only when the genre id matches what the record already held, so
  // a record read again keeps a name GetGenreName fetched.
  if (genre != s.Genre) s.GenreName.clear();
  s.Genre = genre;
  s.SongOrder = i32(c.SongOrder, -1);
  s.CacheStatus = i32(c.CacheStatus, 0);
  s.CacheName = str(c.CacheName);
  s.PreviewState = i32(c.PreviewState, 0);
  s.PreviewName = str(c.PreviewName);
  s.PreviewStartTime = i32(c.PreviewStartTime, 0);
  s.PreviewLength = i32(c.PreviewLength, 0);
  s.SongLength = i32(c.SongLength, -1);
  s.BitRate = i32(c.BitRate, -1);
  // Read as 64 bits, not through i32, so file sizes above 2^31 bytes keep their value.
  s.FileLength = c.FileLength < 0 || q_.IsNull(c.FileLength) ? -1 : q_.Int(c.FileLength);
  s.Seekable = i16(c.Seekable);
  s.SamplingFrequency = i32(c.SamplingFrequency, -1);
  s.Stereo = i16(c.Stereo);
  s.Copyrighted = i16(c.Copyrighted);
  s.Original = i16(c.Original);
  s.VBR = i16(c.VBR);
  s.BPM = i32(c.BPM, -1);
  s.PlayCounter = i32(c.PlayCounter, 0);
  s.LastTimePlayed = f64(c.LastTimePlayed, 0);
  s.Rating = i32(c.Rating, -1);
  s.Author = str(c.Author);
  s.AudioCDTrack = i32(c.AudioCDTrack, -1);
  s.FileModified = f64(c.FileModified, -1.0);
  s.MaxSample = f64(c.MaxSample, -1.0);
  // Like MaxSample's -1, this falls outside the range HasLeveling accepts, so an unanalysed track
  // has no leveling.
  s.NormalizeTrack = f64(c.NormalizeTrack, -999999.0);
  s.Custom1 = str(c.Custom1);
  s.Custom2 = str(c.Custom2);
  s.Custom3 = str(c.Custom3);
  const int32_t signType = i32(c.SignType, 0);
  // An existing Signature object is reused. When the row has no signature, its type is set to 0
  // instead of releasing it, and its parts keep their old values.
  if (signType != 0) {
    if (!s.Signature) s.Signature = new TSignatureData;
    s.Signature->SignType = signType;
    s.Signature->SignPart1 = i32(c.SignPart1, 0);
    s.Signature->SignPart2 = i32(c.SignPart2, 0);
    s.Signature->SignPart3 = i32(c.SignPart3, 0);
    s.Signature->SignPart4 = i32(c.SignPart4, 0);
  } else if (s.Signature) {
    s.Signature->SignType = 0;
  }
  const QString stored = str(c.SongPath);
  // IDMedia is read above because the resolver needs it.
  s.SongPath = resolver_ ? resolver_(s.IDMedia, stored) : stored;
  // Cleared last: the record now matches its row.
  s.Modified = false;
}

TSongRefs LoadSongs(const QString& conditions, const QVariantList& params) {
  TSongRefs songs;
  TQueryPlus q;
  q.SQL = TrackQuery() + conditions;
  q.Params = params;
  if (!q.Open()) return songs;
  // Made only after Open, since the column positions come from the opened result.
  const TSongRowReader reader(q);
  for (; !q.Eof(); q.Next()) {
    TSongRef s = MakeRef<TSongListData>();
    reader.Read(*s);
    // ListPosition is the row's index in the result, 0 for the first.
    s->ListPosition = static_cast<int32_t>(songs.size());
    songs.push_back(std::move(s));
  }
  return songs;
}
