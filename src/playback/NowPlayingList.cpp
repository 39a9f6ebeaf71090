// TFullPlayer: the Now Playing list file, files handed over by mask, and the background refresh
// that completes loose entries from the library or from their files.
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "formats/M3UText.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "navigation/M3UManage.h"
#include "playback/FullPlayer.h"
#include "playback/WAPluginEngine.h"
#include "scanning/MediaManage.h"
#include "scanning/ScanSetting.h"
#include "scanning/SongStore.h"

namespace {

TSongRef NewLooseSong(const QString& path) {
  TSongRef song = MakeRef<TSongListData>();
  song->SongPath = path;
  song->ID = -1;
  song->SongOrder = -1;
  song->SongTitle = ShownPath(QFileInfo(path).completeBaseName());
  return song;
}

// One refresh of entries at a time, in the whole process.
std::mutex gRefreshMutex;
int gRefreshRunning = 0;

}  // namespace

// What a running refresh shares with the player; the player drops its pointer when it goes.
struct TFullPlayer::TScanShared {
  TFullPlayer* player = nullptr;  // main thread only
  std::atomic<bool> cancelled{false};
  std::atomic<int> running{0};
};

int TFullPlayer::InsertListFile(const QString& path, int at) {
  bool ok = false;
  const TM3UList list = ReadM3UFile(path, &ok);
  if (!ok) return -1;
  int added = 0;
  for (const TM3UEntry& e : list.Entries) {
    AppendEntry(NewLooseSong(e.Path).get(), false, true, e.LibraryId > 0 ? e.LibraryId : -1, at < 0 ? -1 : at + added);
    ++added;
  }
  return added;
}

void TFullPlayer::LoadPlaylistFile(const QString& path, bool clearFirst) {
  if (clearFirst) Clear();
  if (InsertListFile(path, -1) < 0) return;  // a list that cannot be read is ignored
  Q_EMIT OnListChanged();
  StartScan();
}

bool TFullPlayer::SaveToFile(const QString& path) const {
  std::vector<TSongListData*> songs;
  songs.reserve(entries_.Items().size());
  for (const TPlaylistEntryRef& e : entries_.Items()) songs.push_back(e->Song());
  const QByteArray bytes = BuildM3U(songs, QString(), false);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
  return file.commit();
}

void TFullPlayer::AddFilesByMask(const QStringList& paths, TPlayMode mode) {
  TSongRefs files;
  for (QString path : paths) {
    if (path.endsWith(QLatin1Char('/'))) path += QLatin1Char('*');
    const QFileInfo info(path);
    QStringList names;
    if (path.contains(QLatin1Char('*')) || path.contains(QLatin1Char('?'))) {
      const QDir dir = info.dir();
      for (const QString& name : dir.entryList({info.fileName()}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        names << dir.filePath(name);
    } else if (PathIsFile(path)) {
      names << info.absoluteFilePath();
    }
    for (const QString& name : names) {
      TSongRef song = NewLooseSong(name);
      (void)LoadSongForPath(name, *song, FileMasks(), false, false, false, false);
      song->SongPath = name;
      if (song->SongTitle.isEmpty()) song->SongTitle = ShownPath(QFileInfo(name).completeBaseName());  // an untagged file
      song->ID = -1;
      song->SongOrder = -1;
      files.push_back(std::move(song));
    }
  }
  if (mode == pmPlayNext)
    InsertNext(Borrow(files), true, false);
  else
    AddSongs(Borrow(files), mode == pmPlayNow, false, true, -1);
}

// ---- background refresh -------------------------------------------------------------------

namespace {

struct TRefreshItem {
  TPlaylistEntryRef entry;
  TSongRef song;  // the record the entry held when the refresh began
  QString path;
  int libraryId;
};

// The path inside its medium, so "/media/a/x.mp3" and a stored "?:/x.mp3" compare equal.
QString WithoutMount(const QString& path) {
  if (path.startsWith(QLatin1String("?:"))) return path.mid(1);
  const QString stored = StoredPathOf(path);
  return stored.isEmpty() ? path : stored;
}

// The library's record for the entry: by the id the list file gave when it still names the same
// file, else by the path (the library's row or the file itself). Empty when neither worked.
TSongRef LookUp(const TRefreshItem& item) {
  if (item.libraryId > 0) {
    TSongRefs rows = LoadSongs(QStringLiteral("AND Songs.ID=?"), {item.libraryId});
    if (!rows.empty() && WithoutMount(rows.front()->SongPath).compare(WithoutMount(item.path), Qt::CaseInsensitive) == 0)
      return std::move(rows.front());
  }
  TSongRef song = MakeRef<TSongListData>();
  if (LoadSongForPath(item.path, *song, FileMasks(), false, false, false, true) == 0) {
    if (song->SongPath.isEmpty()) song->SongPath = item.path;
    // An untagged file keeps the title its entry was given: the file's name.
    if (song->SongTitle.isEmpty()) song->SongTitle = ShownPath(QFileInfo(item.path).completeBaseName());
    return song;
  }
  return nullptr;
}

}  // namespace

namespace {
// One refresh: the entries it looks at, released on the main thread when its threader goes
// (whether or not its body ever ran), so nothing it holds is freed on the worker.
struct TRefreshJob {
  std::vector<TRefreshItem> items;
  std::shared_ptr<TFullPlayer::TScanShared> shared;
  ~TRefreshJob() {
    items.clear();  // before the refresh counts as ended
    shared->running--;
  }
};
}  // namespace

void TFullPlayer::StartScan() {
  if (toScan_.Count() == 0) return;
  if (!scanShared_) {
    scanShared_ = std::make_shared<TScanShared>();
    scanShared_->player = this;
  }
  auto job = std::make_shared<TRefreshJob>();
  job->shared = scanShared_;
  job->shared->running++;
  for (TPlaylistEntryRef& e : toScan_.Take()) {
    TSongRef song = TSongRef::Retain(e->Song());
    const QString path = song->SongPath;
    const int libraryId = e->LibraryId;
    job->items.push_back({std::move(e), std::move(song), path, libraryId});
  }
  auto* threader = new TThreader;  // frees itself (on the main thread) when the thread ends
  threader->Priority = TThreadPriority::Lowest;
  // The body only borrows the job: the threader's OnFinished owns it and outlives the body.
  threader->OnCallProcObj = [raw = job.get()](TGenThread& thread, const QVariant&) {
    TScanShared& shared = *raw->shared;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(gRefreshMutex);
        if (gRefreshRunning == 0) {
          ++gRefreshRunning;
          break;
        }
      }
      if (thread.Terminated() || shared.cancelled) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    struct TLeave {
      ~TLeave() {
        std::lock_guard<std::mutex> lock(gRefreshMutex);
        --gRefreshRunning;
      }
    } leave;
    for (const TRefreshItem& item : raw->items) {
      if (thread.Terminated() || shared.cancelled) break;
      if (item.song->ID > 0) continue;
      const TSongRef fresh = LookUp(item);
      if (!fresh) continue;
      const bool available = IsTrackAccessible(*fresh, true, true);
      RunOnMainThread([&] {
        if (shared.player) shared.player->ApplyRefresh(item.song.get(), *fresh, available);
        item.entry->LibraryId = -1;
      });
    }
  };
  threader->OnFinished = [job](TThreader&, int) {};
  threader->Start();
}

void TFullPlayer::ApplyRefresh(TSongListData* old, TSongListData& fresh, bool available) {
  for (const TPlaylistEntryRef& e : entries_.Items())
    if (e->Song() == old) e->Accessible = available;
  old->AssignSong(fresh);
  if (old == CurrentSong()) {
    const int b = engine_ ? engine_->Bitrate() : -1;
    const int r = engine_ ? engine_->SampleRate() : -1;
    const int c = engine_ ? engine_->Channels() : -1;
    SetStreamInfo(b > 0 ? b : old->BitRate / 1000, r > 0 ? r : old->SamplingFrequency, c > 0 ? c : old->Stereo + 1);
    Q_EMIT OnCurrentChanged();
  }
  totalsDirty_ = true;
  Q_EMIT OnListChanged();
}

void TFullPlayer::WaitForScan() {
  while (scanShared_ && scanShared_->running > 0) {
    ProcessPendingMainThreadCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ProcessPendingMainThreadCalls();
}

void TFullPlayer::CancelScans() {
  if (!scanShared_) return;
  scanShared_->cancelled = true;
  scanShared_->player = nullptr;
  WaitForScan();
}
