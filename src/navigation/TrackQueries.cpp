#include "navigation/TrackQueries.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

#include "core/Settings.h"
#include "formats/ReadSong.h"
#include "library/Lists.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "navigation/TreeChildren.h"
#include "scanning/MediaManage.h"
#include "scanning/ScanSetting.h"
#include "scanning/SongStore.h"

namespace {
std::mutex gBuilderMutex;
TQueryListBuilder gBuilder;

const TSortKeys kByTitle{{ctTitle, true}};
const TSortKeys kByTrack{{ctTrack, true}};
const TSortKeys kByPath{{ctPath, true}};

const QString kOrderTitleArtist = QStringLiteral("ORDER BY Songs.SongTitle, Artists.Artist");
const QString kOrderTitleArtistAlbum = QStringLiteral("ORDER BY Songs.SongTitle, Artists.Artist, Albums.Album");
const QString kOrderTrack = QStringLiteral("ORDER BY Songs.SongOrder, Songs.SongTitle");
const QString kOrderTitle = QStringLiteral("ORDER BY Songs.SongTitle");
const QString kOrderYear = QStringLiteral("ORDER BY Songs.Year, Songs.SongTitle, Artists.Artist, Albums.Album");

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
  q.Condition = below.Condition.trimmed();
  q.Params << below.Params;
  if (directOnly) {
    q.Condition += QStringLiteral(" AND instr(substr(Songs.SongPath, ?), '/') = 0");
    q.Params << chars + 1;
  }
}

// Tracks whose medium is mounted now (dead links and tag checks look at their files).
void OnMountedMedia(TNodeQuery& q) {
  const std::vector<int> ids = MountedMediaIds();
  QStringList marks;
  for (const int id : ids) {
    marks << QStringLiteral("?");
    q.Params << id;
  }
  q.Condition = QStringLiteral("AND Songs.IDMedia IN (") + marks.join(u',') + u')';
}

bool IsDeadLink(TSongListData& s) {
  return !s.SongPath.startsWith(u'?') && !IsNetworkPath(s.SongPath) && !QFileInfo::exists(s.SongPath);
}

// The file's tag differs from the library in artist, album, title, year, genre name or track
// number; the record keeps which.
bool HasUnsynchronizedTag(TSongListData& s) {
  if (s.SongPath.startsWith(u'?') || !QFileInfo::exists(s.SongPath)) return false;
  TGenTagReader reader(s.SongPath);
  reader.ReadTags();
  if (reader.Failed) return false;
  s.CompareTags(reader.Song());
  s.DifferentTags &= tdArtist | tdAlbum | tdSongTitle | tdYear | tdGenreName | tdSongOrder;
  return s.DifferentTags != 0;
}

void ClassificationCondition(TNodeQuery& q, const TMusicTreeData& node) {
  if (node.Kind == nkClassificationItem) {
    q.Condition = QStringLiteral("AND ") + ClassValueTest(true);
    q.Params << ListDataType(node.ListType) << node.ListItemID;
  } else if (node.Kind == nkUnclassifiedType) {
    q.Condition = QStringLiteral("AND ") + ClassValueTest(false);
    q.Params << ListDataType(node.ListType);
  } else {  // unclassified in any of the four lists
    QStringList tests;
    for (int type = vlTempo; type <= vlQuality; ++type) {
      tests << ClassValueTest(false);
      q.Params << ListDataType(type);
    }
    q.Condition = QStringLiteral("AND (") + tests.join(QStringLiteral(" OR ")) + u')';
  }
  q.Order = kOrderTitleArtist;
  q.Keys = kByTitle;
}

void SetQuery(TNodeQuery& q, QString condition, QVariantList params, QString order, TSortKeys keys) {
  q.Source = TListSource::Query;
  q.Condition = std::move(condition);
  q.Params = std::move(params);
  q.Order = std::move(order);
  q.Keys = std::move(keys);
}

// Virtual CD (cache 1, queue 2) and preview kinds: a state test, then artist or album.
void StateCondition(TNodeQuery& q, const TMusicTreeData& node, const QString& test, int value) {
  q.Source = TListSource::Query;
  q.Condition = test;
  q.Params << value;
  q.Order = kOrderTitleArtist;
  q.Keys = kByTitle;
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

TNodeQuery NodeQuery(const TMusicTreeData& n) {
  TNodeQuery q;
  switch (n.Kind) {
    case nkArtistRoot: SetQuery(q, {}, {}, QStringLiteral("ORDER BY Artists.Artist"), {{ctArtist, true}}); break;
    case nkAlbumRoot: SetQuery(q, {}, {}, QStringLiteral("ORDER BY Albums.Album"), {{ctAlbum, true}}); break;
    case nkGenreRoot: SetQuery(q, {}, {}, QStringLiteral("ORDER BY Songs.Genre"), {{ctGenre, true}}); break;
    case nkYearRoot: SetQuery(q, {}, {}, QStringLiteral("ORDER BY Songs.Year"), {{ctYear, true}}); break;
    case nkTitleRoot: SetQuery(q, {}, {}, kOrderTitle, kByTitle); break;
    case nkRatingRoot: SetQuery(q, {}, {}, QStringLiteral("ORDER BY Songs.Rating"), {{ctRating, false}}); break;
    case nkArtist: SetQuery(q, QStringLiteral("AND Artists.ID = ?"), {n.IDArtist}, kOrderTitle, kByTitle); break;
    case nkArtistAlbum:
    case nkAlbum: SetQuery(q, QStringLiteral("AND Albums.ID = ?"), {n.IDAlbum}, kOrderTrack, kByTrack); break;
    case nkGenre:
      SetQuery(q, QStringLiteral("AND Songs.Genre = ?"), {n.IDGenre},
               QStringLiteral("ORDER BY Songs.SongTitle, Artists.Artist"), kByTitle);
      break;
    case nkGenreArtist:
      SetQuery(q, QStringLiteral("AND Songs.Genre = ? AND Songs.IDArtist = ?"), {n.IDGenre, n.IDArtist},
               QStringLiteral("ORDER BY Songs.SongTitle, Albums.Album"), kByTitle);
      break;
    case nkGenreArtistAlbum:
      SetQuery(q, QStringLiteral("AND Songs.Genre = ? AND Songs.IDAlbum = ?"), {n.IDGenre, n.IDAlbum}, kOrderTrack,
               kByTrack);
      break;
    case nkDecade:
      SetQuery(q, QStringLiteral("AND Songs.Year >= ? AND Songs.Year < ?"), {n.Year, qint64{n.Year} + 10}, kOrderYear,
               kByTitle);
      break;
    case nkYearValue: SetQuery(q, QStringLiteral("AND Songs.Year = ?"), {n.Year}, kOrderYear, kByTitle); break;
    case nkTitleLetter: {
      // The letter as the Title root lists it: the title's first character upper-cased (a zero
      // character stands for a blank).
      const char32_t code = n.Letter <= 0 ? U' ' : static_cast<char32_t>(n.Letter);
      const QString letter = QString::fromUcs4(&code, 1);
      SetQuery(q, QStringLiteral("AND substr(UCASE(substr(Songs.SongTitle, 1, 1)), 1, 1) = ?"), {letter},
               kOrderTitleArtistAlbum, kByTitle);
      break;
    }
    case nkRatingValue: {
      const qint64 stars = n.ListType;
      SetQuery(q, QStringLiteral("AND Songs.Rating >= ? AND Songs.Rating < ?"),
               {stars == 0 ? 0 : 10 * stars - 5, stars < 0 ? 0 : 10 * stars + 5}, kOrderTitleArtistAlbum, kByTitle);
      break;
    }
    case nkClassificationItem:
    case nkUnclassifiedType:
    case nkUnclassifiedTracks:
      q.Source = TListSource::Query;
      ClassificationCondition(q, n);
      break;
    case nkPlaylist:
      q.Source = TListSource::Playlist;
      q.Params << n.IDPlaylist;
      break;
    case nkSearch:
    case nkAutoPlaylist: {
      TQueryListBuilder builder;
      {
        std::lock_guard<std::mutex> lock(gBuilderMutex);
        builder = gBuilder;
      }
      q.Source = TListSource::Query;
      if (!builder || !builder(n, q)) q = TNodeQuery();
      break;
    }
    case nkMedia:
    case nkMediaFolder:
      q.Source = TListSource::Query;
      BelowFolder(q, n, true);
      q.Order = kOrderTitleArtist;
      q.Keys = kByPath;
      break;
    case nkMediaFolderAll:
    case nkMediaFolderArtist:
    case nkMediaFolderAlbum:
    case nkMediaFolderArtistAlbum:
      q.Source = TListSource::Query;
      BelowFolder(q, n, false);
      q.Order = kOrderTitleArtist;
      q.Keys = kByTitle;
      if (n.Kind == nkMediaFolderArtist) {
        q.Condition += QStringLiteral(" AND Songs.IDArtist = ?");
        q.Params << n.IDArtist;
      } else if (n.Kind != nkMediaFolderAll) {
        q.Condition += QStringLiteral(" AND Songs.IDAlbum = ?");
        q.Params << n.IDAlbum;
        q.Order = kOrderTrack;
        q.Keys = kByTrack;
      }
      break;
    case nkDuplicateGroup:
      if (n.Signature)
        SetQuery(q,
                 QStringLiteral("AND Songs.SignType = 2 AND Songs.SignPart1 = ? AND Songs.SignPart2 = ? "
                                "AND Songs.SignPart3 = ? AND Songs.SignPart4 = ?"),
                 {n.Signature->SignPart1, n.Signature->SignPart2, n.Signature->SignPart3, n.Signature->SignPart4},
                 kOrderTitleArtistAlbum, kByTitle);
      break;
    case nkMultiArtistAlbum:
      SetQuery(q, QStringLiteral("AND Albums.Album = ? AND ? > (SELECT COUNT(*) FROM Songs s2 WHERE s2.IdAlbum = Albums.ID)"),
               {n.AlbumName, kPartialAlbumTracks}, QStringLiteral("ORDER BY Songs.SongOrder, Artists.Artist"),
               {{ctTrack, true}, {ctArtist, true}});
      break;
    case nkDuplicateTitles:
      SetQuery(q,
               QStringLiteral("AND exists (select null from Songs s2 where Songs.ID <> s2.ID and Songs.IDArtist = s2.IDArtist "
                              "and UCASE(Songs.SongTitle) = UCASE(s2.SongTitle))"),
               {}, {}, {{ctArtist, true}, {ctTitle, true}});
      break;
    case nkUnknownTitle:
      SetQuery(q, QStringLiteral("AND Songs.SongTitle = ''"), {}, QStringLiteral("ORDER BY Artists.Artist, Albums.Album"),
               kByTitle);
      break;
    case nkUnknownArtist:
      SetQuery(q, QStringLiteral("AND Songs.IdArtist <= 0"), {}, QStringLiteral("ORDER BY Songs.SongTitle, Albums.Album"),
               kByTitle);
      break;
    case nkUnknownAlbum:
      SetQuery(q, QStringLiteral("AND Songs.IdAlbum <= 0"), {}, QStringLiteral("ORDER BY Artists.Artist, Songs.SongTitle"),
               kByTitle);
      break;
    case nkUnknownGenre:
      SetQuery(q, QStringLiteral("AND Songs.Genre < 0"), {},
               QStringLiteral("ORDER BY Artists.Artist, Songs.SongTitle, Albums.Album"), kByTitle);
      break;
    case nkUnknownYear:
      SetQuery(q, QStringLiteral("AND Songs.Year <= 0"), {},
               QStringLiteral("ORDER BY Artists.Artist, Songs.SongTitle, Albums.Album"), kByTitle);
      break;
    case nkVirtualCD:
    case nkVirtualCDArtist:
    case nkVirtualCDAlbum: StateCondition(q, n, QStringLiteral("AND Songs.CacheStatus = ?"), 1); break;
    case nkVirtualCDQueue:
    case nkVirtualCDQueueArtist:
    case nkVirtualCDQueueAlbum: StateCondition(q, n, QStringLiteral("AND Songs.CacheStatus = ?"), 2); break;
    case nkPreviews:
    case nkPreviewArtist:
    case nkPreviewAlbum: StateCondition(q, n, QStringLiteral("AND Songs.PreviewState <> ?"), 0); break;
    case nkDeadLinks:
    case nkUnsynchronizedTags:
      q.Source = TListSource::Query;
      OnMountedMedia(q);
      q.Keys = kByPath;
      q.Keep = n.Kind == nkDeadLinks ? IsDeadLink : HasUnsynchronizedTag;
      break;
    case nkComputerFolder:
    case nkNetworkResource:
      q.Source = TListSource::ComputerFolder;
      q.Folder = n.Path;
      q.Keys = kByPath;
      break;
    case nkNowPlaying: q.Source = TListSource::NowPlaying; break;
    case nkWeb: q.Source = TListSource::Web; break;
    default: break;
  }
  return q;
}

QString NodeQuerySql(const TNodeQuery& q) {
  if (q.Source == TListSource::Playlist)
    return QStringLiteral("SELECT t.*, ps.IDPlaylistSong, ps.SongOrder AS PlaySongOrder FROM PlaylistSongs ps JOIN (") +
           TrackQuery() +
           QStringLiteral(") t ON t.ID = ps.IDSong WHERE ps.IDPlaylist = ? "
                          "ORDER BY ps.SongOrder, t.SongTitle, t.Artist, t.Album");
  QString sql = TrackQuery() + q.Condition;
  if (q.Keys.empty() && !q.Order.isEmpty()) sql += u' ' + q.Order;
  return sql;
}

void SetQueryListBuilder(TQueryListBuilder builder) {
  std::lock_guard<std::mutex> lock(gBuilderMutex);
  gBuilder = std::move(builder);
}

namespace {
int LoadFolderFiles(const TNodeQuery& q, const std::function<void(TSongRef)>& sink,
                    const std::function<bool()>& stop) {
  QStringList extensions = KnownScanExtensions();
  extensions.removeAll(QStringLiteral("M3U"));
  extensions.removeAll(QStringLiteral("CDA"));
  const auto settings = Settings();
  const QStringList masks = FileMasks();
  int count = 0;
  const QFileInfoList files = QDir(q.Folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& file : files) {
    if (stop()) break;
    if (!extensions.contains(file.suffix().toUpper())) continue;
    TSongRef song = MakeRef<TSongListData>();
    song->SongPath = file.absoluteFilePath();
    song->FileLength = file.size();
    song->FileModified = -1;
    if (LoadSongForPath(song->SongPath, *song, masks, settings->UseFileToGuessMetadata, settings->PreferTagsForMetadata,
                        false, true) != 0)
      continue;
    song->ListPosition = -1;
    sink(std::move(song));
    if (q.Limit > 0 && ++count >= q.Limit) break;
  }
  return count;
}
}  // namespace

int LoadNodeTracks(const TNodeQuery& q, const std::function<void(TSongRef)>& sink,
                   const std::function<bool()>& stop) {
  if (q.Source == TListSource::ComputerFolder) return LoadFolderFiles(q, sink, stop);
  if (q.Source != TListSource::Query && q.Source != TListSource::Playlist) return 0;
  const bool playlist = q.Source == TListSource::Playlist;
  TQueryPlus query;
  query.SQL = NodeQuerySql(q);
  query.Params = q.Params;
  if (!query.Open()) return 0;
  const TSongRowReader reader(query);
  const int entryColumn = playlist ? query.FieldIndex(QStringLiteral("IDPlaylistSong")) : -1;
  int count = 0;
  for (; !query.Eof() && !stop(); query.Next()) {
    if (q.Limit > 0 && count >= q.Limit) break;
    TSongRef song = MakeRef<TSongListData>();
    reader.Read(*song);
    song->IDPlaylistSong = entryColumn >= 0 ? static_cast<int32_t>(query.Int(entryColumn)) : -1;
    song->ListPosition = playlist ? count : -1;
    if (q.Keep && !q.Keep(*song)) continue;
    sink(std::move(song));
    ++count;
  }
  return count;
}
