#include "library/ArtistsManage.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "Comps/DialogService.h"
#include "Comps/MainThread.h"
#include "core/EventHub.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/LibraryMaintenance.h"
#include "library/Lists.h"
#include "library/SongData.h"
#include "library/SongRows.h"

void RemoveUnusedAsConfigured() {
  const auto settings = Settings();
  if (!settings->autoRemoveAlbums && !settings->autoRemoveArtists) return;
  Q_EMIT Events().UnusedRemovalDue(settings->autoRemoveAlbums, settings->autoRemoveArtists);
  AutoRemoveUnused();
}

namespace {

// ---- Events -------------------------------------------------------------------------------

// Each merge is announced on the main thread.
void PostMerged(void (TEventHub::*signal)(int, int), const std::vector<std::pair<int, int>>& merged) {
  for (const auto& [gone, kept] : merged) Events().Post(signal, gone, kept);
}

void TracksChanged(const std::vector<TSongListData*>& tracks) { Q_EMIT Events().TracksChanged(tracks); }

// After a rename or merge: with StoreID3AfterEdit the affected tracks are read afresh (new ids
// and names) and handed to the tracks-changed hook, which queues their tags for writing.
void StoredTracksChanged(const QString& conditions, const QVariantList& params) {
  if (!Settings()->StoreID3AfterEdit) return;
  if (!Events().Heard(&TEventHub::TracksChanged)) return;
  const TSongRefs songs = LoadSongs(conditions, params);
  if (!songs.empty()) TracksChanged(Borrow(songs));
}

// ---- Statements ---------------------------------------------------------------------------
// Constant texts, so that the access layer reuses their prepared statements.

// Names are found by their look-up key; a row another program inserted without one (NULL) by
// its name's UCASE, after the keyed rows. Find-or-create (every new track) asks the key first
// and the keyless rows only when the key finds nothing; renames ask both at once, each branch of
// the OR naming all its columns, so both are searches of the key index.
const QString kSelectArtistByKey = QStringLiteral("SELECT ID, Artist FROM Artists WHERE ArtistKey = ?");
const QString kSelectKeylessArtist =
    QStringLiteral("SELECT ID, Artist FROM Artists WHERE ArtistKey IS NULL AND UCASE(Artist) = ? ORDER BY ID");
const QString kSelectAlbumByKey = QStringLiteral("SELECT ID, Album FROM Albums WHERE IDArtist = ? AND AlbumKey = ?");
const QString kSelectKeylessAlbum =
    QStringLiteral("SELECT ID, Album FROM Albums WHERE IDArtist = ? AND AlbumKey IS NULL AND UCASE(Album) = ? ORDER BY ID");
const QString kSelectArtistByName =
    QStringLiteral("SELECT ID, Artist FROM Artists WHERE ID <> ? AND (ArtistKey = ? OR ArtistKey IS NULL AND UCASE(Artist) = ?) "
                   "ORDER BY ArtistKey IS NULL, ID");
const QString kInsertArtist = QStringLiteral("INSERT INTO Artists (Artist, ArtistKey) VALUES (?, ?)");
const QString kUpdateArtistName = QStringLiteral("UPDATE Artists SET Artist = ?, ArtistKey = ? WHERE ID = ?");
const QString kSelectAlbumByName = QStringLiteral(
    "SELECT ID, Album FROM Albums WHERE ID <> ? AND (IDArtist = ? AND AlbumKey = ? OR IDArtist = ? AND AlbumKey IS NULL AND "
    "UCASE(Album) = ?) ORDER BY AlbumKey IS NULL, ID");
const QString kInsertAlbum = QStringLiteral("INSERT INTO Albums (IDArtist, Album, AlbumKey) VALUES (?, ?, ?)");
const QString kUpdateAlbumName = QStringLiteral("UPDATE Albums SET Album = ?, AlbumKey = ? WHERE ID = ?");

// The artists named name (ignoring case) other than the one with id except, keyed first.
void ArtistsNamed(TQueryPlus& q, const QString& name, int except) {
  const QString key = LookupKey(name);
  q.Text(kSelectArtistByName).Arg(except).Arg(key).Arg(key);
}
// The albums of the album artist named name (ignoring case) other than except, keyed first.
void AlbumsNamed(TQueryPlus& q, int albumArtistId, const QString& name, int except) {
  const QString key = LookupKey(name);
  q.Text(kSelectAlbumByName).Arg(except).Arg(albumArtistId).Arg(key).Arg(albumArtistId).Arg(key);
}
// Opens the row of a name: the keyed look-up, else the keyless one. False when the database
// refused; Eof when neither found a row.
bool OpenByName(TQueryPlus& q, const QString& byKey, const QString& keyless, const QVariantList& params) {
  for (const QString* sql : {&byKey, &keyless}) {
    q.Close();
    q.SQL = *sql;
    q.Params = params;
    if (!q.Open()) return false;
    if (!q.Eof()) return true;
  }
  return true;
}
// The ids the query gives.
std::vector<int> Ids(TQueryPlus& q) {
  std::vector<int> ids;
  for (; !q.Eof(); q.Next()) ids.push_back(static_cast<int>(q.Int(0)));
  q.Close();
  return ids;
}
const QString kSelectArtistName = QStringLiteral("SELECT Artist FROM Artists WHERE ID = ?");

// An album row without its artist.
struct TAlbumRow {
  bool exists = false;
  int artistId = 0;
  QString name;
};

TAlbumRow ReadAlbumRow(int id) {
  TAlbumRow row;
  TQueryPlus q;
  q.Text(QStringLiteral("SELECT IDArtist, Album FROM Albums WHERE ID = ?")).Arg(id);
  if (q.Open() && !q.Eof()) {
    row.exists = true;
    row.artistId = static_cast<int>(q.Int(0));
    row.name = q.Str(1);
  }
  return row;
}

QString ArtistNameOf(int id) {
  TQueryPlus q;
  q.Text(kSelectArtistName).Arg(id);
  return q.Open() && !q.Eof() ? q.Str(0) : QString();
}

bool Stored(const TSongListData* track) { return track && track->ID > 0; }

// Runs one statement per stored track: sql with the value and the track id as parameters.
bool UpdateEachTrack(const std::vector<TSongListData*>& tracks, const QString& sql, const QVariant& value) {
  TDbTransaction transaction;
  for (const TSongListData* track : tracks)
    if (Stored(track) && !ExecuteString(sql, {value, track->ID})) return false;
  return transaction.Commit();
}

}  // namespace

// ---- Reading and finding ------------------------------------------------------------------

TArtistRef GetArtist(int id) {
  try {
    TQueryPlus q;
    q.Text(QStringLiteral("SELECT ID, Artist, Comment FROM Artists WHERE ID = ?")).Arg(id);
    if (!q.Open()) throw std::runtime_error("artist not read");
    if (q.Eof()) return nullptr;
    TArtistRef artist = MakeRef<TArtist>();
    artist->ID = static_cast<int>(q.Int(0));
    artist->Artist = q.Str(1);
    artist->Comment = q.Str(2);
    return artist;
  } catch (const std::exception&) {
    ShowError(QStringLiteral("ArtistsManage: Cannot get an artist."));
    return nullptr;
  }
}

TAlbumRef GetAlbum(int id) {
  try {
    TQueryPlus q;
    q.Text(QStringLiteral("SELECT ID, IDArtist, Album FROM Albums WHERE ID = ?")).Arg(id);
    if (!q.Open()) throw std::runtime_error("album not read");
    if (q.Eof()) return nullptr;
    TAlbumRef album = MakeRef<TAlbum>();
    album->ID = static_cast<int>(q.Int(0));
    const int artistId = static_cast<int>(q.Int(1));
    album->Album = q.Str(2);
    q.Close();
    album->Artist = GetArtist(artistId).Detach();
    return album;
  } catch (const std::exception&) {
    ShowError(QStringLiteral("ArtistsManage: Cannot get an album."));
    return nullptr;
  }
}

namespace {
// The id of the row a name's key finds, made when there is none: -1 when the library refused.
// The look-up runs first without the write lock (the name nearly always exists); a new row is
// made in a transaction that looks again, so a second process making the same name at the same
// time gets the row the first one made. params: the select's; insertParams: the insert's.
int FindOrCreateNamed(const QString& trimmed, bool updateCase, const QString& selectByKey, const QString& selectKeyless,
                      const QVariantList& params, const QString& updateName, const QString& insert,
                      const QVariantList& insertParams, bool* created) {
  *created = false;
  for (const bool creating : {false, true}) {
    std::optional<TDbTransaction> unit;
    if (creating) unit.emplace();
    TQueryPlus q;
    if (!OpenByName(q, selectByKey, selectKeyless, params)) return -1;
    if (!q.Eof()) {
      const int id = static_cast<int>(q.Int(0));
      const bool differs = updateCase && q.Str(1) != trimmed;
      q.Close();
      if (differs && ExecuteString(updateName, {trimmed, LookupKey(trimmed), id}) && unit) unit->Commit();
      return id;
    }
    if (!creating) continue;
    q.Close();
    const qint64 id = InsertString(insert, insertParams);
    if (id < 0 || !unit->Commit()) return -1;
    *created = true;
    return static_cast<int>(id);
  }
  return -1;
}
}  // namespace

int FindOrCreateArtist(const QString& name, bool updateCase) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return 0;
  bool created = false;
  const QString key = LookupKey(trimmed);
  const int id = FindOrCreateNamed(trimmed, updateCase, kSelectArtistByKey, kSelectKeylessArtist, {key}, kUpdateArtistName,
                                   kInsertArtist, {trimmed, key}, &created);
  if (created) Events().Post(&TEventHub::ArtistCreated, id, trimmed);
  return id;
}

int FindOrCreateAlbum(int albumArtistId, const QString& name, bool updateCase) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return 0;
  bool created = false;
  const QString key = LookupKey(trimmed);
  const int id = FindOrCreateNamed(trimmed, updateCase, kSelectAlbumByKey, kSelectKeylessAlbum, {albumArtistId, key},
                                   kUpdateAlbumName, kInsertAlbum, {albumArtistId, trimmed, key}, &created);
  if (created && Events().Heard(&TEventHub::AlbumCreated))  // the artist's name costs a query
    Events().Post(&TEventHub::AlbumCreated, id, albumArtistId, ArtistNameOf(albumArtistId), trimmed);
  return id;
}

bool HasForeignArtists(int albumId) {
  TQueryPlus q;
  q.Text(QStringLiteral("SELECT IDArtist FROM Songs WHERE IDAlbum = ? AND "
                        "IDArtist <> (SELECT IDArtist FROM Albums WHERE ID = ?) LIMIT 1"))
      .Arg(albumId)
      .Arg(albumId);
  return q.Open() && !q.Eof();
}

// ---- Edits of tracks ----------------------------------------------------------------------

void SetTracksArtist(const std::vector<TSongListData*>& tracks, int artistId) {
  TArtistRef artist = GetArtist(artistId);
  if (!artist) return;

  // Per old album: its row, whether other artists have tracks on it, and where its tracks go.
  struct TAlbumPlan {
    TAlbumRow row;
    bool foreign = false;
    int target = -1;  // album under the new artist; -1 not looked up yet
    QString targetName;
  };
  std::unordered_map<int, TAlbumPlan> plans;  // nodes stay put, so pointers to them last
  std::vector<const TAlbumPlan*> moves(tracks.size(), nullptr);  // per track: its album's plan when it moves
  {
    TDbTransaction transaction;
    for (size_t i = 0; i < tracks.size(); ++i) {
      TSongListData* track = tracks[i];
      if (!track) continue;
      if (track->AudioCDTrack < 0 && track->IDAlbum > 0) {
        auto it = plans.find(track->IDAlbum);
        if (it == plans.end()) {
          TAlbumPlan plan;
          plan.row = ReadAlbumRow(track->IDAlbum);
          plan.foreign = plan.row.exists && HasForeignArtists(track->IDAlbum);
          it = plans.emplace(track->IDAlbum, std::move(plan)).first;
        }
        TAlbumPlan& plan = it->second;
        if (plan.row.exists && !plan.foreign && plan.row.artistId == track->IDArtist && plan.row.artistId != artistId) {
          if (plan.target < 0) {
            plan.target = FindOrCreateAlbum(artistId, plan.row.name, false);
            if (plan.target > 0) plan.targetName = ReadAlbumRow(plan.target).name;
          }
          if (plan.target > 0 && plan.target != track->IDAlbum) moves[i] = &plan;
        }
      }
      if (!Stored(track)) continue;
      const bool ok =
          moves[i] ? ExecuteString(QStringLiteral("UPDATE Songs SET IDAlbum = ?, IDArtist = ? WHERE ID = ?"),
                                   {moves[i]->target, artistId, track->ID})
              : ExecuteString(QStringLiteral("UPDATE Songs SET IDArtist = ? WHERE ID = ?"), {artistId, track->ID});
      if (!ok) return;
    }
    if (!transaction.Commit()) return;
  }
  for (size_t i = 0; i < tracks.size(); ++i) {
    TSongListData* track = tracks[i];
    if (!track) continue;
    if (moves[i]) {
      track->IDAlbum = moves[i]->target;
      track->Album = moves[i]->targetName;
      track->IDAlbArt = artistId;
      track->AlbArt = artist->Artist;
    }
    track->IDArtist = artistId;
    track->Artist = artist->Artist;
  }
  TracksChanged(tracks);
  RemoveUnusedAsConfigured();
}

void SetTracksAlbum(const std::vector<TSongListData*>& tracks, int albumId, bool adjustArtist) {
  const bool foreign = HasForeignArtists(albumId);
  std::set<int> artists;
  for (const TSongListData* track : tracks)
    if (track) artists.insert(track->IDArtist);
  TAlbumRef album = GetAlbum(albumId);
  if (!album) return;
  const int albumArtistId = album->Artist ? album->Artist->ID : 0;
  const QString albumArtistName = album->Artist ? album->Artist->Artist : QString();
  const bool follow = adjustArtist && !foreign && artists.size() <= 1 && albumArtistId > 0;
  {
    TDbTransaction transaction;
    for (const TSongListData* track : tracks) {
      if (!Stored(track)) continue;
      const bool ok = follow ? ExecuteString(QStringLiteral("UPDATE Songs SET IDAlbum = ?, IDArtist = ? WHERE ID = ?"),
                                             {albumId, albumArtistId, track->ID})
                             : ExecuteString(QStringLiteral("UPDATE Songs SET IDAlbum = ? WHERE ID = ?"),
                                             {albumId, track->ID});
      if (!ok) return;
    }
    if (!transaction.Commit()) return;
  }
  for (TSongListData* track : tracks) {
    if (!track) continue;
    track->IDAlbum = albumId;
    track->Album = album->Album;
    track->IDAlbArt = albumArtistId;
    track->AlbArt = albumArtistName;
    if (follow) {
      track->IDArtist = albumArtistId;
      track->Artist = albumArtistName;
    }
  }
  TracksChanged(tracks);
  RemoveUnusedAsConfigured();
}

void SetTracksGenre(const std::vector<TSongListData*>& tracks, int genreId) {
  if (!UpdateEachTrack(tracks, QStringLiteral("UPDATE Songs SET Genre = ? WHERE ID = ?"), genreId)) return;
  const QString name = GenreNameOfId(genreId);
  for (TSongListData* track : tracks) {
    if (!track) continue;
    track->Genre = genreId;
    track->GenreName = name;
  }
  TracksChanged(tracks);
}

void SetTracksYear(const std::vector<TSongListData*>& tracks, int year) {
  if (!UpdateEachTrack(tracks, QStringLiteral("UPDATE Songs SET Year = ? WHERE ID = ?"), year)) return;
  for (TSongListData* track : tracks)
    if (track) track->Year = year;
  TracksChanged(tracks);
}

void SetTracksRating(const std::vector<TSongListData*>& tracks, int halfStars) {
  const int rating = halfStars < 0 ? -1 : halfStars * 10;
  if (!UpdateEachTrack(tracks, QStringLiteral("UPDATE Songs SET Rating = ? WHERE ID = ?"), rating)) return;
  for (TSongListData* track : tracks)
    if (track) track->Rating = rating;
  TracksChanged(tracks);
}

void SetTracksListValue(const std::vector<TSongListData*>& tracks, int listType, int entryId) {
  if (listType < vlTempo || listType > vlQuality) {
    MessageDialog(QStringLiteral("Unknown list category."), mtCustom, Btn(mbOK));
    return;
  }
  const int dataType = ListDataType(listType);
  {
    TDbTransaction transaction;
    for (const TSongListData* track : tracks) {
      if (!Stored(track)) continue;
      TQueryPlus q;
      q.Text(QStringLiteral("SELECT IntData FROM AddSongInfoInt WHERE IdSong = ? AND DataType = ?"))
          .Arg(track->ID)
          .Arg(dataType);
      if (!q.Open()) return;
      const bool hasRow = !q.Eof();
      q.Close();
      bool ok = true;
      if (entryId > 0 && hasRow)
        ok = ExecuteString(QStringLiteral("UPDATE AddSongInfoInt SET IntData = ? WHERE IdSong = ? AND DataType = ?"),
                           {entryId, track->ID, dataType});
      else if (entryId > 0)
        ok = ExecuteString(QStringLiteral("INSERT INTO AddSongInfoInt (IdSong, DataType, IntData) VALUES (?, ?, ?)"),
                           {track->ID, dataType, entryId});
      else if (hasRow)  // no value: no row
        ok = ExecuteString(QStringLiteral("DELETE FROM AddSongInfoInt WHERE IdSong = ? AND DataType = ?"),
                           {track->ID, dataType});
      if (!ok) return;
    }
    if (!transaction.Commit()) return;
  }
  const int value = entryId > 0 ? entryId : 0;
  for (TSongListData* track : tracks) {
    if (!track || !track->AddInfo) continue;
    switch (listType) {
      case vlTempo: track->AddInfo->Tempo = value; break;
      case vlMood: track->AddInfo->Mood = value; break;
      case vlOccasion: track->AddInfo->Occasion = value; break;
      default: track->AddInfo->Quality = value; break;
    }
  }
  TracksChanged(tracks);
}

// ---- Renaming and merging -----------------------------------------------------------------

bool RenameArtist(int id, const QString& newName) {
  const QString name = newName.trimmed();
  if (id <= 0 || name.isEmpty()) return false;
  std::vector<int> others;  // one at most, unless another program added the name again in another case
  std::vector<std::pair<int, int>> joinedAlbums;  // (gone, kept)
  {
    TDbTransaction transaction;
    TQueryPlus q;
    ArtistsNamed(q, name, id);
    if (!q.Open()) return false;
    others = Ids(q);
    std::erase_if(others, [](int other) { return other <= 0; });
    for (const int other : others) {
      // The other artist's albums whose names this artist has already join those albums (the
      // unique album index allows no two), each the first of its name; the rest change their
      // album artist.
      q.Text(QStringLiteral("SELECT Gone.ID, Kept.ID FROM Albums Gone, Albums Kept WHERE Gone.IDArtist = ? AND "
                            "Kept.IDArtist = ? AND coalesce(Gone.AlbumKey, UCASE(Gone.Album)) = "
                            "coalesce(Kept.AlbumKey, UCASE(Kept.Album)) ORDER BY Kept.AlbumKey IS NULL, Kept.ID"));
      q.Params = {other, id};
      if (!q.Open()) return false;
      std::vector<std::pair<int, int>> joined;
      std::set<int> seen;
      for (; !q.Eof(); q.Next())
        if (seen.insert(static_cast<int>(q.Int(0))).second)
          joined.emplace_back(static_cast<int>(q.Int(0)), static_cast<int>(q.Int(1)));
      q.Close();
      for (const auto& [gone, kept] : joined) {
        if (!ExecuteString(QStringLiteral("UPDATE Songs SET IDAlbum = ? WHERE IDAlbum = ?"), {kept, gone}) ||
            !ExecuteString(QStringLiteral("DELETE FROM Albums WHERE ID = ?"), {gone}))
          return false;
      }
      joinedAlbums.insert(joinedAlbums.end(), joined.begin(), joined.end());
      if (!ExecuteString(QStringLiteral("UPDATE Songs SET IDArtist = ? WHERE IDArtist = ?"), {id, other}) ||
          !ExecuteString(QStringLiteral("UPDATE Albums SET IDArtist = ? WHERE IDArtist = ?"), {id, other}) ||
          !ExecuteString(QStringLiteral("DELETE FROM Artists WHERE ID = ?"), {other}))
        return false;
    }
    // Renamed last: the unique key index allows it only once the other artists are gone.
    if (!ExecuteString(kUpdateArtistName, {name, LookupKey(name), id}) || !transaction.Commit()) return false;
  }
  PostMerged(&TEventHub::AlbumMerged, joinedAlbums);
  for (const int other : others) PostMerged(&TEventHub::ArtistMerged, {{other, id}});
  // The artist's tracks and the tracks of its albums.
  StoredTracksChanged(QStringLiteral("AND (Songs.IDArtist = ? OR Albums.IDArtist = ?)"), {id, id});
  return true;
}

bool EditAlbum(int id, const QString& newName, int artistId, bool rename) {
  const QString name = newName.trimmed();
  if (id <= 0 || (rename && name.isEmpty()) || (!rename && artistId < 0)) return false;
  const bool newArtist = artistId >= 0;
  std::vector<int> colliding;  // one at most, unless another program added the name again in another case
  {
    TDbTransaction transaction;
    const TAlbumRow row = ReadAlbumRow(id);
    if (!row.exists) return false;
    const bool foreign = HasForeignArtists(id);
    TQueryPlus q;
    AlbumsNamed(q, newArtist ? artistId : row.artistId, rename ? name : row.name, id);
    if (!q.Open()) return false;
    colliding = Ids(q);
    std::erase_if(colliding, [](int other) { return other <= 0; });
    // The tracks follow a new album artist unless any of the albums has tracks by other artists.
    const bool follow = newArtist && artistId > 0 && !foreign && std::none_of(colliding.begin(), colliding.end(), HasForeignArtists);
    if (follow && !ExecuteString(QStringLiteral("UPDATE Songs SET IDArtist = ? WHERE IDAlbum = ?"), {artistId, id}))
      return false;
    // The colliding albums go first: the unique album index allows no two.
    for (const int other : colliding)
      if (!ExecuteString(QStringLiteral("UPDATE Songs SET IDAlbum = ? WHERE IDAlbum = ?"), {id, other}) ||
          !ExecuteString(QStringLiteral("DELETE FROM Albums WHERE ID = ?"), {other}))
        return false;
    if (newArtist && !ExecuteString(QStringLiteral("UPDATE Albums SET IDArtist = ? WHERE ID = ?"), {artistId, id}))
      return false;
    if (rename && !ExecuteString(kUpdateAlbumName, {name, LookupKey(name), id})) return false;
    if (!transaction.Commit()) return false;
  }
  for (const int other : colliding) PostMerged(&TEventHub::AlbumMerged, {{other, id}});
  StoredTracksChanged(QStringLiteral("AND Songs.IDAlbum = ?"), {id});
  RemoveUnusedAsConfigured();
  return true;
}

// ---- Events -------------------------------------------------------------------------------

void TellTracksChanged(const std::vector<TSongListData*>& tracks) { TracksChanged(tracks); }
