#include "formats/TagWriting.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/Progress.h"
#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"
#include "core/OwnFileChanges.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "formats/FormatsHandler.h"
#include "formats/ID3Tags.h"
#include "formats/Masks.h"
#include "formats/TagText.h"
#include "formats/WMAManage.h"
#include "library/DBPlus.h"
#include "library/SongData.h"

namespace {
std::mutex gReleaseMutex;
TFileRelease gRelease;

std::mutex gOneWriteMutex;  // background writers write one song at a time
std::atomic<int> gBackgroundWriters{0};

// The read-only question's answers for the current run on this thread.
struct TRunState {
  int depth = 0;
  size_t songs = 1;
  int toAll = mrNone;  // mrYesToAll or mrNoToAll once given
};
thread_local TRunState tRun;

constexpr double kSameDateDays = 1.0 / 864000.0;  // 0.1 s

bool HasWriteBit(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

// A file without any write permission bit becomes writable for its owner when the user agrees.
bool MakeWritable(const QString& path, const struct stat& st) {
  if (HasWriteBit(st)) return true;
  if (!MayShowDialogs() || tRun.toAll == mrNoToAll) return false;
  int answer = tRun.toAll;
  if (answer != mrYesToAll) {
    const TMsgDlgButtons buttons = tRun.songs > 1 ? Btns(mbYes, mbYesToAll, mbNo, mbNoToAll) : Btns(mbYes, mbNo);
    answer = MessageDialog(QStringLiteral("File %1 is read-only. Do you want to change it?").arg(ShownPath(path)),
                           mtConfirmation, buttons);
    if (answer == mrYesToAll || answer == mrNoToAll) tRun.toAll = answer;
  }
  if (answer != mrYes && answer != mrYesToAll) return false;
  if (::chmod(EncodePath(path).constData(), st.st_mode | S_IWUSR) != 0) {
    MessageDialog(QStringLiteral("The read-only attribute cannot be removed from the file %1.").arg(ShownPath(path)),
                  mtError, Btn(mbOK));
    return false;
  }
  return true;
}

// Writes through the plug-in that handles the file, or the built-in writer of its type.
int WriteByType(TSongListData& song) {
  if (const TFormatHandlers* registry = FormatRegistry())
    if (registry->FindFormatPlugin(song.SongPath)) return WriteByPlugin(song);
  const QString ext = QFileInfo(song.SongPath).suffix();
  if (ext.compare(QStringLiteral("mp3"), Qt::CaseInsensitive) == 0) return WriteID3Tags(song);
  if (ext.compare(QStringLiteral("wma"), Qt::CaseInsensitive) == 0) return WriteWMA(song.SongPath, song);
  return wtNoTags;
}

// After a write: the library learns the new size; the file gets back the date the library
// knows, so a rescan does not take the write for a change of the file.
void AfterWrite(TSongListData& song) {
  const QByteArray native = EncodePath(song.SongPath);
  struct stat st {};
  if (::stat(native.constData(), &st) != 0) return;
  if (song.ID > 0 && st.st_size != song.FileLength)
    ExecuteString(QStringLiteral("UPDATE Songs SET FileLength = ? WHERE ID = ?"), {qint64{st.st_size}, song.ID}, false);
  song.FileLength = st.st_size;
  if (song.FileModified < 0) return;
  const double now = FileTimeToDayNumber(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  if (std::fabs(now - song.FileModified) <= kSameDateDays) return;
  struct timespec times[2] = {{0, UTIME_OMIT}, DayNumberToFileTime(song.FileModified)};
  if (::utimensat(AT_FDCWD, native.constData(), times, 0) != 0)
    Trace(QStringLiteral("Tags: the date of %1 could not be set back").arg(ShownPath(song.SongPath)));
}
}  // namespace

TFileRelease CurrentRelease() {
  std::lock_guard lock(gReleaseMutex);
  return gRelease;
}

void SetFileRelease(TFileRelease release) {
  std::lock_guard lock(gReleaseMutex);
  gRelease = std::move(release);
}

TTagWriteRun::TTagWriteRun(size_t songs) : outer_(tRun.depth++ == 0) {
  if (outer_) tRun = {1, songs, mrNone};
}
TTagWriteRun::~TTagWriteRun() {
  if (--tRun.depth == 0) tRun = {};
}

int WriteTags(TSongListData& song) {
  const QString path = song.SongPath;
  if (QFileInfo(path).suffix().compare(QStringLiteral("cda"), Qt::CaseInsensitive) == 0) return wtOk;
  const TOwnFileChange own(path);  // the file monitor leaves our own write alone
  struct stat st {};
  if (!StatPath(path, &st) || !S_ISREG(st.st_mode)) return wtReadOnly;
  if (!MakeWritable(path, st)) return wtReadOnly;

  // The player lets go of the file while it is replaced.
  const TFileRelease release = CurrentRelease();
  bool released = false;
  if (release.Release) RunOnMainThread([&] { released = release.Release(path); });
  int result = WriteByType(song);
  if (result == tfrReadOnly || result == tfrCannotOpen) result = wtReadOnly;
  if (result == tfrNoRoom) result = wtDiskFull;
  if (result == wtOk) AfterWrite(song);
  if (released && release.Resume) RunOnMainThread([&] { release.Resume(); });
  Trace(QStringLiteral("Tags: %1 written to %2").arg(result == wtOk ? QStringLiteral("were") : QStringLiteral("were not"),
                                                     ShownPath(path)));
  return result;
}

void WriteTagsInBackground(const std::vector<TSongListData*>& songs) {
  if (songs.empty()) return;
  auto refs = std::make_shared<const TSongRefs>(RetainAll(songs));  // kept alive while written
  const auto start = [refs] {
    auto* threader = new TThreader;  // frees itself when the thread ends
    threader->Priority = TThreadPriority::Lowest;
    threader->OnCallProcObj = [refs](TGenThread& thread, const QVariant&) {
      TTagWriteRun run(refs->size());
      for (const TSongRef& song : *refs) {
        if (thread.Terminated()) break;
        {
          std::lock_guard one(gOneWriteMutex);
          if (song->ID > 0) {
            TNoDialogsScope quiet;  // library songs: a read-only file stays as it is
            WriteTags(*song);
          } else {
            WriteTags(*song);
          }
        }
        std::this_thread::yield();
      }
    };
    threader->OnFinished = [](TThreader&, int) { --gBackgroundWriters; };
    ++gBackgroundWriters;
    threader->Start();
  };
  if (IsMainThread()) start();
  else PostToMainThread(start);  // an edit on a worker: the records are held already
}

void WaitForBackgroundTagWrites() {
  while (gBackgroundWriters.load() > 0) {
    ProcessPendingMainThreadCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool SynchronizeTags(const std::vector<TSongListData*>& songs, std::function<void(int written)> finished) {
  if (songs.empty()) return false;
  if (MessageDialog(QStringLiteral("This will update the tags of the selected songs so that they match your Library.  "
                                   "Are you sure you want to proceed?"),
                    mtConfirmation, Btns(mbYes, mbNo)) != mrYes)
    return false;
  auto refs = std::make_shared<const TSongRefs>(RetainAll(songs));
  auto written = std::make_shared<std::atomic<int>>(0);
  auto* threader = new TThreader;  // frees itself when the thread ends
  threader->Priority = static_cast<TThreadPriority>(std::clamp(Settings()->DefaultThreadPriority, 0, 5));
  threader->OnCallProcObj = [refs, written](TGenThread& thread, const QVariant&) {
    TTagWriteRun run(refs->size());
    const int total = static_cast<int>(refs->size());
    for (int i = 0; i < total && !thread.Terminated(); ++i) {
      TSongListData& song = *(*refs)[static_cast<size_t>(i)];
      ProgressSetText(QStringLiteral("(%d of %d) Setting tag for song %s."),
                      {i + 1, total, FormatMask(song, QStringLiteral("%A - %S"), false)}, total);
      ProgressSetPosition(i);
      std::lock_guard one(gOneWriteMutex);
      if (WriteTags(song) == wtOk) ++*written;
    }
  };
  if (finished) threader->OnFinished = [finished, written](TThreader&, int) { finished(written->load()); };
  return TThreadedProgress::Start(*threader) != nullptr;
}
