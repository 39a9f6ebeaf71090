/*
 * Declares the track types scripts see. A song object shows a track record's fields as properties,
 * converting some between the script's form and the stored form, and every getter and setter goes
 * through Song(), so even a read gives an object without a record a blank one. A song list holds
 * shared records in order and hands out a new song object for each Item. An iterator owns a query
 * and a row reader and keeps only the current row's record.
 */
#pragma once
// Tracks for scripts: one track (CDZSongData), an ordered list of tracks (CDZSongList) and the
// rows of a track query (CDZSongIterator). Records are shared through handles, never copied
// (except GetCopy); a script sees objects, never addresses.
#include <QObject>
#include <memory>

#include "library/SongData.h"

class TQueryPlus;
class TSongRowReader;

class TCDZSongData : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString ArtistName READ ArtistName WRITE SetArtistName)
  Q_PROPERTY(QString AlbumName READ AlbumName WRITE SetAlbumName)
  Q_PROPERTY(QString Title READ Title WRITE SetTitle)
  Q_PROPERTY(QString Path READ Path WRITE SetPath)
  Q_PROPERTY(int Bitrate READ Bitrate WRITE SetBitrate)
  Q_PROPERTY(double FileLength READ FileLength WRITE SetFileLength)
  Q_PROPERTY(int SongLength READ SongLength WRITE SetSongLength)
  Q_PROPERTY(int Cached READ Cached WRITE SetCached)
  Q_PROPERTY(int SampleRate READ SampleRate WRITE SetSampleRate)
  Q_PROPERTY(int Channels READ Channels WRITE SetChannels)
  Q_PROPERTY(int TrackOrder READ TrackOrder WRITE SetTrackOrder)
  Q_PROPERTY(int Year READ Year WRITE SetYear)
  Q_PROPERTY(int SongID READ ID)
  Q_PROPERTY(QString SongLengthString READ SongLengthString)
  Q_PROPERTY(QString Genre READ Genre WRITE SetGenre)
  Q_PROPERTY(QString MediaLabel READ MediaLabel)
  Q_PROPERTY(int BPM READ BPM WRITE SetBPM)
  Q_PROPERTY(bool VBR READ VBR WRITE SetVBR)
  Q_PROPERTY(QString Author READ Author WRITE SetAuthor)
  Q_PROPERTY(int PlayCounter READ PlayCounter WRITE SetPlayCounter)
  Q_PROPERTY(int Rating READ Rating WRITE SetRating)
  Q_PROPERTY(double FileModified READ FileModified WRITE SetFileModified)
  Q_PROPERTY(QString Lyricist READ Lyricist WRITE SetLyricist)
  Q_PROPERTY(QString MusicComposer READ MusicComposer WRITE SetMusicComposer)
  Q_PROPERTY(QString Band READ Band WRITE SetBand)
  Q_PROPERTY(QString Conductor READ Conductor WRITE SetConductor)
  Q_PROPERTY(QString InvolvedPeople READ InvolvedPeople WRITE SetInvolvedPeople)
  Q_PROPERTY(QString OriginalArtist READ OriginalArtist WRITE SetOriginalArtist)
  Q_PROPERTY(QString OriginalLyricist READ OriginalLyricist WRITE SetOriginalLyricist)
  Q_PROPERTY(QString OriginalTitle READ OriginalTitle WRITE SetOriginalTitle)
  Q_PROPERTY(int OriginalYear READ OriginalYear WRITE SetOriginalYear)
  Q_PROPERTY(QString ISRC READ ISRC WRITE SetISRC)
  Q_PROPERTY(QString Lyrics READ Lyrics WRITE SetLyrics)
  Q_PROPERTY(QString Comment READ Comment WRITE SetComment)
  Q_PROPERTY(QString RatingString READ RatingString WRITE SetRatingString)
  Q_PROPERTY(int ID READ ID)
  Q_PROPERTY(QObject* Album READ Album)
  Q_PROPERTY(QObject* Artist READ Artist)
  Q_PROPERTY(QObject* Media READ Media)
  Q_PROPERTY(QString Custom1 READ Custom1 WRITE SetCustom1)
  Q_PROPERTY(QString Custom2 READ Custom2 WRITE SetCustom2)
  Q_PROPERTY(QString Custom3 READ Custom3 WRITE SetCustom3)

 public:
  // A record shared with its other holders; none: a blank record made on first use.
  Q_INVOKABLE explicit TCDZSongData(QObject* parent = nullptr) : QObject(parent) {}
  // Shares the given record: writes through this object show in every list or player entry that
  // holds the same record.
  explicit TCDZSongData(TSongRef song) : song_(std::move(song)) {}

  // Makes the blank record on the first call, so the reference returned is never to null.
  TSongListData& Song();
  // Calls Song() first, so a caller such as a song list or the player never receives an empty
  // handle.
  const TSongRef& Ref() { Song(); return song_; }

  // Marks the record modified and stores it; a failed store becomes a script error.
  Q_INVOKABLE void UpdateDB();
  // Returns a new song object on a copy of the record, the one way here to edit a track without
  // changing its other holders.
  Q_INVOKABLE QObject* GetCopy();
  // An opaque number for old scripts; it is never turned back into a record.
  Q_INVOKABLE double _Data() const;

  QString ArtistName() { return Song().Artist; }
  // Also sets IDArtist from the name, through FindOrCreateArtist.
  void SetArtistName(const QString& v);
  QString AlbumName() { return Song().Album; }
  // Also sets IDAlbum, found from the name and the record's current IDAlbArt.
  void SetAlbumName(const QString& v);
  QString Title() { return Song().SongTitle; }
  void SetTitle(const QString& v) { Song().SongTitle = v; }
  QString Path() { return Song().SongPath; }
  // Also sets the record's media from the path.
  void SetPath(const QString& v);
  int Bitrate() { return Song().BitRate; }
  void SetBitrate(int v) { Song().BitRate = v; }
  // Stored as a 64-bit integer, so a script value of 1234.9 is kept as 1234.
  double FileLength() { return double(Song().FileLength); }
  void SetFileLength(double v) { Song().FileLength = qint64(v); }
  int SongLength() { return Song().SongLength; }
  void SetSongLength(int v) { Song().SongLength = v; }
  int Cached() { return Song().CacheStatus; }
  void SetCached(int v);
  int SampleRate() { return Song().SamplingFrequency; }
  void SetSampleRate(int v) { Song().SamplingFrequency = v; }
  // Any nonzero Stereo reads as 1, and any nonzero value written stores 1, so writing 2 stores 1.
  int Channels() { return Song().Stereo != 0 ? 1 : 0; }
  void SetChannels(int v) { Song().Stereo = v != 0 ? 1 : 0; }
  // Stored from zero, shown from one: a SongOrder of 0 reads as 1, and writing 3 stores 2.
  int TrackOrder() { return Song().SongOrder + 1; }
  void SetTrackOrder(int v) { Song().SetSongOrder(v - 1); }
  // A negative stored year reads as 0, and writing 0 stores -1; other years pass through
  // unchanged.
  int Year() { return Song().Year < 0 ? 0 : Song().Year; }
  void SetYear(int v) { Song().SetYear(v == 0 ? -1 : v); }
  // Both SongID and ID read this.
  int ID() { return Song().ID; }
  // Empty for a negative length, else the length formatted by FormatDuration.
  QString SongLengthString();
  QString Genre() { return Song().GetGenreName(); }
  void SetGenre(const QString& v);
  QString MediaLabel();
  int BPM() { return Song().BPM; }
  void SetBPM(int v) { Song().BPM = v; }
  // True only when the stored VBR is exactly 1; any other stored value reads as false.
  bool VBR() { return Song().VBR == 1; }
  void SetVBR(bool v) { Song().VBR = v ? 1 : 0; }
  QString Author() { return Song().Author; }
  void SetAuthor(const QString& v) { Song().Author = v; }
  int PlayCounter() { return Song().PlayCounter; }
  void SetPlayCounter(int v) { Song().PlayCounter = v; }
  int Rating() { return Song().Rating; }
  void SetRating(int v) { Song().Rating = v; }
  double FileModified() { return Song().FileModified; }
  void SetFileModified(double v) { Song().FileModified = v; }
  // The fields from here to RatingString live in the additional info, which Info() loads before
  // each access.
  QString Lyricist() { return Info().Lyricist; }
  void SetLyricist(const QString& v) { Info().Lyricist = v; }
  QString MusicComposer() { return Info().MusicComposer; }
  void SetMusicComposer(const QString& v) { Info().MusicComposer = v; }
  QString Band() { return Info().Band; }
  void SetBand(const QString& v) { Info().Band = v; }
  QString Conductor() { return Info().Conductor; }
  void SetConductor(const QString& v) { Info().Conductor = v; }
  QString InvolvedPeople() { return Info().InvolvedPeople; }
  void SetInvolvedPeople(const QString& v) { Info().InvolvedPeople = v; }
  QString OriginalArtist() { return Info().OriginalArtist; }
  void SetOriginalArtist(const QString& v) { Info().OriginalArtist = v; }
  QString OriginalLyricist() { return Info().OriginalLyricist; }
  void SetOriginalLyricist(const QString& v) { Info().OriginalLyricist = v; }
  QString OriginalTitle() { return Info().OriginalTitle; }
  void SetOriginalTitle(const QString& v) { Info().OriginalTitle = v; }
  int OriginalYear() { return Info().OriginalYear; }
  void SetOriginalYear(int v) { Info().OriginalYear = v; }
  QString ISRC() { return Info().ISRC; }
  void SetISRC(const QString& v) { Info().ISRC = v; }
  QString Lyrics() { return Info().Lyrics; }
  void SetLyrics(const QString& v) { Info().Lyrics = v; }
  QString Comment() { return Info().Comment; }
  void SetComment(const QString& v) { Info().Comment = v; }
  QString RatingString() { return Info().RatingString; }
  void SetRatingString(const QString& v) { Info().RatingString = v; }
  // Album, Artist and Media build new objects from the record's ids and names on each read.
  QObject* Album();
  QObject* Artist();
  QObject* Media();
  QString Custom1() { return Song().Custom1; }
  void SetCustom1(const QString& v) { Song().Custom1 = v; }
  QString Custom2() { return Song().Custom2; }
  void SetCustom2(const QString& v) { Song().Custom2 = v; }
  QString Custom3() { return Song().Custom3; }
  void SetCustom3(const QString& v) { Song().Custom3 = v; }

 private:
  // Loads the record's additional info and returns it, making the record first when there is none.
  TSongAddInfo& Info();
  TSongRef song_;
};

// Items share their records with the list, so changing an item changes the track the list holds.
class TCDZSongList : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Count READ Count)
  Q_PROPERTY(QObject* Artists READ Artists)
  Q_PROPERTY(QObject* Albums READ Albums)

 public:
  Q_INVOKABLE explicit TCDZSongList(QObject* parent = nullptr) : QObject(parent) {}
  // Keeps the records in the given order; duplicates stay.
  explicit TCDZSongList(TSongRefs songs) : songs_(std::move(songs)) {}

  int Count() const { return int(songs_.size()); }
  // Null for an index outside 0..Count-1.
  Q_INVOKABLE QObject* Item(int index) const;
  // Appends the song object's record, shared with it.
  Q_INVOKABLE void Add(QObject* song);
  // Taken from the list object's own address, not from its records.
  Q_INVOKABLE double _Data() const;
  // Artists and Albums keep one entry per id, in order of first appearance.
  QObject* Artists() const;
  QObject* Albums() const;
  // The list's records, which the player uses to add them.
  const TSongRefs& Songs() const { return songs_; }

 private:
  TSongRefs songs_;
};

// Holds one row at a time: Item wraps the current record, and Next moves the query on and reads
// the next row.
class TCDZSongIterator : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool EOF READ Eof)
  Q_PROPERTY(QObject* Item READ Item)

 public:
  // Opens the query and reads its first row. False when the statement was refused.
  explicit TCDZSongIterator(std::unique_ptr<TQueryPlus> query);
  // Defined in the source file, where TQueryPlus and TSongRowReader are complete types, as
  // unique_ptr needs in order to delete them.
  ~TCDZSongIterator() override;
  // False when the query did not open; QuerySongs then frees the iterator and raises an error.
  bool Opened() const { return opened_; }

  // True whenever there is no current record, which also covers a query that did not open.
  bool Eof() const;
  // Null at the end, else a new song object sharing the current record.
  QObject* Item() const;
  Q_INVOKABLE void Next();

 private:
  // Clears the current record, then fills a new one unless the query is not open or is at its end.
  void readRow();
  // Owned here; reader_ is built on it and, declared after it, is destroyed first.
  std::unique_ptr<TQueryPlus> query_;
  std::unique_ptr<TSongRowReader> reader_;
  // Empty at the end; otherwise the record that Item hands out.
  TSongRef current_;
  bool opened_ = false;
};
