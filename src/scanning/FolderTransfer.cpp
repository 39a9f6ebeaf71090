#include "scanning/FolderTransfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QHash>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "Comps/DialogService.h"
#include "Comps/Progress.h"
#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "core/OwnFileChanges.h"
#include "core/PathUtils.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "scanning/FolderScanner.h"
#include "scanning/MediaManage.h"
#include "scanning/ScanSetting.h"
#include "scanning/SongFiles.h"
#include "scanning/SongStore.h"

namespace {
QString WithoutSlash(QString path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}
QString WithSlash(const QString& path) { return path.endsWith(u'/') ? path : path + u'/'; }
QString NameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }
QString ParentOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}
QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool Terminated() {
  const TGenThread* worker = CurrentThread();
  return worker && worker->Terminated();
}

bool ValidFolderName(const QString& name) {
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) return false;
  if (name.contains(u'/') || name.contains(QChar(0))) return false;
  return EncodePath(name).size() <= NAME_MAX;
}

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Renames a folder without replacing anything. A new name that differs only in letter case
// names the very same entry on a file system that ignores case: that rename goes through a
// temporary name.
bool RenameFolderOnDisk(const QString& from, const QString& to) {
  const TOwnFileChange oldName(from, TOwnFileChange::Folder), newName(to, TOwnFileChange::Folder);  // not the user's change
  if (RenamePathNoReplace(from, to)) return true;
  if (errno != EEXIST) return false;
  struct stat a {}, b {};
  if (::lstat(EncodePath(from).constData(), &a) != 0 || ::lstat(EncodePath(to).constData(), &b) != 0 ||
      !SameEntry(a, b) || NameOf(from).compare(NameOf(to), Qt::CaseInsensitive) != 0) {
    errno = EEXIST;
    return false;
  }
  const QString temp = ParentOf(from) + QStringLiteral("/.cadenzo-rename-") + QString::number(::getpid());
  if (!RenamePathNoReplace(from, temp)) return false;
  if (RenamePathNoReplace(temp, to)) return true;
  const int error = errno;
  RenamePathNoReplace(temp, from);  // back where it was
  errno = error;
  return false;
}

// The tracks of medium below oldFolder (":/…/") take newFolder (":/…/") of newMedia in its
// place, in one statement; the rest of each path stays. Rows that named files below newFolder
// name files that are gone (the folder was not there) and go first, unless the two folders are
// one for the medium's case rule.
bool MoveFolderRows(int oldMedia, const QString& oldFolder, int newMedia, const QString& newFolder) {
  const bool sameFolder =
      oldMedia == newMedia && (MediaIsCaseInsensitive(oldMedia) ? LookupKey(oldFolder) == LookupKey(newFolder) : oldFolder == newFolder);
  if (sameFolder && oldFolder == newFolder) return true;
  TDbTransaction unit;
  if (!sameFolder) {
    const TTrackTest stale = TracksBelowFolder(newMedia, newFolder);
    if (!ExecuteString(QStringLiteral("DELETE FROM Songs WHERE 1=1") + stale.Condition, stale.Params)) return false;
  }
  const TTrackTest below = TracksBelowFolder(oldMedia, oldFolder);
  const qsizetype rest = SqlTextLength(oldFolder) + 1;
  QVariantList params{newFolder, rest, newFolder, rest, newMedia};
  params << below.Params;
  if (!ExecuteString(QStringLiteral("UPDATE Songs SET SongPath = ? || substr(SongPath, ?), "
                                    "SongPathKey = UCASE(? || substr(SongPath, ?)), IDMedia = ? WHERE 1=1") +
                         below.Condition,
                     params))
    return false;
  return unit.Commit();
}

// ---- Walking a folder without following links -------------------------------------------

enum class TEntryKind { File, Link, Folder, Other };
struct TEntry {
  QString Name;
  TEntryKind Kind = TEntryKind::Other;
  bool Hidden = false;
};

// The entries of a folder in the order the file system lists them; read in full first, since
// the walk moves them away.
bool ReadEntries(const QString& folder, std::vector<TEntry>* out) {
  const int fd = ::open(EncodePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    TEntry entry;
    entry.Name = DecodePath(e->d_name);
    entry.Hidden = e->d_name[0] == '.';
    entry.Kind = S_ISREG(st.st_mode) ? TEntryKind::File
                 : S_ISLNK(st.st_mode) ? TEntryKind::Link
                 : S_ISDIR(st.st_mode) ? TEntryKind::Folder
                                       : TEntryKind::Other;
    out->push_back(std::move(entry));
  }
  ::closedir(dir);
  return true;
}

// A link moved or copied as a link: renamed where it can be, else made again at the target
// (never over an existing entry) and, for a move, removed at the source.
bool TransferLink(const QString& source, const QString& target, bool move) {
  const TOwnFileChange from(source), to(target);
  if (move && RenamePathNoReplace(source, target)) return true;
  if (move && errno != EXDEV) return false;
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink(EncodePath(source).constData(), buffer, PATH_MAX);
  if (n < 0) return false;
  buffer[n] = '\0';
  if (::symlink(buffer, EncodePath(target).constData()) != 0) return false;
  return !move || ::unlink(EncodePath(source).constData()) == 0;
}

bool AudioFile(const QString& path) {
  static const QStringList known = KnownScanExtensions();
  const qsizetype dot = path.lastIndexOf(u'.');
  return dot > path.lastIndexOf(u'/') && known.contains(path.mid(dot + 1).toUpper());
}

void AddToLibrary(const QString& path) {
  if (!AudioFile(path)) return;
  TSongListData song;
  song.SongPath = path;
  AddSingleFile(song);
}

struct TWalk {
  bool move = false;
  bool addToLibrary = false;
  TFileAnswers answers;
  std::vector<int> moved;  // rows that followed their files
};

int TransferOneFile(TWalk& w, const QString& source, const QString& target) {
  const TOwnFileChange from(source), to(target);
  ProgressSetVariable(QStringLiteral("src"), ShownPath(source));
  ProgressSetVariable(QStringLiteral("dest"), ShownPath(target));
  const int id = w.move ? StoredSongIdOfPath(source) : -1;
  const TFileOutcome outcome = TransferSongFile(source, target, w.move, w.answers);
  if (outcome == TFileOutcome::Cancelled) return frCancelled;
  if (outcome != TFileOutcome::Done) return frFileFailed;
  if (id > 0 && MoveTrackRow(id, target)) w.moved.push_back(id);
  if (w.addToLibrary) AddToLibrary(target);
  return frDone;
}

int WalkFolder(TWalk& w, const QString& source, const QString& target, bool outermost) {
  // The target folder (and the folders above it).
  const int made = ForceFolderOfPath(WithSlash(target));
  if (made == 1) return frDone;  // Ignore: this folder is left as it is
  if (made < 0) return frCancelled;
  std::vector<TEntry> entries;
  if (!ReadEntries(source, &entries)) {
    Trace(TraceCat::Scan, QStringLiteral("Folders: cannot read %1: %2").arg(ShownPath(source), ErrnoText()));
    return frFileFailed;
  }
  int files = 0, folders = 0;  // what the walk will do: hidden folders stay
  for (const TEntry& e : entries) {
    if (e.Kind != TEntryKind::Folder) ++files;
    else if (!e.Hidden) ++folders;
  }
  const QString text = outermost ? (w.move ? QStringLiteral("Moving file $src$ to $dest$") : QStringLiteral("Copying file $src$ to $dest$"))
                                 : QString();
  ProgressSetText(text, {}, files + 10.0 * folders);
  int result = frDone;
  double position = 0;
  for (const TEntry& e : entries) {
    if (Terminated()) return WorseFolderResult(result, frTerminated);
    const QString from = source + u'/' + e.Name;
    const QString to = target + u'/' + e.Name;
    int step = frDone;
    switch (e.Kind) {
      case TEntryKind::Folder:
        if (e.Hidden) continue;  // stays, and so does the source folder of a move
        ProgressPushStage(10);
        step = WalkFolder(w, from, to, false);
        ProgressPopStage();
        position += 10;
        break;
      case TEntryKind::File:
        step = TransferOneFile(w, from, to);
        position += 1;
        break;
      case TEntryKind::Link:
        if (!TransferLink(from, to, w.move)) {
          Trace(TraceCat::Scan, QStringLiteral("Folders: link %1 to %2 failed: %3").arg(ShownPath(from), ShownPath(to), ErrnoText()));
          step = frFileFailed;
        }
        position += 1;
        break;
      case TEntryKind::Other:  // devices, pipes, sockets: not ours to move
        step = frFileFailed;
        position += 1;
        break;
    }
    ProgressSetPosition(position);
    result = WorseFolderResult(result, step);
    if (result < 0) return result;
  }
  if (result == frDone && w.move && ::rmdir(EncodePath(source).constData()) != 0) {
    Trace(TraceCat::Scan, QStringLiteral("Folders: %1 stays: %2").arg(ShownPath(source), ErrnoText()));
    result = frSourceKept;
  }
  return result;
}

// The audio files below folder (hidden folders left out) join the library.
void AddAudioBelow(const QString& folder) {
  std::vector<TEntry> entries;
  if (!ReadEntries(folder, &entries)) return;
  for (const TEntry& e : entries) {
    if (e.Kind == TEntryKind::File) AddToLibrary(folder + u'/' + e.Name);
    else if (e.Kind == TEntryKind::Folder && !e.Hidden) AddAudioBelow(folder + u'/' + e.Name);
  }
}

// Moves the whole folder with one rename when nothing is at the target and both lie on one file
// system; the tracks below follow with one statement. False when it could not (the walk does
// it then).
bool MoveFolderAtOnce(const QString& from, const QString& to, bool addToLibrary) {
  const TOwnFileChange oldName(from, TOwnFileChange::Folder), newName(to, TOwnFileChange::Folder);
  const QString parent = ParentOf(to);
  if (!PathIsFolder(parent) && !MakeFolderPath(parent)) return false;  // the walk asks about it
  const TMediaLocation source = LocatePath(from, false);
  if (!RenamePathNoReplace(from, to)) return false;
  if (source.IDMedia > 0) {
    const TMediaLocation target = LocatePath(to, true);
    if (target.IDMedia < 0 ||
        !MoveFolderRows(source.IDMedia, WithSlash(source.StoredPath), target.IDMedia, WithSlash(target.StoredPath)))
      Trace(TraceCat::Scan, QStringLiteral("Folders: the library kept the old paths below %1").arg(ShownPath(from)));
  }
  if (addToLibrary) AddAudioBelow(to);
  return true;
}

// Removes the empty folders below folder, deepest first, then folder itself when it is empty:
// rmdir only, links never followed, hidden folders left alone.
void RemoveEmptyFolders(const QString& folder) {
  std::vector<TEntry> entries;
  if (!ReadEntries(folder, &entries)) return;
  for (const TEntry& e : entries)
    if (e.Kind == TEntryKind::Folder && !e.Hidden) RemoveEmptyFolders(folder + u'/' + e.Name);
  ::rmdir(EncodePath(folder).constData());
}

int Severity(int result) {
  switch (result) {
    case frCancelled: return 4;
    case frTerminated: return 3;
    case frFileFailed: return 2;
    case frSourceKept: return 1;
    default: return 0;
  }
}
}  // namespace

int WorseFolderResult(int a, int b) { return Severity(b) > Severity(a) ? b : a; }

int RenameFolder(QString& path, const QString& newName, int idMedia) {
  if (path.isEmpty()) return -1;
  if (!ValidFolderName(newName)) {
    Trace(TraceCat::Scan, QStringLiteral("Folders: %1 is no folder name").arg(ShownPath(newName)));
    return -1;
  }
  QString located = path;
  if (!located.startsWith(u'/') && WaitForMedia(idMedia, located)) return -1;
  const QString oldPath = WithoutSlash(AbsolutePath(located));
  if (oldPath == QStringLiteral("/")) return -1;
  const QString newPath = ParentOf(oldPath) + (ParentOf(oldPath) == QStringLiteral("/") ? QString() : QStringLiteral("/")) + newName;
  if (newPath == oldPath) return 0;
  const TMediaLocation from = LocatePath(oldPath, false);
  while (!RenameFolderOnDisk(oldPath, newPath)) {
    Trace(TraceCat::Scan, QStringLiteral("Folders: rename %1 to %2 failed: %3").arg(ShownPath(oldPath), ShownPath(newPath), ErrnoText()));
    if (!MayShowDialogs()) return -1;
    if (MessageDialog(QStringLiteral("Cannot rename directory %1 to %2.").arg(ShownPath(oldPath), ShownPath(newPath)), mtError,
                      Btns(mbCancel, mbRetry)) != mrRetry)
      return -1;
  }
  if (from.IDMedia > 0) {
    const TMediaLocation to = LocatePath(newPath, false);
    if (!MoveFolderRows(from.IDMedia, WithSlash(from.StoredPath), to.IDMedia > 0 ? to.IDMedia : from.IDMedia,
                        WithSlash(to.StoredPath)))
      Trace(TraceCat::Scan, QStringLiteral("Folders: the library kept the old paths below %1").arg(ShownPath(oldPath)));
  }
  path = newPath;
  return 0;
}

QString FolderTransferRefusal(const QString& source, const QString& targetFolder) {
  struct stat from {};
  if (::lstat(EncodePath(WithoutSlash(source)).constData(), &from) != 0 || !S_ISDIR(from.st_mode))
    return QStringLiteral("The folder %1 does not exist.").arg(ShownPath(source));
  // Climb from the target (or the nearest folder of it that exists) to the root: meeting the
  // source means the target lies inside it, whatever link or mount names it.
  QString at = WithoutSlash(AbsolutePath(targetFolder));
  for (int depth = 0; depth < 4096; ++depth) {
    struct stat st {};
    if (StatPath(at, &st) && SameEntry(st, from))
      return QStringLiteral("Cannot move or copy %1 into itself.").arg(ShownPath(source));
    if (at == QStringLiteral("/")) break;
    at = ParentOf(at);
  }
  return {};
}

int TransferLibraryFolder(const QString& source, const QString& target, bool move, bool addToLibrary) {
  const QString from = WithoutSlash(AbsolutePath(source));
  const QString to = WithoutSlash(AbsolutePath(target));
  if (const QString refusal = FolderTransferRefusal(from, to); !refusal.isEmpty()) {
    Trace(TraceCat::Scan, QStringLiteral("Folders: ") + refusal);
    return frCancelled;
  }
  const TMediaLocation loc = LocatePath(from, false);
  if (loc.IDMedia < 0) return frCancelled;
  const QString folder = WithSlash(loc.StoredPath);
  const TTrackTest below = TracksBelowFolder(loc.IDMedia, folder);
  // Where each track goes: the target plus the rest of its stored path.
  QHash<int, QString> rests;
  {
    auto q = OpenString(QStringLiteral("SELECT Songs.ID, substr(Songs.SongPath, ?) FROM Songs WHERE 1=1") + below.Condition,
                        QVariantList{SqlTextLength(folder) + 1} + below.Params);
    for (; q && !q->Eof(); q->Next()) rests.insert(static_cast<int>(q->Int(0)), q->Str(1));
  }
  TSongRefs tracks = LoadSongs(below.Condition, below.Params);
  std::vector<TSongListData*> songs;
  QStringList targets;
  for (const TSongRef& t : tracks) {
    const auto rest = rests.constFind(t->ID);
    if (rest == rests.constEnd() || rest->contains(QStringLiteral("../")) || rest->startsWith(u'/')) continue;
    songs.push_back(t.get());
    targets << to + u'/' + *rest;
  }
  const int done = songs.empty() ? 0 : MoveOrCopySongFiles(songs, targets, move, addToLibrary);
  if (move) RemoveEmptyFolders(from);
  if (Terminated() && done < static_cast<int>(songs.size())) return frTerminated;
  return done == static_cast<int>(songs.size()) ? frDone : frFileFailed;
}

int TransferFolderFiles(const QString& source, const QString& target, bool move, bool addToLibrary) {
  const QString from = WithoutSlash(AbsolutePath(source));
  const QString to = WithoutSlash(AbsolutePath(target));
  if (const QString refusal = FolderTransferRefusal(from, to); !refusal.isEmpty()) {
    Trace(TraceCat::Scan, QStringLiteral("Folders: ") + refusal);
    return frCancelled;
  }
  if (move && MoveFolderAtOnce(from, to, addToLibrary)) return frDone;
  TWalk walk;
  walk.move = move;
  walk.addToLibrary = addToLibrary;
  const int result = WalkFolder(walk, from, to, true);
  if (!walk.moved.empty()) TellTracksStored(walk.moved, false);
  return result;
}

bool StartFolderTransfer(const QString& source, const QString& target, bool move, bool allContent, bool addToLibrary,
                         std::function<void(int result)> finished) {
  auto result = std::make_shared<std::atomic<int>>(frDone);
  auto* threader = new TThreader;  // frees itself when the thread ends
  threader->OnCallProcObj = [=](TGenThread&, const QVariant&) {
    *result = allContent ? TransferFolderFiles(source, target, move, addToLibrary)
                         : TransferLibraryFolder(source, target, move, addToLibrary);
  };
  threader->OnFinished = [result, finished](TThreader&, int) {
    if (finished) finished(result->load());
  };
  return TThreadedProgress::Start(*threader) != nullptr;
}
