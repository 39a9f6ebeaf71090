#pragma once
// The file monitor: keeps the library in step with the folders of the settings section
// "AutoScan" while the program runs.
//
// Threads and data:
// - the directory watcher's reader (TDirMon) turns inotify records into events and hands them
//   to QueueChange / QueueRename / the folder items, which only append to the change queue
//   under the monitor lock;
// - one worker (a registered TThreader at priority "lower") takes the items that have settled
//   (no event for SettleMs) as one batch and updates the library: renames first, then the files
//   of the batch together (moved tracks, scans, removals), then folders that left. Start-up
//   scans, overflow rescans and polls of unwatched folders are items of the same queue that do
//   not settle;
// - the main thread only reads and writes the folder list, starts the watches (the walk of the
//   trees runs on the reader) and follows drive changes: a medium that leaves loses its
//   watches, one that comes back (at any mount point) gets them again and a rescan.
// A folder is kept as its medium's key and its path inside the medium, so a disk mounted at
// another place keeps its watch. Folders on network file systems get a scan at start and no
// watches. Folders the system's watch limit refuses are rescanned every PollSeconds; the limit
// is reported once, naming fs.inotify.max_user_watches.
// The program's own changes are left out (core/OwnFileChanges.h).
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class IniFile;

struct TAutoScanFolder {
  QString Path;  // absolute, no trailing "/", where the folder is now
  bool Subfolders = true;
  bool ScanOnStart = true;
  QString VolumeKey;   // its medium
  QString StoredPath;  // ":/…" inside the medium
};

class TAutoScanner {
 public:
  struct TOptions {
    qint64 SettleMs = 3000;   // quiet time before a changed path is handled
    int PollSeconds = 300;    // rescans of folders that have no watches
    int PairWaitMs = 30;      // see TDirMon
    int MaxWatches = -1;      // a lower watch limit than the system's (tests)
    const std::atomic<bool>* HoldReader = nullptr;  // see TDirMon (tests)
  };
  TAutoScanner();
  explicit TAutoScanner(TOptions options);
  ~TAutoScanner();  // stops the watches and the worker (the batch in hand is finished)
  TAutoScanner(const TAutoScanner&) = delete;
  TAutoScanner& operator=(const TAutoScanner&) = delete;

  // The folders from the settings file's section "AutoScan" (FolderCount; Path, Subfolders,
  // ScanOnStart, Media and Relative n; SettleMs, PollSeconds). Main thread.
  void LoadFolders();
  void LoadFolders(const IniFile& ini, const QString& section);
  void SaveFolders();
  void SaveFolders(IniFile& ini, const QString& section) const;
  void AddFolder(const QString& path, bool subfolders, bool scanOnStart);
  void ClearFolders();
  std::vector<TAutoScanFolder> Folders() const;

  // (Re)starts the watches of the folders and the worker. Main thread.
  void StartMonitoring();
  // Queues a scan of each folder marked for it (and of network folders). Main thread.
  void QueueStartupScans();

  // Changes seen (any thread). Paths are absolute. Own changes (IsIgnoredPath) end here.
  void QueueChange(const QString& path);
  void QueueRename(const QString& oldPath, const QString& newPath);

  // A line per change made to the library ("added PATH", "moved OLD -> NEW"…), called on the
  // worker.
  void SetReporter(std::function<void(const QString&)> reporter);
  // True when nothing is queued or being handled.
  bool Idle() const;
  // Watches in place, and the trees whose first walk has ended.
  int WatchCount() const;
  int TreesWatched() const;
  // Folders the limit left without watches (polled instead).
  QStringList PolledFolders() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> d_;
};
