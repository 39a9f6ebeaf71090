#pragma once
// Tidying the library: artists and albums left without tracks, albums that became duplicates,
// albums of one name grouped into multi-artist albums, tracks moved to an album chosen by name,
// the Virtual CD and preview fields checked against their files, and the library file compacted.
//
// Threads: RemoveUnused…, AutoRemoveUnused, CheckCachedFiles and CheckPreviewFiles run on any
// thread; JoinDuplicateAlbums, the multi-artist join, ChangeAlbumArtist and CompactDatabase on
// the main thread. Removed artists and albums are announced (ArtistRemoved, AlbumRemoved) on the
// main thread; joined albums as AlbumMerged.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class TSongListData;

// ---- Unused artists and albums --------------------------------------------------------------

// Deletes the albums (other than album 0) without tracks, under one hold of the database lock,
// so no track can be added to one in between. By id list up to 40 of them, else by one
// set-based statement. The number deleted; -1 when the database refused.
int RemoveUnusedAlbums();
// The same for artists (other than artist 0) without tracks and without albums.
int RemoveUnusedArtists();
// Unused albums when autoRemoveAlbums is on, then unused artists when autoRemoveArtists is on
// (an album keeps its album artist in use, so albums go first).
void AutoRemoveUnused();

// ---- Albums ---------------------------------------------------------------------------------

// Joins albums of one album artist and one name (ignoring case) into the oldest of them: the
// tracks move over with their own artists, the others are deleted and announced as AlbumMerged.
// All of it in one transaction: a refused statement leaves the library as it was. The number of
// albums joined; -1 when the database refused. Main thread.
int JoinDuplicateAlbums();

// A name shared by several albums, and the ones that may join into one multi-artist album.
struct TAlbumData {
  QString Album;
  QString Artist = QStringLiteral("Various");  // the album artist of the joined album
  std::vector<int> AlbumIds;                    // the albums to join (each under 8 tracks)
};
// Albums whose name another album has too (ignoring case), grouped by name; an album with 8 or
// more tracks stays out, and a name left with fewer than two albums is no candidate.
std::vector<TAlbumData> MultiArtistCandidates();
// For each candidate: its album (found or made under its album artist) takes the tracks of its
// albums; the tracks keep their own artists. The number of candidates joined, -1 when the
// database refused.
int JoinMultiArtistAlbums(const std::vector<TAlbumData>& chosen);
// The command: finds the candidates and lets chooser pick (it may edit names and artists; false
// cancels). Interactive: "There are no candidate albums to join." when there are none, and the
// question "Would you like to remove unused albums now?" at the end. True when albums were
// joined.
using TMultiArtistChooser = std::function<bool(std::vector<TAlbumData>& candidates)>;
bool CreateMultiArtistAlbums(bool interactive, const TMultiArtistChooser& chooser);

// What "C&hange Album Artist" proposes for the tracks: the first track's artist ("Various" when
// they have several) and album (empty when they have several), and the album's comment.
struct TAlbumChoice {
  QString Artist;
  QString Album;
  QString Comment;
};
TAlbumChoice ProposedAlbum(const std::vector<TSongListData*>& tracks);
// Moves the tracks to the album of that album artist and name (made when missing); their own
// artists stay. comment, when given, becomes the album's comment; none keeps the stored one.
// The records take the album's id and names and are announced as changed; unused albums and
// artists then go as configured. False when the database refused or the album name is empty.
bool ChangeAlbumArtist(const std::vector<TSongListData*>& tracks, const QString& artist, const QString& album,
                       const std::optional<QString>& comment);

// ---- Virtual CD copies and previews ---------------------------------------------------------

// The file a stored cache or preview name stands for inside folder; empty when the name is not a
// plain file name (empty, ".", "..", a path), so nothing outside the folder is ever touched.
QString FileInFolder(const QString& folder, const QString& name);
// Clears the Virtual CD fields (CacheStatus 1) whose copy is not in CacheDir. The number cleared.
int CheckCachedFiles();
// Clears the preview fields (PreviewState 1) whose file is not in PreviewDir. The number cleared.
int CheckPreviewFiles();

// ---- Compacting -----------------------------------------------------------------------------

// The steps of compacting a library file, for tests to replace the renames.
struct TCompactSteps {
  // Renames a file (replacing the target); false when it failed.
  std::function<bool(const QString& from, const QString& to)> Rename;
};
// Where the old file is kept while the compacted one is put in place.
QString CompactBackupPath(const QString& library);
// Compacts the open library file (main thread, the database lock held throughout): the write-
// ahead log is folded in, "VACUUM INTO" writes a new file next to it, the new file is checked
// (integrity_check), the old one is renamed to the backup and the new one takes its name; the
// new file is opened without creating one, and the backup is deleted once it opened. Any
// failure puts the old file back (or, when it cannot be renamed back, opens the backup where it
// is) so the library is never replaced by an empty one. Another connection to the file (a second
// program) makes it refuse before anything is renamed. Returns an empty text when done, else
// the reason.
QString CompactLibraryFile(const TCompactSteps& steps = {});
// The command: asks to stop worker threads while they run (Yes stops them, No asks again,
// Cancel gives up), compacts, and shows "Problem with compacting: " + the reason on failure.
// 0 when done or cancelled, -1 when it failed. On a worker thread it refuses (-1) with the trace
// line "Compact database cannot be running in a thread.".
int CompactDatabase();
