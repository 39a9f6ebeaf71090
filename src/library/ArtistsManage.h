#pragma once
// Artists and albums: the objects that carry them through the program, finding or creating
// them by name, and the edits that move tracks between artists, albums, genres, years,
// ratings and list values, or rename and merge artists and albums.
//
// Identity: artists are told apart by their name, albums by (album artist, name), both
// ignoring letter case as LookupKey (and UCASE) sees it ("björk" = "BJÖRK"). The rows carry the
// key (ArtistKey, AlbumKey); unique indexes on it (EnsureLookupKeys) keep the identity even when
// several threads scan. Rows another program inserted without a key are found by name as well.
//
// Threads: FindOrCreateArtist/FindOrCreateAlbum, GetArtist/GetAlbum and HasForeignArtists run on
// any thread. The edits (SetTracks…, RenameArtist, EditAlbum) change the song records they are
// given and announce them on the calling thread; call them on the main thread.
//
// The library tree, the track views and the tag-writing queue are told about changes through
// the event hub (see the end of this file).
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "Comps/MyUtils.h"

class TSongListData;

class TArtist : public TObjectPlus {
 public:
  int ID = 0;
  QString Artist;
  QString Comment;  // read with the artist, never written by the program
};

class TAlbum : public TObjectPlus {
 public:
  ~TAlbum() override { FreeObject(Artist); }
  int ID = 0;
  TArtist* Artist = nullptr;  // the album artist (one reference, released with the album), or none
  QString Album;
};

using TArtistRef = TRef<TArtist>;
using TAlbumRef = TRef<TAlbum>;

// ---- Reading and finding ------------------------------------------------------------------

// The artist with that id, or none when there is no such row. A failure shows
// "ArtistsManage: Cannot get an artist." and gives none.
TArtistRef GetArtist(int id);
// The album with that id and its album artist, or none. A failure shows
// "ArtistsManage: Cannot get an album." and gives none.
TAlbumRef GetAlbum(int id);

// The id of the artist of that name (trimmed, compared ignoring case); a new artist when there
// is none. 0 for an empty name, -1 when the database refused. With updateCase an existing
// artist takes the given spelling. The select and the insert happen under one hold of the
// database lock, so concurrent callers agree on one id.
int FindOrCreateArtist(const QString& name, bool updateCase);
// The same for albums, identified by album artist id and name.
int FindOrCreateAlbum(int albumArtistId, const QString& name, bool updateCase);

// True when the album has a track whose artist is not the album artist.
bool HasForeignArtists(int albumId);

// ---- Edits of tracks ----------------------------------------------------------------------
// Each updates the library rows of the stored tracks (ID > 0) in one transaction, then the
// records it was given (ids and names; tracks with ID <= 0 change in memory only), then calls
// the tracks-changed hook with the list.

// Moves the tracks to the artist. A file track whose album belongs to its old artist alone
// moves with it to the album of the same name under the new artist; a track of an album with
// several artists keeps its album. Nothing happens when the artist does not exist.
void SetTracksArtist(const std::vector<TSongListData*>& tracks, int artistId);
// Moves the tracks to the album. With adjustArtist, tracks that share one artist take the
// album artist as their artist when the album has no tracks by other artists.
void SetTracksAlbum(const std::vector<TSongListData*>& tracks, int albumId, bool adjustArtist);
void SetTracksGenre(const std::vector<TSongListData*>& tracks, int genreId);
void SetTracksYear(const std::vector<TSongListData*>& tracks, int year);
// halfStars < 0 = not rated (stored as -1), else stored as halfStars * 10.
void SetTracksRating(const std::vector<TSongListData*>& tracks, int halfStars);
// Sets tempo (1), mood (2), occasion (3) or quality (4) to a list entry id (0 or less removes
// the value). Only that one extra value is read and written; a record's AddInfo, when it has
// one, takes the new value. Another list type shows "Unknown list category." and changes
// nothing.
void SetTracksListValue(const std::vector<TSongListData*>& tracks, int listType, int entryId);

// ---- Renaming and merging -----------------------------------------------------------------

// Renames the artist. When another artist already has that name (ignoring case), that artist's
// tracks and albums move here and it is deleted (each such artist, when another program added
// the name twice); its albums whose names this artist already has join those albums. False when nothing was done (id 0 or less, empty name, database
// refused).
bool RenameArtist(int id, const QString& newName);
// Renames the album (rename set) and/or gives it another album artist (artistId >= 0; -1
// keeps it). The tracks follow a new album artist (> 0) when the album has no tracks by other
// artists. An album that already has the resulting artist and name is joined into this one.
// False when nothing was done.
bool EditAlbum(int id, const QString& newName, int artistId, bool rename);

// ---- Events -------------------------------------------------------------------------------
// Announced through Events(): ArtistCreated and AlbumCreated for each new row (posted to the
// main thread); ArtistMerged and AlbumMerged when one was joined into another and deleted
// (posted to the main thread); TracksChanged with the records an edit changed, on the editing
// thread after the change is committed, so that views repaint them and, with
// StoreID3AfterEdit, their tags are queued for writing (the records belong to the caller; a
// receiver that keeps one takes a reference). The SetTracks… edits announce the records they
// were given; RenameArtist and EditAlbum only when StoreID3AfterEdit is on, with the affected
// tracks read afresh. UnusedRemovalDue after an edit that can leave albums or artists without
// tracks, when autoRemoveAlbums or autoRemoveArtists is on, right before they are removed
// (AutoRemoveUnused, LibraryMaintenance.h).

// Announces TracksChanged for records another edit changed (a track list's cell edit of one
// field); on the editing thread.
void TellTracksChanged(const std::vector<TSongListData*>& tracks);

// Removes unused albums and artists when the settings ask for it (after an edit or removal that
// can leave some without tracks), announcing UnusedRemovalDue first; on the calling thread.
void RemoveUnusedAsConfigured();
