#pragma once
// Masks: building names from track data and guessing track data from paths.
//
// A mask is text in which a placeholder is "%" + optional decimal width + one letter (any
// case): %A artist, %L album, %S title, %G genre, %T track number, %Y year, %B bitrate (kbit/s),
// %F file name without folder and extension, %E extension without the dot, %X text to skip
// (matching only) and %% a single "%". Folder levels are separated by "\" (the form the mask
// lists are written in) or "/"; both mean the same everywhere. The friendly form shown in
// dialogs writes placeholders as "<Artist>", "<Track#:2>", … and a literal "%" single; masks
// are stored in the %-form.
//
// Formatting is one pass over the mask: a substituted value is never read again as part of
// the mask (a title "100%S" stays as it is). With sanitize the result is a relative file path
// built from tag text that is safe to join under a destination folder: each substituted value
// goes through the file-name character mapping, has "/", "\", NUL and control characters
// turned into "-", loses leading and trailing blanks and dots, and becomes "Unknown" when
// nothing is left; each folder level of the result is at most 255 bytes of UTF-8. Tag text can
// therefore never add a folder level, a ".." level or a leading "/"; the mask's own text (a
// user's "..\" or absolute folder) is kept as written, with "/" as its separator.
//
// The functions below are pure except for the genre look-up of %G (library genre list) and
// the process-wide lists (mask lists, character mapping), which any thread may read.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "library/SongData.h"

class IniFile;

// ---- Formatting -------------------------------------------------------------------------

// The song's values put into mask (see above). Unknown values: "Unknown" for texts, "00" for
// the track, "0000" for the year, "0" for the bitrate. Placeholders with a width and %X are
// left in the text. Reads the genre name (which may look it up in the library).
QString FormatMask(TSongListData& song, const QString& mask, bool sanitize);
// mask + ".%E" unless it already ends with ".%E" (any case).
QString EnsureExtensionPlaceholder(const QString& mask);

// ---- Matching ---------------------------------------------------------------------------

struct TMatchOptions {
  bool RemoveUnderscores = false;                      // "_" in the path reads as a blank
  Qt::CaseSensitivity LiteralCase = Qt::CaseInsensitive;  // the medium's rule for names
  bool CreateGenres = false;                           // %G may add a genre to the library
};

// Matches song.SongPath (its extension removed) against mask, level by level from the file
// name upwards, and sets the song's fields from the placeholders. The score: 0 is a perfect
// match; each mask character left unmatched adds 1, a final literal that does not end the name
// adds 10, a track or year that is not a number adds 1000. Each field is set at most once.
// Without CreateGenres an unknown genre is kept as the record's GenreName only.
int MatchMask(const QString& mask, TSongListData& song, const TMatchOptions& options);

// Tries each mask on a copy of song and assigns the copy with the lowest score back (ties keep
// the earlier mask; a score of 0 ends the search). An empty list leaves song unchanged. Only
// the chosen mask creates a genre (with CreateGenres). Returns the best score, or -1 for an
// empty list.
int GuessTagsFromMasks(const QStringList& masks, TSongListData& song, const TMatchOptions& options);

// ---- Friendly form ----------------------------------------------------------------------

// %-form to friendly form, and back; both return mask unchanged when friendly is off. %X has no
// friendly name and reads "%X" in both forms.
QString ToFriendlyMask(const QString& mask, bool friendly);
QString FromFriendlyMask(const QString& mask, bool friendly);

// ---- File-name character mapping ------------------------------------------------------

using TCharMapping = std::vector<std::pair<QString, QString>>;  // (text, replacement), in order
TCharMapping DefaultFileNameMapping();
TCharMapping FileNameMapping();
void SetFileNameMapping(TCharMapping mapping);
// Every occurrence of each mapping's text replaced by its replacement, in list order.
QString MapFileNameChars(const QString& text);

// ---- Mask lists -------------------------------------------------------------------------

enum class TMaskList { Song, Playlist, File, Encode, Rip, AutoTag, Cache, Preview };
constexpr int kMaskHistoryLength = 20;

QString MaskListSection(TMaskList list);  // "SongMasks", "PlaylistMasks", …
QStringList DefaultMaskList(TMaskList list);
QStringList MaskList(TMaskList list);
void SetMaskList(TMaskList list, const QStringList& masks);
// Moves mask to the top of the list (an equal mask, ignoring case, removed first) and cuts the
// list to limit entries.
void PushMaskHistory(const QString& mask, QStringList& list, int limit = kMaskHistoryLength);

// The masks the folder scanner guesses with: the SongMasks list when usePath is on, otherwise
// only its masks of one level (no folder separator). RebuildSongMasks sets it from the list.
void RebuildSongMasks(bool usePath);
QStringList ActiveSongMasks();

// The settings sections of this module: the eight mask lists (Mask1, Mask2, … in order; a
// missing section gives the defaults) and FilenameMappings (key and value the UTF-8 bytes of
// text and replacement in upper-case hexadecimal; a missing section gives the defaults). The
// writer erases each section before writing it.
void ReadMaskSettings(const IniFile& ini);
void WriteMaskSettings(IniFile& ini);
// One list written as a section of its own (erased first).
void WriteMaskSection(IniFile& ini, const QString& section, const QStringList& masks);
// Everything back to the defaults.
void ResetMaskSettings();
