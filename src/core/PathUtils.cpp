/*
 * String helpers for "/"-separated paths, plus ForceFolderOfPath, which touches the file system.
 * ForceFolderOfPath creates the folder part of a path and asks the user to retry, ignore or cancel
 * when creation fails. After it creates a folder it posts FolderCreated through the event hub.
 */
#include "core/PathUtils.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

#include "Comps/DialogService.h"
#include "Comps/MainThread.h"
#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"
#include "core/EventHub.h"
#include "core/FileNames.h"

namespace {
void NotifyFolderCreated(const QString& folder) {
  Events().Post(&TEventHub::FolderCreated, folder);
}
}  // namespace

QString FolderOfPath(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  // Keeping slash + 1 keeps the slash: "/a/b.txt" gives "/a/".
  return slash < 0 ? QString() : path.left(slash + 1);
}

QString ExcludeTrailingSlashes(QString path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}

QString IncludeTrailingSlash(const QString& path) {
  if (path.isEmpty() || path.endsWith(u'/')) return path;
  return path + QLatin1Char('/');
}

QString CollapseParentRefs(QString path) {
  const QLatin1String parent("/../");
  for (;;) {
    const qsizetype ref = path.indexOf(parent);
    // A ".." at index 0 ("/../c") has no element before it, so the loop ends.
    if (ref <= 0) break;
    const qsizetype prev = path.lastIndexOf(u'/', ref - 1);
    if (prev < 0) break;
    // For "/a/b/../c", ref is 4 and prev is 2, so five characters "/b/.." go and "/a/c" remains.
    path.remove(prev, ref + 3 - prev);  // "/element/.." goes, the "/" after it stays
  }
  return path;
}

QString MakeAbsolutePath(const QString& base, const QString& path) {
  if (path.startsWith(u'/')) return path;
  // With an empty base nothing is added in front, so the relative path is only collapsed.
  return CollapseParentRefs(IncludeTrailingSlash(base) + path);
}

int ForceFolderOfPath(const QString& path) {
  const QString folder = FolderOfPath(path);
  if (folder.isEmpty()) return 0;
  // The loop repeats only on Retry; each pass checks the folder again before trying to create it.
  for (;;) {
    if (PathIsFolder(folder)) return 0;
    if (MakeFolderPath(folder)) {
      NotifyFolderCreated(folder);
      return 0;
    }
    Trace(TraceCat::Settings, QStringLiteral("Cannot create folder ") + folder);
    // Threads that may not show dialogs get -1 right after the trace.
    if (!MayShowDialogs()) return -1;
    const int answer = MessageDialog(QStringLiteral("The directory %1 cannot be created.").arg(folder), mtError,
                                     Btns(mbCancel, mbRetry, mbIgnore));
    if (answer == mrIgnore) return 1;
    // Every answer other than Retry or Ignore gives -1.
    if (answer != mrRetry) return -1;
  }
}

bool PathIsInFolder(const QString& path, const QString& folder) {
  if (folder == QStringLiteral("/")) return path.startsWith(u'/');
  QString f = folder;
  if (f.endsWith(u'/')) f.chop(1);
  // After chopping one trailing slash, "/music/" and "/music" behave alike; the character after
  // the prefix must be "/" or the end of path.
  return path.startsWith(f) && (path.size() == f.size() || path[f.size()] == u'/');
}
