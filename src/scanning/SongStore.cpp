#include "scanning/SongStore.h"

#include <QFileInfo>
#include <array>
#include <cmath>
#include <mutex>

#include "Comps/MainThread.h"
#include "core/EventHub.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "formats/ReadSong.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/Lists.h"
#include "library/Playlists.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "scanning/MediaManage.h"
#include "scanning/NewTracks.h"
#include "scanning/ScanSetting.h"

namespace {
thread_local qint64 tFilesRead = 0;

QString KeyOf(const QString& storedPath, bool caseInsensitive) {
  return caseInsensitive ? LookupKey(storedPath) : storedPath;
}


// The insert and the update of a Songs row, with or without the signature columns. The path's
// look-up key is made by the statement from the bound path (UCASE, the same text as LookupKey):
// one text fewer to convert and bind for every track stored.
struct TSongStatements {
  QString insert, update;
};
const TSongStatements& SongStatements(bool withSignature) {
  static const std::array<TSongStatements, 2> kStatements = [] {
    // SongPath first: the key is made from ?1.
    QStringList columns{QStringLiteral("SongPath"), QStringLiteral("IDArtist"), QStringLiteral("IDAlbum"),
                        QStringLiteral("SongTitle"), QStringLiteral("Genre"), QStringLiteral("Year"),
                        QStringLiteral("IDMedia"), QStringLiteral("SongLength"), QStringLiteral("SongOrder"),
                        QStringLiteral("BitRate"), QStringLiteral("FileLength"), QStringLiteral("Seekable"),
                        QStringLiteral("SamplingFrequency"), QStringLiteral("Stereo"), QStringLiteral("Copyrighted"),
                        QStringLiteral("Original"), QStringLiteral("VBR"), QStringLiteral("BPM"),
                        QStringLiteral("Author"), QStringLiteral("Rating"), QStringLiteral("AudioCDTrack"),
                        QStringLiteral("FileModified"), QStringLiteral("MaxSample"), QStringLiteral("NormalizeTrack"),
                        QStringLiteral("Custom1"), QStringLiteral("Custom2"), QStringLiteral("Custom3")};
    const auto make = [](const QStringList& c) {
      QStringList values, sets;
      for (qsizetype i = 0; i < c.size(); ++i) {
        values << QStringLiteral("?%1").arg(i + 1);
        sets << c[i] + QStringLiteral(" = ?%1").arg(i + 1);
      }
      // A row for the same place stored meanwhile (another scan of the folder) is not doubled:
      // the insert does nothing and the store updates that row instead.
      return TSongStatements{QStringLiteral("INSERT INTO Songs (SongPathKey, ") + c.join(u',') +
                                 QStringLiteral(") VALUES (UCASE(?1), ") + values.join(u',') +
                                 QStringLiteral(") ON CONFLICT DO NOTHING"),
                             QStringLiteral("UPDATE Songs SET SongPathKey = UCASE(?1), ") + sets.join(QStringLiteral(", ")) +
                                 QStringLiteral(" WHERE ID = ?%1").arg(c.size() + 1)};
    };
    const TSongStatements plain = make(columns);
    columns << QStringLiteral("SignType") << QStringLiteral("SignPart1") << QStringLiteral("SignPart2")
            << QStringLiteral("SignPart3") << QStringLiteral("SignPart4");
    return std::array<TSongStatements, 2>{plain, make(columns)};
  }();
  return kStatements[withSignature ? 1 : 0];
}

// Reads the first track the conditions find into song; false when none.
bool ReadStoredSong(TSongListData& song, const QString& conditions, const QVariantList& params) {
  const TSongRefs found = LoadSongs(conditions + QStringLiteral(" LIMIT 1"), params);
  if (found.empty()) return false;
  song.AssignSong(*found.front());
  return true;
}

// A path inside the preview or Virtual CD folder is matched by the copy's name.
bool MatchCopy(const QString& path, TSongListData& song, bool* matched) {
  const auto settings = Settings();
  const TSettingsValues& s = *settings;
  const struct {
    const QString& folder;
    const char* condition;
  } places[] = {{s.PreviewDir, " AND Songs.PreviewState <> 0 AND UCASE(Songs.PreviewName) = UCASE(?)"},
                {s.CacheDir, " AND Songs.CacheStatus = 1 AND UCASE(Songs.CacheName) = UCASE(?)"}};
  for (const auto& place : places) {
    if (place.folder.isEmpty() || !PathIsInFolder(path, place.folder)) continue;
    const QString rest = path.mid(IncludeTrailingSlash(place.folder).size());
    *matched = ReadStoredSong(song, QString::fromLatin1(place.condition), {rest});
    return true;
  }
  return false;
}
}  // namespace

qint64 SongFilesReadOnThisThread() { return tFilesRead; }

// Each branch of a path test names the medium, so both are searches of the (IDMedia, SongPathKey)
// index; the second finds rows another program inserted without a key.
TTrackTest TrackAtPath(int idMedia, const QString& storedPath, bool caseInsensitive) {
  const QString key = LookupKey(storedPath);
  TTrackTest t{QStringLiteral(" AND (Songs.IDMedia = ? AND Songs.SongPathKey = ? OR "
                              "Songs.IDMedia = ? AND Songs.SongPathKey IS NULL AND UCASE(Songs.SongPath) = ?)"),
               {idMedia, key, idMedia, key}};
  if (!caseInsensitive) {
    t.Condition += QStringLiteral(" AND Songs.SongPath = ?");
    t.Params << storedPath;
  }
  return t;
}

namespace {
// Whether the medium has tracks another program inserted without a key (until the next open
// gives them one): the partial index on keyless rows answers at once.
bool HasKeylessTracks(int idMedia) {
  TQueryPlus q;
  q.Text(QStringLiteral("SELECT 1 FROM Songs WHERE SongPathKey IS NULL AND IDMedia = ? AND SongPath IS NOT NULL LIMIT 1"))
      .Arg(idMedia);
  return q.Open() && !q.Eof();
}
}  // namespace

TTrackTest TracksBelowFolder(int idMedia, const QString& storedFolder) {
  static const QString kKeyed =
      QStringLiteral(" AND Songs.IDMedia = ? AND Songs.SongPathKey >= ? AND Songs.SongPathKey < ?");
  static const QString kEither = QStringLiteral(
      " AND (Songs.IDMedia = ? AND Songs.SongPathKey >= ? AND Songs.SongPathKey < ? OR Songs.IDMedia = ? AND "
      "Songs.SongPathKey IS NULL AND UCASE(Songs.SongPath) >= ? AND UCASE(Songs.SongPath) < ?)");
  const QString folder = storedFolder.endsWith(u'/') ? storedFolder : storedFolder + u'/';
  // From the folder's key up to the folder with its final "/" raised to "0".
  const QString low = LookupKey(folder);
  QString high = low;
  high[high.size() - 1] = QChar(u'/' + 1);
  // The keyless rows need an OR, whose check against the rows it gave already costs on every
  // row of a large folder (a quarter more for the range): only while the medium has such rows.
  TTrackTest t = HasKeylessTracks(idMedia) ? TTrackTest{kEither, {idMedia, low, high, idMedia, low, high}}
                                           : TTrackTest{kKeyed, {idMedia, low, high}};
  if (!MediaIsCaseInsensitive(idMedia)) {
    t.Condition += QStringLiteral(" AND substr(Songs.SongPath, 1, ?) = ?");
    t.Params << SqlTextLength(folder) << folder;
  }
  return t;
}

qsizetype SqlTextLength(const QString& text) { return text.toUcs4().size(); }

bool SameFileState(qint64 sizeA, double dateA, qint64 sizeB, double dateB) {
  return sizeA == sizeB && std::fabs(dateA - dateB) <= kSameFileDateDays;
}

int StoredSongIdOfPath(const QString& path) {
  const TMediaLocation loc = LocatePath(path, false);
  if (loc.IDMedia < 0) return -1;
  TQueryPlus q;
  const TTrackTest test = TrackAtPath(loc.IDMedia, loc.StoredPath, loc.CaseInsensitive);
  q.SQL = QStringLiteral("SELECT Songs.ID FROM Songs WHERE 1=1") + test.Condition;
  q.Params = test.Params;
  return q.Open() && !q.Eof() ? static_cast<int>(q.Int(0)) : -1;
}

int LoadSongForPath(const QString& path, TSongListData& song, const QStringList& masks, bool guessFromPath,
                    bool guessFirst, bool makeSignature, bool lookUp) {
  if (path.isEmpty()) return 0;
  const bool cdTrack = QFileInfo(path).suffix().compare(QStringLiteral("cda"), Qt::CaseInsensitive) == 0;
  if (lookUp || cdTrack) {
    bool matched = false;
    if (MatchCopy(path, song, &matched)) {
      if (matched) return 0;
    } else if (song.AudioCDTrack >= 0) {
      const int media = MediaIdOfPath(path, false);
      if (!ReadStoredSong(song, QStringLiteral(" AND Songs.IDMedia = ? AND Songs.AudioCDTrack = ?"),
                          {media, song.AudioCDTrack}))
        song.ID = -1;
      return 0;
    } else {
      const TMediaLocation loc = LocatePath(path, false);
      const qint64 size = song.FileLength;
      const double date = song.FileModified;
      if (loc.IDMedia >= 0 &&
          [&] {
            const TTrackTest test = TrackAtPath(loc.IDMedia, loc.StoredPath, loc.CaseInsensitive);
            return ReadStoredSong(song, test.Condition, test.Params);
          }()) {
        if (size < 0 || date < 0 || SameFileState(size, date, song.FileLength, song.FileModified)) {
          song.Modified = false;
        } else {
          song.FileLength = size;
          song.FileModified = date;
          song.Modified = true;
        }
        song.SongPath = path;
        return 0;
      }
      song.StatusFlags |= sfNew;
    }
  }
  song.SongPath = path;
  ++tFilesRead;
  return ReadSongFromFile(song, masks, guessFromPath, guessFirst, makeSignature);
}

namespace {
int CachedId(QHash<QString, int>* cache, const QString& key, const std::function<int()>& find) {
  if (!cache) return find();
  if (const auto it = cache->constFind(key); it != cache->constEnd()) return it.value();
  const int id = find();
  if (id > 0) cache->insert(key, id);
  return id;
}

int ArtistId(const QString& name, TNameIds* names) {
  return CachedId(names ? &names->Artists : nullptr, LookupKey(name.trimmed()),
                  [&] { return FindOrCreateArtist(name, false); });
}


// Inserts the row; when one for the same medium and path is there already, gives its id
// instead. -1 when the database refused.
qint64 InsertSongRow(const QString& insert, const QVariantList& values, bool* existed) {
  TDatabaseLockGuard lock;  // the insert and its id as one unit
  TQueryPlus q;
  q.SQL = insert;
  q.Params = values;
  if (!q.ExecSQL()) return -1;
  *existed = q.RowsAffected() == 0;
  if (!*existed) return GetLastInsertedId();
  // values: SongPath first, IDMedia seventh (the order of SongStatements' columns).
  TQueryPlus found;
  found.Text(QStringLiteral("SELECT ID FROM Songs WHERE IDMedia = ? AND SongPathKey = UCASE(?) AND SongPath = ?"))
      .Arg(values[6])
      .Arg(values[0])
      .Arg(values[0]);
  return found.Open() && !found.Eof() ? found.Int(0) : -1;
}
}  // namespace

bool StoreSong(TSongListData& song) { return StoreSong(song, nullptr); }

bool StoreSong(TSongListData& song, TNameIds* names, bool* foundStored) {
  if (foundStored) *foundStored = false;
  TDbTransaction unit;  // the row, its id and its extra properties together
  if (song.IDArtist < 0) song.IDArtist = ArtistId(song.Artist, names);
  if (song.IDAlbArt < 0) song.IDAlbArt = ArtistId(song.AlbArt, names);
  if (song.IDAlbum < 0) {
    const int albumArtist = std::max(0, song.IDAlbArt);
    song.IDAlbum = CachedId(names ? &names->Albums : nullptr,
                            QString::number(albumArtist) + u'\x1f' + LookupKey(song.Album.trimmed()),
                            [&] { return FindOrCreateAlbum(albumArtist, song.Album, false); });
  }
  if (song.IDArtist < 0 || song.IDAlbum < 0) return false;
  int genre = song.Genre;
  if (genre < 0 && !song.GenreName.trimmed().isEmpty()) genre = GenreIdOfName(song.GenreName, true);
  QString stored = StoredPathOf(song.SongPath);
  // A track of an absent medium shows as "?:/…": its stored form is the same without the "?".
  if (stored.isEmpty()) stored = song.SongPath.startsWith(QStringLiteral("?:")) ? song.SongPath.mid(1) : song.SongPath;
  const auto text = [](const QString& v) { return v.isEmpty() ? QVariant() : QVariant(v); };

  // Values in the order of SongColumns().
  QVariantList values{stored, song.IDArtist, song.IDAlbum, song.SongTitle, genre, song.Year, song.IDMedia,
                      song.SongLength, song.SongOrder, song.BitRate, song.FileLength, song.Seekable,
                      song.SamplingFrequency, song.Stereo, song.Copyrighted, song.Original, song.VBR, song.BPM,
                      song.Author, song.Rating, song.AudioCDTrack, song.FileModified, song.MaxSample,
                      song.NormalizeTrack, text(song.Custom1), text(song.Custom2), text(song.Custom3)};
  const bool signed_ = song.Signature != nullptr;
  if (const TSignatureData* sig = song.Signature)
    values << sig->SignType << sig->SignPart1 << sig->SignPart2 << sig->SignPart3 << sig->SignPart4;
  const TSongStatements& sql = SongStatements(signed_);
  bool updating = song.ID > 0;
  if (!updating) {
    bool existed = false;
    const qint64 id = InsertSongRow(sql.insert, values, &existed);
    if (id < 0) return false;
    song.ID = static_cast<int32_t>(id);
    updating = existed;
    if (foundStored) *foundStored = existed;
  }
  if (updating) {
    values.append(song.ID);
    if (!ExecuteString(sql.update, values)) return false;
    // The extra properties are replaced as a whole; a record that never read them keeps the
    // stored ones.
    if (!song.AddInfo) song.LoadAddInfo();
  }
  if (!song.StoreAddInfo(updating) || !unit.Commit()) return false;
  song.Genre = genre;
  song.StatusFlags &= ~sfNew;
  return true;
}

int StoreSongs(const std::vector<TSongListData*>& songs, TScanSetting* setting,
               std::vector<TSongListData*>* foundStored) {
  std::vector<int> added, updated;
  std::vector<TSongListData*> stored, found;
  {
    TDbTransaction batch;  // holds the database lock: the name cache stays true meanwhile
    TNameIds names;
    for (TSongListData* s : songs) {
      const bool isNew = s->ID <= 0;
      bool wasThere = false;
      if (!StoreSong(*s, &names, &wasThere)) {
        names = TNameIds();  // rows made for this track were rolled back with it
        continue;
      }
      stored.push_back(s);
      if (wasThere) found.push_back(s);
      (isNew && !wasThere ? added : updated).push_back(s->ID);
    }
    if (setting && setting->AddToNewTracks && !added.empty()) {
      // Errors while adding to the New Tracks playlist do not undo the tracks.
      const int playlist = GetNewTracksPlaylist(*setting);
      if (playlist > 0) AddTracksToPlaylist(playlist, added);
    }
    if (!batch.Commit()) return 0;  // nothing stored: every record stays modified
  }
  for (TSongListData* s : stored) s->Modified = false;
  if (foundStored) *foundStored = std::move(found);
  if (!added.empty()) TellTracksStored(added, true);
  if (!updated.empty()) TellTracksStored(updated, false);
  return static_cast<int>(added.size() + updated.size());
}

void TKnownFiles::Load(int idMedia, const QString& storedFolder, bool caseInsensitive) {
  idMedia_ = idMedia;
  caseInsensitive_ = caseInsensitive;
  folder_ = storedFolder.endsWith(u'/') ? storedFolder : storedFolder + u'/';
  files_.clear();
  const TTrackTest below = TracksBelowFolder(idMedia, folder_);
  TQueryPlus q;
  q.SQL = QStringLiteral("SELECT ID, SongPath, FileLength, FileModified FROM Songs WHERE 1=1") + below.Condition;
  q.Params = below.Params;
  if (!q.Open()) return;
  for (; !q.Eof(); q.Next()) {
    const QString key = KeyOf(q.Str(1), caseInsensitive);
    if (files_.contains(key)) continue;  // the first row keeps the identity
    files_.insert(key, {static_cast<int>(q.Int(0)), q.Int(2), q.IsNull(3) ? -1.0 : q.Float(3)});
  }
}

bool TKnownFiles::Covers(int idMedia, const QString& storedPath) const {
  return idMedia == idMedia_ && !folder_.isEmpty() &&
         (caseInsensitive_ ? storedPath.startsWith(folder_, Qt::CaseInsensitive) : storedPath.startsWith(folder_));
}

const TKnownFile* TKnownFiles::Find(const QString& storedPath) const {
  const auto it = files_.constFind(KeyOf(storedPath, caseInsensitive_));
  return it == files_.constEnd() ? nullptr : &it.value();
}

void TellTracksStored(const std::vector<int>& ids, bool added) {
  Events().Post(&TEventHub::TracksStored, ids, added);
}
