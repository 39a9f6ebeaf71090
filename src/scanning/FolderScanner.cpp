#include "scanning/FolderScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cassert>
#include <mutex>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/Progress.h"
#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"
#include "core/EventHub.h"
#include "core/FileNames.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "scanning/AudioCdTracks.h"
#include "scanning/MediaManage.h"
#include "scanning/ScannedPlaylists.h"
#include "scanning/SongStore.h"

namespace {
thread_local TScanCounters tCounters;

// Asks what to do when the library refused rows (a full disk, a read-only file): Cancel, Retry
// or Ignore; without a user, Cancel.
int AskAfterStoreError(const QString& error) {
  return MayShowDialogs() ? MessageDialog(QStringLiteral("The tracks could not be stored in the library: %1").arg(error),
                                          mtError, Btns(mbCancel, mbRetry, mbIgnore))
                          : mrCancel;
}


constexpr int kBatchRows = 2000;      // rows per write transaction (about 0.1 s of database work)
constexpr qint64 kBatchMs = 300;      // or this long after the first pending row
constexpr qint64 kProgressMs = 100;   // progress texts at most this often

bool Terminated() {
  const TGenThread* t = CurrentThread();
  return t && t->Terminated();
}

void RefreshAggregateNodes() {
  if (Events().Heard(&TEventHub::ScanRefresh)) RunOnMainThread([] { Q_EMIT Events().ScanRefresh(); });
}

QString JoinPath(const QString& folder, const QString& name) {
  return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

struct TDirEntry {
  QString name;
  struct stat st;
  bool link = false;  // a symbolic link (st describes its target)
};

class TFolderWalk {
 public:
  explicit TFolderWalk(TScanSetting& setting) : s_(setting) {
    const auto settings = Settings();
    const TSettingsValues& v = *settings;
    skipFolders_ = {v.CacheDir, v.PreviewDir};
    masks_ = FileMasks();
    for (const TDriveInfo& d : PresentDrives()) mountPoints_.insert(d.MountPoint);
    for (const TMountEntry& m : ReadMountTable(VolumeSources().MountInfo))
      if (!mountPoints_.contains(m.MountPoint)) hiddenMounts_.insert(m.MountPoint);
    clock_.start();
  }
  ~TFolderWalk() { Flush(); }  // what was read is kept, also when the scan was asked to end

  // The folder (or its one file) with the medium it is on.
  void ScanTop(const QString& folder, const TMediaLocation& medium, const QString& singleFile) {
    struct stat st {};
    if (!StatPath(folder, &st)) return;
    medium_ = medium;
    storedFolder_ = medium.StoredPath;
    if (singleFile.isEmpty()) known_.Load(medium_.IDMedia, storedFolder_, medium_.CaseInsensitive);
    visited_.insert({st.st_dev, st.st_ino});
    ScanDirectory(folder, singleFile, 0);
  }

  // Stores the pending rows. When the library refuses them (a full disk, a read-only file), the
  // user is asked: Retry stores them again, Ignore counts them as failed and goes on, Cancel
  // (the answer without a user) counts them as failed and ends the scan.
  void Flush() {
    if (pending_.empty()) return;
    const TSongRefs batch = std::exchange(pending_, {});
    const std::vector<bool> isNew = std::exchange(pendingNew_, {});
    for (;;) {
      QString error;
      try {
        std::vector<TSongListData*> foundStored;
        const int stored = StoreSongs(Borrow(batch), &s_, &foundStored);
        // Tracks another scan stored meanwhile were updated, not added.
        tCounters.New -= static_cast<qint64>(foundStored.size());
        tCounters.Updated += static_cast<qint64>(foundStored.size());
        if (stored == static_cast<int>(batch.size())) return;
      } catch (const ESQLError& e) {
        error = e.Text();
      }
      if (error.isEmpty()) error = LibraryError();
      Trace(QStringLiteral("Scanner: %1 tracks were not stored: %2").arg(batch.size()).arg(error));
      const int answer = AskAfterStoreError(error);
      if (answer == mrRetry) {
        // What the refused batch inserted was rolled back: new rows get new ids, and artists
        // and albums are looked up again by name.
        for (size_t i = 0; i < batch.size(); ++i) {
          TSongListData& song = *batch[i];
          if (!song.Modified) continue;
          if (isNew[i]) song.ID = -1;
          song.IDArtist = song.IDAlbArt = song.IDAlbum = -1;
        }
        continue;
      }
      TScanCounters& c = tCounters;
      for (size_t i = 0; i < batch.size(); ++i) {
        if (!batch[i]->Modified) continue;  // stored
        --(isNew[i] ? c.New : c.Updated);
        --c.Accepted;
        ++c.Failed;
        if (c.FailedFiles.size() < 100) c.FailedFiles.append(batch[i]->SongPath);
      }
      if (c.StoreError.isEmpty()) c.StoreError = error;
      if (answer == mrCancel) stopped_ = true;
      return;
    }
  }
  // The scan was ended because its rows could not be stored.
  bool Stopped() const { return stopped_; }

 private:
  bool InSkippedFolder(const QString& path) const {
    for (const QString& f : skipFolders_)
      if (!f.isEmpty() && PathIsInFolder(path, f)) return true;
    return false;
  }

  void ScanDirectory(const QString& folder, const QString& singleFile, int depth) {
    if (InSkippedFolder(folder)) return;
    std::vector<TDirEntry> files, folders;
    if (!ListFolder(folder, singleFile, &files, &folders)) return;
    // The bar follows the top folder: its files, and ten steps per subfolder done. Deeper folders
    // only update the texts (each stage change waits for the display).
    const bool stage = depth == 0 && singleFile.isEmpty();
    if (stage) ProgressSetText(QString(), {}, static_cast<double>(files.size() + 10 * folders.size()));
    qint64 done = 0;
    for (const TDirEntry& f : files) {
      if (Terminated() || stopped_) return;
      ProcessFile(folder, f.name, f.st);
      ShowProgress(folder, f.name);
      if (stage) ProgressSetPosition(static_cast<double>(++done));
    }
    if (!s_.IncludeSubfolders) return;
    for (const TDirEntry& d : folders) {
      if (Terminated() || stopped_) return;
      EnterFolder(JoinPath(folder, d.name), d, depth + 1);
      if (stage) {
        done += 10;
        ProgressSetPosition(static_cast<double>(done));
      }
    }
  }

  // Reads a folder's entries: files and folders, hidden ones left out, sorted by name.
  bool ListFolder(const QString& folder, const QString& singleFile, std::vector<TDirEntry>* files,
                  std::vector<TDirEntry>* folders) {
    const QByteArray native = EncodePath(folder);
    const int dfd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    if (!singleFile.isEmpty()) {
      TDirEntry e{singleFile, {}};
      if (::fstatat(dfd, EncodePath(singleFile).constData(), &e.st, 0) == 0 && S_ISREG(e.st.st_mode))
        files->push_back(std::move(e));
      ::close(dfd);
      return true;
    }
    DIR* dir = ::fdopendir(dfd);
    if (!dir) {
      ::close(dfd);
      return false;
    }
    while (const dirent* ent = ::readdir(dir)) {
      if (ent->d_name[0] == '.') continue;  // ".", ".." and hidden entries
      TDirEntry e{DecodePath(ent->d_name), {}, ent->d_type == DT_LNK};
      if (ent->d_type == DT_UNKNOWN) {
        struct stat own {};
        e.link = ::fstatat(dfd, ent->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
      }
      if (::fstatat(dfd, ent->d_name, &e.st, 0) != 0) continue;  // follows links; a dangling one is skipped
      if (S_ISREG(e.st.st_mode))
        files->push_back(std::move(e));
      else if (S_ISDIR(e.st.st_mode))
        folders->push_back(std::move(e));
    }
    ::closedir(dir);
    const auto byName = [](const TDirEntry& a, const TDirEntry& b) { return a.name < b.name; };
    std::sort(files->begin(), files->end(), byName);
    std::sort(folders->begin(), folders->end(), byName);
    return true;
  }

  void EnterFolder(QString path, const TDirEntry& entry, int depth) {
    const QPair<dev_t, ino_t> id{entry.st.st_dev, entry.st.st_ino};
    if (visited_.contains(id)) return;  // seen already: a link loop or a second link
    visited_.insert(id);
    if (IsSystemMountPoint(path) || hiddenMounts_.contains(path)) return;
    const TMediaLocation savedMedium = medium_;
    const QString savedStored = storedFolder_;
    const QString real = entry.link ? CanonicalPath(path) : path;
    const bool linked = !real.isEmpty() && real != path;
    if (linked) {
      // A linked folder is scanned where it really is, on the medium it really is on.
      if (IsSystemMountPoint(real) || InSkippedFolder(real)) return;
      path = real;
    }
    if (linked || mountPoints_.contains(path)) {
      medium_ = LocatePath(path, true);
      if (medium_.IDMedia < 0) {
        medium_ = savedMedium;
        return;
      }
      storedFolder_ = medium_.StoredPath;
    } else {
      storedFolder_ = JoinPath(storedFolder_, QFileInfo(path).fileName());
    }
    if (!known_.Covers(medium_.IDMedia, JoinPath(storedFolder_, QStringLiteral("x")))) {
      Flush();
      known_.Load(medium_.IDMedia, storedFolder_, medium_.CaseInsensitive);
    }
    ScanDirectory(path, {}, depth);
    medium_ = savedMedium;
    storedFolder_ = savedStored;
  }

  void ShowProgress(const QString& folder, const QString& name) {
    const qint64 now = clock_.elapsed();
    if (now - lastProgress_ < kProgressMs) return;
    lastProgress_ = now;
    TScanCounters& c = tCounters;
    if (CurrentThread()) {
      ProgressSetVariable(QStringLiteral("Dir"), folder + u'/');
      ProgressSetVariable(QStringLiteral("FAdd"), c.Accepted);
      ProgressSetVariable(QStringLiteral("FTot"), c.Examined);
      ProgressSetVariable(QStringLiteral("Str"), QStringLiteral("'%1'").arg(name));
      ProgressRedraw();
    }
    Q_EMIT Events().ScanProgress(c, folder);
  }

  void ProcessFile(const QString& folder, const QString& name, const struct stat& st) {
    TScanCounters& c = tCounters;
    ++c.Examined;
    const QString path = JoinPath(folder, name);
    if (InSkippedFolder(path)) return;
    const QString ext = QFileInfo(name).suffix().toUpper();
    if (ext == QStringLiteral("M3U")) {
      if (s_.Playlists) ReadPlaylistFile(*s_.Playlists, folder, name);
      return;
    }
    if (ext == QStringLiteral("CDA")) return;
    if (!s_.Extensions.contains(ext)) {
      ++c.Skipped;  // a type the scan does not take
      return;
    }

    const qint64 size = st.st_size;
    const double date = FileTimeToDayNumber(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    const QString stored = JoinPath(storedFolder_, name);
    const bool covered = known_.Covers(medium_.IDMedia, stored);
    const TKnownFile* known = covered ? known_.Find(stored) : nullptr;
    const bool reReadAll = s_.RescanDBInfo && !s_.RescanModifFilesOnly;
    if (known && SameFileState(size, date, known->FileLength, known->FileModified) && !reReadAll) {
      ++c.Unchanged;  // neither read nor written
      ++c.Accepted;
      return;
    }

    TSongRef song = MakeRef<TSongListData>();
    song->FileLength = size;
    song->FileModified = date;
    const qint64 readBefore = SongFilesReadOnThisThread();
    int result = 0;
    if (known) {
      // What the library has, then the scanned size and date decide.
      const TSongRefs rows = LoadSongs(QStringLiteral(" AND Songs.ID = ?"), {known->ID});
      if (!rows.empty()) {
        song->AssignSong(*rows.front());
        song->Modified = !SameFileState(size, date, song->FileLength, song->FileModified);
        song->FileLength = size;
        song->FileModified = date;
        song->SongPath = path;
      } else {
        known = nullptr;  // removed meanwhile: a new file
      }
    }
    if (!known) {
      if (covered) {
        song->StatusFlags |= sfNew;
        result = LoadSongForPath(path, *song, masks_, s_.UseFileToGuessMetadata, s_.PreferTagsForMetadata, true, false);
      } else {
        result = LoadSongForPath(path, *song, masks_, s_.UseFileToGuessMetadata, s_.PreferTagsForMetadata, true, true);
      }
    }
    if (result != 0) {
      c.FilesRead += SongFilesReadOnThisThread() - readBefore;
      ++c.Failed;
      if (c.FailedFiles.size() < 100) c.FailedFiles.append(path);
      return;
    }
    const bool isNew = song->ID <= 0;
    if (isNew && ((s_.doIgnoreShorterKB && static_cast<double>(size) / 1024.0 < s_.IgnoreShorterKB) ||
                  (s_.doIgnoreShorterSec && s_.IgnoreShorterSec * 1000.0 > song->SongLength))) {
      c.FilesRead += SongFilesReadOnThisThread() - readBefore;
      ++c.Skipped;
      return;
    }
    if (!isNew && s_.RescanDBInfo && (!s_.RescanModifFilesOnly || song->Modified)) {
      TSongRef fresh = MakeRef<TSongListData>();
      fresh->FileLength = song->FileLength;
      fresh->FileModified = song->FileModified;
      if (LoadSongForPath(path, *fresh, masks_, s_.UseFileToGuessMetadata, s_.PreferTagsForMetadata, true, false) == 0) {
        fresh->ID = song->ID;
        fresh->FileLength = song->FileLength;
        fresh->FileModified = song->FileModified;
        fresh->FillEmptyFrom(*song);
        // Leveling values the library has (an analysis) win over the file's ReplayGain tags.
        if (song->HasLeveling()) {
          fresh->MaxSample = song->MaxSample;
          fresh->NormalizeTrack = song->NormalizeTrack;
        }
        fresh->Modified = true;
        song.swap(fresh);
      }
    }
    c.FilesRead += SongFilesReadOnThisThread() - readBefore;
    song->IDMedia = medium_.IDMedia;
    ++c.Accepted;
    if (!song->Modified) {
      ++c.Unchanged;
      return;
    }
    ++(isNew ? c.New : c.Updated);
    if (pending_.empty()) pendingSince_ = clock_.elapsed();
    pending_.push_back(std::move(song));
    pendingNew_.push_back(isNew);
    if (pending_.size() >= kBatchRows || clock_.elapsed() - pendingSince_ >= kBatchMs) Flush();
  }

  TScanSetting& s_;
  QStringList masks_;
  QStringList skipFolders_;
  QSet<QString> mountPoints_, hiddenMounts_;
  TMediaLocation medium_;
  QString storedFolder_;
  TKnownFiles known_;
  TSongRefs pending_;
  std::vector<bool> pendingNew_;  // per pending row: a new track (else an update)
  bool stopped_ = false;
  QSet<QPair<dev_t, ino_t>> visited_;
  QElapsedTimer clock_;
  qint64 pendingSince_ = 0;
  qint64 lastProgress_ = -kProgressMs;
};

// The medium of a top folder; asks while it cannot be read. False: skip it; cancel: end the scan.
bool LocateTopFolder(const QString& folder, TMediaLocation* medium, bool* cancel) {
  for (;;) {
    if (PathIsReadable(folder)) {
      *medium = LocatePath(folder, true);
      if (medium->IDMedia >= 0) return true;
      // On a known drive only the library can have refused the medium's row (a full disk).
      if (!medium->StoredPath.isEmpty()) {
        const QString error = LibraryError();
        Trace(QStringLiteral("Scanner: the medium of %1 was not stored: %2").arg(folder, error));
        const int answer = AskAfterStoreError(error);
        if (answer == mrRetry) continue;
        if (tCounters.StoreError.isEmpty()) tCounters.StoreError = error;
        *cancel = answer == mrCancel;
        return false;
      }
    }
    if (!MayShowDialogs()) {
      Trace(QStringLiteral("Scanner: cannot read %1").arg(folder));
      return false;
    }
    const int answer = MessageDialog(QStringLiteral("Problem with scanning directory %1.").arg(folder), mtError,
                                     Btns(mbCancel, mbRetry, mbIgnore));
    if (answer == mrRetry) {
      UpdateDrives();
      continue;
    }
    *cancel = answer != mrIgnore;
    return false;
  }
}
}  // namespace

TScanCounters& ScanCounters() { return tCounters; }
void ResetScanCounters() { tCounters = TScanCounters(); }

namespace {
bool IsDiscImage(const QString& path) {
  return path.endsWith(QStringLiteral(".cue"), Qt::CaseInsensitive) || path.endsWith(QStringLiteral(".toc"), Qt::CaseInsensitive);
}

// An audio CD in a drive, or an image standing in for one: its tracks become songs of its
// medium (keyed by the disc id), the medium's row takes the disc's table. An image is
// remembered as a drive from now on. False when no disc can be read there.
bool ScanAudioCd(const QString& source, TScanSetting& setting) {
  if (IsDiscImage(source)) {
    if (!PathIsFile(source)) return false;
    RegisterCdImage(source);
    UpdateDrives();
  }
  const int media = MediaIdOfPath(source, true);
  TSongRefs tracks;
  bool audio = false;
  if (media < 0 || ReadAudioCD(source, media, false, true, tracks, &audio) != 0) return false;
  TScanCounters& c = ScanCounters();
  c.Examined += static_cast<qint64>(tracks.size());
  const int stored = StoreSongs(Borrow(tracks), &setting);
  c.New += stored;
  c.Accepted += stored;
  return true;
}

// Whether the entry of a scan list is an audio CD's drive (its device) or a disc image.
bool IsAudioCdSource(const QString& path) {
  if (IsDiscImage(path)) return true;
  const std::vector<TDriveInfo> drives = PresentDrives();
  return std::any_of(drives.begin(), drives.end(), [&](const TDriveInfo& d) { return d.AudioCD && d.MountPoint == path; });
}
}  // namespace

int ScanFolders(const QStringList* folders, TScanSetting& setting, const QString& singleFile) {
  assert(folders || !singleFile.isEmpty());
  const QStringList list = folders ? *folders : QStringList{singleFile};
  if (list.isEmpty()) return -1;
  const bool reports = CurrentThread() && singleFile.isEmpty();
  if (reports) {
    ProgressSetText(QStringLiteral("Adding $FAdd$ of $FTot$ ($Dir$$Str$)"), {}, static_cast<double>(list.size()));
    ProgressSetVariable(QStringLiteral("Dir"), list.front());
    ProgressSetVariable(QStringLiteral("FAdd"), QStringLiteral("0"));
    ProgressSetVariable(QStringLiteral("FTot"), QStringLiteral("0"));
    ProgressSetVariable(QStringLiteral("Str"), QString());
    ResetScanCounters();
  }
  RefreshAggregateNodes();
  try {
    for (qsizetype i = 0; i < list.size() && !Terminated(); ++i) {
      QString folder = list[i];
      while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
      if (IsAudioCdSource(folder)) {
        ProgressSetVariable(QStringLiteral("Dir"), folder);
        if (!ScanAudioCd(folder, setting)) ++ScanCounters().Failed;
        ProgressSetPosition(static_cast<double>(i + 1));
        RefreshAggregateNodes();
        continue;
      }
      QString file;
      if (!singleFile.isEmpty()) {
        file = QFileInfo(folder).fileName();
        folder = QFileInfo(folder).path();
      }
      ProgressSetVariable(QStringLiteral("Dir"), folder);
      TMediaLocation medium;
      bool cancel = false;
      if (!LocateTopFolder(folder, &medium, &cancel)) {
        if (cancel) break;
        continue;
      }
      ProgressPushStage(0.9);
      const bool playlists = file.isEmpty() || QFileInfo(file).suffix().compare(QStringLiteral("m3u"), Qt::CaseInsensitive) == 0;
      if (playlists) setting.Playlists = std::make_unique<TAllPlaylists>(medium.IDMedia, &setting);
      bool stopped = false;
      {
        TFolderWalk walk(setting);
        walk.ScanTop(folder, medium, file);
        walk.Flush();  // the last rows, also after a cancel
        stopped = walk.Stopped();
      }
      ProgressPopStage();
      if (stopped) {
        setting.Playlists.reset();
        break;
      }
      ProgressPushStage(0.1);
      if (setting.Playlists && !Terminated()) ScanCounters().PlaylistEntries += ImportScannedPlaylists(*setting.Playlists);
      setting.Playlists.reset();
      ProgressPopStage();
      ProgressSetPosition(static_cast<double>(i + 1));
      RefreshAggregateNodes();
    }
  } catch (const ESQLError& e) {
    Trace(QStringLiteral("Scanner: stopped, the database refused: %1").arg(e.Text()));
    if (tCounters.StoreError.isEmpty()) tCounters.StoreError = e.Text();
    setting.Playlists.reset();
  }
  return 0;
}

int AddSingleFile(TSongListData& song) {
  TNoDialogsScope quiet;
  const bool triedBefore = song.StatusFlags & sfNew;
  const QString path = song.SongPath;
  if (LoadSongForPath(path, song, FileMasks(), true, true, false, true) != 0) return -1;
  if (song.ID > 0) return 0;
  if (triedBefore) return -1;
  TScanSetting setting;
  setting.Extensions = KnownScanExtensions();
  setting.AutoAdded = true;
  // A file that is not stored now was counted where it was met (a playlist's entry is a file of
  // a scanned folder, or no track): only what this adds counts.
  const TScanCounters before = ScanCounters();
  ScanFolders(nullptr, setting, path);
  if (ScanCounters().New == before.New && ScanCounters().Updated == before.Updated) ScanCounters() = before;
  song.StatusFlags &= ~sfNew;
  song.ResetSong();
  if (LoadSongForPath(path, song, FileMasks(), true, true, false, true) != 0) return -1;
  return song.ID > 0 ? 0 : -1;
}

bool StartScanThread(const QStringList& folders, std::unique_ptr<TScanSetting> setting,
                     std::function<void(const TScanCounters&)> finished) {
  auto* threader = new TThreader;  // frees itself when the thread ends
  threader->Priority = static_cast<TThreadPriority>(std::clamp(Settings()->DefaultThreadPriority, 0, 5));
  threader->NotifyInt = 100;
  std::shared_ptr<TScanSetting> shared(std::move(setting));
  auto counters = std::make_shared<TScanCounters>();
  threader->OnCallProcObj = [folders, shared, counters](TGenThread&, const QVariant&) {
    ScanFolders(&folders, *shared);
    *counters = ScanCounters();
  };
  if (finished) threader->OnFinished = [finished, counters](TThreader&, int) { finished(*counters); };
  return TThreadedProgress::Start(*threader) != nullptr;
}
