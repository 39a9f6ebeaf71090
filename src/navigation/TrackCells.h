#pragma once
// What a track list shows and changes: the text of each cell, the status line, and the
// in-place edits written back to the library.
//
// Threads: main thread (reading a genre name or media caption fills the record's caches; edits
// call the library's edit functions and hooks).
#include <QString>
#include <QVariant>
#include <functional>

#include "navigation/MusicTreeData.h"
#include "navigation/TrackColumns.h"

class TSongListData;

// Kinds whose title cells carry the track number ("3. Intro").
bool TitleShowsTrackNumber(int nodeKind);

// Path parts as the cells show them ("/" separates folders).
QString FileNamePart(const QString& path);
QString FileExtensionLower(const QString& path);  // without the dot
// The path cell: a path whose medium is absent ("?:/…") shows "[" + media caption + "]" and the
// path from its third character.
QString DisplayPath(const TSongListData& song);
QString DisplayPath(const QString& songPath, int idMedia);

// The text of one cell. nodeKind is the kind of the node the list shows (the title prefix);
// row is the row number (an AutoPlaylist numbers its rows).
QString CellText(TSongListData& song, int tag, int nodeKind = nkNone, int row = -1);

// Sums of a set of tracks for the status line (negative sizes and lengths are left out).
struct TTrackTotals {
  int Count = 0;
  qint64 Size = 0;
  qint64 Length = 0;  // milliseconds
  void Add(const TSongListData& song);
};
// " 12 files, 45 MB, 50:00", and " (Selected: 1 file, …)" when selected is given with rows.
QString StatusText(const TTrackTotals& all, const TTrackTotals* selected = nullptr);

// Applies an in-place edit of one cell: the text typed (the Rating column takes the index of
// the chosen entry, 0 for five stars … 10 for none, 11 for unknown). The library row is
// updated (tracks not in the library change in memory only) and the tracks-changed hook told.
// False when nothing changed: an unchanged value, a number that does not parse, an empty file
// name, a column that cannot be edited, or a file move without a mover installed.
bool ApplyCellEdit(TSongListData& song, int tag, const QVariant& value, int nodeKind);

// Renames or moves a track's file and updates its path and medium (installed by the tag and
// file tools). Without it the Filename and Path cells cannot be changed.
using TTrackFileMover = std::function<bool(TSongListData& song, const QString& newPath)>;
void SetTrackFileMover(TTrackFileMover mover);
