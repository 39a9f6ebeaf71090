#pragma once
// The editable fields of the track properties dialog without its widgets: the text each shows
// of a record, and how the texts typed go back into a record and its file.
//
// Threads: main thread (value lists, genres, artists and albums may be created on the way).
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class TSongListData;

enum class TPropField {
  // "&Basic"
  Title, Artist, Album, AlbumArtist, Year, Genre, Track, Rating, Comment, Folder, FileName,
  // "&Details"
  Composer, Lyricist, InvolvedPeople, OriginalTitle, OriginalArtist, OriginalLyricist, OriginalYear, ISRC, BPM,
  Publisher, Encoder, Copyright,
  // "&Classification"
  Tempo, Mood, Occasion, Quality, Custom1, Custom2, Custom3,
  // "&Lyrics"
  Lyrics,
};
constexpr int kPropFieldCount = static_cast<int>(TPropField::Lyrics) + 1;

// The caption of the field's label ("Track title:"); the custom fields take theirs from the
// settings.
QString PropFieldCaption(TPropField field);

// The entries of the "Rating:" list: "10" down to "0", then "u" (not rated).
QStringList RatingChoices();

// The text the field shows for the record. Unknown numbers and the "several values" of a
// combined record (-2) show as empty; the rating as its entry of RatingChoices(). Loads the
// record's extra properties when needed.
QString PropFieldText(TSongListData& song, TPropField field);
// The folder of the record's file as the "File path:" field shows it (no "/" at the end).
QString SongFolder(const TSongListData& song);
// A year typed by the user: two-digit years expanded as the tag readers do; anything that is
// not a whole number is unknown (-1).
int YearOfText(const QString& text);

using TPropValues = std::vector<std::pair<TPropField, QString>>;

// Takes the texts into the record. A changed artist or album artist gets the id of that name
// (created when new, its spelling taken over) when the record is a library track, else -1 so
// that storing finds it; a changed album or album artist gets its album the same way. The genre
// and value list entries are created when new. The file fields are left out (MoveSongFile).
void ApplyPropFields(TSongListData& song, const TPropValues& values);

// Moves the record's file to folder/name when that differs from its path (exactly: a change of
// letter case renames too); an empty folder or name keeps the current one, a relative folder is
// taken from the current one. On success the record (and its library row) has the new path and
// medium. Tag writes running in the background end first (they would write to the old name).
// False when nothing was to be done, the name is not a plain name, or the move failed.
bool MoveSongFile(TSongListData& song, const QString& folder, const QString& name);
