/*
 * TImpl holds the state that three threads share. Push appends items to a list under one mutex,
 * merging repeated Change items for a path through a hash of list iterators, and wakes the worker.
 * OnEvents (on the watcher's reader) and QueueChange/QueueRename turn events into items.
 * WorkerLoop takes the items that are due through TakeSettled and hands each batch to Handle
 * outside the lock. On the main thread, Resolve maps each folder's medium to its current mount
 * point, and StartMonitoring and FollowDrives keep the watched roots in step with it.
 */
#include "scanning/FileMonitor.h"

#include <QHash>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"
#include "core/PathUtils.h"
#include "core/EventHub.h"
#include "core/IniFile.h"
#include "core/OwnFileChanges.h"
#include "core/Settings.h"
#include "scanning/DirMon.h"
#include "scanning/MediaManage.h"
#include "scanning/MonitorChanges.h"

namespace {
const QString kSection = QStringLiteral("AutoScan");

// Time is when the item was last pushed (or merged into) and starts its settle wait; items with
// Settles false are taken on the next worker pass. Subfolders is read only by Rescan items.
struct TAutoModifItem {
  enum TKind { Change, Rename, FolderScan, FolderGone, Rescan };
  TKind Kind = Change;
  qint64 Time = 0;  // of the last event (TickCount)
  QString Path, NewPath;
  bool Subfolders = true;
  bool Settles = true;
};

}  // namespace

struct TAutoScanner::TImpl {
  TOptions options;
  std::vector<TAutoScanFolder> folders;  // main thread

  mutable std::mutex lock;  // the monitor lock: the queue, busy, polled, the watched roots
  std::condition_variable wake;
  std::list<TAutoModifItem> queue;
  // Iterators of a std::list stay valid when other elements are erased, so these entries remain
  // usable until TakeSettled erases their own item.
  QHash<QString, std::list<TAutoModifItem>::iterator> changes;  // the Change items by path
  bool busy = false;
  bool stop = false;
  QStringList polled;
  qint64 lastPoll = 0;
  struct TWatched {
    QString path;
    bool subfolders;
  };
  std::vector<TWatched> watched;  // the roots given to the watcher
  std::function<void(const QString&)> reporter;

  // treesWatched is written on the reader and read by TreesWatched; limitReported lets only the
  // first ReportLimit show the warning.
  std::atomic<int> treesWatched{0};
  std::atomic<bool> limitReported{false};
  std::unique_ptr<TDirMon> watcher;
  std::unique_ptr<TThreader> worker;
  std::unique_ptr<QObject> context;  // the drive-change connection

  // Change items for one path collapse into one. With SettleMs 3000, events for /a at 0, 1000 and
  // 2500 leave one item with Time 2500, handled from 5500 on. Other kinds are always appended, and
  // the worker is woken after the lock is released.
  void Push(TAutoModifItem item) {
    {
      std::lock_guard guard(lock);
      if (item.Kind == TAutoModifItem::Change) {
        const auto it = changes.constFind(item.Path);
        if (it != changes.cend()) {
          (*it)->Time = item.Time;  // a burst of events for one file is one item
          return;
        }
        queue.push_back(std::move(item));
        changes.insert(queue.back().Path, std::prev(queue.end()));
      } else {
        queue.push_back(std::move(item));
      }
    }
    wake.notify_one();
  }

  void OnEvents(std::vector<TDirMonEvent>&& events);
  void ReportLimit(const QStringList& unwatched);
  void Report(const QString& what, const QString& path);
  std::vector<TAutoModifItem> TakeSettled(qint64 now);
  void Handle(std::vector<TAutoModifItem>& batch);
  void WorkerLoop(TGenThread& thread);
  QString Resolve(const TAutoScanFolder& f) const;
  void FollowDrives();
};

TAutoScanner::TAutoScanner() : TAutoScanner(TOptions{}) {}

TAutoScanner::TAutoScanner(TOptions options) : d_(std::make_unique<TImpl>()) { d_->options = options; }

// The order matters: dropping the context ends FollowDrives calls, dropping the watcher ends
// OnEvents pushes, stop is set under the lock so the waiting worker cannot miss it, and resetting
// the worker then waits for it.
TAutoScanner::~TAutoScanner() {
  d_->context.reset();
  d_->watcher.reset();  // no more events
  {
    std::lock_guard guard(d_->lock);
    d_->stop = true;
  }
  d_->wake.notify_all();
  d_->worker.reset();  // waits for the worker, letting its main-thread calls run
}

// ---- Folders --------------------------------------------------------------------------------

void TAutoScanner::LoadFolders() {
  if (const auto ini = OpenSettingsFile()) LoadFolders(*ini, kSection);
}

void TAutoScanner::LoadFolders(const IniFile& ini, const QString& section) {
  d_->folders.clear();
  // Values read from the file are floored: a negative SettleMs becomes 0, and a PollSeconds of 0
  // becomes 1.
  d_->options.SettleMs = std::max(0, ini.ReadInteger(section, QStringLiteral("SettleMs"), static_cast<int>(d_->options.SettleMs)));
  d_->options.PollSeconds = std::max(1, ini.ReadInteger(section, QStringLiteral("PollSeconds"), d_->options.PollSeconds));
  const int count = ini.ReadInteger(section, QStringLiteral("FolderCount"), 0);
  // At most 10000 entries are read. Entries with neither Path nor Relative are skipped, so the
  // list is renumbered when it is next saved.
  for (int n = 1; n <= count && n <= 10000; ++n) {
    const QString i = QString::number(n);
    TAutoScanFolder f;
    f.Path = ExcludeTrailingSlashes(ini.ReadString(section, QStringLiteral("Path") + i, QString()));
    f.VolumeKey = ini.ReadString(section, QStringLiteral("Media") + i, QString());
    f.StoredPath = ini.ReadString(section, QStringLiteral("Relative") + i, QString());
    if (f.Path.isEmpty() && f.StoredPath.isEmpty()) continue;
    f.Subfolders = ini.ReadBool(section, QStringLiteral("Subfolders") + i, true);
    f.ScanOnStart = ini.ReadBool(section, QStringLiteral("ScanOnStart") + i, true);
    d_->folders.push_back(std::move(f));
  }
}

void TAutoScanner::SaveFolders() {
  const auto ini = OpenSettingsFile();
  if (!ini) return;
  SaveFolders(*ini, kSection);
  if (!ini->Save()) Trace(QStringLiteral("Cannot save the monitored folders: ") + ini->ErrorString());
}

void TAutoScanner::SaveFolders(IniFile& ini, const QString& section) const {
  // Indexes are written as 1..N in list order, matching LoadFolders, which reads only up to
  // FolderCount.
  ini.WriteInteger(section, QStringLiteral("FolderCount"), static_cast<int>(d_->folders.size()));
  int n = 0;
  for (const TAutoScanFolder& f : d_->folders) {
    const QString i = QString::number(++n);
    ini.WriteString(section, QStringLiteral("Path") + i, f.Path);
    ini.WriteBool(section, QStringLiteral("Subfolders") + i, f.Subfolders);
    ini.WriteBool(section, QStringLiteral("ScanOnStart") + i, f.ScanOnStart);
    ini.WriteString(section, QStringLiteral("Media") + i, f.VolumeKey);
    ini.WriteString(section, QStringLiteral("Relative") + i, f.StoredPath);
  }
}

void TAutoScanner::AddFolder(const QString& path, bool subfolders, bool scanOnStart) {
  TAutoScanFolder f;
  f.Path = ExcludeTrailingSlashes(path);
  f.Subfolders = subfolders;
  f.ScanOnStart = scanOnStart;
  // The medium key is kept only for a present, non-network drive; otherwise Resolve returns the
  // absolute Path unchanged.
  const TMediaLocation loc = LocatePath(f.Path, false);
  if (loc.Drive.Present && loc.Drive.DriveType != dtNetwork) {
    f.VolumeKey = loc.Drive.VolumeKey;
    f.StoredPath = loc.StoredPath;
  }
  d_->folders.push_back(std::move(f));
}

void TAutoScanner::ClearFolders() { d_->folders.clear(); }

std::vector<TAutoScanFolder> TAutoScanner::Folders() const { return d_->folders; }

// Where the folder is now: on its medium wherever that is mounted; empty while it is absent.
QString TAutoScanner::TImpl::Resolve(const TAutoScanFolder& f) const {
  // Example: the key mounted at /media/x with StoredPath ":/Music" gives "/media/x/Music"; mounted
  // at "/", it gives "/Music".
  if (f.VolumeKey.isEmpty() || !f.StoredPath.startsWith(u':')) return f.Path;
  const QString mount = MountPointOfKey(f.VolumeKey);
  if (mount.isEmpty()) return {};
  const QString below = f.StoredPath.mid(1);  // "/…"
  return ExcludeTrailingSlashes(mount == u'/' ? below : ExcludeTrailingSlashes(mount) + below);
}

// ---- Watching ---------------------------------------------------------------------------------

void TAutoScanner::StartMonitoring() {
  TImpl& d = *d_;
  if (!d.watcher) {
    try {
      // The callback runs on the watcher's reader and captures the TImpl by reference. If
      // construction throws, watcher stays null: the roots are still resolved and the worker
      // started, but only queued scans run.
      d.watcher = std::make_unique<TDirMon>([&d](std::vector<TDirMonEvent>&& events) { d.OnEvents(std::move(events)); },
                                            TDirMon::TOptions{d.options.PairWaitMs, d.options.MaxWatches, d.options.HoldReader});
    } catch (const EDirMonError& e) {
      Trace(QStringLiteral("Exception in auto-scanner: ") + QString::fromStdString(e.what()));
    }
  }
  std::vector<TImpl::TWatched> roots;
  for (TAutoScanFolder& f : d.folders) {
    const QString path = d.Resolve(f);
    if (path.isEmpty()) {
      Trace(QStringLiteral("Auto-scan: %1 is not mounted; watched when it comes").arg(f.Path));
      continue;
    }
    // The folder's Path follows its current mount point, so Folders and SaveFolders give where it
    // is now.
    f.Path = path;
    if (GetDriveInfo(path).DriveType == dtNetwork) continue;  // scanned at start instead
    roots.push_back({path, f.Subfolders});
  }
  {
    // watched is replaced under the lock because OnEvents copies it on the reader when an overflow
    // comes. The old trees are removed before the new ones are added, so a root in both lists is
    // watched afresh.
    std::lock_guard guard(d.lock);
    if (d.watcher)
      for (const TImpl::TWatched& w : d.watched) d.watcher->RemoveTree(w.path);
    d.watched = roots;
    d.polled.clear();
  }
  d.treesWatched = 0;
  if (d.watcher)
    for (const TImpl::TWatched& w : roots) d.watcher->AddTree(w.path, w.subfolders);

  // The worker and the drive connection are made once; later calls only replace the watches.
  if (!d.worker) {
    d.worker = std::make_unique<TThreader>();
    d.worker->HasOwner = true;
    d.worker->FreeOnTerminate = false;
    d.worker->Priority = TThreadPriority::Lower;
    d.worker->CanBeEasilyTerminated = true;
    d.worker->OnCallProcObj = [&d](TGenThread& thread, const QVariant&) { d.WorkerLoop(thread); };
    d.worker->Start();
  }
  if (!d.context) {
    d.context = std::make_unique<QObject>();
    QObject::connect(&Events(), &TEventHub::DriveChanged, d.context.get(), [&d](const TDriveChange&) { d.FollowDrives(); });
  }
}

void TAutoScanner::QueueStartupScans() {
  for (const TAutoScanFolder& f : d_->folders) {
    const QString path = d_->Resolve(f);
    if (path.isEmpty()) continue;
    // Network folders are always scanned here because they never get watches.
    if (f.ScanOnStart || GetDriveInfo(path).DriveType == dtNetwork)
      d_->Push({TAutoModifItem::Rescan, TickCount(), path, {}, f.Subfolders, false});
  }
}

// A medium that left loses its watches; one that came (at any mount point) gets them and a scan.
void TAutoScanner::TImpl::FollowDrives() {
  // Roots are matched by path only. Example: a medium watched at /media/a that is now at /media/b
  // puts /media/a in gone and /media/b in came, which gets its watch and a Rescan that does not
  // settle.
  if (!watcher) return;
  std::vector<TWatched> now;
  for (TAutoScanFolder& f : folders) {
    const QString path = Resolve(f);
    if (path.isEmpty() || GetDriveInfo(path).DriveType == dtNetwork) continue;
    now.push_back({path, f.Subfolders});
    f.Path = path;
  }
  std::vector<TWatched> gone, came;
  {
    std::lock_guard guard(lock);
    for (const TWatched& w : watched)
      if (std::none_of(now.begin(), now.end(), [&](const TWatched& n) { return n.path == w.path; })) gone.push_back(w);
    for (const TWatched& n : now)
      if (std::none_of(watched.begin(), watched.end(), [&](const TWatched& w) { return n.path == w.path; })) came.push_back(n);
    watched = now;
  }
  for (const TWatched& w : gone) {
    Trace(QStringLiteral("Auto-scan: stop watching ") + w.path);
    watcher->RemoveTree(w.path);
  }
  for (const TWatched& w : came) {
    Trace(QStringLiteral("Auto-scan: watching ") + w.path);
    watcher->AddTree(w.path, w.subfolders);
    Push({TAutoModifItem::Rescan, TickCount(), w.path, {}, w.subfolders, false});
  }
}

void TAutoScanner::QueueChange(const QString& path) {
  if (IsIgnoredPath(path)) return;
  d_->Push({TAutoModifItem::Change, TickCount(), path, {}, true, true});
}

void TAutoScanner::QueueRename(const QString& oldPath, const QString& newPath) {
  if (IsIgnoredPath(oldPath) || IsIgnoredPath(newPath)) return;
  d_->Push({TAutoModifItem::Rename, TickCount(), oldPath, newPath, true, true});
}

// All events of one call share one time stamp. Created, Modified and Deleted all become Change
// items, so a burst of them for one file merges in Push.
void TAutoScanner::TImpl::OnEvents(std::vector<TDirMonEvent>&& events) {
  const qint64 now = TickCount();
  for (TDirMonEvent& e : events) {
    switch (e.Kind) {
      case TDirMonEvent::Created:
      case TDirMonEvent::Modified:
      case TDirMonEvent::Deleted:
        if (!IsIgnoredPath(e.Path)) Push({TAutoModifItem::Change, now, e.Path, {}, true, true});
        break;
      case TDirMonEvent::Renamed:
      case TDirMonEvent::FolderRenamed:
        if (!IsIgnoredPath(e.Path) && !IsIgnoredPath(e.NewPath)) Push({TAutoModifItem::Rename, now, e.Path, e.NewPath, true, true});
        break;
      case TDirMonEvent::FolderCreated:
        if (!IsIgnoredPath(e.Path)) Push({TAutoModifItem::FolderScan, now, e.Path, {}, true, true});
        if (!e.Unwatched.isEmpty()) ReportLimit(e.Unwatched);
        break;
      case TDirMonEvent::FolderDeleted:
        if (!IsIgnoredPath(e.Path)) Push({TAutoModifItem::FolderGone, now, e.Path, {}, true, true});
        break;
      // Events were lost, so each watched root gets a full Rescan; these items settle like changes
      // but are not merged.
      case TDirMonEvent::Overflow: {
        std::vector<TWatched> roots;
        {
          std::lock_guard guard(lock);
          roots = watched;
        }
        for (const TWatched& w : roots) Push({TAutoModifItem::Rescan, now, w.path, {}, w.subfolders, true});
        break;
      }
      case TDirMonEvent::TreeWatched:
        if (!e.Unwatched.isEmpty()) ReportLimit(e.Unwatched);
        ++treesWatched;
        break;
    }
  }
}

// polled gains each refused folder once; the worker rescans them every PollSeconds.
void TAutoScanner::TImpl::ReportLimit(const QStringList& unwatched) {
  {
    std::lock_guard guard(lock);
    for (const QString& f : unwatched)
      if (!polled.contains(f)) polled << f;
  }
  // Only the first call reports, so the count in the text is that of the first refused batch.
  if (limitReported.exchange(true)) return;
  const QString text =
      QStringLiteral("The file monitor has reached the system's limit of watched folders; %1 folder(s) are rescanned every %2 s "
                     "instead. Raise the limit with: sysctl fs.inotify.max_user_watches=524288")
          .arg(unwatched.size())
          .arg(options.PollSeconds);
  Trace(text);
  Report(QStringLiteral("limit"), text);
  PostToMainThread([text] { MessageDialog(text, mtWarning, Btns(mbOK)); });
}

// The reporter is copied under the lock and called outside it, so SetReporter may run meanwhile
// and the callback may call Idle or PolledFolders without blocking on the lock.
void TAutoScanner::TImpl::Report(const QString& what, const QString& path) {
  std::function<void(const QString&)> r;
  {
    std::lock_guard guard(lock);
    r = reporter;
  }
  if (r) r(what + u' ' + path);
}

// ---- The worker -----------------------------------------------------------------------------

// The items whose time has come (lock held): the settled ones, and those that do not settle.
std::vector<TAutoModifItem> TAutoScanner::TImpl::TakeSettled(qint64 now) {
  // Example with SettleMs 3000: an item with Time 1000 stays at now 3500 and is taken at 4000.
  // Taken items keep their queue order. A taken Change leaves the index, so a later event for that
  // path starts a new item.
  std::vector<TAutoModifItem> batch;
  for (auto it = queue.begin(); it != queue.end();) {
    if (it->Settles && now - it->Time < options.SettleMs) {
      ++it;  // still settling
      continue;
    }
    if (it->Kind == TAutoModifItem::Change) changes.remove(it->Path);
    batch.push_back(std::move(*it));
    it = queue.erase(it);
  }
  return batch;
}

void TAutoScanner::TImpl::WorkerLoop(TGenThread& thread) {
  // Dialogs are left out on this thread; ReportLimit posts its warning to the main thread instead.
  ThreadContext().mayShowDialogs = false;
  for (;;) {
    std::vector<TAutoModifItem> batch;
    {
      std::unique_lock guard(lock);
      for (;;) {
        if (stop || thread.Terminated()) return;
        const qint64 now = TickCount();
        // With PollSeconds 300, each polled folder gets a Rescan without subfolders every 300000
        // ms; these items do not settle.
        if (!polled.isEmpty() && now - lastPoll >= options.PollSeconds * 1000LL) {
          lastPoll = now;
          for (const QString& f : polled) queue.push_back({TAutoModifItem::Rescan, now, f, {}, false, false});
        }
        batch = TakeSettled(now);
        if (!batch.empty()) break;
        // busy drops only when nothing was taken, so Idle can report true only between batches.
        busy = false;
        // Items still settling: look again in 100 ms; none: sleep until one comes (or a poll is due).
        const auto wait = queue.empty() && polled.isEmpty() ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(100);
        wake.wait_for(guard, wait);
      }
      // busy is set before the lock is released, so Idle never sees an empty queue while a batch
      // is in hand.
      busy = true;
    }
    Handle(batch);
  }
}

// Exceptions are traced per step, so a failing step does not stop the rest of the batch. After the
// renames, all changed paths go to one HandleChangedPaths call; then FolderGone and Rescan items
// run one by one in queue order.
void TAutoScanner::TImpl::Handle(std::vector<TAutoModifItem>& batch) {
  const TChangeReporter report = [this](const QString& what, const QString& path) { Report(what, path); };
  const auto guarded = [](const std::function<void()>& work) {
    try {
      work();
    } catch (const std::exception& e) {
      Trace(QStringLiteral("Exception in auto-scanner: ") + QString::fromStdString(e.what()));
    }
  };
  // Renames first: a file renamed and then changed is found at its new place.
  for (const TAutoModifItem& item : batch)
    if (item.Kind == TAutoModifItem::Rename) {
      Trace(QStringLiteral("Auto-scan: Rename ") + item.Path + QStringLiteral(" to ") + item.NewPath);
      guarded([&] { HandleRenamedPath(item.Path, item.NewPath, report); });
    }
  QStringList paths;
  for (const TAutoModifItem& item : batch) {
    if (item.Kind == TAutoModifItem::Change) {
      Trace(QStringLiteral("Auto-scan: Modify ") + item.Path);
      paths << item.Path;
    } else if (item.Kind == TAutoModifItem::FolderScan) {
      // The files of a folder that appeared; those still being written wait for their own item.
      const QStringList files = FilesOfFolder(item.Path, true);
      // The lock is needed because the reader pushes into changes while this runs.
      std::lock_guard guard(lock);
      for (const QString& f : files)
        if (!changes.contains(f) && !IsIgnoredPath(f)) paths << f;
    }
  }
  if (!paths.isEmpty()) guarded([&] { HandleChangedPaths(paths, report); });
  for (const TAutoModifItem& item : batch) {
    if (item.Kind == TAutoModifItem::FolderGone) guarded([&] { HandleFolderGone(item.Path, report); });
    if (item.Kind == TAutoModifItem::Rescan) guarded([&] { ScanMonitoredFolder(item.Path, item.Subfolders, report); });
  }
}

// ---- State ------------------------------------------------------------------------------------

void TAutoScanner::SetReporter(std::function<void(const QString&)> reporter) {
  std::lock_guard guard(d_->lock);
  d_->reporter = std::move(reporter);
}

bool TAutoScanner::Idle() const {
  std::lock_guard guard(d_->lock);
  return d_->queue.empty() && !d_->busy;
}

// 0 when the watcher could not be made.
int TAutoScanner::WatchCount() const { return d_->watcher ? d_->watcher->WatchCount() : 0; }
int TAutoScanner::TreesWatched() const { return d_->treesWatched; }

QStringList TAutoScanner::PolledFolders() const {
  std::lock_guard guard(d_->lock);
  return d_->polled;
}
