/*
 * Turns a navigation tree node into a TNodeQuery and loads the tracks it describes. NodeQuery
 * looks up the handler for the node's kind. Each handler in kinds fills the query's source, an
 * "AND …" condition whose "?" marks are bound in order from Params, an order and the initial sort
 * keys, mostly through the shared helpers above. NodeQuerySql turns a Query or Playlist source
 * into one statement. LoadNodeTracks runs that statement row by row, or lists a folder's files,
 * filters each record through Keep and hands it to a sink. The Search and AutoPlaylist builder is
 * one global, set by SetQueryListBuilder and read under one mutex.
 */
#include "navigation/TrackQueries.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

#include "core/FileNames.h"
#include "core/Settings.h"
#include "formats/ReadSong.h"
#include "library/Lists.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "navigation/KindHandlers.h"
#include "navigation/NodeKinds.h"
#include "scanning/MediaManage.h"
#include "scanning/ScanSetting.h"
#include "scanning/SongStore.h"

namespace {
// Guards gBuilder, because SetQueryListBuilder may replace it while a BuiltQueryTracks call on
// another thread copies it.
std::mutex gBuilderMutex;
TQueryListBuilder gBuilder;

// Initial sort keys shared by many kinds; each names one column, ascending.
const TSortKeys kByTitle{{ctTitle, true}};
const TSortKeys kByTrack{{ctTrack, true}};
const TSortKeys kByPath{{ctPath, true}};

// These ORDER BY texts reach the statement only when the query has no sort keys (see
// NodeQuerySql).
const QString kOrderTitleArtist = QStringLiteral("ORDER BY Songs.SongTitle, Artists.Artist");
const QString kOrderTitleArtistAlbum = QStringLiteral("ORDER BY Songs.SongTitle, Artists.Artist, Albums.Album");
const QString kOrderTrack = QStringLiteral("ORDER BY Songs.SongOrder, Songs.SongTitle");
const QString kOrderTitle = QStringLiteral("ORDER BY Songs.SongTitle");
const QString kOrderYear = QStringLiteral("ORDER BY Songs.Year, Songs.SongTitle, Artists.Artist, Albums.Album");

// With exists the test takes two parameters, the data type and then the value. Without it, the
// test takes only the data type and holds when the track has no value of that type at all. Callers
// push the parameters in this order.
QString ClassValueTest(bool exists) {
  return QStringLiteral("%1exists (select null from AddSongInfoInt where DataType=?%2 and AddSongInfoInt.IdSong=Songs.Id)")
      .arg(exists ? QString() : QStringLiteral("not "), exists ? QStringLiteral(" and IntData=?") : QString());
}

// The tracks of a medium below a stored folder (":/…/", "//server/share/…/"). The folder's
// paths lie in one range of the (IDMedia, UCASE(SongPath)) index: from the upper-cased folder up
// to the folder with its final "/" raised to "0". On media that tell case apart the folder must
// match exactly as well. With directOnly, files of subfolders are left out.
void BelowFolder(TNodeQuery& q, const TMusicTreeData& node, bool directOnly) {
  QString folder = node.Path;
  if (!folder.endsWith(u'/')) folder += u'/';
  const TTrackTest below = TracksBelowFolder(node.IDMedia, folder);
  const qsizetype chars = SqlTextLength(folder);
  // The range test replaces any earlier condition, so BelowFolder must run before anything is
  // appended to it.
  q.Condition = below.Condition.trimmed();
  q.Params << below.Params;
  if (directOnly) {
    // SQL substr counts from 1, hence chars + 1. For the 5-character folder "/a/b/", the path
    // "/a/b/x.mp3" leaves "x.mp3", which has no "/" and is kept. The path "/a/b/c/y.mp3" leaves
    // "c/y.mp3", so that track is left out.
    q.Condition += QStringLiteral(" AND instr(substr(Songs.SongPath, ?), '/') = 0");
    q.Params << chars + 1;
  }
}

// Tracks whose medium is mounted now (dead links and tag checks look at their files).
void OnMountedMedia(TNodeQuery& q) {
  // Each mounted medium id adds one "?" and one parameter, so the list and Params stay paired; the
  // condition replaces any earlier one.
  const std::vector<int> ids = MountedMediaIds();
  QStringList marks;
  for (const int id : ids) {
    marks << QStringLiteral("?");
    q.Params << id;
  }
  q.Condition = QStringLiteral("AND Songs.IDMedia IN (") + marks.join(u',') + u')';
}

// Paths starting with "?" and network paths are never reported; any other path counts as dead when
// it does not exist now.
bool IsDeadLink(TSongListData& s) {
  return !s.SongPath.startsWith(u'?') && !IsNetworkPath(s.SongPath) && !PathExists(s.SongPath);
}

// The file's tag differs from the library in artist, album, title, year, genre name or track
// number; the record keeps which.
bool HasUnsynchronizedTag(TSongListData& s) {
  // Paths starting with "?" and missing files are not compared, and a tag that fails to read also
  // counts as in sync.
  if (s.SongPath.startsWith(u'?') || !PathExists(s.SongPath)) return false;
  TGenTagReader reader(s.SongPath);
  reader.ReadTags();
  if (reader.Failed) return false;
  s.CompareTags(reader.Song());
  // The mask keeps only the six listed differences, so a difference in any other field alone does
  // not keep the track.
  s.DifferentTags &= tdArtist | tdAlbum | tdSongTitle | tdYear | tdGenreName | tdSongOrder;
  return s.DifferentTags != 0;
}

// The classification value tests: a value of a list set, or none set.
void ClassificationQuery(TNodeQuery& q, QString condition) {
  // Parameters are left alone; callers append them afterwards, in the order of the condition's "?"
  // marks.
  q.Source = TListSource::Query;
  q.Condition = std::move(condition);
  q.Order = kOrderTitleArtist;
  q.Keys = kByTitle;
}

// The tracks of a medium's folder: with directOnly its own files, otherwise all below it.
void FolderQuery(TNodeQuery& q, const TMusicTreeData& node, bool directOnly) {
  q.Source = TListSource::Query;
  BelowFolder(q, node, directOnly);
  q.Order = kOrderTitleArtist;
  // With directOnly the list starts sorted by path, otherwise by title.
  q.Keys = directOnly ? kByPath : kByTitle;
}

// Dead links and unsynchronized tags: the tracks of mounted media that keep passes.
void CheckedFiles(TNodeQuery& q, bool (*keep)(TSongListData&)) {
  // No Order is set. The Keep test runs on each row as LoadNodeTracks reads it, on the filling
  // thread.
  q.Source = TListSource::Query;
  OnMountedMedia(q);
  q.Keys = kByPath;
  q.Keep = keep;
}

// Replaces source, condition, parameters, order and keys at once; Limit, Folder and Keep stay as
// they were.
void SetQuery(TNodeQuery& q, QString condition, QVariantList params, QString order, TSortKeys keys) {
  q.Source = TListSource::Query;
  q.Condition = std::move(condition);
  q.Params = std::move(params);
  q.Order = std::move(order);
  q.Keys = std::move(keys);
}

// Virtual CD (cache 1, queue 2) and preview kinds: a state test, then artist or album.
void StateCondition(TNodeQuery& q, const TMusicTreeData& node, const QString& test, int value) {
  // The state test takes value as its only parameter, and the artist or album id below follows it,
  // matching the "?" order.
  q.Source = TListSource::Query;
  q.Condition = test;
  q.Params << value;
  q.Order = kOrderTitleArtist;
  q.Keys = kByTitle;
  // An artist node lists its tracks by title and an album node by track number; other kinds keep
  // all tracks in that state, by title.
  if (IsArtistKind(node.Kind)) {
    q.Condition += QStringLiteral(" AND Songs.IDArtist = ?");
    q.Params << node.IDArtist;
    q.Order = kOrderTitle;
  } else if (IsAlbumKind(node.Kind)) {
    q.Condition += QStringLiteral(" AND Songs.IDAlbum = ?");
    q.Params << node.IDAlbum;
    q.Order = kOrderTrack;
    q.Keys = kByTrack;
  }
}
}  // namespace

namespace kinds {
// Root kinds add no condition to the track query; only the initial sort column differs.
void ArtistRootTracks(TNodeQuery& q, const TMusicTreeData&) {
  SetQuery(q, {}, {}, QStringLiteral("ORDER BY Artists.Artist"), {{ctArtist, true}});
}
void AlbumRootTracks(TNodeQuery& q, const TMusicTreeData&) {
  SetQuery(q, {}, {}, QStringLiteral("ORDER BY Albums.Album"), {{ctAlbum, true}});
}
void GenreRootTracks(TNodeQuery& q, const TMusicTreeData&) {
  SetQuery(q, {}, {}, QStringLiteral("ORDER BY Songs.Genre"), {{ctGenre, true}});
}
void YearRootTracks(TNodeQuery& q, const TMusicTreeData&) {
  SetQuery(q, {}, {}, QStringLiteral("ORDER BY Songs.Year"), {{ctYear, true}});
}
void TitleRootTracks(TNodeQuery& q, const TMusicTreeData&) { SetQuery(q, {}, {}, kOrderTitle, kByTitle); }
void RatingRootTracks(TNodeQuery& q, const TMusicTreeData&) {
  // Ratings start descending, highest first.
  SetQuery(q, {}, {}, QStringLiteral("ORDER BY Songs.Rating"), {{ctRating, false}});
}

void ArtistTracks(TNodeQuery& q, const TMusicTreeData& n) {
  SetQuery(q, QStringLiteral("AND Artists.ID = ?"), {n.IDArtist}, kOrderTitle, kByTitle);
}
void AlbumTracks(TNodeQuery& q, const TMusicTreeData& n) {
  SetQuery(q, QStringLiteral("AND Albums.ID = ?"), {n.IDAlbum}, kOrderTrack, kByTrack);
}
void GenreTracks(TNodeQuery& q, const TMusicTreeData& n) {
  SetQuery(q, QStringLiteral("AND Songs.Genre = ?"), {n.IDGenre}, QStringLiteral("ORDER BY Songs.SongTitle, Artists.Artist"),
           kByTitle);
}
void GenreArtistTracks(TNodeQuery& q, const TMusicTreeData& n) {
  SetQuery(q, QStringLiteral("AND Songs.Genre = ? AND Songs.IDArtist = ?"), {n.IDGenre, n.IDArtist},
           QStringLiteral("ORDER BY Songs.SongTitle, Albums.Album"), kByTitle);
}
void GenreArtistAlbumTracks(TNodeQuery& q, const TMusicTreeData& n) {
  SetQuery(q, QStringLiteral("AND Songs.Genre = ? AND Songs.IDAlbum = ?"), {n.IDGenre, n.IDAlbum}, kOrderTrack, kByTrack);
}

void DecadeTracks(TNodeQuery& q, const TMusicTreeData& n) {
  // Year is widened to qint64 before the addition so Year + 10 cannot overflow; a node with Year
  // 1990 lists 1990 through 1999.
  SetQuery(q, QStringLiteral("AND Songs.Year >= ? AND Songs.Year < ?"), {n.Year, qint64{n.Year} + 10}, kOrderYear, kByTitle);
}
void YearTracks(TNodeQuery& q, const TMusicTreeData& n) {
  SetQuery(q, QStringLiteral("AND Songs.Year = ?"), {n.Year}, kOrderYear, kByTitle);
}

// The letter as the Title root lists it: the title's first character upper-cased (a zero
// character stands for a blank).
void TitleLetterTracks(TNodeQuery& q, const TMusicTreeData& n) {
  // The outer substr keeps a single character in case upper-casing the first one yields more than
  // one.
  const char32_t code = n.Letter <= 0 ? U' ' : static_cast<char32_t>(n.Letter);
  const QString letter = QString::fromUcs4(&code, 1);
  SetQuery(q, QStringLiteral("AND substr(UCASE(substr(Songs.SongTitle, 1, 1)), 1, 1) = ?"), {letter},
           kOrderTitleArtistAlbum, kByTitle);
}

void RatingTracks(TNodeQuery& q, const TMusicTreeData& n) {
  // Each star count selects the band within 5 of 10 × stars. For example, 3 gives 25 ≤ Rating <
  // 35, 0 gives 0 ≤ Rating < 5 with no negative lower bound, and -1 gives -15 ≤ Rating < 0 because
  // a negative count puts the upper bound at 0.
  const qint64 stars = n.ListType;
  SetQuery(q, QStringLiteral("AND Songs.Rating >= ? AND Songs.Rating < ?"),
           {stars == 0 ? 0 : 10 * stars - 5, stars < 0 ? 0 : 10 * stars + 5}, kOrderTitleArtistAlbum, kByTitle);
}

void ClassificationValueTracks(TNodeQuery& q, const TMusicTreeData& n) {
  ClassificationQuery(q, QStringLiteral("AND ") + ClassValueTest(true));
  // The parameters follow the order in ClassValueTest(true): data type, then the list item's
  // value.
  q.Params << ListDataType(n.ListType) << n.ListItemID;
}
void UnclassifiedTypeTracks(TNodeQuery& q, const TMusicTreeData& n) {
  ClassificationQuery(q, QStringLiteral("AND ") + ClassValueTest(false));
  q.Params << ListDataType(n.ListType);
}
// Unclassified in any of the four lists.
void UnclassifiedTracks(TNodeQuery& q, const TMusicTreeData&) {
  QStringList tests;
  // Each list type from vlTempo to vlQuality adds one "not exists" test and one data-type
  // parameter; joined with OR, a track missing a value in any of them is listed.
  for (int type = vlTempo; type <= vlQuality; ++type) {
    tests << ClassValueTest(false);
    q.Params << ListDataType(type);
  }
  ClassificationQuery(q, QStringLiteral("AND (") + tests.join(QStringLiteral(" OR ")) + u')');
}

void PlaylistEntries(TNodeQuery& q, const TMusicTreeData& n) {
  // The playlist id is the only parameter; NodeQuerySql's playlist statement ignores Condition and
  // Order.
  q.Source = TListSource::Playlist;
  q.Params << n.IDPlaylist;
}

void BuiltQueryTracks(TNodeQuery& q, const TMusicTreeData& n) {
  // The builder is copied under the lock and run outside it. A slow builder therefore does not
  // hold the mutex, and a concurrent SetQueryListBuilder cannot replace the builder during the
  // call.
  TQueryListBuilder builder;
  {
    std::lock_guard<std::mutex> lock(gBuilderMutex);
    builder = gBuilder;
  }
  // Source is set first, so the builder only fills condition, order, parameters and limit. With no
  // builder, or a false result, the whole query resets to a None source that lists nothing.
  q.Source = TListSource::Query;
  if (!builder || !builder(n, q)) q = TNodeQuery();
}

void FolderTracks(TNodeQuery& q, const TMusicTreeData& n) { FolderQuery(q, n, true); }
void FolderAllTracks(TNodeQuery& q, const TMusicTreeData& n) { FolderQuery(q, n, false); }
void FolderArtistTracks(TNodeQuery& q, const TMusicTreeData& n) {
  FolderQuery(q, n, false);
  // The test is appended after FolderQuery's condition, so the artist id follows the folder
  // parameters in Params.
  q.Condition += QStringLiteral(" AND Songs.IDArtist = ?");
  q.Params << n.IDArtist;
}
void FolderAlbumTracks(TNodeQuery& q, const TMusicTreeData& n) {
  FolderQuery(q, n, false);
  q.Condition += QStringLiteral(" AND Songs.IDAlbum = ?");
  q.Params << n.IDAlbum;
  q.Order = kOrderTrack;
  q.Keys = kByTrack;
}

void DuplicateGroupTracks(TNodeQuery& q, const TMusicTreeData& n) {
  // Without a signature the query stays as it was given; a default query lists nothing.
  if (!n.Signature) return;
  SetQuery(q,
           QStringLiteral("AND Songs.SignType = 2 AND Songs.SignPart1 = ? AND Songs.SignPart2 = ? "
                          "AND Songs.SignPart3 = ? AND Songs.SignPart4 = ?"),
           {n.Signature->SignPart1, n.Signature->SignPart2, n.Signature->SignPart3, n.Signature->SignPart4},
           kOrderTitleArtistAlbum, kByTitle);
}

void MultiArtistAlbumTracks(TNodeQuery& q, const TMusicTreeData& n) {
  // A row qualifies when its album's name matches and that album record has fewer than
  // kPartialAlbumTracks tracks, because "? > COUNT(*)" reads as count < limit. Tracks of every
  // such small album with the same name are listed together.
  SetQuery(q, QStringLiteral("AND Albums.Album = ? AND ? > (SELECT COUNT(*) FROM Songs s2 WHERE s2.IdAlbum = Albums.ID)"),
           {n.AlbumName, kPartialAlbumTracks}, QStringLiteral("ORDER BY Songs.SongOrder, Artists.Artist"),
           {{ctTrack, true}, {ctArtist, true}});
}

void DuplicateTitleTracks(TNodeQuery& q, const TMusicTreeData&) {
  // A track is listed when another track of the same artist has the same title ignoring case; the
  // keys (artist, then title) put such copies next to each other.
  SetQuery(q,
           QStringLiteral("AND exists (select null from Songs s2 where Songs.ID <> s2.ID and Songs.IDArtist = s2.IDArtist "
                          "and UCASE(Songs.SongTitle) = UCASE(s2.SongTitle))"),
           {}, {}, {{ctArtist, true}, {ctTitle, true}});
}

void UnknownTitleTracks(TNodeQuery& q, const TMusicTreeData&) {
  // The Unknown kinds test for an empty field: an empty title, an artist or album id ≤ 0, a genre
  // < 0 or a year ≤ 0.
  SetQuery(q, QStringLiteral("AND Songs.SongTitle = ''"), {}, QStringLiteral("ORDER BY Artists.Artist, Albums.Album"),
           kByTitle);
}
void UnknownArtistTracks(TNodeQuery& q, const TMusicTreeData&) {
  SetQuery(q, QStringLiteral("AND Songs.IdArtist <= 0"), {}, QStringLiteral("ORDER BY Songs.SongTitle, Albums.Album"),
           kByTitle);
}
void UnknownAlbumTracks(TNodeQuery& q, const TMusicTreeData&) {
  SetQuery(q, QStringLiteral("AND Songs.IdAlbum <= 0"), {}, QStringLiteral("ORDER BY Artists.Artist, Songs.SongTitle"),
           kByTitle);
}
void UnknownGenreTracks(TNodeQuery& q, const TMusicTreeData&) {
  SetQuery(q, QStringLiteral("AND Songs.Genre < 0"), {},
           QStringLiteral("ORDER BY Artists.Artist, Songs.SongTitle, Albums.Album"), kByTitle);
}
void UnknownYearTracks(TNodeQuery& q, const TMusicTreeData&) {
  SetQuery(q, QStringLiteral("AND Songs.Year <= 0"), {},
           QStringLiteral("ORDER BY Artists.Artist, Songs.SongTitle, Albums.Album"), kByTitle);
}

void VirtualCDTracks(TNodeQuery& q, const TMusicTreeData& n) {
  StateCondition(q, n, QStringLiteral("AND Songs.CacheStatus = ?"), 1);
}
void VirtualCDQueueTracks(TNodeQuery& q, const TMusicTreeData& n) {
  StateCondition(q, n, QStringLiteral("AND Songs.CacheStatus = ?"), 2);
}
void PreviewTracks(TNodeQuery& q, const TMusicTreeData& n) {
  // Lists every track whose PreviewState is not 0, narrowed by artist or album like the virtual CD
  // kinds.
  StateCondition(q, n, QStringLiteral("AND Songs.PreviewState <> ?"), 0);
}

// Both kinds select only tracks on mounted media; the file checks run row by row in LoadNodeTracks
// through Keep.
void DeadLinkTracks(TNodeQuery& q, const TMusicTreeData&) { CheckedFiles(q, IsDeadLink); }
void UnsynchronizedTagTracks(TNodeQuery& q, const TMusicTreeData&) { CheckedFiles(q, HasUnsynchronizedTag); }

void ComputerFolderFiles(TNodeQuery& q, const TMusicTreeData& n) {
  // LoadFolderFiles reads the folder from disk; there is no condition or parameter.
  q.Source = TListSource::ComputerFolder;
  q.Folder = n.Path;
  q.Keys = kByPath;
}

// LoadNodeTracks loads nothing for these two sources.
void ShowNowPlaying(TNodeQuery& q, const TMusicTreeData&) { q.Source = TListSource::NowPlaying; }
void ShowWeb(TNodeQuery& q, const TMusicTreeData&) { q.Source = TListSource::Web; }
}  // namespace kinds

TNodeQuery NodeQuery(const TMusicTreeData& n) {
  TNodeQuery q;
  // A kind without a List handler yields a default query: Source None, an empty list.
  if (const auto list = KindInfo(n.Kind).List) list(q, n);
  return q;
}

QString NodeQuerySql(const TNodeQuery& q) {
  // The track query becomes a subquery joined to the playlist's entries, ordered by entry order,
  // with the playlist id as its only "?".
  if (q.Source == TListSource::Playlist)
    return QStringLiteral("SELECT t.*, ps.IDPlaylistSong, ps.SongOrder AS PlaySongOrder FROM PlaylistSongs ps JOIN (") +
           TrackQuery() +
           QStringLiteral(") t ON t.ID = ps.IDSong WHERE ps.IDPlaylist = ? "
                          "ORDER BY ps.SongOrder, t.SongTitle, t.Artist, t.Album");
  QString sql = TrackQuery() + q.Condition;
  // Order is appended only when there are no keys. DuplicateTitleTracks has keys and no order, and
  // ArtistTracks's order is dropped because kByTitle is set.
  if (q.Keys.empty() && !q.Order.isEmpty()) sql += u' ' + q.Order;
  return sql;
}

void SetQueryListBuilder(TQueryListBuilder builder) {
  // An empty function makes Search and AutoPlaylists list nothing (see BuiltQueryTracks).
  std::lock_guard<std::mutex> lock(gBuilderMutex);
  gBuilder = std::move(builder);
}

namespace {
int LoadFolderFiles(const TNodeQuery& q, const std::function<void(TSongRef)>& sink,
                    const std::function<bool()>& stop) {
  // M3U and CDA are removed from the accepted extensions; files are matched on their upper-cased
  // suffix.
  QStringList extensions = KnownScanExtensions();
  extensions.removeAll(QStringLiteral("M3U"));
  extensions.removeAll(QStringLiteral("CDA"));
  const auto settings = Settings();
  const QStringList masks = FileMasks();
  int count = 0;
  // Entry names are joined to the resolved folder with exactly one "/".
  const QString folder = AbsolutePath(q.Folder);
  for (const TFolderEntry& file : ListFolderEntries(folder)) {
    // stop is checked before each entry, so a request ends the listing before the next file is
    // loaded.
    if (stop()) break;
    if (file.Folder || !extensions.contains(QFileInfo(file.Name).suffix().toUpper())) continue;
    TSongRef song = MakeRef<TSongListData>();
    song->SongPath = folder.endsWith(u'/') ? folder + file.Name : folder + u'/' + file.Name;
    song->FileLength = file.Size;
    song->FileModified = -1;
    // A nonzero result from LoadSongForPath skips the file; nothing is handed over for it.
    if (LoadSongForPath(song->SongPath, *song, masks, settings->UseFileToGuessMetadata, settings->PreferTagsForMetadata,
                        false, true) != 0)
      continue;
    song->ListPosition = -1;
    sink(std::move(song));
    // Files are counted only when Limit is positive, and the loop ends once that many files have
    // been handed over.
    if (q.Limit > 0 && ++count >= q.Limit) break;
  }
  return count;
}
}  // namespace

int LoadNodeTracks(const TNodeQuery& q, const std::function<void(TSongRef)>& sink,
                   const std::function<bool()>& stop) {
  // None, NowPlaying and Web sources load nothing and return 0, as does a statement that fails to
  // open.
  if (q.Source == TListSource::ComputerFolder) return LoadFolderFiles(q, sink, stop);
  if (q.Source != TListSource::Query && q.Source != TListSource::Playlist) return 0;
  const bool playlist = q.Source == TListSource::Playlist;
  TQueryPlus query;
  query.SQL = NodeQuerySql(q);
  query.Params = q.Params;
  if (!query.Open()) return 0;
  const TSongRowReader reader(query);
  // Only the playlist statement has the IDPlaylistSong column; records from other sources get -1.
  const int entryColumn = playlist ? query.FieldIndex(QStringLiteral("IDPlaylistSong")) : -1;
  int count = 0;
  // stop is checked before each row and Limit before reading it. With Limit 5, the loop ends after
  // the fifth kept record without building a sixth.
  for (; !query.Eof() && !stop(); query.Next()) {
    if (q.Limit > 0 && count >= q.Limit) break;
    TSongRef song = MakeRef<TSongListData>();
    reader.Read(*song);
    song->IDPlaylistSong = entryColumn >= 0 ? static_cast<int32_t>(query.Int(entryColumn)) : -1;
    // The position is the number of records handed over so far, so playlist positions run 0, 1, 2
    // over the kept rows.
    song->ListPosition = playlist ? count : -1;
    // Rows rejected by Keep are read but neither counted nor handed over, so Limit and positions
    // apply to kept rows only.
    if (q.Keep && !q.Keep(*song)) continue;
    sink(std::move(song));
    ++count;
  }
  return count;
}
