#pragma once
// What the tag dialogs compute and apply, without their widgets: edited records back to the
// library and the files, tags proposed from file names (Auto-Tag), and new paths from masks
// (Auto-Rename).
//
// Threads: main thread (edits announce the changed tracks; the tag writes then run on workers).
#include <QString>
#include <vector>

#include "formats/Masks.h"

class TSongListData;

// Matching options for a path: the case rule of its medium, underscores, genre creation.
TMatchOptions MatchOptionsForPath(const QString& path, bool removeUnderscores, bool createGenres);

// Edited records to the library and the files. A library track (ID > 0) is stored (artists,
// albums and genres given by name with a negative id are found or created) and announced as
// changed, so its tags follow when StoreID3AfterEdit is on; a track outside the library only
// gets its tags written, in the background. Returns the number of records stored or queued;
// the records are the caller's.
int StoreEditedTracks(const std::vector<TSongListData*>& songs);

// ---- Auto-Tag from Filename --------------------------------------------------------------

// The fields Auto-Tag shows and proposes. Track is the number shown (SongOrder + 1), 0 unknown;
// Year 0 or less is unknown.
struct TTagFields {
  QString Title, Artist, Album, Genre;
  int Track = 0;
  int Year = 0;
  bool operator==(const TTagFields&) const = default;
};
TTagFields TagFieldsOf(TSongListData& song);

struct TAutoTagOptions {
  bool UpdateEmptyOnly = false;    // a field the song has keeps its value
  bool RemoveUnderscores = false;  // "_" in the path reads as a blank
};
// What mask reads from the song's path, over its current fields: each field the mask gives
// replaces the current one (unless UpdateEmptyOnly and the song has one). No genre is created.
TTagFields ProposeTagsFromPath(TSongListData& song, const QString& mask, const TAutoTagOptions& options);

// Takes the fields into the record (the album artist follows the artist when it was the same;
// artist, album artist and album ids are cleared so the store finds them by name; the genre is
// created when new). False when nothing differs.
bool ApplyTagFields(TSongListData& song, const TTagFields& fields);

// ---- Auto-Rename Files --------------------------------------------------------------------

// The full new path of the song's file: mask (with ".%E" added when it has none) formatted from
// the song's values, each value kept within its folder level; an absolute mask ("/…") stands
// alone, any other is taken from the song's folder; ".." levels of the mask are resolved.
QString RenameTargetOf(TSongListData& song, const QString& mask);

// The folder part of a mask before its first level with a placeholder, resolved against base
// (where a destination browser starts).
QString MaskFolder(const QString& mask, const QString& base);
// The mask with its leading levels up to the first one that holds a placeholder replaced by
// folder; a mask of plain folders keeps only the file name ("%F"). The mask is in the %-form.
QString MaskWithDestination(const QString& mask, const QString& folder);
