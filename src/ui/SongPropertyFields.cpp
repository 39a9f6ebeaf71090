/*
 * Maps each property field to where a track record holds it, and converts between that storage and
 * the text the dialog edits. PropFieldText reads plain text fields through a pointer,
 * classification fields through their value lists, and the numeric and special fields by
 * formatting them. ApplyPropFields writes the other way, skipping text that has not changed, and
 * then refreshes the artist and album ids for library tracks. MoveSongFile handles the folder and
 * file name fields by moving the file, after waiting for background tag writes.
 */
#include "ui/SongPropertyFields.h"

#include "core/PathUtils.h"
#include "formats/TagText.h"
#include "formats/TagWriting.h"
#include "library/ArtistsManage.h"
#include "library/Lists.h"
#include "library/SongData.h"
#include "library/SongFormat.h"
#include "navigation/TrackCells.h"
#include "navigation/TrackColumns.h"
#include "scanning/SongFiles.h"

using F = TPropField;

namespace {
// The record's own text of a plain text field; null for the other fields.
QString* TextOf(TSongListData& song, TPropField field) {
  // The record's own fields are checked first, so they never load the additional info; only the
  // other fields call LoadAddInfo.
  switch (field) {
    case F::Title: return &song.SongTitle;
    case F::Artist: return &song.Artist;
    case F::Album: return &song.Album;
    case F::AlbumArtist: return &song.AlbArt;
    case F::Composer: return &song.Author;
    case F::Custom1: return &song.Custom1;
    case F::Custom2: return &song.Custom2;
    case F::Custom3: return &song.Custom3;
    default: break;
  }
  song.LoadAddInfo();
  TSongAddInfo& info = *song.AddInfo;
  switch (field) {
    case F::Comment: return &info.Comment;
    case F::Lyricist: return &info.Lyricist;
    case F::InvolvedPeople: return &info.InvolvedPeople;
    case F::OriginalTitle: return &info.OriginalTitle;
    case F::OriginalArtist: return &info.OriginalArtist;
    case F::OriginalLyricist: return &info.OriginalLyricist;
    case F::ISRC: return &info.ISRC;
    case F::Publisher: return &info.Publisher;
    case F::Encoder: return &info.Encoder;
    case F::Copyright: return &info.Copyright;
    case F::Lyrics: return &info.Lyrics;
    default: return nullptr;
  }
}

// The value list of a classification field and the record's entry id; null for other fields.
int32_t* ListValueOf(TSongListData& song, TPropField field, TDBList** list) {
  // Sets the out list and returns the id's address. The list can come back null, and callers check
  // for that.
  const auto pick = [&](int type, int32_t& value) {
    *list = ValueList(type);
    return &value;
  };
  song.LoadAddInfo();
  TSongAddInfo& info = *song.AddInfo;
  switch (field) {
    case F::Tempo: return pick(vlTempo, info.Tempo);
    case F::Mood: return pick(vlMood, info.Mood);
    case F::Occasion: return pick(vlOccasion, info.Occasion);
    case F::Quality: return pick(vlQuality, info.Quality);
    default: return nullptr;
  }
}

// Zero and negative values read as empty, so Year 0 shows blank.
QString PositiveOrEmpty(int value) { return value > 0 ? QString::number(value) : QString(); }

// A whole number typed by the user, or -1.
int NumberOfText(const QString& text) {
  int n = 0;
  // Surrounding spaces are ignored, and text that ParseWholeInt rejects gives -1.
  return ParseWholeInt(text.trimmed(), n) ? n : -1;
}
}  // namespace

QString PropFieldCaption(TPropField field) {
  // The captions are indexed by field value. The three custom fields have null slots and take
  // their caption from the column headers, so the switch must catch them before the array is read.
  static const char* const captions[kPropFieldCount] = {
      "Track title:", "Artist:", "Album:", "Album artist:", "Year:", "Genre:", "Track #:", "Rating:", "Comment:",
      "File path:", "Filename:", "Composer:", "Lyricist:", "Involved people:", "Original title:",
      "Original artist:", "Original lyricist:", "Original year:", "ISRC:", "BPM:", "Publisher:", "Encoder:",
      "Copyright:", "Tempo:", "Mood:", "Occasion:", "Quality:", nullptr, nullptr, nullptr, "Song lyrics:"};
  switch (field) {
    case F::Custom1: return ColumnCaption(ctCustom1) + u':';
    case F::Custom2: return ColumnCaption(ctCustom2) + u':';
    case F::Custom3: return ColumnCaption(ctCustom3) + u':';
    default: return QString::fromLatin1(captions[static_cast<int>(field)]);
  }
}

QStringList RatingChoices() {
  QStringList choices;
  // Eleven ratings from 10 down to 0, then u, at indexes 0 to 11. ComboIndexOfRating and
  // RatingOfComboIndex convert between these indexes and the stored rating.
  for (int i = 0; i <= 10; ++i) choices << QString::number(10 - i);
  choices << QStringLiteral("u");
  return choices;
}

QString SongFolder(const TSongListData& song) {
  const qsizetype slash = song.SongPath.lastIndexOf(u'/');
  // The path up to the last slash: /music/a.mp3 gives /music, and /a.mp3 gives /. A path with no
  // slash gives empty, because -1 is raised to 0.
  return slash == 0 ? QStringLiteral("/") : song.SongPath.left(std::max<qsizetype>(slash, 0));
}

QString PropFieldText(TSongListData& song, TPropField field) {
  if (const QString* text = TextOf(song, field)) return *text;
  TDBList* list = nullptr;
  if (const int32_t* id = ListValueOf(song, field, &list)) return list && *id > 0 ? list->NameOfId(*id) : QString();
  switch (field) {
    case F::Year: return PositiveOrEmpty(song.Year);
    case F::OriginalYear: return PositiveOrEmpty(song.AddInfo->OriginalYear);
    case F::Genre: return song.GetGenreName();
    // Track numbers are stored from 0, so SongOrder 4 shows as 5 and a negative order shows empty.
    case F::Track: return song.SongOrder >= 0 ? QString::number(song.SongOrder + 1) : QString();
    case F::BPM: return song.BPM >= 0 ? QString::number(song.BPM) : QString();
    // Rating -2 shows empty. For any other rating, value() gives empty if the index is out of
    // range.
    case F::Rating: return song.Rating == -2 ? QString() : RatingChoices().value(ComboIndexOfRating(song.Rating));
    case F::Folder: return SongFolder(song);
    case F::FileName: return FileNamePart(song.SongPath);
    default: return {};
  }
}

int YearOfText(const QString& text) {
  const int year = NumberOfText(text);
  // -1, meaning the text did not parse, stays -1; every other number goes through
  // ExpandTwoDigitYear.
  return year < 0 ? -1 : ExpandTwoDigitYear(year);
}

void ApplyPropFields(TSongListData& song, const TPropValues& values) {
  bool artist = false, albumArtist = false, album = false;
  for (const auto& [field, text] : values) {
    if (QString* own = TextOf(song, field)) {
      // Equal text is skipped, so the artist and album ids are looked up again only when their
      // text changed.
      if (*own == text) continue;
      *own = text;
      artist = artist || field == F::Artist;
      albumArtist = albumArtist || field == F::AlbumArtist;
      album = album || field == F::Album;
      continue;
    }
    TDBList* list = nullptr;
    if (int32_t* id = ListValueOf(song, field, &list)) {
      // Empty text, or a missing list, stores 0, meaning no entry. A negative result from
      // FindOrAdd is refused on the next line.
      const int entry = text.trimmed().isEmpty() || !list ? 0 : list->FindOrAdd(text);
      if (entry >= 0) *id = entry;  // a refused entry keeps the old value
      continue;
    }
    switch (field) {
      case F::Year: song.SetYear(YearOfText(text)); break;
      case F::OriginalYear: song.AddInfo->OriginalYear = YearOfText(text); break;
      case F::Track: {
        const int track = NumberOfText(text);
        // Typed track 5 stores order 4. Zero, negative or unparsed text stores -1.
        song.SetSongOrder(track > 0 ? track - 1 : -1);
        break;
      }
      // Unparsed text stores -1, which PropFieldText shows as empty.
      case F::BPM: song.BPM = NumberOfText(text); break;
      // Text that is not one of the choices gives index -1, which is passed on to
      // RatingOfComboIndex.
      case F::Rating: song.Rating = RatingOfComboIndex(static_cast<int>(RatingChoices().indexOf(text))); break;
      case F::Genre: {
        const QString name = text.trimmed();
        // An unchanged genre name is not looked up again.
        if (name == song.GetGenreName()) break;
        song.SetGenre(name.isEmpty() ? -1 : GenreIdOfName(name, true));
        // A negative genre id also clears the stored name, so the old name is not kept.
        if (song.Genre < 0) song.GenreName.clear();
        break;
      }
      default: break;  // the file fields: MoveSongFile
    }
  }
  // Library tracks take the ids at once (spelling included); the others are found by name
  // when they are stored.
  const bool library = song.ID > 0;
  if (artist) song.IDArtist = library ? FindOrCreateArtist(song.Artist, true) : -1;
  if (albumArtist) song.IDAlbArt = library ? FindOrCreateArtist(song.AlbArt, true) : -1;
  // The album id depends on the album artist id, so it is recomputed when either of them changes.
  // Without a valid album artist it becomes -1.
  if (album || albumArtist)
    song.IDAlbum = library && song.IDAlbArt >= 0 ? FindOrCreateAlbum(song.IDAlbArt, song.Album, true) : -1;
  // Set on every call, even when no value differed.
  song.Modified = true;
}

bool MoveSongFile(TSongListData& song, const QString& folder, const QString& name) {
  // An empty name keeps the current file name. An empty folder keeps the current folder, and a
  // typed folder is made absolute against the current one.
  if (!song.SongPath.startsWith(u'/')) return false;  // its medium is absent
  const QString current = SongFolder(song);
  QString file = name.trimmed();
  if (file.isEmpty()) file = FileNamePart(song.SongPath);
  // Names containing a slash, and the names . and .., are refused, so the target stays inside the
  // chosen folder.
  if (file.contains(u'/') || file == QStringLiteral(".") || file == QStringLiteral("..")) return false;
  const QString typed = folder.trimmed();
  const QString target = IncludeTrailingSlash(typed.isEmpty() ? current : MakeAbsolutePath(current, typed)) + file;
  // An unchanged path means there is nothing to move, and the result is false.
  if (target == song.SongPath) return false;
  // A tag write still running on the file would finish under its old name (the writer
  // replaces the file by name): those writes end first.
  WaitForBackgroundTagWrites();
  // True only when exactly one file was moved or copied.
  return MoveOrCopySongFiles({&song}, {target}, true, false) == 1;
}
