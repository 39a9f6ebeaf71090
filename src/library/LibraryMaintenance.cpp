/*
 * Tidies the library's tables through statements on the shared library connection. Albums and
 * artists no track refers to are deleted. Albums sharing a key are merged by pointing
 * Songs.IDAlbum at the survivor. Cache and preview fields whose files are gone are blanked.
 * Removals and merges are posted to the event hub only after the database accepted them.
 * Compacting copies the open file with VACUUM INTO, checks the copy through a separate SQLite
 * handle, and swaps the files by rename while the database lock holds back every other statement
 * of the process. It then reopens whichever file ended up under a usable name.
 */
#include "library/LibraryMaintenance.h"

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <QFile>
#include <QFileInfo>
#include <set>
#include <sqlite3.h>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/Trace.h"
#include "core/EventHub.h"
#include "core/Settings.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/SongData.h"

namespace {
// Up to this many unused rows are deleted by id list; more by one set-based statement, so the
// statement's length stays bounded.
constexpr int kIdListLimit = 40;

// Builds the comma-separated markers for an IN clause: for n = 3 it yields "?,?,?", and for 0 an
// empty text, so callers pass only non-empty id lists.
QString Placeholders(size_t n) {
  QString s;
  for (size_t i = 0; i < n; ++i) s += i ? QStringLiteral(",?") : QStringLiteral("?");
  return s;
}

// The ids become bound parameters in the same order as the markers from Placeholders, so the nth
// id fills the nth '?'.
QVariantList IdParams(const std::vector<int>& ids) {
  QVariantList params;
  for (const int id : ids) params << id;
  return params;
}

// Deletes the rows the condition finds (the table's ID column), announcing each id.
int RemoveUnused(const QString& table, const QString& unused, void (TEventHub::*removed)(int)) {
  TDatabaseLockGuard lock;  // the query and the delete as one unit: no track joins one in between
  TQueryPlus q;
  // table and unused are spliced into the SQL text rather than bound, so only fixed fragments such
  // as those of RemoveUnusedAlbums and RemoveUnusedArtists are passed.
  q.Text(QStringLiteral("SELECT ID FROM %1 WHERE %2").arg(table, unused));
  if (!q.Open()) return -1;
  std::vector<int> ids;
  // The ids are gathered before the delete so that exactly these rows can be announced afterwards.
  for (; !q.Eof(); q.Next()) ids.push_back(static_cast<int>(q.Int(0)));
  q.Close();
  // Nothing unused: 0 is returned without a write or an event.
  if (ids.empty()) return 0;
  // With 40 ids or fewer the DELETE names exactly those rows. With 41 or more the condition itself
  // is repeated in the DELETE, so the statement's length does not grow with the count. The
  // announced ids are still the ones the SELECT found.
  const bool byList = ids.size() <= static_cast<size_t>(kIdListLimit);
  const bool ok = byList ? ExecuteString(QStringLiteral("DELETE FROM %1 WHERE ID IN (%2)").arg(table, Placeholders(ids.size())),
                                         IdParams(ids))
                         : ExecuteString(QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, unused));
  if (!ok) return -1;
  // Posting happens only after the delete succeeded; a refused delete returns -1 and announces
  // nothing.
  for (const int id : ids) Events().Post(removed, id);
  return static_cast<int>(ids.size());
}

// Blanks the name and sets the state to 0 for each Songs row in state 1 whose file is not a
// regular file inside folder; a name FileInFolder refuses counts as missing. A failed SELECT gives
// 0, and a refused UPDATE is simply not counted.
int ClearMissingFiles(const QString& nameColumn, const QString& stateColumn, const QString& folder) {
  TQueryPlus q;
  q.Text(QStringLiteral("SELECT ID, %1 FROM Songs WHERE %2 = 1").arg(nameColumn, stateColumn));
  if (!q.Open()) return 0;
  std::vector<int> missing;
  for (; !q.Eof(); q.Next()) {
    const QString path = FileInFolder(folder, q.Str(1));
    if (path.isEmpty() || !QFileInfo(path).isFile()) missing.push_back(static_cast<int>(q.Int(0)));
  }
  // The ids are collected and the query closed first, so the updates never run while the result
  // set over Songs is still being read.
  q.Close();
  int cleared = 0;
  for (const int id : missing)
    if (ExecuteString(QStringLiteral("UPDATE Songs SET %1 = 0, %2 = '' WHERE ID = ?").arg(stateColumn, nameColumn), {id}))
      ++cleared;
  return cleared;
}
}  // namespace

// ---- Unused artists and albums --------------------------------------------------------------

int RemoveUnusedAlbums() {
  return RemoveUnused(QStringLiteral("Albums"),
                      QStringLiteral("ID <> 0 AND NOT EXISTS (SELECT 1 FROM Songs WHERE Songs.IDAlbum = Albums.ID)"),
                      &TEventHub::AlbumRemoved);
}

int RemoveUnusedArtists() {
  // Example: artist 7 with no tracks but album 12 under it stays. Once album 12 has no tracks and
  // is deleted, artist 7 passes both NOT EXISTS tests and goes.
  return RemoveUnused(QStringLiteral("Artists"),
                      QStringLiteral("ID <> 0 AND NOT EXISTS (SELECT 1 FROM Songs WHERE Songs.IDArtist = Artists.ID) "
                                     "AND NOT EXISTS (SELECT 1 FROM Albums WHERE Albums.IDArtist = Artists.ID)"),
                      &TEventHub::ArtistRemoved);
}

// Settings are read once per call, and both results are ignored: a refused delete leaves the rows
// for a later call.
void AutoRemoveUnused() {
  const auto settings = Settings();
  if (settings->autoRemoveAlbums) RemoveUnusedAlbums();
  if (settings->autoRemoveArtists) RemoveUnusedArtists();
}

// ---- Albums ---------------------------------------------------------------------------------

int JoinDuplicateAlbums() {
  // Pairs are collected inside the transaction but posted only after it, so events describe
  // committed joins only.
  std::vector<std::pair<int, int>> joined;  // (gone, kept)
  {
    TDbTransaction transaction;
    // Each album with an older album of its album artist and name (ignoring case) joins the
    // oldest one; one pass finds them all, so a refused statement cannot make it go round.
    TQueryPlus q;
    // For each album, the subquery finds the lowest id among albums with the same IDArtist and
    // key, where the key is AlbumKey or, when that is null, the upper-cased name. Example: albums
    // 5 'Live', 9 'LIVE' and 14 'live' of artist 3 with no AlbumKey all get Kept = 5. That yields
    // pairs (9, 5) and (14, 5), while album 5 keeps its own id.
    q.Text(QStringLiteral(
        "SELECT a1.ID, (SELECT min(a2.ID) FROM Albums a2 WHERE a2.IDArtist = a1.IDArtist AND "
        "coalesce(a2.AlbumKey, UCASE(a2.Album)) = coalesce(a1.AlbumKey, UCASE(a1.Album))) AS Kept "
        "FROM Albums a1 WHERE a1.ID <> 0 ORDER BY a1.ID"));
    if (!q.Open()) return -1;
    for (; !q.Eof(); q.Next())
      if (q.Int(0) != q.Int(1) && q.Int(1) > 0) joined.emplace_back(static_cast<int>(q.Int(0)), static_cast<int>(q.Int(1)));
    q.Close();
    // Nothing to join: 0 is returned before any write.
    if (joined.empty()) return 0;
    for (const auto& [gone, kept] : joined) {
      // The tracks keep their own artists: a compilation's tracks are not all the album artist's.
      if (!ExecuteString(QStringLiteral("UPDATE Songs SET IDAlbum = ? WHERE IDAlbum = ?"), {kept, gone}) ||
          !ExecuteString(QStringLiteral("DELETE FROM Albums WHERE ID = ?"), {gone}))
        return -1;
    }
    // A failed commit returns -1 before any event is posted.
    if (!transaction.Commit()) return -1;
  }
  for (const auto& [gone, kept] : joined) Events().Post(&TEventHub::AlbumMerged, gone, kept);
  return static_cast<int>(joined.size());
}

// Each result row is one album that has tracks (the join with Songs drops empty ones) and whose
// key another album of any artist shares. cnt is its track count and k the key that groups the
// rows.
std::vector<TAlbumData> MultiArtistCandidates() {
  std::vector<TAlbumData> candidates;
  TQueryPlus q;
  q.Text(QStringLiteral(
      "SELECT a1.ID, a1.Album, count(s.ID) AS cnt, coalesce(a1.AlbumKey, UCASE(a1.Album)) AS k FROM Albums a1, Songs s "
      "WHERE a1.ID <> 0 AND s.IDAlbum = a1.ID AND 1 < (SELECT count(*) FROM Albums a2 WHERE a2.ID <> 0 AND "
      "coalesce(a2.AlbumKey, UCASE(a2.Album)) = coalesce(a1.AlbumKey, UCASE(a1.Album))) "
      "GROUP BY a1.ID, a1.Album ORDER BY k, a1.ID"));
  if (!q.Open()) return candidates;
  QString lastKey;
  bool any = false;
  for (; !q.Eof(); q.Next()) {
    const QString key = q.Str(3);
    // Rows come ordered by key and then id, so a new group starts whenever the key changes, and
    // its name is that of the group's lowest id.
    if (!any || key != lastKey) {
      TAlbumData c;
      c.Album = q.Str(1);
      candidates.push_back(c);
      lastKey = key;
      any = true;
    }
    // An album with 8 or more tracks joins no group but still names it when it comes first.
    // Example: key 'HITS' with albums 4 (20 tracks), 6 (3) and 9 (5) gives album 4's name and
    // AlbumIds {6, 9}.
    if (q.Int(2) < 8) candidates.back().AlbumIds.push_back(static_cast<int>(q.Int(0)));
  }
  q.Close();
  // In the example above, album 9 having 12 tracks would leave only {6}, and the group would be
  // dropped.
  std::erase_if(candidates, [](const TAlbumData& c) { return c.AlbumIds.size() < 2; });
  return candidates;
}

int JoinMultiArtistAlbums(const std::vector<TAlbumData>& chosen) {
  std::vector<std::pair<int, int>> joined;
  int count = 0;
  for (const TAlbumData& c : chosen) {
    // A candidate with no ids or a blank name is skipped and not counted.
    if (c.AlbumIds.empty() || c.Album.trimmed().isEmpty()) continue;
    // The album artist (by default "Various") must be found or made with an id ≥ 0, and the album
    // under it must get a positive id; otherwise -1 is returned.
    const int artist = FindOrCreateArtist(c.Artist, false);
    if (artist < 0) return -1;
    const int album = FindOrCreateAlbum(artist, c.Album, false);
    if (album <= 0) return -1;
    // One UPDATE moves the tracks of all of the candidate's albums; the bound values are the
    // target id followed by the ids, matching the markers.
    if (!ExecuteString(QStringLiteral("UPDATE Songs SET IDAlbum = ? WHERE IDAlbum IN (%1)").arg(Placeholders(c.AlbumIds.size())),
                       QVariantList{album} + IdParams(c.AlbumIds)))
      return -1;
    // When the target is itself one of the ids, it is not reported as merged into itself.
    for (const int id : c.AlbumIds)
      if (id != album) joined.emplace_back(id, album);
    ++count;
  }
  for (const auto& [gone, kept] : joined) Events().Post(&TEventHub::AlbumMerged, gone, kept);
  return count;
}

bool CreateMultiArtistAlbums(bool interactive, const TMultiArtistChooser& chooser) {
  std::vector<TAlbumData> candidates = MultiArtistCandidates();
  if (candidates.empty()) {
    if (interactive) MessageDialog(QStringLiteral("There are no candidate albums to join."), mtInformation, Btn(mbOK));
    return false;
  }
  // A missing chooser, or one that returns false, cancels before any write. Whatever the chooser
  // edited in candidates is what gets joined.
  if (!chooser || !chooser(candidates)) return false;
  // Zero candidates joined counts as nothing done, just as -1 does.
  if (JoinMultiArtistAlbums(candidates) <= 0) return false;
  // Only the interactive command offers removal; otherwise the emptied albums stay until unused
  // albums are next removed.
  if (interactive && MessageDialog(QStringLiteral("Would you like to remove unused albums now?"), mtConfirmation,
                                   Btns(mbYes, mbNo)) == mrYes)
    RemoveUnusedAlbums();
  return true;
}

TAlbumChoice ProposedAlbum(const std::vector<TSongListData*>& tracks) {
  TAlbumChoice choice;
  // An empty list or a null first pointer gives an all-empty choice.
  if (tracks.empty() || !tracks.front()) return choice;
  const TSongListData& first = *tracks.front();
  choice.Artist = first.Artist;
  choice.Album = first.Album;
  for (const TSongListData* t : tracks) {
    if (!t) continue;
    // The first difference in artist id or name switches the artist to "Various" for good; a
    // difference in album id or name clears the album for good.
    if (t->IDArtist != first.IDArtist || t->Artist != first.Artist) choice.Artist = QStringLiteral("Various");
    if (t->IDAlbum != first.IDAlbum || t->Album != first.Album) choice.Album.clear();
  }
  // The comment is read only when all tracks share the first one's album and its id is positive;
  // otherwise Comment stays empty.
  if (!choice.Album.isEmpty() && first.IDAlbum > 0)
    if (auto q = OpenString(QStringLiteral("SELECT Comment FROM Albums WHERE ID = ?"), {first.IDAlbum}); q && !q->Eof())
      choice.Comment = q->Str(0);
  return choice;
}

bool ChangeAlbumArtist(const std::vector<TSongListData*>& tracks, const QString& artist, const QString& album,
                       const std::optional<QString>& comment) {
  // A blank album name is refused before anything is looked up or written.
  if (album.trimmed().isEmpty()) return false;
  const int albumArtist = FindOrCreateArtist(artist, false);
  if (albumArtist < 0) return false;
  const int albumId = FindOrCreateAlbum(albumArtist, album, false);
  if (albumId <= 0) return false;
  // The comment is written before the tracks move: nullopt skips it, and an empty text stores an
  // empty comment.
  if (comment && !ExecuteString(QStringLiteral("UPDATE Albums SET Comment = ? WHERE ID = ?"), {*comment, albumId}))
    return false;
  {
    // The moves share one transaction, so one refused UPDATE returns false with none of them
    // applied. Null entries and ids ≤ 0 are skipped.
    TDbTransaction transaction;
    for (const TSongListData* t : tracks)
      if (t && t->ID > 0 && !ExecuteString(QStringLiteral("UPDATE Songs SET IDAlbum = ? WHERE ID = ?"), {albumId, t->ID}))
        return false;
    if (!transaction.Commit()) return false;
  }
  // The records take the names as stored in the album row; when that row cannot be read back, the
  // trimmed arguments are used.
  const TAlbumRef stored = GetAlbum(albumId);
  for (TSongListData* t : tracks) {
    if (!t) continue;
    t->IDAlbum = albumId;
    t->Album = stored ? stored->Album : album.trimmed();
    t->IDAlbArt = albumArtist;
    t->AlbArt = stored && stored->Artist ? stored->Artist->Artist : artist.trimmed();
  }
  // The change is announced before the removal of unused rows, which may delete the albums the
  // tracks just left.
  TellTracksChanged(tracks);
  RemoveUnusedAsConfigured();
  return true;
}

// ---- Virtual CD copies and previews ---------------------------------------------------------

QString FileInFolder(const QString& folder, const QString& name) {
  // Example: folder "/c" with "a.mp3" gives "/c/a.mp3"; "sub/a.mp3", ".." or a name holding a NUL
  // character gives an empty text.
  if (folder.isEmpty() || name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") ||
      name.contains(u'/') || name.contains(QChar(0)))
    return {};
  return QDir(folder).filePath(name);
}

// The column names are spliced into the statements, so only these fixed pairs are passed to
// ClearMissingFiles.
int CheckCachedFiles() {
  return ClearMissingFiles(QStringLiteral("CacheName"), QStringLiteral("CacheStatus"), Settings()->CacheDir);
}

int CheckPreviewFiles() {
  return ClearMissingFiles(QStringLiteral("PreviewName"), QStringLiteral("PreviewState"), Settings()->PreviewDir);
}

// ---- Compacting -----------------------------------------------------------------------------

namespace {
bool PlainRename(const QString& from, const QString& to) {
  // The C library rename is applied to the names in the local file-name encoding; only a result of
  // 0 counts as success.
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Whether the file is a sound SQLite database: it opens (never made anew) and passes integrity_check.
QString CheckedDatabase(const QString& path) {
  // Returns an empty text when the file passes, else the reason. The check uses its own handle,
  // apart from the library connection.
  sqlite3* db = nullptr;
  QString why;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails; that handle carries the message
    // and is still closed below.
    why = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("cannot open");
  } else {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK) {
      why = QString::fromUtf8(sqlite3_errmsg(db));
    } else if (sqlite3_step(stmt) != SQLITE_ROW) {
      why = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      // integrity_check's first row is the single word "ok" when nothing is wrong; any other first
      // row, or none, is reported with its text.
      if (!text || qstrcmp(text, "ok") != 0) why = QStringLiteral("integrity check: %1").arg(QString::fromUtf8(text ? text : ""));
    }
    sqlite3_finalize(stmt);
  }
  // Closing runs on every path; sqlite3_close_v2 and sqlite3_finalize both accept a null pointer.
  sqlite3_close_v2(db);
  return why;
}

// Opens path as the library without making a file; it must hold the library's tables.
bool ReopenExisting(const QString& path) {
  // A missing file is refused before any open is attempted, so nothing is created under that name.
  if (!QFileInfo(path).isFile()) return false;
  if (!OpenSqliteLibrary(path, false).isEmpty()) return false;
  TDatabaseLockGuard lock;
  // A file without the DBInfo table is not taken for the library: the connection is dropped and
  // false returned.
  if (LibraryConnection() && LibraryConnection()->TableExists(QStringLiteral("DBInfo"))) return true;
  SetLibraryConnection(nullptr);
  return false;
}
}  // namespace

// Example: "music.db" keeps its old file as "music.db.bak" while the copy is put in place.
QString CompactBackupPath(const QString& library) { return library + QStringLiteral(".bak"); }

QString CompactLibraryFile(const TCompactSteps& steps) {
  // Tests may pass their own rename; otherwise PlainRename is used.
  const auto rename = steps.Rename ? steps.Rename : PlainRename;
  const QString library = Settings()->DBName;
  // The compact copy is written as "music.db~" for a library named "music.db".
  const QString fresh = library + u'~';
  const QString backup = CompactBackupPath(library);
  TDatabaseLockGuard lock;  // no statement of this process runs until the library is open again
  if (!LibraryConnection()) return QStringLiteral("the library is not open");
  // A leftover copy from an earlier run is removed, because VACUUM INTO will not write over a file
  // that already holds content.
  QFile::remove(fresh);
  // The log folded into the file, then a compact copy of it beside it.
  ExecuteString(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {}, false);
  // The target path is bound as a parameter, so quotes in it need no escaping.
  if (!ExecuteString(QStringLiteral("VACUUM INTO ?"), {fresh}, false)) {
    const QString why = LibraryError();
    QFile::remove(fresh);
    return why;
  }
  // The copy is checked before the original is touched; a failing copy is removed and the library
  // stays as it was.
  if (const QString why = CheckedDatabase(fresh); !why.isEmpty()) {
    QFile::remove(fresh);
    return why;
  }
  // The old file leaves the log mode, which only works while no other connection has it open:
  // a program still reading it keeps its file, and its log is never mixed with the new one.
  {
    // Asked without the usual 5-second wait: a reader that stays would only make it wait longer.
    OpenString(QStringLiteral("PRAGMA busy_timeout = 250"), {}, false);
    auto mode = OpenString(QStringLiteral("PRAGMA journal_mode=DELETE"), {}, false);
    OpenString(QStringLiteral("PRAGMA busy_timeout = 5000"), {}, false);
    if (!mode || mode->Eof() || mode->Str(0).compare(QStringLiteral("delete"), Qt::CaseInsensitive) != 0) {
      mode.reset();
      QFile::remove(fresh);
      ExecuteString(QStringLiteral("PRAGMA journal_mode=WAL"), {}, false);
      return QStringLiteral("another program has the library open");
    }
  }
  // The connection is dropped before either rename, so this process holds no handle on the file
  // being moved.
  SetLibraryConnection(nullptr);
  QString why;
  // If this first rename fails nothing has moved: only the copy is removed, and the library is
  // reopened under its name at the end.
  if (!rename(library, backup)) {
    why = QStringLiteral("%1 cannot be renamed to %2: %3").arg(library, backup, QString::fromLocal8Bit(strerror(errno)));
    QFile::remove(fresh);
  } else if (!rename(fresh, library)) {
    why = QStringLiteral("%1 cannot be renamed to %2: %3").arg(fresh, library, QString::fromLocal8Bit(strerror(errno)));
    QFile::remove(fresh);
    if (!rename(backup, library)) {
      // The old file stays under the backup name: it is opened there, nothing empty is made.
      if (ReopenExisting(backup))
        return why + QStringLiteral("; the library is open from %1 - rename it to %2").arg(backup, library);
      return why + QStringLiteral("; the library is kept as %1").arg(backup);
    }
  } else if (ReopenExisting(library)) {
    QFile::remove(backup);
    Trace(TraceCat::DB, QStringLiteral("DB - Compacted."));
    return {};
  } else {
    why = QStringLiteral("the compacted library %1 cannot be opened").arg(library);
    if (!rename(backup, library)) {
      if (ReopenExisting(backup))
        return why + QStringLiteral("; the library is open from %1 - rename it to %2").arg(backup, library);
      return why + QStringLiteral("; the library is kept as %1").arg(backup);
    }
  }
  // Reached after each failure that left the old file under the library's name: it is opened there
  // again.
  if (!ReopenExisting(library)) return why + QStringLiteral("; the library %1 cannot be opened again").arg(library);
  return why;
}

int CompactDatabase() {
  // Compacting swaps the file under every thread's connection use, so it runs only from the main
  // thread.
  if (!IsMainThread()) {
    Trace(TraceCat::DB, QStringLiteral("Compact database cannot be running in a thread."));
    return -1;
  }
  TThreadsManager& threads = TThreadsManager::Instance();
  // The question repeats while any worker runs. After TerminateAllThreads(true), AllowThreadsAgain
  // lets threads start again once compacting is under way or done.
  while (threads.ThreadsRunning() > 0) {
    const int answer = MessageDialog(
        QStringLiteral("Compacting database cannot be done while other threads are running. Do you want to terminate them?"),
        mtConfirmation, Btns(mbYes, mbNo, mbCancel));
    if (answer == mrCancel) return 0;
    if (answer == mrYes) {
      threads.TerminateAllThreads(true);
      threads.AllowThreadsAgain();
    }
  }
  // The default steps use PlainRename.
  if (const QString why = CompactLibraryFile(); !why.isEmpty()) {
    MessageDialog(QStringLiteral("Problem with compacting: ") + why, mtError, Btn(mbOK));
    return -1;
  }
  return 0;
}
