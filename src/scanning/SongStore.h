#pragma once
// Songs between files and the library: looking a file up by its identity (medium + path inside
// the medium), reading it, storing the record, and what the scanner knows of a folder at once.
//
// Threads: any thread; the database work goes through the database lock.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <vector>

class TSongListData;
struct TScanSetting;

// Fills song for path: from the library when it knows the file (lookUp, or a .cda track),
// else from the file (ReadSongFromFile). A file the library knows keeps the scanned size and
// date given in song: the same size and a date within 0.1 s clear Modified (unchanged), others
// leave it set. A file it does not know gets the sfNew status. 0 on success, else the reader's
// failure.
int LoadSongForPath(const QString& path, TSongListData& song, const QStringList& masks, bool guessFromPath,
                    bool guessFirst, bool makeSignature, bool lookUp);

// A condition on the track query's Songs table (" AND …") with its bound values.
struct TTrackTest {
  QString Condition;
  QVariantList Params;
};
// The track stored at storedPath (":/…") on the medium: its identity, compared by the medium's
// case rule.
TTrackTest TrackAtPath(int idMedia, const QString& storedPath, bool caseInsensitive);
// The tracks of the medium below a stored folder (":/…/"): one range of the
// (IDMedia, SongPathKey) index, plus an exact prefix on media that tell case apart. Both tests
// also find rows another program inserted without SongPathKey (this one asks the library
// whether the medium has such rows, and tests for them only then).
TTrackTest TracksBelowFolder(int idMedia, const QString& storedFolder);
// The length of a text as SQLite's substr counts it (characters, not UTF-16 units).
qsizetype SqlTextLength(const QString& text);

// Files LoadSongForPath has read on this thread so far.
qint64 SongFilesReadOnThisThread();

// The stored identity of the file at path (its medium and stored path); -1 id when the library
// does not have it. The path comparison follows the medium's case rule.
int StoredSongIdOfPath(const QString& path);

// Inserts or updates the Songs row of song and its extra-property rows, creating its artist,
// album artist, album and genre on the way. The store is one unit under the database lock.
// False when the database refused.
bool StoreSong(TSongListData& song);
// The same, finding artists and albums through names: a cache of ids by upper-cased name that
// is valid while the caller holds the database lock (StoreSongs keeps one per batch).
struct TNameIds {
  QHash<QString, int> Artists, Albums;
};
// foundStored: whether a new record's row had been stored meanwhile (by another scan); that row
// was updated instead of a second one inserted.
bool StoreSong(TSongListData& song, TNameIds* names, bool* foundStored = nullptr);
// StoreSong for each; with a setting that asks for it, new tracks go to its New Tracks
// playlist. The records are borrowed. The number stored; the stored records are marked
// unmodified once the batch is committed. A statement that fails on a worker thread raises
// ESQLError (nothing of the batch is stored). foundStored receives the new records whose rows
// were stored meanwhile and were updated instead.
int StoreSongs(const std::vector<TSongListData*>& songs, TScanSetting* setting,
               std::vector<TSongListData*>* foundStored = nullptr);

// Dates within this many days are the same (0.1 s).
constexpr double kSameFileDateDays = 1.0 / 864000.0;
bool SameFileState(qint64 sizeA, double dateA, qint64 sizeB, double dateB);

// What the library knows of the files below one folder of one medium, read with one query:
// stored path (upper-cased on media that ignore case) -> id, size and date.
struct TKnownFile {
  int ID = 0;
  qint64 FileLength = 0;
  double FileModified = 0;
};
class TKnownFiles {
 public:
  // storedFolder is the folder's stored form (":/Music"); every file below it is read.
  void Load(int idMedia, const QString& storedFolder, bool caseInsensitive);
  bool Covers(int idMedia, const QString& storedPath) const;
  const TKnownFile* Find(const QString& storedPath) const;
  bool CaseInsensitive() const { return caseInsensitive_; }
  size_t Size() const { return files_.size(); }

 private:
  int idMedia_ = -1;
  QString folder_;  // stored form with a trailing "/"
  bool caseInsensitive_ = false;
  QHash<QString, TKnownFile> files_;
};

// Stored tracks are announced as Events().TracksStored (ids, and whether they are new), posted
// to the main thread so the tree and the lists fill while a scan runs.
void TellTracksStored(const std::vector<int>& ids, bool added);
