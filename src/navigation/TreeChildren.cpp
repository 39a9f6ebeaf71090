/*
 * Builds the content of the library tree. BuildFixedTree makes the fixed top nodes, and
 * BuildChildren fills an expandable node on demand: it looks up the node's kind in KindInfo, calls
 * that kind's Children builder and, if the kind asks for it, sorts the result by sibling rank and
 * caption. Each builder in kinds runs SQL through EachRow, which holds the database lock for the
 * whole walk. Each row becomes a TMusicTreeData node through Node and Add, and Add marks a node
 * lazy when its kind has a builder. Child nodes copy their parent's artist, genre, medium and path
 * so that deeper builders can narrow their queries. The artist and album roots read the
 * process-wide filters of ArtistFilter and AlbumFilter, which FilterParts turns into SQL
 * conditions.
 */
#include "navigation/TreeChildren.h"

#include <QDir>
#include <QMap>
#include <algorithm>
#include <limits>

#include "core/FileNames.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "navigation/KindHandlers.h"
#include "navigation/NodeKinds.h"
#include "navigation/QuerySql.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"
#include "scanning/VolumeTable.h"

namespace {
// A node of kind; its icon is the kind's unless image is given.
std::unique_ptr<TMusicTreeData> Node(int kind, const QString& caption, int image = tiNone) {
  auto d = std::make_unique<TMusicTreeData>();
  d->Kind = kind;
  d->Caption = caption;
  // With tiNone the node takes its kind's icon; ClassificationValues passes the parent's icon
  // instead, and ComputerSubfolders passes a plain number.
  d->ImageIndex = image == tiNone ? KindInfo(kind).Image : image;
  return d;
}

// Kinds that build children are expanded lazily.
bool Expandable(int kind) { return KindInfo(kind).Children != nullptr; }

void Add(TTreeChildren& out, std::unique_ptr<TMusicTreeData> d) {
  // Lazy comes only from the kind having a Children builder, so the view can show an expander
  // without running any query now.
  const bool lazy = Expandable(d->Kind);
  out.push_back({std::move(d), lazy});
}

// Runs a query and hands each row to fn; the rows are walked under the database lock so that
// no worker changes the library between two rows.
template <typename F>
void EachRow(const QString& sql, const QVariantList& params, F&& fn) {
  // The guard lives until EachRow returns, so the lock covers Open and every callback. A failed
  // Open yields no rows and reports nothing to the caller.
  TDatabaseLockGuard lock;
  TQueryPlus q;
  q.SQL = sql;
  q.Params = params;
  if (!q.Open()) return;
  for (; !q.Eof(); q.Next()) fn(q);
}

QString MountedList() {
  QStringList ids;
  // Ids 3 and 7 give "3,7". With no mounted media the result is empty, and FilterParts then picks
  // the form without an IN list.
  for (const int id : MountedMediaIds()) ids << QString::number(id);
  return ids.join(u',');
}

// The filter parts of the artist or album root ("Art"/"idArtist" or "Alb"/"idAlbum").
QString FilterParts(const TTreeFilter& f, const QString& alias, const QString& column, QVariantList* params) {
  QStringList parts;
  // Joins the root's alias to Songs so that rows can be counted per artist or album; the caller
  // adds Songs to FROM and groups by the root's columns.
  if (f.ByCount) parts << QStringLiteral("%1.ID = Songs.%2").arg(alias, column);
  if (f.AccessibleOnly) {
    // The ids come from the media cache (integers), not from outside input.
    const QString mounted = MountedList();
    // %1 is the alias, %2 the column and %3 the id list. With no mounted medium, only tracks with
    // CacheStatus 1 make an entry accessible. For example, "Art", "IDArtist" and "3,7" give "...
    // Songs.IDArtist=Art.ID and ((Songs.IdMedia in (3,7) OR Songs.CacheStatus=1))".
    parts << (mounted.isEmpty()
                  ? QStringLiteral("exists (select null from Songs where (Songs.%2=%1.ID) and (Songs.CacheStatus=1))")
                  : QStringLiteral("exists (select null from Songs where (Songs.%2=%1.ID) and ((Songs.IdMedia in (%3) "
                                   "OR Songs.CacheStatus=1)))"))
                     .arg(alias, column, mounted);
  }
  // A blank condition adds nothing even when ByQuery is set. The inner query names only Songs,
  // Artists, Albums and AlbArt, so the condition can refer only to those. Its parameters are
  // appended to params in the same order as its placeholders.
  if (f.ByQuery && !f.QueryCondition.trimmed().isEmpty()) {
    parts << QStringLiteral("exists (SELECT NULL FROM Songs, Artists, Albums, Artists AlbArt WHERE Songs.IDAlbum=Albums.ID "
                            "AND Songs.IDArtist=Artists.ID AND AlbArt.ID=Albums.IDArtist AND (%1) AND Songs.%2=%3.ID)")
                 .arg(f.QueryCondition, column, alias);
    *params << f.QueryParams;
  }
  // Returns an empty string when no part applies; callers then add no WHERE or AND.
  return parts.join(QStringLiteral(" AND "));
}

// Albums or artists under a parent: one id/name query whose rows become nodes of kind.
void IdNameRows(TTreeChildren& out, const QString& sql, const QVariantList& params, const TMusicTreeData& parent,
                int kind, bool artistRows) {
  EachRow(sql, params, [&](const TQueryPlus& q) {
    // Rows with an id of 0 or less are skipped; the "Unknown" entries are separate nodes.
    if (q.Int(0) <= 0) return;
    auto d = Node(kind, q.Str(1));
    d->IDArtist = parent.IDArtist;
    d->IDGenre = parent.IDGenre;
    d->IDMedia = parent.IDMedia;
    d->Path = parent.Path;
    (artistRows ? d->IDArtist : d->IDAlbum) = static_cast<int>(q.Int(0));
    Add(out, std::move(d));
  });
}

int MediaImage(int driveType, bool audioCd) {
  // CD-ROM media split on the audio CD flag; any type not listed gets tiUnknownMedia.
  switch (driveType) {
    case dtHarddisk: return tiHarddiskMedia;
    case dtRemote: return tiRemoteDrive;
    case dtCDROM: return audioCd ? tiAudioCDMedia : tiDataCDMedia;
    case dtRamdisk: return tiDrive;
    case dtNetwork: return tiNetworkMedia;
    default: return tiUnknownMedia;
  }
}

// The path test of the "All" branch: every track of the medium below the folder.
QString BelowFolder(const TMusicTreeData& node, QVariantList* params) {
  // The condition starts with its own connective, because callers append it straight after a WHERE
  // clause. Its parameters are appended to the caller's list, so it must be placed in the SQL
  // where those parameters fall in order.
  const TTrackTest below = TracksBelowFolder(node.IDMedia, node.Path);
  *params << below.Params;
  return below.Condition;
}

void SortByCaption(TTreeChildren& out, size_t from) {
  // Sorts only from index from to the end, so entries before it keep their place. The stable sort
  // keeps query order among captions that compare equal.
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), [](const TTreeChild& a, const TTreeChild& b) {
    return QString::compare(a.Data->Caption, b.Data->Caption, Qt::CaseInsensitive) < 0;
  });
}

// Virtual CD copies (cache 1 = copied, 2 = queued) and previews: artists, then albums.
void CopyArtists(TTreeChildren& out, const TMusicTreeData& node, const QString& test, int kind) {
  // test is pasted into the SQL text and has no parameters; the callers below pass only fixed
  // strings.
  IdNameRows(out,
             QStringLiteral("SELECT Artists.ID, Artists.Artist FROM Artists WHERE exists (SELECT NULL FROM Songs WHERE "
                            "Songs.IDArtist=Artists.ID AND ") +
                 test + QStringLiteral(") ORDER BY Artists.Artist"),
             {}, node, kind, true);
}

void CopyAlbums(TTreeChildren& out, const TMusicTreeData& node, const QString& test, int kind) {
  // test comes before the artist placeholder, so the node's IDArtist is the only bound value.
  IdNameRows(out,
             QStringLiteral("SELECT Albums.ID, Albums.Album FROM Albums WHERE exists (SELECT NULL FROM Songs WHERE "
                            "Songs.IDAlbum=Albums.ID AND ") +
                 test + QStringLiteral(" AND Songs.IDArtist = ?) ORDER BY Albums.Album"),
             {node.IDArtist}, node, kind, false);
}

int DriveImage(int driveType) {
  // Removable, remote and CD drives get their own icons; every other type shows as a plain drive.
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
  Add(out, std::move(d));
}

// Children of kinds that sort them: names ignoring case ("abba" next to "ABBA", not after
// "Zappa"); the "Unknown" entries and the Virtual CD queue stay first and "All" last (each
// kind's SiblingRank). Lists with an order of their own (years, ratings, letters,
// classification values, duplicate groups, media) are not sorted.
void SortSiblings(TTreeChildren& children) {
  // A lower SiblingRank always comes first; captions are compared only within the same rank.
  std::stable_sort(children.begin(), children.end(), [&](const TTreeChild& a, const TTreeChild& b) {
    const int ra = KindInfo(a.Data->Kind).SiblingRank, rb = KindInfo(b.Data->Kind).SiblingRank;
    if (ra != rb) return ra < rb;
    return QString::compare(a.Data->Caption, b.Data->Caption, Qt::CaseInsensitive) < 0;
  });
}
}  // namespace

namespace kinds {
void ArtistRootChildren(TTreeChildren& out, const TMusicTreeData&) {
  // The "Unknown" node is added before any row; if the kind sorts its children, SiblingRank
  // decides where it ends up.
  Add(out, Node(nkUnknownArtist, QStringLiteral("Unknown")));
  const TTreeFilter& f = ArtistFilter();
  QVariantList params;
  // With only ByCount set, this builds "SELECT Art.ID, Art.Artist, count(*) as cnt FROM Artists
  // Art, Songs WHERE Art.ID = Songs.IDArtist GROUP BY Art.ID, Art.Artist ORDER BY Art.Artist".
  // Because of the inner join, artists without tracks drop out.
  QString sql = QStringLiteral("SELECT Art.ID, Art.Artist") + (f.ByCount ? QStringLiteral(", count(*) as cnt") : QString()) +
                QStringLiteral(" FROM Artists Art") + (f.ByCount ? QStringLiteral(", Songs") : QString());
  const QString where = FilterParts(f, QStringLiteral("Art"), QStringLiteral("IDArtist"), &params);
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  if (f.ByCount) sql += QStringLiteral(" GROUP BY Art.ID, Art.Artist");
  sql += QStringLiteral(" ORDER BY Art.Artist");
  EachRow(sql, params, [&](const TQueryPlus& q) {
    // Rows with a NULL name are skipped, as are ids of 0 or less.
    if (q.Int(0) <= 0 || q.IsNull(1)) return;
    // The minimum count is applied here rather than in SQL: with MinCount 3, an artist with 2
    // tracks is dropped.
    if (f.ByCount && q.Int(2) < f.MinCount) return;
    auto d = Node(nkArtist, q.Str(1));
    d->IDArtist = static_cast<int>(q.Int(0));
    Add(out, std::move(d));
  });
}

void AlbumRootChildren(TTreeChildren& out, const TMusicTreeData&) {
  Add(out, Node(nkUnknownAlbum, QStringLiteral("Unknown")));
  const TTreeFilter& f = AlbumFilter();
  QVariantList params;
  // The base WHERE already joins the album to its artist and excludes id 0 and NULL names, so the
  // filter parts are joined with AND below.
  QString sql = QStringLiteral("SELECT Alb.ID, Alb.Album, Alb.IDArtist, Artists.Artist") +
                (f.ByCount ? QStringLiteral(", count(*) as cnt") : QString()) +
                QStringLiteral(" FROM Albums Alb, Artists") + (f.ByCount ? QStringLiteral(", Songs") : QString()) +
                QStringLiteral(" WHERE Alb.IDArtist=Artists.ID AND Alb.ID<>0 AND Alb.Album IS NOT NULL");
  const QString where = FilterParts(f, QStringLiteral("Alb"), QStringLiteral("IDAlbum"), &params);
  if (!where.isEmpty()) sql += QStringLiteral(" AND ") + where;
  if (f.ByCount) sql += QStringLiteral(" GROUP BY Alb.ID, Alb.Album, Alb.IDArtist, Artists.Artist");
  sql += QStringLiteral(" ORDER BY Alb.Album, Artists.Artist");
  EachRow(sql, params, [&](const TQueryPlus& q) {
    // The count is column 4 here, after the album and artist columns.
    if (f.ByCount && q.Int(4) < f.MinCount) return;
    auto d = Node(nkAlbum, AlbumCaption(q.Str(1), q.Str(3)));
    d->IDAlbum = static_cast<int>(q.Int(0));
    d->IDArtist = static_cast<int>(q.Int(2));
    Add(out, std::move(d));
  });
}

void GenreRootChildren(TTreeChildren& out, const TMusicTreeData&) {
  Add(out, Node(nkUnknownGenre, QStringLiteral("Unknown")));
  // Lists only genres that have at least one track.
  EachRow(QStringLiteral("SELECT Genres.IDGenre, Genres.GenreName FROM Genres "
                         "WHERE exists (SELECT NULL FROM Songs WHERE Songs.Genre=Genres.IDGenre) ORDER BY Genres.GenreName"),
          {}, [&](const TQueryPlus& q) {
            auto d = Node(nkGenre, q.Str(1));
            d->IDGenre = static_cast<int>(q.Int(0));
            Add(out, std::move(d));
          });
}

void YearRootChildren(TTreeChildren& out, const TMusicTreeData&) {
  Add(out, Node(nkUnknownYear, QStringLiteral("Unknown")));
  // The rows come ordered by year, so years of the same decade are adjacent. Starting at the
  // minimum int means the first row always adds a node.
  int previousDecade = std::numeric_limits<int>::min();
  EachRow(QStringLiteral("SELECT DISTINCT Songs.Year FROM Songs WHERE Songs.Year>0 ORDER BY Songs.Year"), {},
          [&](const TQueryPlus& q) {
            const int year = static_cast<int>(q.Int(0));
            // For example, 1987, 1989 and 1991 give two nodes, 1980 and 1990, captioned "1980's"
            // and "1990's".
            if (year / 10 == previousDecade) return;
            previousDecade = year / 10;
            auto d = Node(nkDecade, DecadeCaption(year));
            d->Year = year / 10 * 10;
            Add(out, std::move(d));
          });
}

void DecadeYears(TTreeChildren& out, const TMusicTreeData& node) {
  // The range is half-open: a node with Year 1980 lists 1980 to 1989.
  EachRow(QStringLiteral("SELECT DISTINCT Songs.Year FROM Songs WHERE Songs.Year>=? AND Songs.Year<? ORDER BY Songs.Year"),
          {node.Year, node.Year + 10}, [&](const TQueryPlus& q) {
            auto d = Node(nkYearValue, QString::number(q.Int(0)));
            d->Year = static_cast<int>(q.Int(0));
            Add(out, std::move(d));
          });
}

void TitleRootChildren(TTreeChildren& out, const TMusicTreeData&) {
  Add(out, Node(nkUnknownTitle, QStringLiteral("Unknown")));
  // Letters are upper-cased as the track list compares them; one node per letter.
  QMap<QString, QChar> letters;
  EachRow(QStringLiteral("SELECT DISTINCT UCASE(substr(SongTitle, 1, 1)) FROM Songs WHERE SongTitle <> ''"), {},
          [&](const TQueryPlus& q) {
            const QString letter = q.Str(0);
            // Only the first character of the upper-cased letter is stored as the node's Letter.
            if (!letter.isEmpty()) letters.insert(letter.toUpper(), letter.toUpper().at(0));
          });
  for (auto it = letters.cbegin(); it != letters.cend(); ++it) {
    auto d = Node(nkTitleLetter, it.key());
    d->Letter = it.value().unicode();
    Add(out, std::move(d));
  }
}

void RatingRootChildren(TTreeChildren& out, const TMusicTreeData&) {
  // n counts half stars: 10 gives "5.0 stars", 1 gives "0.5 stars", 0 gives "0.0 stars" and -1
  // gives "Unknown". ListType carries n to the track list.
  for (int n = 10; n >= -1; --n) {
    auto d = Node(nkRatingValue, RatingCaption(n));
    d->ListType = n;
    Add(out, std::move(d));
  }
}

void ChildPlaylists(TTreeChildren& out, const TMusicTreeData& node) {
  // A playlist that is its own parent is excluded, so it cannot appear inside itself. The
  // Playlists root has IDPlaylist 0, so it lists the playlists whose parent is 0.
  EachRow(QStringLiteral("SELECT IDPlaylist, PlaylistName, IsAutoPlaylist, QueryData FROM Playlists "
                         "WHERE ParentPlaylist = ? AND IDPlaylist <> ? ORDER BY PlaylistName"),
          {node.IDPlaylist, node.IDPlaylist}, [&](const TQueryPlus& q) {
            const bool autoPlaylist = q.Int(2) != 0;
            auto d = Node(autoPlaylist ? nkAutoPlaylist : nkPlaylist, q.Str(1));
            d->IDPlaylist = static_cast<int>(q.Int(0));
            // Only auto-playlists keep their QueryData.
            if (autoPlaylist) d->QueryData = q.Str(3);
            Add(out, std::move(d));
          });
}

void LocationRootChildren(TTreeChildren& out, const TMusicTreeData&) {
  // Media are ordered by drive type, then the audio CD flag, then their label. Network media start
  // at "//" and all others at ":/".
  EachRow(QStringLiteral("SELECT IDMedia, DriveType, IsAudioCD FROM Medias ORDER BY DriveType, IsAudioCD, ShowLabel"), {},
          [&](const TQueryPlus& q) {
            const int id = static_cast<int>(q.Int(0)), type = static_cast<int>(q.Int(1));
            auto d = Node(nkMedia, MediaCaptionOfId(id), MediaImage(type, q.Int(2) != 0));
            d->IDMedia = id;
            d->DriveType = type;
            d->Path = type == dtNetwork ? QStringLiteral("//") : QStringLiteral(":/");
            Add(out, std::move(d));
          });
}

// Folders of a medium below a stored folder path (":/…/"): one level, from the library.
void MediaFolders(TTreeChildren& out, const TMusicTreeData& node) {
  QString folder = node.Path;
  // The trailing slash is needed so that the substring below begins at the next path segment.
  if (!folder.endsWith(u'/')) folder += u'/';
  const qsizetype l = SqlTextLength(folder);
  const bool caseInsensitive = MediaIsCaseInsensitive(node.IDMedia);
  const TTrackTest below = TracksBelowFolder(node.IDMedia, folder);
  QMap<QString, QString> names;  // sort key -> folder name
  // Takes the segment after the folder together with its slash. For example, folder ":/Music/",
  // where SqlTextLength gives 8, and path ":/Music/Rock/a.mp3" give substr from 9 with length
  // instr("Rock/a.mp3","/") = 5, which is "Rock/".
  EachRow(QStringLiteral("SELECT DISTINCT substr(Songs.SongPath, ?, instr(substr(Songs.SongPath, ?), '/')) FROM Songs "
                         "WHERE 1=1") + below.Condition,
          QVariantList{l + 1, l + 1} + below.Params,
          [&](const TQueryPlus& q) {
            const QString value = q.Str(0);
            // A track directly in the folder has no further slash, so the substring is empty; a
            // lone "/" is also skipped.
            if (value.size() <= 1) return;
            const QString name = value.left(value.size() - 1);
            // On case-insensitive media "Rock" and "ROCK" share one key, and the first spelling
            // seen is kept.
            const QString key = caseInsensitive ? name.toUpper() : name;
            if (!names.contains(key)) names.insert(key, name);
          });
  QStringList sorted = names.values();
  std::sort(sorted.begin(), sorted.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
  for (const QString& name : sorted) {
    auto d = Node(nkMediaFolder, ShownPath(name));
    d->IDMedia = node.IDMedia;
    // The child's path keeps the trailing slash, matching what this function expects of node.Path.
    d->Path = folder + name + u'/';
    Add(out, std::move(d));
  }
  // "All" comes last and points at the folder itself, so it covers every track below it.
  auto all = Node(nkMediaFolderAll, QStringLiteral("All"));
  all->IDMedia = node.IDMedia;
  all->Path = folder;
  Add(out, std::move(all));
}

void MediaFolderAllChildren(TTreeChildren& out, const TMusicTreeData& node) {
  QVariantList params;
  // The same params list is bound to both queries, because each adds only the below condition.
  const QString below = BelowFolder(node, &params);
  EachRow(QStringLiteral("SELECT DISTINCT Songs.IDArtist, Artists.Artist FROM Songs, Artists WHERE Songs.IDArtist=Artists.ID") +
              below + QStringLiteral(" ORDER BY Artists.Artist, Songs.IDArtist"),
          params, [&](const TQueryPlus& q) {
            if (q.Int(0) <= 0) return;
            auto d = Node(nkMediaFolderArtist, q.Str(1));
            d->IDArtist = static_cast<int>(q.Int(0));
            d->IDMedia = node.IDMedia;
            d->Path = node.Path;
            Add(out, std::move(d));
          });
  // Starting at 0 is correct because BuildChildren passes an empty list, so only the artists just
  // added are sorted.
  SortByCaption(out, 0);  // the artists, then the albums, each ignoring case
  // Marks where the albums begin, so the second sort leaves the artists alone.
  const size_t albumsFrom = out.size();
  EachRow(QStringLiteral("SELECT DISTINCT Songs.IDAlbum, Albums.Album, Artists.Artist, Albums.IDArtist FROM Songs, Albums, "
                         "Artists WHERE Songs.IDAlbum=Albums.ID AND Albums.IDArtist=Artists.ID") +
              below + QStringLiteral(" ORDER BY Albums.Album, Artists.Artist"),
          params, [&](const TQueryPlus& q) {
            if (q.Int(0) <= 0) return;
            auto d = Node(nkMediaFolderAlbum, AlbumCaption(q.Str(1), q.Str(2)));
            d->IDAlbum = static_cast<int>(q.Int(0));
            d->IDArtist = static_cast<int>(q.Int(3));
            d->IDMedia = node.IDMedia;
            d->Path = node.Path;
            Add(out, std::move(d));
          });
  SortByCaption(out, albumsFrom);
}

void MediaFolderArtistAlbums(TTreeChildren& out, const TMusicTreeData& node) {
  QVariantList params;
  const QString below = BelowFolder(node, &params);
  // The artist id goes after the folder's parameters, matching the placeholder order of the SQL
  // below.
  params << node.IDArtist;
  IdNameRows(out,
             QStringLiteral("SELECT DISTINCT Songs.IDAlbum, Albums.Album FROM Songs, Albums WHERE Songs.IDAlbum=Albums.ID") +
                 below + QStringLiteral(" AND Songs.IDArtist = ? ORDER BY Albums.Album, Songs.IDAlbum"),
             params, node, nkMediaFolderArtistAlbum, false);
}

void DuplicateContentGroups(TTreeChildren& out, const TMusicTreeData&) {
  struct TGroup {
    int parts[4];
    QString name;
    int count = 0;
  };
  std::vector<TGroup> groups;
  // Selects tracks of signature type 2 whose four parts match another track's. Ordering by the
  // parts puts each group's rows next to each other, with the lowest ID first.
  EachRow(QStringLiteral("SELECT s.SignPart1, s.SignPart2, s.SignPart3, s.SignPart4, s.SongTitle, a.Artist "
                         "FROM Songs s, Artists a WHERE s.IDArtist = a.ID AND s.SignType=2 AND exists (SELECT NULL FROM "
                         "Songs s2 WHERE s.ID<>s2.ID AND s.SignPart1=s2.SignPart1 AND s.SignPart2=s2.SignPart2 AND "
                         "s.SignPart3=s2.SignPart3 AND s.SignPart4=s2.SignPart4 AND s2.SignType=2) "
                         "ORDER BY s.SignPart1, s.SignPart2, s.SignPart3, s.SignPart4, s.ID"),
          {}, [&](const TQueryPlus& q) {
            const int parts[4] = {static_cast<int>(q.Int(0)), static_cast<int>(q.Int(1)), static_cast<int>(q.Int(2)),
                                  static_cast<int>(q.Int(3))};
            // A new group starts whenever the parts differ from the previous group. Its name comes
            // from the group's first row, which has the lowest ID.
            if (groups.empty() || !std::equal(parts, parts + 4, groups.back().parts)) {
              TGroup g;
              std::copy(parts, parts + 4, g.parts);
              g.name = AlbumCaption(q.Str(4), q.Str(5));
              groups.push_back(g);
            }
            ++groups.back().count;
          });
  std::vector<std::pair<QString, const TGroup*>> keyed;
  // The pointers into groups stay valid because groups is not changed after this point.
  for (const TGroup& g : groups) keyed.emplace_back(QStringLiteral("%1 (%2x)").arg(g.name).arg(g.count), &g);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
  });
  int position = 0;
  for (const auto& [key, g] : keyed) {
    // Numbers follow the sorted order, which gives captions such as "#1 Title (Artist) (3x)".
    auto d = Node(nkDuplicateGroup, QStringLiteral("#%1 %2").arg(++position).arg(key));
    // The node carries the group's four signature parts, with type 2, for its track list.
    d->Signature = new TSignatureData;
    d->Signature->SignType = 2;
    d->Signature->SignPart1 = g->parts[0];
    d->Signature->SignPart2 = g->parts[1];
    d->Signature->SignPart3 = g->parts[2];
    d->Signature->SignPart4 = g->parts[3];
    Add(out, std::move(d));
  }
}

void ClassificationValues(TTreeChildren& out, const TMusicTreeData& node) {
  // Values of the node's list type, in their stored SortOrder. The list types 1 to 4 come from
  // BuildFixedTree.
  EachRow(QStringLiteral("SELECT ID, TextData FROM Lists WHERE IDListType = ? ORDER BY SortOrder"), {node.ListType},
          [&](const TQueryPlus& q) {
            auto d = Node(nkClassificationItem, q.Str(1), node.ImageIndex);
            d->ListType = node.ListType;
            d->ListItemID = static_cast<int>(q.Int(0));
            Add(out, std::move(d));
          });
}

// Album names that belong to partial albums of at least two album rows (so, usually, of
// several artists).
void MultiArtistAlbums(TTreeChildren& out, const TMusicTreeData& node) {
  // Counts only album rows that have 1 to kPartialAlbumTracks - 1 tracks (1 to 5), then keeps
  // names shared by at least two such rows. For example, two "Hits" rows with 3 and 2 tracks are
  // listed, while a row with no tracks is not counted.
  EachRow(QStringLiteral("SELECT a.Album FROM Albums a WHERE a.ID > 0 AND a.Album IS NOT NULL AND a.Album <> '' AND "
                         "(SELECT COUNT(*) FROM Songs s WHERE s.IDAlbum = a.ID) BETWEEN 1 AND ? "
                         "GROUP BY a.Album HAVING COUNT(*) >= 2 ORDER BY a.Album"),
          {kPartialAlbumTracks - 1}, [&](const TQueryPlus& q) {
            auto d = Node(nkMultiArtistAlbum, q.Str(0), node.ImageIndex);
            d->AlbumName = q.Str(0);
            Add(out, std::move(d));
          });
}

void MyComputerChildren(TTreeChildren& out, const TMusicTreeData&) {
  // The root and home folders always come first, and Network always comes last.
  AddComputerFolder(out, QStringLiteral("/"), QStringLiteral("/"), tiDrive, dtHarddisk);
  AddComputerFolder(out, QDir::homePath(), QStringLiteral("Home (%1)").arg(QDir::homePath()), tiFolder, dtHarddisk);
  for (const TDriveInfo& d : PresentDrives()) {
    // Root is already listed, audio CDs are skipped, and remote drives appear under Network
    // instead.
    if (d.MountPoint == QStringLiteral("/") || d.AudioCD || d.DriveType == dtRemote) continue;
    const int media = MediaIdOfMountPoint(d.MountPoint);
    // A mount point the library knows as a medium shows that medium's label; otherwise the drive's
    // own label is used. With no label, the caption is just the mount point.
    const QString label = media > 0 ? ShowLabelOfMedia(media) : d.Label;
    AddComputerFolder(out, d.MountPoint, label.isEmpty() ? d.MountPoint : QStringLiteral("%1 [%2]").arg(d.MountPoint, label),
                      DriveImage(d.DriveType), d.DriveType);
  }
  Add(out, Node(nkNetwork, QStringLiteral("Network")));
}

void NetworkShares(TTreeChildren& out, const TMusicTreeData&) {
  // Each remote drive is captioned with its mount point and its mount source.
  for (const TDriveInfo& d : PresentDrives())
    if (d.DriveType == dtRemote)
      AddComputerFolder(out, d.MountPoint, QStringLiteral("%1 [%2]").arg(d.MountPoint, d.Mount.Source), tiRemoteDrive,
                        dtRemote);
}

void ComputerSubfolders(TTreeChildren& out, const TMusicTreeData& node) {
  const QString folder = AbsolutePath(node.Path);
  for (const TFolderEntry& dir : ListFolderEntries(folder)) {
    if (!dir.Folder) continue;
    // Lists one level only. The slash is added only when needed, so "/" and "home" give "/home".
    const QString path = folder.endsWith(u'/') ? folder + dir.Name : folder + u'/' + dir.Name;
    if (IsSystemMountPoint(path)) continue;
    // Subfolders get the plain icon number 10 and drive type -1.
    AddComputerFolder(out, path, ShownPath(dir.Name), 10, -1);
  }
}

void ArtistAlbums(TTreeChildren& out, const TMusicTreeData& node) {
  // Albums with an id of 0 or less are dropped by IdNameRows.
  IdNameRows(out, QStringLiteral("SELECT ID, Album FROM Albums WHERE IDArtist = ? AND Album IS NOT NULL ORDER BY Album"),
             {node.IDArtist}, node, nkArtistAlbum, false);
}

void GenreArtists(TTreeChildren& out, const TMusicTreeData& node) {
  IdNameRows(out,
             QStringLiteral("SELECT Artists.ID, Artists.Artist FROM Artists WHERE exists (SELECT NULL FROM Songs WHERE "
                            "Songs.IDArtist=Artists.ID AND Songs.Genre=?) ORDER BY Artists.Artist"),
             {node.IDGenre}, node, nkGenreArtist, true);
}

void GenreArtistAlbums(TTreeChildren& out, const TMusicTreeData& node) {
  IdNameRows(out,
             QStringLiteral("SELECT Albums.ID, Albums.Album FROM Albums WHERE exists (SELECT NULL FROM Songs WHERE "
                            "Songs.IDAlbum=Albums.ID AND Songs.Genre=? AND Songs.IDArtist=?) ORDER BY Albums.Album"),
             {node.IDGenre, node.IDArtist}, node, nkGenreArtistAlbum, false);
}

void VirtualCDChildren(TTreeChildren& out, const TMusicTreeData& node) {
  // The queue node comes before the copied artists, which are the CacheStatus 1 tracks.
  Add(out, Node(nkVirtualCDQueue, QStringLiteral("Virtual CD Queue")));
  CopyArtists(out, node, QStringLiteral("Songs.CacheStatus = 1"), nkVirtualCDArtist);
}

void VirtualCDQueueArtists(TTreeChildren& out, const TMusicTreeData& node) {
  CopyArtists(out, node, QStringLiteral("Songs.CacheStatus = 2"), nkVirtualCDQueueArtist);
}

void VirtualCDAlbums(TTreeChildren& out, const TMusicTreeData& node) {
  CopyAlbums(out, node, QStringLiteral("Songs.CacheStatus = 1"), nkVirtualCDAlbum);
}

void VirtualCDQueueAlbums(TTreeChildren& out, const TMusicTreeData& node) {
  CopyAlbums(out, node, QStringLiteral("Songs.CacheStatus = 2"), nkVirtualCDQueueAlbum);
}

void PreviewArtists(TTreeChildren& out, const TMusicTreeData& node) {
  CopyArtists(out, node, QStringLiteral("Songs.PreviewState <> 0"), nkPreviewArtist);
}

void PreviewAlbums(TTreeChildren& out, const TMusicTreeData& node) {
  CopyAlbums(out, node, QStringLiteral("Songs.PreviewState <> 0"), nkPreviewAlbum);
}
}  // namespace kinds

// Replaces both the condition and its parameters together, so they always stay paired.
void TTreeFilter::SetQuery(const TQueryData& query) {
  const TQuerySql sql = BuildQuerySQL(query);
  QueryCondition = sql.Condition;
  QueryParams = sql.Params;
}

TTreeFilter& ArtistFilter() {
  // One filter per root, shared by the builders and whoever edits it, and kept for the life of the
  // program.
  static TTreeFilter f;
  return f;
}

TTreeFilter& AlbumFilter() {
  static TTreeFilter f;
  return f;
}

QString AlbumCaption(const QString& album, const QString& artist) {
  // An empty artist gives the album alone; otherwise the result is "Album (Artist)".
  return artist.isEmpty() ? album : QStringLiteral("%1 (%2)").arg(album, artist);
}

// 1987 / 10 gives 198, and appending "0's" gives "1980's".
QString DecadeCaption(int year) { return QStringLiteral("%1%2").arg(year / 10).arg(QStringLiteral("0's")); }

QString RatingCaption(int halfStars) {
  // 7 half stars gives 3.5, shown as "3.5 stars"; any negative value gives "Unknown".
  return halfStars < 0 ? QStringLiteral("Unknown") : QStringLiteral("%1 stars").arg(halfStars / 2.0, 0, 'f', 1);
}

// Upper-cases the first character as TitleRootChildren does, so a title falls under the same
// letter node.
QChar TitleLetterOf(const QString& title) { return title.isEmpty() ? QChar(u' ') : title.left(1).toUpper().at(0); }

std::vector<TFixedNode> BuildFixedTree() {
  // The nodes take their kind's icon; the classification lists and "Files to Edit" have their own.
  const auto fixed = [](int kind, const char* caption, std::vector<TFixedNode> kids = {}) {
    TFixedNode n;
    n.Data = Node(kind, QString::fromUtf8(caption));
    n.Lazy = Expandable(kind);
    n.Children = std::move(kids);
    return n;
  };
  // typed replaces the kind's icon and sets the list type that ClassificationValues reads (1 to
  // 4).
  const auto typed = [&](int kind, const char* caption, int image, int listType) {
    TFixedNode n = fixed(kind, caption);
    n.Data->ImageIndex = image;
    n.Data->ListType = listType;
    return n;
  };
  std::vector<TFixedNode> classification;
  classification.push_back(typed(nkClassificationType, "Tempo", tiTempo, 1));
  classification.push_back(typed(nkClassificationType, "Mood", tiMood, 2));
  classification.push_back(typed(nkClassificationType, "Occasion", tiOccasion, 3));
  classification.push_back(typed(nkClassificationType, "Quality", tiQuality, 4));
  std::vector<TFixedNode> unclassified;
  unclassified.push_back(typed(nkUnclassifiedType, "Unknown Tempo", tiTempo, 1));
  unclassified.push_back(typed(nkUnclassifiedType, "Unknown Mood", tiMood, 2));
  unclassified.push_back(typed(nkUnclassifiedType, "Unknown Occasion", tiOccasion, 3));
  unclassified.push_back(typed(nkUnclassifiedType, "Unknown Quality", tiQuality, 4));
  std::vector<TFixedNode> toEdit;
  toEdit.push_back(fixed(nkUnknownTitle, "Unknown Title"));
  toEdit.push_back(fixed(nkUnknownArtist, "Unknown Artist"));
  toEdit.push_back(fixed(nkUnknownAlbum, "Unknown Album"));
  toEdit.push_back(fixed(nkUnknownGenre, "Unknown Genre"));
  toEdit.push_back(fixed(nkUnknownYear, "Unknown Year"));
  // ListType -1 is the same value as the "Unknown" entry of RatingRootChildren.
  toEdit.push_back(typed(nkRatingValue, "Unknown Rating", tiRating, -1));
  toEdit.push_back(fixed(nkUnclassifiedTracks, "Unclassified Tracks", std::move(unclassified)));
  toEdit.push_back(fixed(nkMultiArtistAlbumsRoot, "Multiple Artist Albums"));
  toEdit.push_back(fixed(nkDeadLinks, "Dead links"));
  toEdit.push_back(fixed(nkUnsynchronizedTags, "Unsynchronized Tags"));
  toEdit.push_back(fixed(nkDuplicateTitles, "Duplicate Titles"));
  toEdit.push_back(fixed(nkDuplicateContentRoot, "Duplicate Content"));
  std::vector<TFixedNode> library;
  library.push_back(fixed(nkLocationRoot, "Location"));
  library.push_back(fixed(nkTitleRoot, "Title"));
  library.push_back(fixed(nkArtistRoot, "Artist"));
  library.push_back(fixed(nkAlbumRoot, "Album"));
  library.push_back(fixed(nkGenreRoot, "Genre"));
  library.push_back(fixed(nkYearRoot, "Year"));
  library.push_back(fixed(nkRatingRoot, "Rating"));
  library.push_back(fixed(nkClassificationRoot, "Classification", std::move(classification)));
  // Reuses the nkLibraryRoot kind and gives the node its own icon afterwards.
  TFixedNode filesToEdit = fixed(nkLibraryRoot, "Files to Edit", std::move(toEdit));
  filesToEdit.Data->ImageIndex = tiFilesToEdit;
  library.push_back(std::move(filesToEdit));
  library.push_back(fixed(nkVirtualCD, "Virtual CD"));
  library.push_back(fixed(nkPreviews, "Previews"));
  std::vector<TFixedNode> top;
  top.push_back(fixed(nkNowPlaying, "Now Playing"));
  top.push_back(fixed(nkLibraryRoot, "Library", std::move(library)));
  TFixedNode playlists = fixed(nkPlaylistsRoot, "Playlists");
  // IDPlaylist 0 makes ChildPlaylists list the playlists whose parent is 0.
  playlists.Data->IDPlaylist = 0;
  top.push_back(std::move(playlists));
  top.push_back(fixed(nkSearch, "Search"));
  top.push_back(fixed(nkMyComputer, "My Computer"));
  top.push_back(fixed(nkWeb, "Web"));
  return top;
}

TTreeChildren BuildChildren(const TMusicTreeData& node) {
  TTreeChildren out;
  const TNodeKindInfo& kind = KindInfo(node.Kind);
  // A kind without a builder yields an empty list, and sorting happens only when the kind sets
  // SortChildren.
  if (kind.Children) kind.Children(out, node);
  if (kind.SortChildren) SortSiblings(out);
  return out;
}
