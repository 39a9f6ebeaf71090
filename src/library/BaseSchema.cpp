// The base schema of a new library: the tables as they were before the upgrade steps added
// their columns and tables, DBInfo at 0.0.0 and the ID3 genres 0 to 125. CheckDatabaseVersion
// then brings every new library through the whole upgrade chain.
#include <QLatin1String>
#include <array>
#include <stdexcept>

#include "Comps/Trace.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/SchemaData.h"
#include "library/SqlEngine.h"

namespace {

// ID3v1 genres 0-79, the Winamp extension 80-125 and its later additions 126-147.
constexpr std::array<const char*, kLastId3Genre + 1> kGenres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
    "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
    "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk",
    "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    // 80: the Winamp extension
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock",
    "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
    "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club",
    "Tango", "Samba", "Folklore", "Ballad", "Power Ballade", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A capella", "Euro-House", "Dance Hall",
    // 126: added by the 1.3.0 step
    "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk",
    "Beat", "Christian Gangsta", "Heavy Metal", "Black Metal", "Crossover", "Contemporary C", "Christian Rock",
    "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "SynthPop"};

// Defaults are the values the program reads as "unknown" or "none", so an insert may leave the
// column out. Child rows of a track or playlist go with it (foreign keys are on).
constexpr const char* kTables[] = {
    "CREATE TABLE Songs ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT,"
    " SongPath TEXT DEFAULT '',"
    " IDArtist INTEGER DEFAULT 0,"
    " IDAlbum INTEGER DEFAULT 0,"
    " SongTitle TEXT DEFAULT '',"
    " Genre INTEGER DEFAULT -1,"
    " Year INTEGER DEFAULT -1,"
    " IDMedia INTEGER DEFAULT 0,"
    " SongLength INTEGER DEFAULT 0,"
    " SongOrder INTEGER DEFAULT -1,"
    " BitRate INTEGER DEFAULT -1,"
    " FileLength INTEGER DEFAULT 0,"
    " Seekable SMALLINT DEFAULT -1,"
    " SamplingFrequency INTEGER DEFAULT -1,"
    " Stereo SMALLINT DEFAULT -1,"
    " Copyrighted SMALLINT DEFAULT -1,"
    " Original SMALLINT DEFAULT -1,"
    " VBR SMALLINT DEFAULT -1,"
    " BPM INTEGER DEFAULT -1,"
    " Author TEXT DEFAULT '',"
    " Rating INTEGER DEFAULT -1,"
    " AudioCDTrack INTEGER DEFAULT -1,"
    " FileModified DOUBLE DEFAULT -1,"
    " SignType INTEGER DEFAULT 0,"
    " SignPart1 INTEGER DEFAULT 0,"
    " SignPart2 INTEGER DEFAULT 0,"
    " SignPart3 INTEGER DEFAULT 0,"
    " SignPart4 INTEGER DEFAULT 0,"
    " PlayCounter INTEGER DEFAULT 0,"
    " LastTimePlayed DOUBLE,"
    " CacheStatus INTEGER DEFAULT 0,"
    " CacheName TEXT DEFAULT '',"
    " PreviewState INTEGER DEFAULT 0,"
    " PreviewName TEXT DEFAULT '',"
    " PreviewStartTime INTEGER DEFAULT 0,"
    " PreviewLength INTEGER DEFAULT 0)",

    // A row that only moves the numbering has a NULL name (NULLs never clash in a unique index).
    "CREATE TABLE Artists ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT,"
    " Artist TEXT DEFAULT '',"
    " Comment TEXT DEFAULT '')",

    "CREATE TABLE Albums ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT,"
    " IDArtist INTEGER DEFAULT 0,"
    " Album TEXT DEFAULT '',"
    " Comment TEXT DEFAULT '')",

    "CREATE TABLE Medias ("
    " IDMedia INTEGER PRIMARY KEY AUTOINCREMENT,"
    " SerialNumber INTEGER DEFAULT 0,"
    " DriveType INTEGER DEFAULT 0,"
    " Label TEXT DEFAULT '',"
    " ShowLabel TEXT DEFAULT '',"
    " IsAudioCD INTEGER DEFAULT 0,"
    " TOCData TEXT DEFAULT '',"
    " CDDBId INTEGER DEFAULT 0,"
    " CDDBQueryState INTEGER DEFAULT 0,"
    " CDDBQueryResult TEXT DEFAULT '',"
    " Location TEXT DEFAULT '',"
    " Comment TEXT DEFAULT '',"
    " VolumeKey TEXT)",

    "CREATE TABLE Genres ("
    " IDGenre INTEGER PRIMARY KEY,"
    " GenreName TEXT DEFAULT '')",

    "CREATE TABLE Memos ("
    " IdSong INTEGER REFERENCES Songs (ID) ON DELETE CASCADE,"
    " MemoType INTEGER,"
    " MemoText TEXT)",

    "CREATE TABLE AddSongInfo ("
    " IdSong INTEGER REFERENCES Songs (ID) ON DELETE CASCADE,"
    " DataType INTEGER,"
    " TextData TEXT)",

    "CREATE TABLE AddSongInfoInt ("
    " IdSong INTEGER REFERENCES Songs (ID) ON DELETE CASCADE,"
    " DataType INTEGER,"
    " IntData INTEGER)",

    "CREATE TABLE Playlists ("
    " IDPlaylist INTEGER PRIMARY KEY AUTOINCREMENT,"
    " PlaylistName TEXT DEFAULT '',"
    " ParentPlaylist INTEGER DEFAULT 0)",

    "CREATE TABLE PlaylistSongs ("
    " IDPlaylistSong INTEGER PRIMARY KEY AUTOINCREMENT,"
    " IDPlaylist INTEGER REFERENCES Playlists (IDPlaylist) ON DELETE CASCADE,"
    " IDSong INTEGER REFERENCES Songs (ID) ON DELETE CASCADE,"
    " SongOrder INTEGER DEFAULT 0)",

    "CREATE TABLE Played ("
    " IdSong INTEGER REFERENCES Songs (ID) ON DELETE CASCADE,"
    " PlayDate DOUBLE)",

    "CREATE TABLE DBInfo ("
    " IDInfo INTEGER PRIMARY KEY,"
    " InfoValue INTEGER DEFAULT 0)",
};

// The lookups that must be fast, and the child columns the cascades search.
constexpr const char* kIndexes[] = {
    "CREATE INDEX IdxSongsMediaPath ON Songs (IDMedia, UCASE(SongPath))",
    "CREATE INDEX IdxSongsArtist ON Songs (IDArtist)",
    "CREATE INDEX IdxSongsAlbum ON Songs (IDAlbum)",
    "CREATE INDEX IdxSongsGenre ON Songs (Genre)",
    "CREATE INDEX IdxSongsYear ON Songs (Year)",
    "CREATE INDEX IdxSongsCacheStatus ON Songs (CacheStatus)",
    "CREATE INDEX IdxSongsPreviewState ON Songs (PreviewState)",
    "CREATE INDEX IdxSongsSign ON Songs (SignPart1, SignPart2, SignPart3, SignPart4)",
    "CREATE INDEX IdxAlbumsArtist ON Albums (IDArtist)",
    "CREATE INDEX IdxMediasSerial ON Medias (SerialNumber)",
    "CREATE INDEX IdxMediasDriveType ON Medias (DriveType)",
    "CREATE INDEX IdxMediasVolumeKey ON Medias (VolumeKey)",
    "CREATE UNIQUE INDEX IdxMemosSongType ON Memos (IdSong, MemoType)",
    "CREATE INDEX IdxAddSongInfoSong ON AddSongInfo (IdSong, DataType)",
    "CREATE INDEX IdxAddSongInfoIntSong ON AddSongInfoInt (IdSong, DataType)",
    "CREATE INDEX IdxPlaylistsParent ON Playlists (ParentPlaylist)",
    "CREATE INDEX IdxPlaylistSongsPlaylist ON PlaylistSongs (IDPlaylist, SongOrder)",
    "CREATE INDEX IdxPlaylistSongsSong ON PlaylistSongs (IDSong)",
    "CREATE INDEX IdxPlayedSong ON Played (IdSong)",
};

struct TStatementSkipped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void Run(const QString& sql, const QVariantList& params = {}) {
  if (!ExecuteString(sql, params)) throw TStatementSkipped("skipped");
}

// True when the library holds no table of its own yet.
bool LibraryIsEmpty() {
  auto q = OpenString(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!'"));
  if (!q || q->Eof()) throw TStatementSkipped("skipped");
  return q->Int(0) == 0;
}

}  // namespace

QString StoredId3GenreName(int id) {
  if (id < 0 || id > kLastId3Genre) return {};
  return QString::fromLatin1(kGenres[static_cast<size_t>(id)]);
}

bool CreateBaseSchema(QString* error) {
  {
    TDatabaseLockGuard lock;
    if (!LibraryConnection()) return false;
  }
  QString why;
  try {
    TDbTransaction transaction;
    if (!LibraryIsEmpty()) return true;
    Trace(TraceCat::DB, "DB - Creating the tables of a new library.");
    for (const char* sql : kTables) Run(QLatin1String(sql));
    for (const char* sql : kIndexes) Run(QLatin1String(sql));
    for (int info = 1; info <= 3; ++info)
      Run(QStringLiteral("INSERT INTO DBInfo (IDInfo, InfoValue) VALUES (?, 0)"), {info});
    for (int id = 0; id <= kLastBaseGenre; ++id)
      Run(QStringLiteral("INSERT INTO Genres (IDGenre, GenreName) VALUES (?, ?)"), {id, StoredId3GenreName(id)});
    if (!transaction.Commit()) throw TStatementSkipped("commit");
    return true;
  } catch (const ESQLError& e) {
    why = e.Text();
  } catch (const TStatementSkipped&) {
    why = QStringLiteral("a statement was skipped");
  }
  Trace(TraceCat::DB, QStringLiteral("DB - The tables of the new library were not created: %1").arg(why));
  if (error) *error = why;
  return false;
}
