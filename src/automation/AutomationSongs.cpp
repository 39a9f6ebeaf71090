/*
 * Implements the track objects: each song object reads and writes a shared song record, making a
 * blank one on first use, and the name, path and genre setters also set the matching library ids.
 * Song lists and query iterators wrap each record they give out in a new song object handed to the
 * engine, so a change made through an item changes the record the list holds. Artist, album and
 * media objects are built from the track's own fields and ids, and the iterator turns the query's
 * rows into records one at a time.
 */
#include "automation/AutomationSongs.h"

#include <QHash>

#include "Comps/DialogService.h"
#include "automation/AutomationContext.h"
#include "automation/AutomationLibrary.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/Lists.h"
#include "library/SongFormat.h"
#include "library/SongRows.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"

namespace {

// An opaque number for an address: a script may show or compare it, never use it.
double OpaqueHandle(const void* p) {
  // A null address gives 0, as for a song object that has no record yet.
  return double(quintptr(p) % 0x7fffffffu);
}

TArtistRef NewArtist(int id, const QString& name) {
  TArtistRef artist = MakeRef<TArtist>();
  artist->ID = id;
  artist->Artist = name;
  return artist;
}

TAlbumRef NewAlbum(const TSongListData& song) {
  TAlbumRef album = MakeRef<TAlbum>();
  album->ID = song.IDAlbum;
  album->Album = song.Album;
  // The album's artist comes from the track's artist id and name, not from a library lookup.
  album->Artist = NewArtist(song.IDArtist, song.Artist).Detach();
  return album;
}

}  // namespace

// ---- TCDZSongData ---------------------------------------------------------------------------

TSongListData& TCDZSongData::Song() {
  if (!song_) song_ = MakeRef<TSongListData>();
  return *song_;
}

TSongAddInfo& TCDZSongData::Info() {
  // The additional info is loaded before each access, so every property backed by it works on a
  // record that has it.
  Song().LoadAddInfo();
  return *Song().AddInfo;
}

void TCDZSongData::SetArtistName(const QString& v) {
  Song().Artist = v;
  // The name and its library id are set together, so a later UpdateDB stores an id that matches
  // the name.
  Song().IDArtist = FindOrCreateArtist(v, true);
}

void TCDZSongData::SetAlbumName(const QString& v) {
  Song().Album = v;
  // The album id is found with the record's IDAlbArt as it stands, so the album artist counts at
  // the moment of this call.
  Song().IDAlbum = FindOrCreateAlbum(Song().IDAlbArt, v, true);
}

void TCDZSongData::SetPath(const QString& v) {
  Song().SongPath = v;
  // The media id follows the path, found from it in the same way the name setters find their ids.
  Song().SetMedia(MediaIdOfPath(v, true));
}

void TCDZSongData::SetCached(int) {
  MessageDialog(QStringLiteral("Not implemented yet"), mtCustom, Btn(mbOK));
}

QString TCDZSongData::SongLengthString() {
  // A negative length counts as unknown and gives an empty string.
  return Song().SongLength < 0 ? QString() : FormatDuration(Song().SongLength, false);
}

void TCDZSongData::SetGenre(const QString& v) {
  Song().SetGenre(GenreIdOfName(v, true));
  Song().GenreName = v;
}

QString TCDZSongData::MediaLabel() {
  return ShowLabelOfMedia(Song().IDMedia);
}

void TCDZSongData::UpdateDB() {
  Song().Modified = true;
  if (!StoreSong(Song())) ThrowScriptError(this, QStringLiteral("The track could not be stored."));
}

QObject* TCDZSongData::GetCopy() {
  TSongRef copy = MakeRef<TSongListData>();
  // The copy is a new record, so edits to it do not reach this object's record or its other
  // holders.
  copy->AssignSong(Song());
  return ToScript(new TCDZSongData(std::move(copy)));
}

double TCDZSongData::_Data() const { return OpaqueHandle(song_.get()); }

QObject* TCDZSongData::Album() { return ToScript(new TCDZAlbum(NewAlbum(Song()))); }

QObject* TCDZSongData::Artist() {
  return ToScript(new TCDZArtist(NewArtist(Song().IDArtist, Song().Artist)));
}

QObject* TCDZSongData::Media() {
  TMediaInfo info;
  // An id with no media info gives null, not an empty media object.
  if (!MediaInfoOfId(Song().IDMedia, &info)) return nullptr;
  return ToScript(new TCDZMedia(info));
}

// ---- TCDZSongList ---------------------------------------------------------------------------

QObject* TCDZSongList::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return ToScript(new TCDZSongData(songs_[size_t(index)]));
}

void TCDZSongList::Add(QObject* song) {
  auto* data = qobject_cast<TCDZSongData*>(song);
  if (!data) return ThrowScriptError(this, QStringLiteral("Add expects a song object."));
  songs_.push_back(data->Ref());
}

double TCDZSongList::_Data() const { return OpaqueHandle(this); }

QObject* TCDZSongList::Artists() const {
  std::vector<TArtistRef> artists;
  QHash<int, bool> seen;
  for (const TSongRef& s : songs_) {
    // One artist per id in order of first appearance, named from its first track: tracks with
    // artist ids 5, 7, 5 give artists 5 then 7.
    if (seen.contains(s->IDArtist)) continue;
    seen.insert(s->IDArtist, true);
    artists.push_back(NewArtist(s->IDArtist, s->Artist));
  }
  return ToScript(new TCDZArtists(std::move(artists)));
}

QObject* TCDZSongList::Albums() const {
  std::vector<TAlbumRef> albums;
  QHash<int, bool> seen;
  for (const TSongRef& s : songs_) {
    if (seen.contains(s->IDAlbum)) continue;
    seen.insert(s->IDAlbum, true);
    albums.push_back(NewAlbum(*s));
  }
  return ToScript(new TCDZAlbums(std::move(albums)));
}

// ---- TCDZSongIterator -----------------------------------------------------------------------

TCDZSongIterator::TCDZSongIterator(std::unique_ptr<TQueryPlus> query) : query_(std::move(query)) {
  // The reader is made and a row read even when opening failed; readRow then leaves no current
  // record, so Eof is true at once.
  opened_ = query_->Open();
  reader_ = std::make_unique<TSongRowReader>(*query_);
  readRow();
}

TCDZSongIterator::~TCDZSongIterator() = default;

bool TCDZSongIterator::Eof() const { return !current_; }

QObject* TCDZSongIterator::Item() const {
  return current_ ? ToScript(new TCDZSongData(current_)) : nullptr;
}

void TCDZSongIterator::Next() {
  // Past the last row Next returns at once, so extra calls change nothing.
  if (!current_) return;
  query_->Next();
  readRow();
}

void TCDZSongIterator::readRow() {
  current_.reset();
  if (!opened_ || query_->Eof()) return;
  // Each row gets a new record, so items handed out earlier keep their own row.
  current_ = MakeRef<TSongListData>();
  reader_->Read(*current_);
}
