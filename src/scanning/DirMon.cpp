/*
 * Runs an inotify folder watcher whose reader thread owns all watch bookkeeping. Public calls only
 * queue commands and write the eventfd; the reader's poll loop then runs those commands, reads
 * kernel records and hands each round's events to the handler. Two maps, path by descriptor and
 * descriptor by path, are changed only by the reader, and their lock lets WatchCount read them. An
 * IN_MOVED_FROM waits in pendingFrom by cookie until its IN_MOVED_TO arrives, or a poll timeout
 * turns it into a deletion. Folder renames rewrite the mapped paths of the whole subtree, and
 * folders that leave the trees drop their watches.
 */
#include "scanning/DirMon.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QHash>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "Comps/Trace.h"
#include "core/PathUtils.h"
#include "core/FileNames.h"

namespace {
// IN_ONLYDIR makes a path that is not a folder fail instead of being watched, IN_DONT_FOLLOW keeps
// a symbolic link from being followed, and IN_EXCL_UNLINK stops events from children already
// unlinked.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr size_t kReadBuffer = 64 * 1024;  // many records per read: a burst costs few wake-ups

QString Join(const QString& folder, const QString& name) { return folder == u'/' ? folder + name : folder + u'/' + name; }
bool IsBelow(const QString& path, const QString& folder) {
  // The slash test keeps "/musicx" from counting as below "/music"; a folder is not below itself.
  return path.size() > folder.size() && path.startsWith(folder) && path[folder.size()] == u'/';
}
}  // namespace

struct TDirMon::TImpl {
  THandler handler;
  TOptions options;
  int fd = -1;
  int wake = -1;  // eventfd: commands queued or stop
  std::thread reader;
  std::atomic<bool> stop{false};

  struct TCommand {
    bool add = true;
    QString root;
    bool subtree = true;
  };
  std::mutex commandsLock;
  std::deque<TCommand> commands;

  // The watches; only the reader changes them, the lock serves WatchCount.
  mutable std::mutex watchLock;
  QHash<int, QString> pathOfWatch;
  QHash<QString, int> watchOfPath;
  struct TRoot {
    QString path;
    bool subtree;
  };
  std::vector<TRoot> roots;
  std::atomic<bool> limitReached{false};

  struct TPendingFrom {
    QString path;
    bool folder;
  };
  // IN_MOVED_FROM halves by cookie; only the reader touches this map, so it has no lock.
  QHash<uint32_t, TPendingFrom> pendingFrom;

  void Run();
  void RunCommands(std::vector<TDirMonEvent>& out);
  void ReadRecords(std::vector<TDirMonEvent>& out);
  void FlushPending(std::vector<TDirMonEvent>& out);
  bool WatchesSubfolders(const QString& folder) const;
  // Watches folder and, with subtree, the folders below; refused folders go to unwatched.
  int WatchFolder(const QString& folder, bool subtree, QStringList* unwatched);
  void ForgetTree(const QString& folder, bool removeWatches);
  void MoveTree(const QString& from, const QString& to);
};

TDirMon::TDirMon(THandler handler) : TDirMon(std::move(handler), TOptions{}) {}

TDirMon::TDirMon(THandler handler, TOptions options) : d_(std::make_unique<TImpl>()) {
  d_->handler = std::move(handler);
  d_->options = options;
  d_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (d_->fd < 0) throw EDirMonError(QString::fromLocal8Bit(std::strerror(errno)));
  d_->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The inotify descriptor is closed by hand here because a throwing constructor never runs the
  // destructor.
  if (d_->wake < 0) {
    const int e = errno;
    ::close(d_->fd);
    throw EDirMonError(QString::fromLocal8Bit(std::strerror(e)));
  }
  d_->reader = std::thread([d = d_.get()] { d->Run(); });
}

TDirMon::~TDirMon() {
  // stop is set before the wake-up so the reader sees it once poll returns; the descriptors close
  // only after the join, so the reader never uses a closed one.
  d_->stop = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(d_->wake, &one, sizeof one);
  d_->reader.join();
  ::close(d_->wake);
  ::close(d_->fd);  // removes every watch
}

void TDirMon::AddTree(const QString& root, bool subtree) {
  {
    std::lock_guard lock(d_->commandsLock);
    d_->commands.push_back({true, ExcludeTrailingSlashes(root), subtree});
  }
  const uint64_t one = 1;
  // Each write adds to the eventfd counter; one read in Run clears it and RunCommands drains the
  // whole queue, so several calls may share one wake-up.
  [[maybe_unused]] const ssize_t n = ::write(d_->wake, &one, sizeof one);
}

void TDirMon::RemoveTree(const QString& root) {
  {
    std::lock_guard lock(d_->commandsLock);
    d_->commands.push_back({false, ExcludeTrailingSlashes(root), true});
  }
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(d_->wake, &one, sizeof one);
}

int TDirMon::WatchCount() const {
  std::lock_guard lock(d_->watchLock);
  return static_cast<int>(d_->pathOfWatch.size());
}

bool TDirMon::LimitReached() const { return d_->limitReached; }

void TDirMon::TImpl::Run() {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  while (!stop) {
    // With renames waiting, poll times out after PairWaitMs so their unpaired halves can become
    // deletions; otherwise it blocks until a descriptor is ready.
    const int timeout = pendingFrom.isEmpty() ? -1 : options.PairWaitMs;
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) {
      Trace(QStringLiteral("File monitor: poll failed: ") + QString::fromLocal8Bit(std::strerror(errno)));
      break;
    }
    std::vector<TDirMonEvent> out;
    if (ready == 0) FlushPending(out);  // the partners of the waiting renames did not come
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
      if (stop) break;
      // Commands run before this round's records are read, so watches they add are already mapped
      // when those records are looked up.
      RunCommands(out);
    }
    while (options.Hold && options.Hold->load() && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ready > 0 && (fds[0].revents & POLLIN)) ReadRecords(out);
    if (!out.empty() && handler) handler(std::move(out));
  }
}

void TDirMon::TImpl::RunCommands(std::vector<TDirMonEvent>& out) {
  for (;;) {
    TCommand c;
    {
      std::lock_guard lock(commandsLock);
      // The lock is held only to take one command, so AddTree and RemoveTree callers never wait on
      // a long tree walk.
      if (commands.empty()) return;
      c = std::move(commands.front());
      commands.pop_front();
    }
    if (!c.add) {
      ForgetTree(c.root, true);
      std::erase_if(roots, [&](const TRoot& r) { return r.path == c.root; });
      continue;
    }
    roots.push_back({c.root, c.subtree});
    TDirMonEvent e;
    e.Kind = TDirMonEvent::TreeWatched;
    e.Path = c.root;
    e.Watched = WatchFolder(c.root, c.subtree, &e.Unwatched);
    out.push_back(std::move(e));
  }
}

bool TDirMon::TImpl::WatchesSubfolders(const QString& folder) const {
  for (const TRoot& r : roots)
    if (r.subtree && (folder == r.path || IsBelow(folder, r.path))) return true;
  return false;
}

int TDirMon::TImpl::WatchFolder(const QString& top, bool subtree, QStringList* unwatched) {
  int watched = 0;
  // An explicit stack walks the tree depth-first, so deep trees need no recursion.
  std::vector<QString> stack{top};
  while (!stack.empty()) {
    const QString folder = stack.back();
    stack.pop_back();
    const QByteArray bytes = EncodePath(folder);
    // A folder already mapped is not refused by MaxWatches, because watching it again reuses its
    // descriptor without adding one.
    bool refused = options.MaxWatches >= 0 && [&] {
      std::lock_guard lock(watchLock);
      return pathOfWatch.size() >= options.MaxWatches && !watchOfPath.contains(folder);
    }();
    int wd = -1;
    if (!refused) {
      wd = inotify_add_watch(fd, bytes.constData(), kWatchMask);
      // ENOSPC means the system's watch limit; other errors are traced, and the folder is neither
      // watched nor listed as unwatched.
      if (wd < 0 && errno == ENOSPC) refused = true;
      else if (wd < 0) Trace(QStringLiteral("File monitor: cannot watch %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (refused) {
      unwatched->append(folder);
      limitReached = true;
    }
    if (wd >= 0) {
      std::lock_guard lock(watchLock);
      const auto old = pathOfWatch.constFind(wd);  // the same folder under another name: the new one holds
      if (old != pathOfWatch.cend()) watchOfPath.remove(*old);
      pathOfWatch.insert(wd, folder);
      watchOfPath.insert(folder, wd);
      ++watched;
    }
    // Subfolders are walked even when this folder was refused, so each of them is tried and, if
    // refused, listed too.
    if (!subtree) continue;
    DIR* dir = ::opendir(bytes.constData());
    if (!dir) continue;
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;  // ".", ".." and hidden folders, as the scanner skips them
      if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;  // links are not followed
      const QString child = Join(folder, DecodePath(entry->d_name));
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        if (::lstat(EncodePath(child).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      }
      stack.push_back(child);
    }
    ::closedir(dir);
  }
  return watched;
}

void TDirMon::TImpl::ForgetTree(const QString& folder, bool removeWatches) {
  std::lock_guard lock(watchLock);
  for (auto it = watchOfPath.begin(); it != watchOfPath.end();) {
    if (it.key() == folder || IsBelow(it.key(), folder)) {
      // Removed watches later produce IN_IGNORED records; their descriptors are already gone from
      // pathOfWatch, so ReadRecords skips them.
      if (removeWatches) inotify_rm_watch(fd, it.value());
      pathOfWatch.remove(it.value());
      it = watchOfPath.erase(it);
    } else {
      ++it;
    }
  }
}

void TDirMon::TImpl::MoveTree(const QString& from, const QString& to) {
  std::lock_guard lock(watchLock);
  std::vector<std::pair<QString, int>> moved;
  // Moved entries are collected and reinserted after the loop, so no keys are added to the hash
  // while it is walked.
  for (auto it = watchOfPath.begin(); it != watchOfPath.end();) {
    if (it.key() == from || IsBelow(it.key(), from)) {
      // Example: moving "/m/a" to "/m/c" turns "/m/a/b" into "/m/c/b" with the same descriptor;
      // pathOfWatch's insert then replaces the old path.
      moved.emplace_back(to + it.key().mid(from.size()), it.value());
      it = watchOfPath.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [path, wd] : moved) {
    watchOfPath.insert(path, wd);
    pathOfWatch.insert(wd, path);
  }
}

void TDirMon::TImpl::FlushPending(std::vector<TDirMonEvent>& out) {
  // Each waiting IN_MOVED_FROM is reported as a deletion, its partner not having come within
  // PairWaitMs or having been lost to an overflow.
  for (const TPendingFrom& p : std::as_const(pendingFrom)) {
    TDirMonEvent e;
    e.Kind = p.folder ? TDirMonEvent::FolderDeleted : TDirMonEvent::Deleted;
    e.Path = p.path;
    // A folder that left keeps its watches on its new place: they go, with everything below.
    if (p.folder) ForgetTree(p.path, true);
    out.push_back(std::move(e));
  }
  pendingFrom.clear();
}

void TDirMon::TImpl::ReadRecords(std::vector<TDirMonEvent>& out) {
  alignas(inotify_event) char buffer[kReadBuffer];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // The descriptor is non-blocking, so the loop reads until the queue is empty; a failed read
    // also ends it.
    if (got <= 0) return;  // EAGAIN: all read
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (at > got) break;  // a record cut short: never read past the buffer
      if (ev->mask & IN_Q_OVERFLOW) {
        Trace(QStringLiteral("File monitor: the kernel's event queue overflowed"));
        FlushPending(out);
        out.push_back({TDirMonEvent::Overflow, {}, {}, {}, 0});
        continue;
      }
      QString folder;
      {
        std::lock_guard lock(watchLock);
        const auto it = pathOfWatch.constFind(ev->wd);
        if (it == pathOfWatch.cend()) continue;  // a watch that went meanwhile
        folder = *it;
      }
      if (ev->mask & IN_IGNORED) {  // the folder went, or its file system was unmounted
        std::lock_guard lock(watchLock);
        pathOfWatch.remove(ev->wd);
        // The path is unmapped only if it still points at this descriptor, since a rename may have
        // given the path to another watch.
        if (watchOfPath.value(folder, -1) == ev->wd) watchOfPath.remove(folder);
        continue;
      }
      if (ev->len == 0) continue;  // events of the watched folder itself (IN_DELETE_SELF)
      // The kernel pads names with NUL bytes up to len, so the name ends at the first NUL.
      const QString name = DecodePath(QByteArrayView(ev->name, qstrnlen(ev->name, ev->len)));
      if (name.isEmpty() || name.contains(u'/')) continue;
      const QString path = Join(folder, name);
      const bool isDir = ev->mask & IN_ISDIR;
      if (isDir && name.startsWith(u'.')) continue;  // hidden folders are not watched or scanned

      if (ev->mask & IN_MOVED_FROM) {
        // The FROM waits here until a TO with the same cookie arrives or FlushPending reports it
        // as a deletion.
        pendingFrom.insert(ev->cookie, {path, isDir});
      } else if (ev->mask & IN_MOVED_TO) {
        const auto from = pendingFrom.constFind(ev->cookie);
        if (from != pendingFrom.cend()) {
          // A folder rename moves the mapped paths of its whole subtree, because the watches stay
          // on the same folders.
          if (isDir) MoveTree(from->path, path);
          out.push_back({isDir ? TDirMonEvent::FolderRenamed : TDirMonEvent::Renamed, from->path, path, {}, 0});
          pendingFrom.erase(from);
        } else if (isDir) {
          TDirMonEvent e{TDirMonEvent::FolderCreated, path, {}, {}, 0};
          // The new folder gets watches only when its parent lies in a tree watched with
          // subfolders; its content is walked for watches but not reported.
          if (WatchesSubfolders(folder)) WatchFolder(path, true, &e.Unwatched);
          out.push_back(std::move(e));
        } else {
          out.push_back({TDirMonEvent::Created, path, {}, {}, 0});
        }
      } else if (ev->mask & IN_CREATE) {
        if (isDir) {
          TDirMonEvent e{TDirMonEvent::FolderCreated, path, {}, {}, 0};
          if (WatchesSubfolders(folder)) WatchFolder(path, true, &e.Unwatched);
          out.push_back(std::move(e));
        } else {
          out.push_back({TDirMonEvent::Created, path, {}, {}, 0});
        }
      } else if (ev->mask & IN_DELETE) {
        out.push_back({isDir ? TDirMonEvent::FolderDeleted : TDirMonEvent::Deleted, path, {}, {}, 0});
      } else if (ev->mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
        if (!isDir) out.push_back({TDirMonEvent::Modified, path, {}, {}, 0});
      }
    }
  }
}
