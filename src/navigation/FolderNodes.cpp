#include "navigation/FolderNodes.h"

#include <QPointer>

#include "Comps/DialogService.h"
#include "core/FileNames.h"
#include "navigation/NodeKinds.h"
#include "scanning/FolderTransfer.h"
#include "scanning/MediaManage.h"
#include "scanning/TrackRemoval.h"

namespace {
QString WithoutSlash(QString path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}
QString WithSlash(const QString& path) { return path.endsWith(u'/') ? path : path + u'/'; }

// The full path of a folder or medium node; empty when its medium stays absent (the user was
// asked to insert it).
QString NodeFolder(const TMusicTreeData& d) {
  if (d.Kind == nkMedia || d.Kind == nkMediaFolder) {
    QString path = d.Kind == nkMedia ? QStringLiteral(":/") : d.Path;
    if (WaitForMedia(d.IDMedia, path) || !path.startsWith(u'/')) return {};
    return WithoutSlash(path);
  }
  return WithoutSlash(d.Path);
}

// The tree after a transfer: a moved library folder's node goes when its medium has no tracks
// below it any more (its parent is built again), a moved computer folder's node when the folder
// is gone; the target shows its new children.
void FollowTransfer(TLibraryTreeModel& m, const QPersistentModelIndex& source, const QPersistentModelIndex& target,
                    bool move, const QString& from) {
  if (move && source.isValid()) {
    const TMusicTreeData* s = m.Record(source);
    if (s && s->Kind == nkMediaFolder) {
      m.MergeChildren(source.parent());
    } else if (s && !PathIsFolder(from)) {
      m.RemoveNode(source);
    }
  }
  if (target.isValid()) {
    m.ResetChildren(target);
    m.EnsureChildren(target);
  }
}
}  // namespace

bool RenameFolderNode(TLibraryTreeModel& m, const QModelIndex& index, const QString& name) {
  const TMusicTreeData* d = m.Record(index);
  if (!d || (d->Kind != nkMediaFolder && d->Kind != nkComputerFolder)) return false;
  const bool library = d->Kind == nkMediaFolder;
  QString path = d->Path;
  if (RenameFolder(path, name, library ? d->IDMedia : MediaIdOfPath(path, false)) != 0) return false;
  TMusicTreeData renamed = *d;
  renamed.Caption = ShownPath(name);
  renamed.Path = library ? WithSlash(StoredPathOf(path)) : path;
  m.ResetChildren(index);
  m.SetRecord(index, renamed);
  return true;
}

bool CanDropFolderNode(TLibraryTreeModel& m, const QModelIndex& source, const QModelIndex& target) {
  const TMusicTreeData* t = m.Record(target);
  if (!t || source == target || target == source.parent()) return false;
  for (QModelIndex p = target; p.isValid(); p = p.parent())
    if (p == source) return false;
  switch (t->Kind) {
    case nkComputerFolder:
    case nkMedia:
    case nkMediaFolder:
    case nkNetworkResource:
      return true;
    default:
      return false;
  }
}

bool TransferFolderNode(TLibraryTreeModel& m, const QModelIndex& source, const QModelIndex& target, bool move,
                        std::function<void(const QModelIndex& target)> finished) {
  if (!CanDropFolderNode(m, source, target)) return false;
  const TMusicTreeData s = *m.Record(source);
  const TMusicTreeData t = *m.Record(target);
  const QString from = NodeFolder(s);
  if (from.isEmpty()) return false;
  const QString into = NodeFolder(t);
  if (into.isEmpty()) return false;
  const bool addToLibrary = t.Kind == nkMedia || t.Kind == nkMediaFolder;
  // The folder keeps its name inside the target.
  const QString to = (into == QStringLiteral("/") ? QString() : into) + u'/' + from.mid(from.lastIndexOf(u'/') + 1);
  if (const QString refusal = FolderTransferRefusal(from, to); !refusal.isEmpty()) {
    ShowError(refusal);
    return false;
  }
  bool allContent = true;  // a computer folder: everything, without a question
  if (s.Kind == nkMediaFolder) {
    int code = 0;
    if (ConfirmDelete(0, move ? cmMoveFolder : cmCopyFolder, ShownPath(from), &code) != mrYes) return false;
    allContent = code == rcMoveAllContent || code == rcCopyAllContent;
  }
  const QPointer<TLibraryTreeModel> model(&m);
  const QPersistentModelIndex src(source), dst(target);
  auto follow = [model, src, dst, move, from, finished](int) {
    if (!model) return;
    FollowTransfer(*model, src, dst, move, from);
    if (finished) finished(dst);
  };
  // A move within one medium is quick (renames): at once. Anything else on a worker.
  if (move && s.IDMedia != -1 && s.IDMedia == t.IDMedia) {
    follow(allContent ? TransferFolderFiles(from, to, true, addToLibrary) : TransferLibraryFolder(from, to, true, addToLibrary));
    return true;
  }
  return StartFolderTransfer(from, to, move, allContent, addToLibrary, follow);
}
