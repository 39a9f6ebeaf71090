#include "navigation/TreeChildren.h"

#include <QDir>
#include <QMap>
#include <algorithm>
#include <limits>

#include "library/DBPlus.h"
#include "library/SongData.h"
#include "navigation/QuerySql.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"
#include "scanning/VolumeTable.h"

namespace {
std::unique_ptr<TMusicTreeData> Node(int kind, const QString& caption, int image) {
  auto d = std::make_unique<TMusicTreeData>();
  d->Kind = kind;
  d->Caption = caption;
  d->ImageIndex = image;
  return d;
}

void Add(TTreeChildren& out, std::unique_ptr<TMusicTreeData> d, bool lazy) {
  out.push_back({std::move(d), lazy});
}

// Runs a query and hands each row to fn; the rows are walked under the database lock so that
// no worker changes the library between two rows.
template <typename F>
void EachRow(const QString& sql, const QVariantList& params, F&& fn) {
  TDatabaseLockGuard lock;
  TQueryPlus q;
  q.SQL = sql;
  q.Params = params;
  if (!q.Open()) return;
  for (; !q.Eof(); q.Next()) fn(q);
}

QString MountedList() {
  QStringList ids;
  for (const int id : MountedMediaIds()) ids << QString::number(id);
  return ids.join(u',');
}

// The filter parts of the artist or album root ("Art"/"idArtist" or "Alb"/"idAlbum").
QString FilterParts(const TTreeFilter& f, const QString& alias, const QString& column, QVariantList* params) {
  QStringList parts;
  if (f.ByCount) parts << QStringLiteral("%1.ID = Songs.%2").arg(alias, column);
  if (f.AccessibleOnly) {
    // The ids come from the media cache (integers), not from outside input.
    const QString mounted = MountedList();
    parts << (mounted.isEmpty()
                  ? QStringLiteral("exists (select null from Songs where (Songs.%2=%1.ID) and (Songs.CacheStatus=1))")
                  : QStringLiteral("exists (select null from Songs where (Songs.%2=%1.ID) and ((Songs.IdMedia in (%3) "
                                   "OR Songs.CacheStatus=1)))"))
                     .arg(alias, column, mounted);
  }
  if (f.ByQuery && !f.QueryCondition.trimmed().isEmpty()) {
    parts << QStringLiteral("exists (SELECT NULL FROM Songs, Artists, Albums, Artists AlbArt WHERE Songs.IDAlbum=Albums.ID "
                            "AND Songs.IDArtist=Artists.ID AND AlbArt.ID=Albums.IDArtist AND (%1) AND Songs.%2=%3.ID)")
                 .arg(f.QueryCondition, column, alias);
    *params << f.QueryParams;
  }
  return parts.join(QStringLiteral(" AND "));
}

void ArtistRoot(TTreeChildren& out) {
  Add(out, Node(nkUnknownArtist, QStringLiteral("Unknown"), tiArtist), false);
  const TTreeFilter& f = ArtistFilter();
  QVariantList params;
  QString sql = QStringLiteral("SELECT Art.ID, Art.Artist") + (f.ByCount ? QStringLiteral(", count(*) as cnt") : QString()) +
                QStringLiteral(" FROM Artists Art") + (f.ByCount ? QStringLiteral(", Songs") : QString());
  const QString where = FilterParts(f, QStringLiteral("Art"), QStringLiteral("IDArtist"), &params);
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  if (f.ByCount) sql += QStringLiteral(" GROUP BY Art.ID, Art.Artist");
  sql += QStringLiteral(" ORDER BY Art.Artist");
  EachRow(sql, params, [&](const TQueryPlus& q) {
    if (q.Int(0) <= 0 || q.IsNull(1)) return;
    if (f.ByCount && q.Int(2) < f.MinCount) return;
    auto d = Node(nkArtist, q.Str(1), tiArtist);
    d->IDArtist = static_cast<int>(q.Int(0));
    Add(out, std::move(d), true);
  });
}

void AlbumRoot(TTreeChildren& out) {
  Add(out, Node(nkUnknownAlbum, QStringLiteral("Unknown"), tiAlbum), false);
  const TTreeFilter& f = AlbumFilter();
  QVariantList params;
  QString sql = QStringLiteral("SELECT Alb.ID, Alb.Album, Alb.IDArtist, Artists.Artist") +
                (f.ByCount ? QStringLiteral(", count(*) as cnt") : QString()) +
                QStringLiteral(" FROM Albums Alb, Artists") + (f.ByCount ? QStringLiteral(", Songs") : QString()) +
                QStringLiteral(" WHERE Alb.IDArtist=Artists.ID AND Alb.ID<>0 AND Alb.Album IS NOT NULL");
  const QString where = FilterParts(f, QStringLiteral("Alb"), QStringLiteral("IDAlbum"), &params);
  if (!where.isEmpty()) sql += QStringLiteral(" AND ") + where;
  if (f.ByCount) sql += QStringLiteral(" GROUP BY Alb.ID, Alb.Album, Alb.IDArtist, Artists.Artist");
  sql += QStringLiteral(" ORDER BY Alb.Album, Artists.Artist");
  EachRow(sql, params, [&](const TQueryPlus& q) {
    if (f.ByCount && q.Int(4) < f.MinCount) return;
    auto d = Node(nkAlbum, AlbumCaption(q.Str(1), q.Str(3)), tiAlbum);
    d->IDAlbum = static_cast<int>(q.Int(0));
    d->IDArtist = static_cast<int>(q.Int(2));
    Add(out, std::move(d), false);
  });
}

void GenreRoot(TTreeChildren& out) {
  Add(out, Node(nkUnknownGenre, QStringLiteral("Unknown"), tiGenre), false);
  EachRow(QStringLiteral("SELECT Genres.IDGenre, Genres.GenreName FROM Genres "
                         "WHERE exists (SELECT NULL FROM Songs WHERE Songs.Genre=Genres.IDGenre) ORDER BY Genres.GenreName"),
          {}, [&](const TQueryPlus& q) {
            auto d = Node(nkGenre, q.Str(1), tiGenre);
            d->IDGenre = static_cast<int>(q.Int(0));
            Add(out, std::move(d), true);
          });
}

// Albums or artists under a parent: one id/name query whose rows become nodes of kind.
void IdNameRows(TTreeChildren& out, const QString& sql, const QVariantList& params, const TMusicTreeData& parent,
                int kind, int image, bool lazy, bool artistRows) {
  EachRow(sql, params, [&](const TQueryPlus& q) {
    if (q.Int(0) <= 0) return;
    auto d = Node(kind, q.Str(1), image);
    d->IDArtist = parent.IDArtist;
    d->IDGenre = parent.IDGenre;
    d->IDMedia = parent.IDMedia;
    d->Path = parent.Path;
    (artistRows ? d->IDArtist : d->IDAlbum) = static_cast<int>(q.Int(0));
    Add(out, std::move(d), lazy);
  });
}

void YearRoot(TTreeChildren& out) {
  Add(out, Node(nkUnknownYear, QStringLiteral("Unknown"), tiYear), false);
  int previousDecade = std::numeric_limits<int>::min();
  EachRow(QStringLiteral("SELECT DISTINCT Songs.Year FROM Songs WHERE Songs.Year>0 ORDER BY Songs.Year"), {},
          [&](const TQueryPlus& q) {
            const int year = static_cast<int>(q.Int(0));
            if (year / 10 == previousDecade) return;
            previousDecade = year / 10;
            auto d = Node(nkDecade, DecadeCaption(year), tiYear);
            d->Year = year / 10 * 10;
            Add(out, std::move(d), true);
          });
}

void Decade(TTreeChildren& out, const TMusicTreeData& node) {
  EachRow(QStringLiteral("SELECT DISTINCT Songs.Year FROM Songs WHERE Songs.Year>=? AND Songs.Year<? ORDER BY Songs.Year"),
          {node.Year, node.Year + 10}, [&](const TQueryPlus& q) {
            auto d = Node(nkYearValue, QString::number(q.Int(0)), tiYear);
            d->Year = static_cast<int>(q.Int(0));
            Add(out, std::move(d), false);
          });
}

void TitleRoot(TTreeChildren& out) {
  Add(out, Node(nkUnknownTitle, QStringLiteral("Unknown"), tiTitle), false);
  // Letters are upper-cased as the track list compares them; one node per letter.
  QMap<QString, QChar> letters;
  EachRow(QStringLiteral("SELECT DISTINCT UCASE(substr(SongTitle, 1, 1)) FROM Songs WHERE SongTitle <> ''"), {},
          [&](const TQueryPlus& q) {
            const QString letter = q.Str(0);
            if (!letter.isEmpty()) letters.insert(letter.toUpper(), letter.toUpper().at(0));
          });
  for (auto it = letters.cbegin(); it != letters.cend(); ++it) {
    auto d = Node(nkTitleLetter, it.key(), tiTitle);
    d->Letter = it.value().unicode();
    Add(out, std::move(d), false);
  }
}

void RatingRoot(TTreeChildren& out) {
  for (int n = 10; n >= -1; --n) {
    auto d = Node(nkRatingValue, RatingCaption(n), tiRating);
    d->ListType = n;
    Add(out, std::move(d), false);
  }
}

void Playlists(TTreeChildren& out, const TMusicTreeData& node) {
  EachRow(QStringLiteral("SELECT IDPlaylist, PlaylistName, IsAutoPlaylist, QueryData FROM Playlists "
                         "WHERE ParentPlaylist = ? AND IDPlaylist <> ? ORDER BY PlaylistName"),
          {node.IDPlaylist, node.IDPlaylist}, [&](const TQueryPlus& q) {
            const bool autoPlaylist = q.Int(2) != 0;
            auto d = Node(autoPlaylist ? nkAutoPlaylist : nkPlaylist, q.Str(1), autoPlaylist ? tiAutoPlaylist : tiPlaylist);
            d->IDPlaylist = static_cast<int>(q.Int(0));
            if (autoPlaylist) d->QueryData = q.Str(3);
            Add(out, std::move(d), true);
          });
}

int MediaImage(int driveType, bool audioCd) {
  switch (driveType) {
    case dtHarddisk: return tiHarddiskMedia;
    case dtRemote: return tiRemoteDrive;
    case dtCDROM: return audioCd ? tiAudioCDMedia : tiDataCDMedia;
    case dtRamdisk: return tiDrive;
    case dtNetwork: return tiNetworkMedia;
    default: return tiUnknownMedia;
  }
}

void LocationRoot(TTreeChildren& out) {
  EachRow(QStringLiteral("SELECT IDMedia, DriveType, IsAudioCD FROM Medias ORDER BY DriveType, IsAudioCD, ShowLabel"), {},
          [&](const TQueryPlus& q) {
            const int id = static_cast<int>(q.Int(0)), type = static_cast<int>(q.Int(1));
            auto d = Node(nkMedia, MediaCaptionOfId(id), MediaImage(type, q.Int(2) != 0));
            d->IDMedia = id;
            d->DriveType = type;
            d->Path = type == dtNetwork ? QStringLiteral("//") : QStringLiteral(":/");
            Add(out, std::move(d), true);
          });
}

// Folders of a medium below a stored folder path (":/…/"): one level, from the library.
void MediaFolders(TTreeChildren& out, const TMusicTreeData& node) {
  QString folder = node.Path;
  if (!folder.endsWith(u'/')) folder += u'/';
  const qsizetype l = SqlTextLength(folder);
  const bool caseInsensitive = MediaIsCaseInsensitive(node.IDMedia);
  const TTrackTest below = TracksBelowFolder(node.IDMedia, folder);
  QMap<QString, QString> names;  // sort key -> folder name
  EachRow(QStringLiteral("SELECT DISTINCT substr(Songs.SongPath, ?, instr(substr(Songs.SongPath, ?), '/')) FROM Songs "
                         "WHERE 1=1") + below.Condition,
          QVariantList{l + 1, l + 1} + below.Params,
          [&](const TQueryPlus& q) {
            const QString value = q.Str(0);
            if (value.size() <= 1) return;
            const QString name = value.left(value.size() - 1);
            const QString key = caseInsensitive ? name.toUpper() : name;
            if (!names.contains(key)) names.insert(key, name);
          });
  QStringList sorted = names.values();
  std::sort(sorted.begin(), sorted.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
  for (const QString& name : sorted) {
    auto d = Node(nkMediaFolder, name, tiFolder);
    d->IDMedia = node.IDMedia;
    d->Path = folder + name + u'/';
    Add(out, std::move(d), true);
  }
  auto all = Node(nkMediaFolderAll, QStringLiteral("All"), tiAllFolders);
  all->IDMedia = node.IDMedia;
  all->Path = folder;
  Add(out, std::move(all), true);
}

// The path test of the "All" branch: every track of the medium below the folder.
QString BelowFolder(const TMusicTreeData& node, QVariantList* params) {
  const TTrackTest below = TracksBelowFolder(node.IDMedia, node.Path);
  *params << below.Params;
  return below.Condition;
}

void SortByCaption(TTreeChildren& out, size_t from) {
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), [](const TTreeChild& a, const TTreeChild& b) {
    return QString::compare(a.Data->Caption, b.Data->Caption, Qt::CaseInsensitive) < 0;
  });
}

void MediaFolderAll(TTreeChildren& out, const TMusicTreeData& node) {
  QVariantList params;
  const QString below = BelowFolder(node, &params);
  EachRow(QStringLiteral("SELECT DISTINCT Songs.IDArtist, Artists.Artist FROM Songs, Artists WHERE Songs.IDArtist=Artists.ID") +
              below + QStringLiteral(" ORDER BY Artists.Artist, Songs.IDArtist"),
          params, [&](const TQueryPlus& q) {
            if (q.Int(0) <= 0) return;
            auto d = Node(nkMediaFolderArtist, q.Str(1), tiArtist);
            d->IDArtist = static_cast<int>(q.Int(0));
            d->IDMedia = node.IDMedia;
            d->Path = node.Path;
            Add(out, std::move(d), true);
          });
  SortByCaption(out, 0);  // the artists, then the albums, each ignoring case
  const size_t albumsFrom = out.size();
  EachRow(QStringLiteral("SELECT DISTINCT Songs.IDAlbum, Albums.Album, Artists.Artist, Albums.IDArtist FROM Songs, Albums, "
                         "Artists WHERE Songs.IDAlbum=Albums.ID AND Albums.IDArtist=Artists.ID") +
              below + QStringLiteral(" ORDER BY Albums.Album, Artists.Artist"),
          params, [&](const TQueryPlus& q) {
            if (q.Int(0) <= 0) return;
            auto d = Node(nkMediaFolderAlbum, AlbumCaption(q.Str(1), q.Str(2)), tiAlbum);
            d->IDAlbum = static_cast<int>(q.Int(0));
            d->IDArtist = static_cast<int>(q.Int(3));
            d->IDMedia = node.IDMedia;
            d->Path = node.Path;
            Add(out, std::move(d), false);
          });
  SortByCaption(out, albumsFrom);
}

void MediaFolderArtist(TTreeChildren& out, const TMusicTreeData& node) {
  QVariantList params;
  const QString below = BelowFolder(node, &params);
  params << node.IDArtist;
  IdNameRows(out,
             QStringLiteral("SELECT DISTINCT Songs.IDAlbum, Albums.Album FROM Songs, Albums WHERE Songs.IDAlbum=Albums.ID") +
                 below + QStringLiteral(" AND Songs.IDArtist = ? ORDER BY Albums.Album, Songs.IDAlbum"),
             params, node, nkMediaFolderArtistAlbum, tiAlbum, false, false);
}

void DuplicateContent(TTreeChildren& out) {
  struct TGroup {
    int parts[4];
    QString name;
    int count = 0;
  };
  std::vector<TGroup> groups;
  EachRow(QStringLiteral("SELECT s.SignPart1, s.SignPart2, s.SignPart3, s.SignPart4, s.SongTitle, a.Artist "
                         "FROM Songs s, Artists a WHERE s.IDArtist = a.ID AND s.SignType=2 AND exists (SELECT NULL FROM "
                         "Songs s2 WHERE s.ID<>s2.ID AND s.SignPart1=s2.SignPart1 AND s.SignPart2=s2.SignPart2 AND "
                         "s.SignPart3=s2.SignPart3 AND s.SignPart4=s2.SignPart4 AND s2.SignType=2) "
                         "ORDER BY s.SignPart1, s.SignPart2, s.SignPart3, s.SignPart4, s.ID"),
          {}, [&](const TQueryPlus& q) {
            const int parts[4] = {static_cast<int>(q.Int(0)), static_cast<int>(q.Int(1)), static_cast<int>(q.Int(2)),
                                  static_cast<int>(q.Int(3))};
            if (groups.empty() || !std::equal(parts, parts + 4, groups.back().parts)) {
              TGroup g;
              std::copy(parts, parts + 4, g.parts);
              g.name = AlbumCaption(q.Str(4), q.Str(5));
              groups.push_back(g);
            }
            ++groups.back().count;
          });
  std::vector<std::pair<QString, const TGroup*>> keyed;
  for (const TGroup& g : groups) keyed.emplace_back(QStringLiteral("%1 (%2x)").arg(g.name).arg(g.count), &g);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
  });
  int position = 0;
  for (const auto& [key, g] : keyed) {
    auto d = Node(nkDuplicateGroup, QStringLiteral("#%1 %2").arg(++position).arg(key), tiDuplicates);
    d->Signature = new TSignatureData;
    d->Signature->SignType = 2;
    d->Signature->SignPart1 = g->parts[0];
    d->Signature->SignPart2 = g->parts[1];
    d->Signature->SignPart3 = g->parts[2];
    d->Signature->SignPart4 = g->parts[3];
    Add(out, std::move(d), false);
  }
}

void ClassificationType(TTreeChildren& out, const TMusicTreeData& node) {
  EachRow(QStringLiteral("SELECT ID, TextData FROM Lists WHERE IDListType = ? ORDER BY SortOrder"), {node.ListType},
          [&](const TQueryPlus& q) {
            auto d = Node(nkClassificationItem, q.Str(1), node.ImageIndex);
            d->ListType = node.ListType;
            d->ListItemID = static_cast<int>(q.Int(0));
            Add(out, std::move(d), false);
          });
}

// Album names that belong to partial albums of at least two album rows (so, usually, of
// several artists).
void MultiArtistAlbums(TTreeChildren& out, const TMusicTreeData& node) {
  EachRow(QStringLiteral("SELECT a.Album FROM Albums a WHERE a.ID > 0 AND a.Album IS NOT NULL AND a.Album <> '' AND "
                         "(SELECT COUNT(*) FROM Songs s WHERE s.IDAlbum = a.ID) BETWEEN 1 AND ? "
                         "GROUP BY a.Album HAVING COUNT(*) >= 2 ORDER BY a.Album"),
          {kPartialAlbumTracks - 1}, [&](const TQueryPlus& q) {
            auto d = Node(nkMultiArtistAlbum, q.Str(0), node.ImageIndex);
            d->AlbumName = q.Str(0);
            Add(out, std::move(d), false);
          });
}

// Virtual CD copies (cache 1 = copied, 2 = queued) and previews: artists, then albums.
void CopyArtists(TTreeChildren& out, const TMusicTreeData& node, const QString& test, int kind) {
  IdNameRows(out,
             QStringLiteral("SELECT Artists.ID, Artists.Artist FROM Artists WHERE exists (SELECT NULL FROM Songs WHERE "
                            "Songs.IDArtist=Artists.ID AND ") +
                 test + QStringLiteral(") ORDER BY Artists.Artist"),
             {}, node, kind, tiArtist, true, true);
}

void CopyAlbums(TTreeChildren& out, const TMusicTreeData& node, const QString& test, int kind) {
  IdNameRows(out,
             QStringLiteral("SELECT Albums.ID, Albums.Album FROM Albums WHERE exists (SELECT NULL FROM Songs WHERE "
                            "Songs.IDAlbum=Albums.ID AND ") +
                 test + QStringLiteral(" AND Songs.IDArtist = ?) ORDER BY Albums.Album"),
             {node.IDArtist}, node, kind, tiAlbum, false, false);
}

int DriveImage(int driveType) {
  switch (driveType) {
    case dtRemovable: return tiRemovableDrive;
    case dtRemote: return tiRemoteDrive;
    case dtCDROM: return tiCDDrive;
    default: return tiDrive;
  }
}

void AddComputerFolder(TTreeChildren& out, const QString& path, const QString& caption, int image, int driveType) {
  auto d = Node(nkComputerFolder, caption, image);
  d->Path = path;
  d->DriveType = driveType;
  Add(out, std::move(d), true);
}

void MyComputer(TTreeChildren& out) {
  AddComputerFolder(out, QStringLiteral("/"), QStringLiteral("/"), tiDrive, dtHarddisk);
  AddComputerFolder(out, QDir::homePath(), QStringLiteral("Home (%1)").arg(QDir::homePath()), tiFolder, dtHarddisk);
  for (const TDriveInfo& d : PresentDrives()) {
    if (d.MountPoint == QStringLiteral("/") || d.AudioCD || d.DriveType == dtRemote) continue;
    const int media = MediaIdOfMountPoint(d.MountPoint);
    const QString label = media > 0 ? ShowLabelOfMedia(media) : d.Label;
    AddComputerFolder(out, d.MountPoint, label.isEmpty() ? d.MountPoint : QStringLiteral("%1 [%2]").arg(d.MountPoint, label),
                      DriveImage(d.DriveType), d.DriveType);
  }
  Add(out, Node(nkNetwork, QStringLiteral("Network"), tiNetwork), true);
}

void Network(TTreeChildren& out) {
  for (const TDriveInfo& d : PresentDrives())
    if (d.DriveType == dtRemote)
      AddComputerFolder(out, d.MountPoint, QStringLiteral("%1 [%2]").arg(d.MountPoint, d.Mount.Source), tiRemoteDrive,
                        dtRemote);
}

void ComputerFolder(TTreeChildren& out, const TMusicTreeData& node) {
  const QFileInfoList dirs =
      QDir(node.Path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& dir : dirs) {
    const QString path = dir.absoluteFilePath();
    if (IsSystemMountPoint(path)) continue;
    AddComputerFolder(out, path, dir.fileName(), 10, -1);
  }
}
// Names are listed ignoring case ("abba" next to "ABBA", not after "Zappa"); the "Unknown"
// entries and the Virtual CD queue stay first and "All" last. Lists with an order of their own
// (years, ratings, letters, classification values, duplicate groups, media) keep it.
void SortSiblings(int parentKind, TTreeChildren& children) {
  switch (parentKind) {
    case nkArtistRoot: case nkAlbumRoot: case nkGenreRoot: case nkArtist: case nkGenre: case nkGenreArtist:
    case nkPlaylistsRoot: case nkPlaylist: case nkAutoPlaylist: case nkVirtualCD: case nkVirtualCDQueue:
    case nkVirtualCDArtist: case nkVirtualCDQueueArtist: case nkPreviews: case nkPreviewArtist:
    case nkMediaFolderArtist: case nkMultiArtistAlbumsRoot:
      break;
    default:
      return;
  }
  const auto rank = [](int kind) {
    if (kind == nkUnknownArtist || kind == nkUnknownAlbum || kind == nkUnknownGenre || kind == nkVirtualCDQueue) return 0;
    return kind == nkMediaFolderAll ? 2 : 1;
  };
  std::stable_sort(children.begin(), children.end(), [&](const TTreeChild& a, const TTreeChild& b) {
    const int ra = rank(a.Data->Kind), rb = rank(b.Data->Kind);
    if (ra != rb) return ra < rb;
    return QString::compare(a.Data->Caption, b.Data->Caption, Qt::CaseInsensitive) < 0;
  });
}
}  // namespace

void TTreeFilter::SetQuery(const TQueryData& query) {
  const TQuerySql sql = BuildQuerySQL(query);
  QueryCondition = sql.Condition;
  QueryParams = sql.Params;
}

TTreeFilter& ArtistFilter() {
  static TTreeFilter f;
  return f;
}

TTreeFilter& AlbumFilter() {
  static TTreeFilter f;
  return f;
}

QString AlbumCaption(const QString& album, const QString& artist) {
  return artist.isEmpty() ? album : QStringLiteral("%1 (%2)").arg(album, artist);
}

QString DecadeCaption(int year) { return QStringLiteral("%1%2").arg(year / 10).arg(QStringLiteral("0's")); }

QString RatingCaption(int halfStars) {
  return halfStars < 0 ? QStringLiteral("Unknown") : QStringLiteral("%1 stars").arg(halfStars / 2.0, 0, 'f', 1);
}

QChar TitleLetterOf(const QString& title) { return title.isEmpty() ? QChar(u' ') : title.left(1).toUpper().at(0); }

std::vector<TFixedNode> BuildFixedTree() {
  const auto fixed = [](int kind, const char* caption, int image, bool lazy = false, std::vector<TFixedNode> kids = {}) {
    TFixedNode n;
    n.Data = Node(kind, QString::fromUtf8(caption), image);
    n.Lazy = lazy;
    n.Children = std::move(kids);
    return n;
  };
  const auto typed = [&](int kind, const char* caption, int image, int listType, bool lazy) {
    TFixedNode n = fixed(kind, caption, image, lazy);
    n.Data->ListType = listType;
    return n;
  };
  std::vector<TFixedNode> classification;
  classification.push_back(typed(nkClassificationType, "Tempo", tiTempo, 1, true));
  classification.push_back(typed(nkClassificationType, "Mood", tiMood, 2, true));
  classification.push_back(typed(nkClassificationType, "Occasion", tiOccasion, 3, true));
  classification.push_back(typed(nkClassificationType, "Quality", tiQuality, 4, true));
  std::vector<TFixedNode> unclassified;
  unclassified.push_back(typed(nkUnclassifiedType, "Unknown Tempo", tiTempo, 1, false));
  unclassified.push_back(typed(nkUnclassifiedType, "Unknown Mood", tiMood, 2, false));
  unclassified.push_back(typed(nkUnclassifiedType, "Unknown Occasion", tiOccasion, 3, false));
  unclassified.push_back(typed(nkUnclassifiedType, "Unknown Quality", tiQuality, 4, false));
  std::vector<TFixedNode> toEdit;
  toEdit.push_back(fixed(nkUnknownTitle, "Unknown Title", tiTitle));
  toEdit.push_back(fixed(nkUnknownArtist, "Unknown Artist", tiArtist));
  toEdit.push_back(fixed(nkUnknownAlbum, "Unknown Album", tiAlbum));
  toEdit.push_back(fixed(nkUnknownGenre, "Unknown Genre", tiGenre));
  toEdit.push_back(fixed(nkUnknownYear, "Unknown Year", tiYear));
  toEdit.push_back(typed(nkRatingValue, "Unknown Rating", tiRating, -1, false));
  toEdit.push_back(fixed(nkUnclassifiedTracks, "Unclassified Tracks", tiClassification, false, std::move(unclassified)));
  toEdit.push_back(fixed(nkMultiArtistAlbumsRoot, "Multiple Artist Albums", tiMultiArtistAlbums, true));
  toEdit.push_back(fixed(nkDeadLinks, "Dead links", tiDeadLinks));
  toEdit.push_back(fixed(nkUnsynchronizedTags, "Unsynchronized Tags", tiUnsynchronizedTags));
  toEdit.push_back(fixed(nkDuplicateTitles, "Duplicate Titles", tiDuplicates));
  toEdit.push_back(fixed(nkDuplicateContentRoot, "Duplicate Content", tiDuplicates, true));
  std::vector<TFixedNode> library;
  library.push_back(fixed(nkLocationRoot, "Location", tiLocation, true));
  library.push_back(fixed(nkTitleRoot, "Title", tiTitle, true));
  library.push_back(fixed(nkArtistRoot, "Artist", tiArtist, true));
  library.push_back(fixed(nkAlbumRoot, "Album", tiAlbum, true));
  library.push_back(fixed(nkGenreRoot, "Genre", tiGenre, true));
  library.push_back(fixed(nkYearRoot, "Year", tiYear, true));
  library.push_back(fixed(nkRatingRoot, "Rating", tiRating, true));
  library.push_back(fixed(nkClassificationRoot, "Classification", tiClassification, false, std::move(classification)));
  library.push_back(fixed(nkLibraryRoot, "Files to Edit", tiFilesToEdit, false, std::move(toEdit)));
  library.push_back(fixed(nkVirtualCD, "Virtual CD", tiVirtualCD, true));
  library.push_back(fixed(nkPreviews, "Previews", tiPreviews, true));
  std::vector<TFixedNode> top;
  top.push_back(fixed(nkNowPlaying, "Now Playing", tiNowPlaying));
  top.push_back(fixed(nkLibraryRoot, "Library", tiLibrary, false, std::move(library)));
  TFixedNode playlists = fixed(nkPlaylistsRoot, "Playlists", tiPlaylist, true);
  playlists.Data->IDPlaylist = 0;
  top.push_back(std::move(playlists));
  top.push_back(fixed(nkSearch, "Search", tiSearch));
  top.push_back(fixed(nkMyComputer, "My Computer", tiMyComputer, true));
  top.push_back(fixed(nkWeb, "Web", tiWeb));
  return top;
}

TTreeChildren BuildChildren(const TMusicTreeData& node) {
  TTreeChildren out;
  switch (node.Kind) {
    case nkArtistRoot: ArtistRoot(out); break;
    case nkAlbumRoot: AlbumRoot(out); break;
    case nkGenreRoot: GenreRoot(out); break;
    case nkArtist:
      IdNameRows(out, QStringLiteral("SELECT ID, Album FROM Albums WHERE IDArtist = ? AND Album IS NOT NULL ORDER BY Album"),
                 {node.IDArtist}, node, nkArtistAlbum, tiAlbum, false, false);
      break;
    case nkGenre:
      IdNameRows(out,
                 QStringLiteral("SELECT Artists.ID, Artists.Artist FROM Artists WHERE exists (SELECT NULL FROM Songs WHERE "
                                "Songs.IDArtist=Artists.ID AND Songs.Genre=?) ORDER BY Artists.Artist"),
                 {node.IDGenre}, node, nkGenreArtist, tiArtist, true, true);
      break;
    case nkGenreArtist:
      IdNameRows(out,
                 QStringLiteral("SELECT Albums.ID, Albums.Album FROM Albums WHERE exists (SELECT NULL FROM Songs WHERE "
                                "Songs.IDAlbum=Albums.ID AND Songs.Genre=? AND Songs.IDArtist=?) ORDER BY Albums.Album"),
                 {node.IDGenre, node.IDArtist}, node, nkGenreArtistAlbum, tiAlbum, false, false);
      break;
    case nkVirtualCD: {
      auto queue = Node(nkVirtualCDQueue, QStringLiteral("Virtual CD Queue"), tiVirtualCDQueue);
      Add(out, std::move(queue), true);
      CopyArtists(out, node, QStringLiteral("Songs.CacheStatus = 1"), nkVirtualCDArtist);
      break;
    }
    case nkVirtualCDQueue: CopyArtists(out, node, QStringLiteral("Songs.CacheStatus = 2"), nkVirtualCDQueueArtist); break;
    case nkVirtualCDArtist: CopyAlbums(out, node, QStringLiteral("Songs.CacheStatus = 1"), nkVirtualCDAlbum); break;
    case nkVirtualCDQueueArtist: CopyAlbums(out, node, QStringLiteral("Songs.CacheStatus = 2"), nkVirtualCDQueueAlbum); break;
    case nkPreviews: CopyArtists(out, node, QStringLiteral("Songs.PreviewState <> 0"), nkPreviewArtist); break;
    case nkPreviewArtist: CopyAlbums(out, node, QStringLiteral("Songs.PreviewState <> 0"), nkPreviewAlbum); break;
    case nkYearRoot: YearRoot(out); break;
    case nkDecade: Decade(out, node); break;
    case nkRatingRoot: RatingRoot(out); break;
    case nkTitleRoot: TitleRoot(out); break;
    case nkPlaylistsRoot:
    case nkPlaylist:
    case nkAutoPlaylist: Playlists(out, node); break;
    case nkLocationRoot: LocationRoot(out); break;
    case nkMedia:
    case nkMediaFolder: MediaFolders(out, node); break;
    case nkMediaFolderAll: MediaFolderAll(out, node); break;
    case nkMediaFolderArtist: MediaFolderArtist(out, node); break;
    case nkDuplicateContentRoot: DuplicateContent(out); break;
    case nkClassificationType: ClassificationType(out, node); break;
    case nkMultiArtistAlbumsRoot: MultiArtistAlbums(out, node); break;
    case nkMyComputer: MyComputer(out); break;
    case nkNetwork: Network(out); break;
    case nkComputerFolder:
    case nkNetworkResource: ComputerFolder(out, node); break;
    default: break;
  }
  SortSiblings(node.Kind, out);
  return out;
}
