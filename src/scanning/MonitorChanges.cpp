/*
 * Turns file monitor events into library changes. Renames move track rows; new files are first
 * matched against tracks whose files are gone and are otherwise scanned; changed files are
 * rescanned; tracks of vanished files go through RemoveGoneTracks. StateOf supplies the stat facts
 * (existence, folder, size, modification day number) that the rename and change handlers decide
 * on. Scans run through ScanFiles or ScanFolders with dialogs suppressed, and each change is
 * passed to the optional reporter. HandleRenamedPath hands files the library never held to
 * HandleChangedPaths.
 */
#include "scanning/MonitorChanges.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <map>

#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "scanning/FolderScanner.h"
#include "scanning/MediaManage.h"
#include "scanning/MovedTracks.h"
#include "scanning/SongFiles.h"
#include "scanning/ScanSetting.h"
#include "scanning/SongStore.h"
#include "scanning/TrackRemoval.h"

namespace {
// From this many files to scan in one folder on, the folder is scanned (unchanged files cost a
// stat) instead of each file on its own.
constexpr int kFolderScanFrom = 8;

// An empty reporter is allowed, and the events are then dropped.
void Report(const TChangeReporter& report, const char* what, const QString& path) {
  if (report) report(QString::fromLatin1(what), path);
}

struct TFileState {
  bool Exists = false;
  bool Folder = false;
  qint64 Size = 0;
  double Date = 0;
};
TFileState StateOf(const QString& path) {
  TFileState s;
  struct stat st {};
  // Any stat failure, not only a missing file, yields "not existing" with zero size and date; stat
  // follows symlinks, so a link reports its target.
  if (::stat(EncodePath(path).constData(), &st) != 0) return s;
  s.Exists = true;
  s.Folder = S_ISDIR(st.st_mode);
  s.Size = st.st_size;
  // Nanoseconds are passed as well, so dates compare finer than whole seconds.
  s.Date = FileTimeToDayNumber(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return s;
}

// Only the last suffix, uppercased: "a.tar.Mp3" gives "MP3", and a name without a dot gives an
// empty string.
QString Upper(const QString& path) { return QFileInfo(path).suffix().toUpper(); }

// The tracks of the ids, removed through RemoveTracks (files stay) when the settings ask;
// reported as kept otherwise.
void RemoveGoneTracks(const std::vector<int>& ids, const TChangeReporter& report) {
  if (ids.empty()) return;
  // Read once, so the whole batch follows one setting.
  const bool remove = Settings()->autoRemoveDeadLinks;
  // Ids go in chunks of 500, each loaded with one IN (?, ?, …) query; e.g. 1200 ids make queries
  // of 500, 500 and 200.
  for (size_t at = 0; at < ids.size(); at += 500) {
    QStringList marks;
    QVariantList params;
    for (size_t i = at; i < std::min(ids.size(), at + 500); ++i) {
      marks << QStringLiteral("?");
      params << ids[i];
    }
    const TSongRefs songs = LoadSongs(QStringLiteral(" AND Songs.ID IN (") + marks.join(u',') + u')', params);
    if (remove) {
      TNoDialogsScope quiet;
      RemoveTracks(Borrow(songs), false, false, rcLibraryOnly);
    }
    // Only loaded tracks are reported, so ids whose rows no longer exist report nothing.
    for (const TSongRef& s : songs) Report(report, remove ? "removed" : "kept", s->SongPath);
  }
}

// Scans the files into the library: folder by folder where many are in one folder.
void ScanFiles(const QStringList& files) {
  if (files.isEmpty()) return;
  std::map<QString, QStringList> byFolder;
  // std::map keeps folders sorted, so they are scanned in path order.
  for (const QString& f : files) byFolder[QFileInfo(f).path()] << f;
  TScanSetting setting;
  setting.Extensions = Settings()->ScanExts;
  setting.AutoAdded = true;
  // Only the folder itself is read, not what lies below it.
  setting.IncludeSubfolders = false;
  TNoDialogsScope quiet;
  for (const auto& [folder, list] : byFolder) {
    // E.g. 10 files in one folder cost one folder scan, while 3 in another cost 3 single-file
    // scans.
    if (list.size() >= kFolderScanFrom) {
      const QStringList one{folder};
      ScanFolders(&one, setting);
    } else {
      for (const QString& f : list) ScanFolders(nullptr, setting, f);
    }
  }
}
}  // namespace

bool HandleRenamedPath(const QString& oldPath, const QString& newPath, const TChangeReporter& report) {
  const TFileState target = StateOf(newPath);
  // A folder at the new path means a folder move, and its rows are rewritten without rescanning
  // any file.
  if (target.Folder) {
    // A folder renamed or moved: each track below it follows, one unit.
    const TMediaLocation from = LocatePath(oldPath, true);
    // A negative medium means the old path lies on no known medium, so nothing changes.
    if (from.IDMedia < 0) return false;
    const QString oldStored = from.StoredPath.endsWith(u'/') ? from.StoredPath : from.StoredPath + u'/';
    const TTrackTest below = TracksBelowFolder(from.IDMedia, oldStored);
    std::vector<std::pair<int, QString>> rows;
    if (auto q = OpenString(QStringLiteral("SELECT Songs.ID, Songs.SongPath FROM Songs WHERE 1 = 1") + below.Condition,
                            below.Params))
      for (; !q->Eof(); q->Next()) rows.emplace_back(static_cast<int>(q->Int(0)), q->Str(1));
    if (rows.empty()) return false;
    bool changed = false;
    for (const auto& [id, stored] : rows) {
      // rel is the stored path past the old prefix; e.g. prefix "…/Old/" and row "…/Old/cd1/t.mp3"
      // give "cd1/t.mp3", which becomes newPath + "/cd1/t.mp3".
      const QString rel = stored.mid(oldStored.size());
      const QString newFile = newPath + u'/' + rel;
      if (MoveTrackRow(id, newFile)) changed = true;
    }
    // Reported once for the whole folder, even when no row moved; the return value tells whether
    // any did.
    Report(report, "moved", oldPath + QStringLiteral(" -> ") + newPath);
    return changed;
  }

  const int id = StoredSongIdOfPath(oldPath);
  // An unknown old path is treated as a new file at the new path, and false is returned even if
  // that adds it.
  if (id <= 0) {
    HandleChangedPaths({newPath}, report);  // a file the library did not have
    return false;
  }
  // A target that vanished before this ran leaves the row where it was.
  if (!target.Exists) return false;
  if (!MoveTrackRow(id, newPath)) return false;
  TellTracksStored({id}, false);
  Report(report, "moved", oldPath + QStringLiteral(" -> ") + newPath);
  // What the file holds may have changed on the way.
  TScanSetting setting;
  // The program's known extensions rather than the user's ScanExts, so a moved track is rescanned
  // even when its type is off the scan list.
  setting.Extensions = KnownScanExtensions();
  TNoDialogsScope quiet;
  ScanFolders(nullptr, setting, newPath);
  return true;
}

void HandleChangedPaths(const QStringList& paths, const TChangeReporter& report) {
  const QStringList ours = KnownScanExtensions();
  const QStringList scanExts = Settings()->ScanExts;
  struct TFresh {
    QString Path;
    TFileState State;
  };
  std::vector<TFresh> fresh;
  QStringList changed;
  std::vector<int> gone;
  QSet<QString> seen;
  for (const QString& path : paths) {
    // Duplicate paths in one batch are handled once.
    if (seen.contains(path)) continue;
    seen.insert(path);
    const QString ext = Upper(path);
    // M3U is a known extension, yet it is never treated as a track here.
    if (!ours.contains(ext) || ext == QStringLiteral("M3U")) {
      Trace(QStringLiteral("Auto-scan: Isn't our file, ignoring."));
      continue;
    }
    const TFileState state = StateOf(path);
    if (state.Folder) continue;
    const int id = StoredSongIdOfPath(path);
    // Stored and missing is gone, stored and present is changed, unstored and present is fresh; an
    // unstored path with no file is dropped.
    if (id > 0 && !state.Exists) gone.push_back(id);
    else if (id > 0) changed << path;
    else if (state.Exists) fresh.push_back({path, state});
  }

  // New files: moved tracks first (their rows go with them), then the others are scanned.
  QStringList toScan;
  if (!fresh.empty()) {
    std::vector<qint64> sizes;
    for (const TFresh& f : fresh) sizes.push_back(f.State.Size);
    const std::vector<TMovedRow> rows = RowsOfSizes(sizes);
    QHash<qint64, std::vector<const TMovedRow*>> bySize;
    // Rows are indexed by file length, so each new file checks only rows of its own size.
    for (const TMovedRow& r : rows) bySize[r.FileLength].push_back(&r);
    // taken stops two new files in one batch from claiming the same row.
    QSet<int> taken;
    QHash<int, bool> goneRows;  // each row's file is looked for once
    const auto rowGone = [&](const TMovedRow* r) {
      const auto it = goneRows.constFind(r->ID);
      if (it != goneRows.cend()) return *it;
      // The result is stored, so TrackFileGone runs once per row however many new files share its
      // size.
      return goneRows[r->ID] = TrackFileGone(r->IDMedia, r->StoredPath);
    };
    for (const TFresh& f : fresh) {
      std::vector<const TMovedRow*> matching;
      for (const TMovedRow* r : bySize.value(f.State.Size))
        if (!taken.contains(r->ID) && SameFileState(f.State.Size, f.State.Date, r->FileLength, r->FileModified) && rowGone(r))
          matching.push_back(r);
      const int id = ChooseMovedRow(matching, f.Path);
      // With no row chosen, or a failed move, the file falls through to a normal scan.
      if (id > 0 && MoveTrackRow(id, f.Path)) {
        taken.insert(id);
        TellTracksStored({id}, false);
        Report(report, "moved", f.Path);
        continue;
      }
      // Only extensions in the user's scan list are scanned; other known types are left alone.
      if (scanExts.contains(Upper(f.Path))) toScan << f.Path;
    }
  }
  // A track whose file went and came back elsewhere in this batch is not gone.
  if (!fresh.empty()) std::erase_if(gone, [](int id) {
    const TSongRefs rows = LoadSongs(QStringLiteral(" AND Songs.ID = ?"), {id});
    return rows.empty() || !TrackFileGone(rows.front()->IDMedia, rows.front()->SongPath);
  });
  // Changed files are rescanned together with the new ones, grouped by folder.
  ScanFiles(toScan + changed);
  // A new file is "added" when the scan gave it a row, otherwise "skipped".
  for (const QString& p : toScan) Report(report, StoredSongIdOfPath(p) > 0 ? "added" : "skipped", p);
  for (const QString& p : changed) Report(report, "updated", p);
  RemoveGoneTracks(gone, report);
}

void HandleFolderGone(const QString& folder, const TChangeReporter& report) {
  const TMediaLocation loc = LocatePath(folder, false);
  if (loc.IDMedia < 0) return;
  // Each track below the folder is checked on its own, so files still present keep their rows.
  const TTrackTest below = TracksBelowFolder(loc.IDMedia, loc.StoredPath.endsWith(u'/') ? loc.StoredPath : loc.StoredPath + u'/');
  std::vector<int> ids;
  if (auto q = OpenString(QStringLiteral("SELECT Songs.ID, Songs.IDMedia, Songs.SongPath FROM Songs WHERE 1 = 1") + below.Condition,
                          below.Params))
    for (; !q->Eof(); q->Next())
      if (TrackFileGone(static_cast<int>(q->Int(1)), q->Str(2))) ids.push_back(static_cast<int>(q->Int(0)));
  RemoveGoneTracks(ids, report);
}

bool ScanMonitoredFolder(const QString& folder, bool subfolders, const TChangeReporter& report) {
  Trace(QStringLiteral("Auto-scan: Full scan ") + folder);
  TScanSetting setting;
  setting.Extensions = Settings()->ScanExts;
  setting.AutoAdded = true;
  setting.IncludeSubfolders = subfolders;
  const QStringList one{folder};
  {
    TNoDialogsScope quiet;
    // The counters are copied before the scan, so "scanned" is reported only when the scan added
    // or updated tracks.
    const TScanCounters before = ScanCounters();
    // A failed scan returns at once and skips the dead link pass.
    if (ScanFolders(&one, setting) != 0) return false;
    const TScanCounters& after = ScanCounters();
    if (report && (after.New != before.New || after.Updated != before.Updated))
      report(QStringLiteral("scanned"), folder);
  }
  // Without autoRemoveDeadLinks no dead links are looked for, so a full scan reports no "kept".
  if (!Settings()->autoRemoveDeadLinks) return true;
  const TMediaLocation loc = LocatePath(folder, false);
  if (loc.IDMedia < 0) return true;
  const QString stored = loc.StoredPath.endsWith(u'/') ? loc.StoredPath : loc.StoredPath + u'/';
  const TTrackTest below = TracksBelowFolder(loc.IDMedia, stored);
  std::vector<int> ids;
  if (auto q = OpenString(QStringLiteral("SELECT Songs.ID, Songs.IDMedia, Songs.SongPath FROM Songs WHERE 1 = 1") + below.Condition +
                              QStringLiteral(" ORDER BY Songs.SongPath"),
                          below.Params))
    for (; !q->Eof(); q->Next()) {
      const QString path = q->Str(2);
      // Without subfolders, a row with another "/" past the prefix lies deeper and is skipped;
      // e.g. prefix "…/A/" and "…/A/x/t.mp3".
      if (!subfolders && path.indexOf(u'/', stored.size()) >= 0) continue;
      if (TrackFileGone(static_cast<int>(q->Int(1)), path)) ids.push_back(static_cast<int>(q->Int(0)));
    }
  RemoveGoneTracks(ids, report);
  return true;
}

QStringList FilesOfFolder(const QString& top, bool subfolders) {
  QStringList files;
  // An explicit stack replaces recursion, giving a depth-first walk; file order follows readdir.
  std::vector<QString> stack{top};
  while (!stack.empty()) {
    const QString folder = stack.back();
    stack.pop_back();
    DIR* dir = ::opendir(EncodePath(folder).constData());
    // A folder that cannot be opened is skipped silently, with everything below it.
    if (!dir) continue;
    while (const dirent* e = ::readdir(dir)) {
      // Names starting with a dot are skipped: ".", ".." and hidden entries.
      if (e->d_name[0] == '.') continue;
      const QString path = folder + u'/' + DecodePath(e->d_name);
      unsigned char type = e->d_type;
      // When readdir gives no type, lstat decides without following links, so a symlink stays
      // unknown and is ignored.
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::lstat(EncodePath(path).constData(), &st) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      // Symlinks and other types are never listed or entered.
      if (type == DT_REG) files << path;
      else if (type == DT_DIR && subfolders) stack.push_back(path);
    }
    ::closedir(dir);
  }
  return files;
}
