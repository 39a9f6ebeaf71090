#include "scanning/SongFiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "Comps/DialogService.h"
#include "Comps/Progress.h"
#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "core/OwnFileChanges.h"
#include "formats/Masks.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "scanning/FolderScanner.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"
#include "scanning/TrackRemoval.h"

namespace {
using TOutcome = TFileOutcome;
using TAnswers = TFileAnswers;

QString ParentOf(const QString& path) { return path.left(path.lastIndexOf(u'/')); }
QString NameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// Makes the folder and the folders above it; false when one cannot be made.
bool MakeFolders(const QString& folder) {
  if (folder.isEmpty() || PathIsFolder(folder)) return true;
  if (!MakeFolders(ParentOf(folder))) return false;
  return ::mkdir(EncodePath(folder).constData(), 0777) == 0 || errno == EEXIST;
}

bool AskFolder(const QString& folder) {
  for (;;) {
    if (MakeFolders(folder)) return true;
    if (!MayShowDialogs()) return false;
    const int answer = MessageDialog(QStringLiteral("The directory %1 cannot be created.").arg(ShownPath(folder)), mtError,
                                     Btns(mbCancel, mbRetry, mbIgnore));
    if (answer != mrRetry) return false;
  }
}

// Copies source into a new temporary file in target's folder, then gives it target's name (an
// existing target only when replace); the target never holds part of a file. False (nothing
// left behind) when a read or write fails.
bool CopyInto(const QString& source, const QString& target, const struct stat& from, bool replace) {
  const int in = ::open(EncodePath(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  RemoveStaleTemporaries(ParentOf(target), ".cadenzo-copy-");  // left by a copy that was killed
  QByteArray temp = EncodePath(ParentOf(target)) + "/.cadenzo-copy-XXXXXX";
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  ok = ok && ::fchmod(out, from.st_mode & 07777) == 0 && ::fsync(out) == 0;
  struct timespec times[2] = {from.st_atim, from.st_mtim};  // the copy keeps the file's date
  ok = ok && ::futimens(out, times) == 0;
  ok = ::close(out) == 0 && ok;
  ok = ok && (replace ? ::rename(temp.constData(), EncodePath(target).constData()) == 0
                      : RenamePathNoReplace(DecodePath(temp), target));
  if (!ok) ::unlink(temp.constData());
  return ok;
}

// A rename to a name the file system takes for the same entry (letter case on a medium that
// ignores it) goes through a temporary name.
bool RenameThroughTemporary(const QString& source, const QString& target) {
  const QByteArray temp = EncodePath(ParentOf(target)) + "/.cadenzo-rename-" + QByteArray::number(::getpid());
  if (::rename(EncodePath(source).constData(), temp.constData()) != 0) return false;
  if (::rename(temp.constData(), EncodePath(target).constData()) == 0) return true;
  ::rename(temp.constData(), EncodePath(source).constData());  // back where it was
  return false;
}

TOutcome TransferOnce(const QString& source, const QString& target, bool move, TAnswers& answers) {
  struct stat from {}, to {};
  bool replace = false;  // the user agreed to replace an existing target
  if (!StatPath(source, &from) || !S_ISREG(from.st_mode)) return TOutcome::Failed;
  if (StatPath(target, &to)) {
    const bool sameFile = from.st_dev == to.st_dev && from.st_ino == to.st_ino;
    if (sameFile && EncodePath(source) == EncodePath(target)) return move ? TOutcome::Done : TOutcome::Skipped;  // itself
    struct stat sourceFolder {}, targetFolder {};
    const bool sameEntry = sameFile && StatPath(ParentOf(source), &sourceFolder) && StatPath(ParentOf(target), &targetFolder) &&
                           sourceFolder.st_ino == targetFolder.st_ino && sourceFolder.st_dev == targetFolder.st_dev &&
                           NameOf(source).compare(NameOf(target), Qt::CaseInsensitive) == 0;
    if (sameEntry) return move && RenameThroughTemporary(source, target) ? TOutcome::Done : move ? TOutcome::Failed : TOutcome::Skipped;
    if (sameFile && !move) return TOutcome::Skipped;  // a copy onto itself: nothing to do
    int answer = answers.replace;
    if (answer == mrNone) {
      if (!MayShowDialogs()) return TOutcome::Skipped;
      answer = MessageDialog(QStringLiteral("File %1 already exists. Do you want to replace it?").arg(ShownPath(target)),
                             mtConfirmation, Btns(mbYes, mbYesToAll, mbNo, mbNoToAll));
      if (answer == mrYesToAll || answer == mrNoToAll) answers.replace = answer;
    }
    if (answer != mrYes && answer != mrYesToAll) return TOutcome::Skipped;
    replace = true;
    // Another name of the same file: the source's name goes, the file stays under the target's.
    if (sameFile) return ::unlink(EncodePath(source).constData()) == 0 ? TOutcome::Done : TOutcome::Failed;
  }
  if (!move) return CopyInto(source, target, from, replace) ? TOutcome::Done : TOutcome::Failed;
  // A target that appeared after the check above is never replaced unasked.
  if (replace ? ::rename(EncodePath(source).constData(), EncodePath(target).constData()) == 0
              : RenamePathNoReplace(source, target))
    return TOutcome::Done;
  if (errno != EXDEV) return TOutcome::Failed;
  // Another file system: a complete copy first (synced, renamed into place, its folder synced),
  // then the source goes. A crash at any point leaves the file whole at the source, the target,
  // or both.
  if (!CopyInto(source, target, from, replace)) return TOutcome::Failed;
  SyncFolder(ParentOf(target));
  if (::unlink(EncodePath(source).constData()) != 0) Trace(QStringLiteral("Files: %1 was copied but not removed").arg(ShownPath(source)));
  return TOutcome::Done;
}

TOutcome Transfer(const QString& source, const QString& target, bool move, TAnswers& answers) {
  const TOwnFileChange from(source), to(target);  // the file monitor leaves our own moves alone
  if (!AskFolder(ParentOf(target))) return TOutcome::Skipped;
  for (;;) {
    const TOutcome outcome = TransferOnce(source, target, move, answers);
    if (outcome != TOutcome::Failed) return outcome;
    Trace(QStringLiteral("Files: %1 to %2 failed: %3").arg(ShownPath(source), ShownPath(target), QString::fromLocal8Bit(std::strerror(errno))));
    if (!MayShowDialogs()) return TOutcome::Skipped;
    const int answer =
        MessageDialog(QStringLiteral("An error occured during %1 file %2 to %3. Do you want to try it again?")
                          .arg(move ? QStringLiteral("moving") : QStringLiteral("copying"), ShownPath(source), ShownPath(target)),
                      mtError, Btns(mbYes, mbNo, mbCancel));
    if (answer == mrNo) return TOutcome::Skipped;
    if (answer != mrYes) return TOutcome::Cancelled;
  }
}

// The moved track's row takes the new path and medium; a row of a file the move replaced names
// a file that is gone and is merged into it, leaving as every removal does.
bool MoveRowOfId(int id, const QString& target, TMediaLocation* at = nullptr) {
  if (id <= 0) return false;
  const TMediaLocation loc = LocatePath(target, true);
  if (loc.IDMedia < 0) return false;
  const TTrackTest there = TrackAtPath(loc.IDMedia, loc.StoredPath, loc.CaseInsensitive);
  QVariantList params{id};
  params << there.Params;
  for (const TSongRef& other : LoadSongs(QStringLiteral(" AND Songs.ID <> ?") + there.Condition, params)) {
    TNoDialogsScope quiet;
    DeleteSongRow(*other, true);
  }
  if (!ExecuteString(QStringLiteral("UPDATE Songs SET SongPath = ?, SongPathKey = UCASE(?), IDMedia = ? WHERE ID = ?"),
                     {loc.StoredPath, loc.StoredPath, loc.IDMedia, id}, false))
    return false;
  if (at) *at = loc;
  return true;
}

bool MoveRow(TSongListData& song, const QString& target) {
  TMediaLocation loc;
  if (!MoveRowOfId(song.ID, target, &loc)) return false;
  song.SongPath = target;
  song.IDMedia = loc.IDMedia;
  return true;
}
}  // namespace

TFileOutcome TransferSongFile(const QString& source, const QString& target, bool move, TFileAnswers& answers) {
  return Transfer(source, target, move, answers);
}

bool MoveTrackRow(int id, const QString& target) { return MoveRowOfId(id, target); }

QString ShortenNameForCD(const QString& path) {
  constexpr qsizetype kLimit = 64;
  QStringList levels = path.split(u'/');
  for (qsizetype i = 0; i < levels.size(); ++i) {
    QString& level = levels[i];
    if (level.size() <= kLimit) continue;
    const qsizetype dot = level.lastIndexOf(u'.');
    const bool keepExtension = i == levels.size() - 1 && dot > 0 && level.size() - dot - 1 <= 4;
    qsizetype cutEnd = keepExtension ? dot : level.size();
    qsizetype cutStart = cutEnd - (level.size() - kLimit);
    if (cutStart < 0) {  // an extension longer than the room left: cut the end instead
      cutEnd = level.size();
      cutStart = kLimit;
    }
    if (cutStart > 0 && level[cutStart - 1].isHighSurrogate()) --cutStart;  // never half a character
    level.remove(cutStart, cutEnd - cutStart);
  }
  return levels.join(u'/');
}

QString CheckCDNameLength(const QString& path) {
  const QString shortened = ShortenNameForCD(path);
  if (shortened == path || !MayShowDialogs()) return path;
  if (MessageDialog(QStringLiteral("Some components of filename %1 exceed 64 characters limits for CDs. Do you want to correct it?")
                        .arg(ShownPath(path)),
                    mtConfirmation, Btns(mbYes, mbNo)) != mrYes)
    return path;
  const std::optional<QString> edited = InputText(QStringLiteral("Confirm new filename"), QStringLiteral("Filename:"), shortened);
  return edited && !edited->trimmed().isEmpty() ? *edited : path;
}

int MoveOrCopySongFiles(const std::vector<TSongListData*>& songs, const QStringList& targets, bool move,
                        bool addToLibrary) {
  if (songs.size() != static_cast<size_t>(targets.size())) return 0;
  TAnswers answers;
  std::vector<int> changed;
  int done = 0;
  const int total = static_cast<int>(songs.size());
  const TGenThread* worker = CurrentThread();
  for (size_t i = 0; i < songs.size(); ++i) {
    TSongListData& song = *songs[i];
    ProgressSetText((move ? QStringLiteral("Moving") : QStringLiteral("Copying")) + QStringLiteral(" song %d of %d (%s)"),
                    {static_cast<int>(i) + 1, total, FormatMask(song, QStringLiteral("%F.%E"), false)}, total);
    ProgressSetPosition(static_cast<double>(i));
    if (worker && worker->Terminated()) break;
    QString source = song.SongPath;
    if (!source.startsWith(u'/')) ResolveLocation(song.IDMedia, source, false);
    if (!PathIsFile(source)) {
      if (MayShowDialogs() &&
          MessageDialog(QStringLiteral("Could not find file %1, it will not be %2.")
                            .arg(ShownPath(source), move ? QStringLiteral("moved") : QStringLiteral("copied")),
                        mtError, Btns(mbOK, mbCancel)) == mrCancel)
        break;
      continue;
    }
    const QString target = AbsolutePath(CheckCDNameLength(targets[static_cast<qsizetype>(i)]));
    const TOutcome outcome = Transfer(source, target, move, answers);
    if (outcome == TOutcome::Cancelled) break;
    if (outcome != TOutcome::Done) continue;
    ++done;
    if (move) {
      if (song.ID > 0) {
        if (MoveRow(song, target)) changed.push_back(song.ID);
      } else {
        song.SongPath = target;
        if (addToLibrary) AddSingleFile(song);
      }
    } else if (addToLibrary) {
      TSongListData copy;
      copy.AssignSong(song);
      copy.SongPath = target;
      copy.ID = -1;
      copy.CacheStatus = 0;
      copy.PreviewState = 0;
      copy.IDMedia = MediaIdOfPath(target, true);
      if (StoreSong(copy)) TellTracksStored({copy.ID}, true);
    }
  }
  if (!changed.empty()) TellTracksStored(changed, false);
  return done;
}

bool StartMoveOrCopySongFiles(const std::vector<TSongListData*>& songs, const QStringList& targets, bool move,
                              bool addToLibrary, std::function<void(int done)> finished) {
  if (songs.empty() || songs.size() != static_cast<size_t>(targets.size())) return false;
  // The worker moves copies: the views go on reading the records meanwhile. The records take
  // their new places back on the main thread.
  auto originals = std::make_shared<const TSongRefs>(RetainAll(songs));
  auto copies = std::make_shared<TSongRefs>();
  for (TSongListData* song : songs) {
    copies->push_back(MakeRef<TSongListData>());
    copies->back()->AssignSong(*song);
  }
  auto done = std::make_shared<std::atomic<int>>(0);
  auto* threader = new TThreader;  // frees itself when the thread ends
  threader->OnCallProcObj = [copies, targets, move, addToLibrary, done](TGenThread&, const QVariant&) {
    *done = MoveOrCopySongFiles(Borrow(*copies), targets, move, addToLibrary);
  };
  threader->OnFinished = [originals, copies, finished, done](TThreader&, int) {
    for (size_t i = 0; i < originals->size(); ++i) {
      TSongListData& song = *(*originals)[i];
      const TSongListData& moved = *(*copies)[i];
      if (moved.SongPath == song.SongPath && moved.IDMedia == song.IDMedia) continue;
      song.SongPath = moved.SongPath;
      song.SetMedia(moved.IDMedia);
    }
    if (finished) finished(done->load());
  };
  return TThreadedProgress::Start(*threader) != nullptr;
}
