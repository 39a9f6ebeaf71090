/*
 * Keeps process-wide lists of file and folder paths whose changes are the program's own. Add
 * appends an entry with a fresh id, Release marks it and stamps the time, and IsIgnoredPath
 * matches a path against the entries. All three work under the single mutex in the function-local
 * TIgnoreLists. Expired entries are pruned lazily, on release and on every query.
 */
#include "core/OwnFileChanges.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace {
// Until Released is set the entry never expires; ReleaseTime is a steady-clock millisecond value.
struct TAutoIgnoreField {
  QString Path;  // a folder ends with "/"
  qint64 Id = 0;
  bool Released = false;
  qint64 ReleaseTime = 0;
};

// A monotonic clock, so wall-clock adjustments cannot shorten or stretch the grace period.
qint64 NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct TIgnoreLists {
  std::mutex Lock;
  std::vector<TAutoIgnoreField> Files, Folders;
  qint64 NextId = 0;
};
// A function-local static, so initialisation happens once, on first use, even with concurrent
// callers.
TIgnoreLists& Lists() {
  static TIgnoreLists lists;
  return lists;
}

// Drops the entries whose grace period has ended (lock held).
void DropExpired(std::vector<TAutoIgnoreField>& list, qint64 now) {
  // An entry released at 1000 still matches at 3000 and is dropped at 3001.
  std::erase_if(list, [now](const TAutoIgnoreField& f) { return f.Released && now - f.ReleaseTime > kOwnChangeGraceMs; });
}

// The member pointer picks Files or Folders, so one function serves both lists.
qint64 Add(std::vector<TAutoIgnoreField> TIgnoreLists::*list, QString path) {
  TIgnoreLists& l = Lists();
  std::lock_guard lock(l.Lock);
  // Pre-increment from 0 makes the first id 1.
  const qint64 id = ++l.NextId;
  (l.*list).push_back({std::move(path), id, false, 0});
  return id;
}

void Release(std::vector<TAutoIgnoreField> TIgnoreLists::*list, qint64 id) {
  TIgnoreLists& l = Lists();
  std::lock_guard lock(l.Lock);
  const qint64 now = NowMs();
  for (TAutoIgnoreField& f : l.*list)
    if (f.Id == id && !f.Released) {
      f.Released = true;
      f.ReleaseTime = now;
    }
  DropExpired(l.*list, now);
}
}  // namespace

qint64 IgnoreFile(const QString& path) { return Add(&TIgnoreLists::Files, path); }

qint64 IgnoreFolder(const QString& path) {
  return Add(&TIgnoreLists::Folders, path.endsWith(u'/') ? path : path + u'/');
}

void ReleaseIgnoredFile(qint64 id) { Release(&TIgnoreLists::Files, id); }
void ReleaseIgnoredFolder(qint64 id) { Release(&TIgnoreLists::Folders, id); }

bool IsIgnoredPath(const QString& path) {
  TIgnoreLists& l = Lists();
  std::lock_guard lock(l.Lock);
  const qint64 now = NowMs();
  DropExpired(l.Files, now);
  DropExpired(l.Folders, now);
  for (const TAutoIgnoreField& f : l.Files)
    if (f.Path == path) return true;
  for (const TAutoIgnoreField& f : l.Folders)
    if (path.size() >= f.Path.size() - 1 && (path.startsWith(f.Path) || path + u'/' == f.Path)) return true;
  return false;
}
