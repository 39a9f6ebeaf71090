/*
 * Supports editing library tracks: storing edited records, proposing and applying tag fields taken
 * from a track's path, and working out rename targets from masks. Auto-Tag fills a blank record
 * from the path through a mask (MatchMask), merges what it finds into the track's current fields
 * (TagFieldsOf), and ApplyTagFields writes the result back with the artist, album and genre ids
 * reset so that StoreSong finds them by name. Auto-Rename splits a mask into "/" levels: the
 * leading levels without a placeholder form a fixed folder, and the rest is formatted per song.
 */
#include "scanning/TrackEdits.h"

#include <QRegularExpression>

#include "core/PathUtils.h"
#include "formats/TagWriting.h"
#include "library/ArtistsManage.h"
#include "library/Lists.h"
#include "library/SongData.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"

TMatchOptions MatchOptionsForPath(const QString& path, bool removeUnderscores, bool createGenres) {
  TMatchOptions options;
  options.RemoveUnderscores = removeUnderscores;
  // Literal text in the mask is compared by the case rule of the medium that holds the path.
  options.LiteralCase = LocatePath(path, false).CaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
  options.CreateGenres = createGenres;
  return options;
}

int StoreEditedTracks(const std::vector<TSongListData*>& songs) {
  std::vector<TSongListData*> stored, outside;
  for (TSongListData* song : songs) {
    // A record without a library row has its tags written to the file in the background. It is
    // counted with the stored ones, while a failed store is not counted.
    if (song->ID <= 0) outside.push_back(song);
    else if (StoreSong(*song)) stored.push_back(song);
  }
  if (!stored.empty()) TellTracksChanged(stored);
  if (!outside.empty()) WriteTagsInBackground(outside);
  return static_cast<int>(stored.size() + outside.size());
}

// ---- Auto-Tag ---------------------------------------------------------------------------

TTagFields TagFieldsOf(TSongListData& song) {
  TTagFields f;
  f.Title = song.SongTitle;
  f.Artist = song.Artist;
  f.Album = song.Album;
  f.Genre = song.GetGenreName();
  // SongOrder counts from 0 and the tag's track number from 1: SongOrder 4 gives Track 5, and -1
  // gives 0.
  f.Track = song.SongOrder >= 0 ? song.SongOrder + 1 : 0;
  f.Year = std::max(song.Year, 0);
  return f;
}

TTagFields ProposeTagsFromPath(TSongListData& song, const QString& mask, const TAutoTagOptions& options) {
  // With -1 order, year and genre, a field the mask does not fill comes out as 0 or empty and is
  // not taken.
  TSongListData guess;  // only the path: what the mask gives is all it gets
  guess.SongPath = song.SongPath;
  guess.SetSongOrder(-1);
  guess.SetYear(-1);
  guess.SetGenre(-1);
  MatchMask(mask, guess, MatchOptionsForPath(song.SongPath, options.RemoveUnderscores, false));
  const TTagFields found = TagFieldsOf(guess);
  TTagFields result = TagFieldsOf(song);
  const auto take = [&](auto& field, const auto& value, bool given) {
    // With UpdateEmptyOnly, a field that differs from its default (non-empty text, non-zero
    // number) is kept. Current Track 3 stays, Track 0 takes the found value.
    if (given && !(options.UpdateEmptyOnly && field != std::decay_t<decltype(field)>{})) field = value;
  };
  take(result.Title, found.Title, !found.Title.isEmpty());
  take(result.Artist, found.Artist, !found.Artist.isEmpty());
  take(result.Album, found.Album, !found.Album.isEmpty());
  take(result.Genre, found.Genre, !found.Genre.isEmpty());
  take(result.Track, found.Track, found.Track > 0);
  take(result.Year, found.Year, found.Year > 0);
  return result;
}

bool ApplyTagFields(TSongListData& song, const TTagFields& fields) {
  const TTagFields current = TagFieldsOf(song);
  if (current == fields) return false;
  song.SongTitle = fields.Title;
  if (fields.Artist != song.Artist) {
    // The album artist follows the artist only when the two were the same.
    if (song.AlbArt == song.Artist) song.AlbArt = fields.Artist;
    song.Artist = fields.Artist;
  }
  song.Album = fields.Album;
  song.IDArtist = song.IDAlbArt = song.IDAlbum = -1;  // the store finds them by name
  if (fields.Genre != current.Genre) {
    song.SetGenre(fields.Genre.trimmed().isEmpty() ? -1 : GenreIdOfName(fields.Genre, true));
    song.GenreName = song.Genre < 0 ? QString() : fields.Genre;
  }
  song.SetSongOrder(fields.Track > 0 ? fields.Track - 1 : -1);
  song.SetYear(fields.Year > 0 ? fields.Year : -1);
  return true;
}

// ---- Auto-Rename ------------------------------------------------------------------------

namespace {
// Mask levels, "\" and "/" alike.
QStringList MaskLevels(const QString& mask) {
  QString m = mask;
  return m.replace(u'\\', u'/').split(u'/');
}

bool HasPlaceholder(const QString& level) {
  static const QRegularExpression placeholder(QStringLiteral("%\\d*[A-Za-z]"));
  QString text = level;
  // "%%" is dropped first, so an escaped percent is not read as a placeholder: "100%%" has none,
  // "%2A" has one.
  return placeholder.match(text.remove(QStringLiteral("%%"))).hasMatch();
}

// The number of leading levels without a placeholder.
qsizetype PlainLevels(const QStringList& levels) {
  qsizetype n = 0;
  while (n < levels.size() && !HasPlaceholder(levels[n])) ++n;
  return n;
}
}  // namespace

QString RenameTargetOf(TSongListData& song, const QString& mask) {
  const QString name = FormatMask(song, EnsureExtensionPlaceholder(mask), true);
  // A name starting with "/" is absolute; any other name is resolved against the song's current
  // folder.
  return name.startsWith(u'/') ? CollapseParentRefs(name) : MakeAbsolutePath(FolderOfPath(song.SongPath), name);
}

QString MaskFolder(const QString& mask, const QString& base) {
  const QStringList levels = MaskLevels(mask);
  // The file level is never part of the folder: the mask "Music/Rock" with no placeholders gives
  // the folder "Music".
  const qsizetype plain = std::min(PlainLevels(levels), levels.size() - 1);  // the last level names the file
  const QString folder = levels.mid(0, plain).join(u'/');
  // The mask "/%A/%T" has an empty first level, so its folder is the root "/".
  if (folder.isEmpty() && mask.startsWith(u'/')) return QStringLiteral("/");
  return folder.isEmpty() ? base : MakeAbsolutePath(base, folder);
}

QString MaskWithDestination(const QString& mask, const QString& folder) {
  const QStringList levels = MaskLevels(mask);
  const qsizetype plain = PlainLevels(levels);
  // When no level has a placeholder, the file keeps its name through "%F". Otherwise "Music/%A/%T"
  // with folder "/x" gives "/x/%A/%T".
  const QStringList rest = plain < levels.size() ? levels.mid(plain) : QStringList{QStringLiteral("%F")};
  return IncludeTrailingSlash(folder) + rest.join(u'/');
}
