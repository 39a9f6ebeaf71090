/*
 * Keeps two shared tables: the drive table of the volumes present now, refreshed by the drive
 * update, and the media cache, a copy of the Medias rows sorted by IDMedia. Each table has a
 * read/write lock, and when both are held the drive lock is taken first. The drive update reads
 * the volumes from the configured sources, compares them with the previous table by mount point,
 * replaces the table, and then announces each change on the main thread. Paths become stored form
 * through the longest mount point holding them, and turn back into real paths by finding the
 * medium's volume key among the present drives. The resolvers installed once route the song data
 * code to ResolveLocation and MediaCaptionOfId.
 */
#include "scanning/MediaManage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <mutex>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/RWSync.h"
#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"
#include "core/EventHub.h"
#include "core/FileNames.h"
#include "core/PathUtils.h"
#include "core/RegistryStores.h"
#include "core/Settings.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/SongData.h"
#include "library/SongRows.h"

namespace {
TGTMREWSync gDriveLock, gMediaLock;
std::vector<TDriveInfo> gDrives;  // under gDriveLock
std::vector<TMediaInfo> gMedia;   // under gMediaLock, in IDMedia order

std::mutex gSourcesMutex;
TVolumeSources gSources;

// The running update and a request that came while it ran.
std::mutex gUpdateStateMutex;
// gUpdateRunning is true while a worker loop owns the update. gUpdateRequested, when set during a
// run, makes that loop run exactly once more, so several requests collapse into one extra pass.
bool gUpdateRunning = false;
bool gUpdateRequested = false;
// Serializes the update body between the worker started by StartDriveUpdate and direct
// UpdateDrives calls.
std::mutex gUpdateBodyMutex;  // one drive update at a time, threaded or not
// Stays true until the first update has announced its changes; while it is true, unknown CDs are
// not announced.
std::atomic<bool> gFirstUpdate{true};

// The present volume holding path; null when none. Caller holds gDriveLock.
const TDriveInfo* DriveOfPathLocked(const QString& path) {
  // An audio CD wins on its first match. Among the others the longest mount point wins, and on
  // equal length the later entry wins because of >=. For example, /media/a/x with / and /media/a
  // mounted picks /media/a.
  const TDriveInfo* best = nullptr;
  for (const TDriveInfo& d : gDrives) {
    if (d.AudioCD) {
      if (PathIsInFolder(path, d.MountPoint)) return &d;
      continue;
    }
    if (PathIsInFolder(path, d.MountPoint) && (!best || d.MountPoint.size() >= best->MountPoint.size())) best = &d;
  }
  return best;
}

QString StoredPathOn(const TDriveInfo& d, const QString& path) {
  // An audio CD's stored path is relative to its mount point: /run/cd/track01.cda on /run/cd gives
  // ":/track01.cda", and the mount point itself gives ":/".
  if (d.AudioCD) return u':' + (path.size() > d.MountPoint.size() ? path.mid(d.MountPoint.size()) : QStringLiteral("/"));
  return u':' + PathInFileSystem(d.Mount, path);
}

const TMediaInfo* MediaOfIdLocked(int id) {
  // The cache is in id order.
  const auto it = std::lower_bound(gMedia.begin(), gMedia.end(), id,
                                   [](const TMediaInfo& m, int v) { return m.IDMedia < v; });
  return it != gMedia.end() && it->IDMedia == id ? &*it : nullptr;
}

int MediaIdOfKeyLocked(const QString& key, qint32 serial) {
  // The unknown serial -1 without a key matches no row.
  if (key.isEmpty() && serial == -1) return -1;
  for (const TMediaInfo& m : gMedia)
    if (!key.isEmpty() ? m.VolumeKey == key : (m.VolumeKey.isEmpty() && m.SerialNumber == serial)) return m.IDMedia;
  return -1;
}

bool SameState(const TDriveInfo& a, const TDriveInfo& b) {
  // Only these five fields count, so a difference elsewhere, such as DriveType, produces no
  // change.
  return a.Present == b.Present && a.SerialNumber == b.SerialNumber && a.VolumeKey == b.VolumeKey &&
         a.Label == b.Label && a.Mount.Root == b.Mount.Root;
}

void RunUpdateBody() {
  // The sources are copied before the body mutex is taken, so gSourcesMutex is never held while
  // volumes are read.
  const TVolumeSources sources = VolumeSources();
  std::lock_guard<std::mutex> body(gUpdateBodyMutex);
  // Volumes are read before the drive lock is taken, so readers are not blocked while the system
  // is queried.
  const std::vector<TDriveInfo> fresh = ReadVolumes(sources);
  const bool first = gFirstUpdate.load();
  std::vector<TDriveChange> changes;
  std::vector<QString> unknownCds;
  {
    // Write on drives, read on media, taken in the documented order.
    TWriteLock drives(gDriveLock);
    TReadLock media(gMediaLock);
    QHash<QString, const TDriveInfo*> before;
    for (const TDriveInfo& d : gDrives) before.insert(d.MountPoint, &d);
    QSet<QString> seen;
    for (const TDriveInfo& d : fresh) {
      seen.insert(d.MountPoint);
      const TDriveInfo* old = before.value(d.MountPoint);
      if (old && SameState(*old, d)) continue;
      TDriveChange c;
      c.MountPoint = d.MountPoint;
      // Old and new media IDs come from each state's key and serial; -1 means the library has no
      // row for it.
      c.OldMediaId = old ? MediaIdOfKeyLocked(old->VolumeKey, old->SerialNumber) : -1;
      c.NewMediaId = MediaIdOfKeyLocked(d.VolumeKey, d.SerialNumber);
      c.SerialChanged = !old || old->SerialNumber != d.SerialNumber;
      changes.push_back(c);
      // An unknown CD is one seen after the first update, with no medium, a changed serial, a
      // CD-ROM drive type and a known serial.
      if (!first && c.NewMediaId < 0 && c.SerialChanged && d.DriveType == dtCDROM && d.SerialNumber != -1)
        unknownCds.push_back(d.MountPoint);
    }
    // A mount point missing from the fresh list counts as removed: NewMediaId stays -1 and
    // SerialChanged is set.
    for (const TDriveInfo& d : gDrives) {
      if (seen.contains(d.MountPoint)) continue;
      TDriveChange c;
      c.MountPoint = d.MountPoint;
      c.OldMediaId = MediaIdOfKeyLocked(d.VolumeKey, d.SerialNumber);
      c.SerialChanged = true;
      changes.push_back(c);
    }
    gDrives = fresh;
  }
  if (!changes.empty()) Trace(QStringLiteral("Media: %1 volume(s) changed").arg(changes.size()));
  // Announced on the main thread, this worker waiting: the views have seen each change before
  // the update goes on.
  for (const TDriveChange& c : changes) RunOnMainThread([&] { Q_EMIT Events().DriveChanged(c); });
  if (Settings()->FreedbAutoQuery)
    for (const QString& point : unknownCds) RunOnMainThread([&] { Q_EMIT Events().UnknownCd(point); });
  // Cleared only after the announcements, so FirstDriveUpdatePending stays true until then.
  gFirstUpdate = false;
  // Albums and artists whose tracks went while the program was not running.
  if (first && LibraryDatabaseOpen()) RemoveUnusedAsConfigured();
}

void InstallLocationResolver() {
  // Every entry point calls this; call_once makes the resolvers get set a single time per process.
  static std::once_flag once;
  std::call_once(once, [] {
    SetSongLocationResolver([](int idMedia, const QString& stored) {
      QString path = stored;
      // reResolve is true, so a path that is already resolved is checked again. An absent medium
      // yields the "?:" form.
      ResolveLocation(idMedia, path, true);
      return path;
    });
    SetMediaLabelResolver([](int idMedia) { return MediaCaptionOfId(idMedia); });
  });
}
}  // namespace

// ---- The drive table --------------------------------------------------------------------

void SetVolumeSources(const TVolumeSources& sources) {
  std::lock_guard<std::mutex> lock(gSourcesMutex);
  gSources = sources;
}

TVolumeSources VolumeSources() {
  std::lock_guard<std::mutex> lock(gSourcesMutex);
  return gSources;
}

namespace {
const QString kCdImagesKey = QStringLiteral("CDs/Images");
}  // namespace

void LoadCdImages() {
  const std::unique_ptr<QSettings> store = OpenRegistryStore();
  // The store is read before the mutex is taken.
  const QStringList images = store->value(kCdImagesKey).toStringList();
  std::lock_guard<std::mutex> lock(gSourcesMutex);
  gSources.CdImages = images;
}

void RegisterCdImage(const QString& path) {
  QStringList images;
  {
    std::lock_guard<std::mutex> lock(gSourcesMutex);
    // A path that is already registered changes nothing and writes nothing.
    if (gSources.CdImages.contains(path)) return;
    gSources.CdImages.append(path);
    // The list is copied under the lock and written to the store after it is released.
    images = gSources.CdImages;
  }
  const std::unique_ptr<QSettings> store = OpenRegistryStore();
  store->setValue(kCdImagesKey, images);
}

void UpdateDrives() {
  InstallLocationResolver();
  RunUpdateBody();
}

bool FirstDriveUpdatePending() { return gFirstUpdate.load(); }

void StartDriveUpdate() {
  InstallLocationResolver();
  {
    std::lock_guard<std::mutex> lock(gUpdateStateMutex);
    if (gUpdateRunning) {
      gUpdateRequested = true;  // runs once more when the current update ends
      return;
    }
    gUpdateRunning = true;
    gUpdateRequested = false;
  }
  // The running flag is cleared under the same lock as the request check, so a request made
  // between the check and the return cannot be lost. A terminated thread ends the loop even when a
  // request is pending.
  const auto body = [](TGenThread* thread) {
    for (;;) {
      RunUpdateBody();
      std::lock_guard<std::mutex> lock(gUpdateStateMutex);
      if (!gUpdateRequested || (thread && thread->Terminated())) {
        gUpdateRunning = false;
        return;
      }
      gUpdateRequested = false;
    }
  };
  // Without an application, off the main thread, or when threads are not allowed, the update runs
  // synchronously.
  if (!QCoreApplication::instance() || !IsMainThread() || !TThreadsManager::Instance().ThreadsAllowed()) {
    body(nullptr);
    return;
  }
  auto* threader = new TThreader;  // frees itself when the thread ends
  threader->CanBeEasilyTerminated = true;
  threader->Priority = TThreadPriority::Lower;
  threader->OnCallProcObj = [body](TGenThread& thread, const QVariant&) { body(&thread); };
  threader->Start();
  // When no thread started, the running flag is reset so that a later StartDriveUpdate can run.
  if (threader->Finished()) {  // no thread could start (shutting down)
    std::lock_guard<std::mutex> lock(gUpdateStateMutex);
    gUpdateRunning = false;
  }
}

std::vector<TDriveInfo> PresentDrives() {
  TReadLock hold(gDriveLock);
  return gDrives;
}

TDriveInfo GetDriveInfo(const QString& path) {
  TReadLock hold(gDriveLock);
  if (const TDriveInfo* d = DriveOfPathLocked(path)) return *d;
  // A path on no volume gives a default TDriveInfo.
  return {};
}

QString MountPointOfKey(const QString& volumeKey) {
  TReadLock hold(gDriveLock);
  // The first drive with that key wins.
  for (const TDriveInfo& d : gDrives)
    if (d.VolumeKey == volumeKey) return d.MountPoint;
  return {};
}

// ---- The media cache --------------------------------------------------------------------

void LoadMediaCache() {
  InstallLocationResolver();
  std::vector<TMediaInfo> fresh;
  TQueryPlus q;
  // Errors are not shown; without a library connection the cache becomes empty.
  q.ShowExceptions = false;
  q.Text(QStringLiteral("SELECT IDMedia, SerialNumber, DriveType, ShowLabel, VolumeKey FROM Medias ORDER BY IDMedia"));
  if (LibraryConnection() && q.Open())
    for (; !q.Eof(); q.Next())
      fresh.push_back({static_cast<int>(q.Int(0)), static_cast<qint32>(q.Int(1)), static_cast<int>(q.Int(2)),
                       q.Str(3), q.Str(4)});
  // The rows are built outside the lock, so the write lock covers only the swap.
  TWriteLock hold(gMediaLock);
  gMedia = std::move(fresh);
}

bool MediaInfoOfId(int idMedia, TMediaInfo* info) {
  TReadLock hold(gMediaLock);
  const TMediaInfo* m = MediaOfIdLocked(idMedia);
  // info may be null to test only for existence.
  if (m && info) *info = *m;
  return m != nullptr;
}

qint32 SerialOfMedia(int idMedia) {
  TMediaInfo m;
  return MediaInfoOfId(idMedia, &m) ? m.SerialNumber : -1;
}

int DriveTypeOfMedia(int idMedia) {
  TMediaInfo m;
  return MediaInfoOfId(idMedia, &m) ? m.DriveType : -1;
}

QString ShowLabelOfMedia(int idMedia) {
  TMediaInfo m;
  return MediaInfoOfId(idMedia, &m) ? m.ShowLabel : QString();
}

bool VolumeKeyIsCaseInsensitive(const QString& key) {
  // The part between the first and second colon is tested: "uuid:abcd" tests "abcd".
  if (key.startsWith(QStringLiteral("uuid:")) || key.startsWith(QStringLiteral("label:")))
    return CaseInsensitiveFileSystem(key.section(u':', 1, 1));
  // SMB shares are named "//server/share" in the mount table.
  return key.startsWith(QStringLiteral("net://"));
}

bool MediaIsCaseInsensitive(int idMedia) {
  TMediaInfo m;
  // An unknown medium counts as case-sensitive.
  return MediaInfoOfId(idMedia, &m) && VolumeKeyIsCaseInsensitive(m.VolumeKey);
}

int MediaIdOfMountPoint(const QString& mountPoint) {
  TReadLock drives(gDriveLock);
  TReadLock media(gMediaLock);
  for (const TDriveInfo& d : gDrives)
    if (d.MountPoint == mountPoint) return std::max(0, MediaIdOfKeyLocked(d.VolumeKey, d.SerialNumber));
  return 0;
}

std::vector<int> MountedMediaIds() {
  std::vector<int> ids;
  {
    TReadLock drives(gDriveLock);
    TReadLock media(gMediaLock);
    for (const TDriveInfo& d : gDrives) {
      const int id = MediaIdOfKeyLocked(d.VolumeKey, d.SerialNumber);
      // Only known media (id > 0) are kept, each once. The network medium is always appended last.
      if (id > 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  ids.push_back(NetworkMediaId());
  return ids;
}

// ---- Paths ------------------------------------------------------------------------------

bool IsNetworkPath(const QString& path) { return path.startsWith(QStringLiteral("//")); }

TMediaLocation LocatePath(const QString& path, bool create) {
  TMediaLocation loc;
  // Network paths bypass the drive table and are always treated as case-insensitive.
  if (IsNetworkPath(path)) {
    loc.IDMedia = NetworkMediaId();
    loc.StoredPath = path;
    loc.CaseInsensitive = true;
    return loc;
  }
  {
    TReadLock drives(gDriveLock);
    const TDriveInfo* d = DriveOfPathLocked(path);
    // A path on no volume leaves IDMedia at -1 and StoredPath empty.
    if (!d) return loc;
    loc.Drive = *d;
    loc.StoredPath = StoredPathOn(*d, path);
    loc.CaseInsensitive = d->CaseInsensitive;
    TReadLock media(gMediaLock);
    loc.IDMedia = MediaIdOfKeyLocked(d->VolumeKey, d->SerialNumber);
  }
  // Creation happens after both locks are released, since FindOrCreateMedia ends by reloading the
  // cache under the media write lock.
  if (loc.IDMedia < 0 && create) {
    TNoDialogsScope quiet;
    loc.IDMedia = FindOrCreateMedia(loc.Drive.VolumeKey, loc.Drive.SerialNumber, loc.Drive.DriveType, loc.Drive.Label);
  }
  return loc;
}

int MediaIdOfPath(const QString& path, bool create) { return LocatePath(path, create).IDMedia; }

QString StoredPathOf(const QString& path) {
  if (IsNetworkPath(path)) return path;
  TReadLock drives(gDriveLock);
  const TDriveInfo* d = DriveOfPathLocked(path);
  return d ? StoredPathOn(*d, path) : QString();
}

int FindOrCreateMedia(const QString& volumeKey, qint32 serial, int driveType, const QString& label, bool* created) {
  if (created) *created = false;
  // Same rule as MediaIdOfKeyLocked: nothing identifies such a volume.
  if (volumeKey.isEmpty() && serial == -1) return -1;
  int id = -1;
  {
    // The look-up and the insert as one unit, also for another process that opens the library
    // (two scans of a new medium at once make one row).
    TDbTransaction unit;
    TQueryPlus q;
    // A key finds its row by key alone; without a key, only a row with the same serial and a NULL
    // key matches.
    if (!volumeKey.isEmpty())
      q.Text(QStringLiteral("SELECT IDMedia FROM Medias WHERE VolumeKey = ? ORDER BY IDMedia LIMIT 1")).Arg(volumeKey);
    else
      q.Text(QStringLiteral("SELECT IDMedia FROM Medias WHERE SerialNumber = ? AND VolumeKey IS NULL "
                            "ORDER BY IDMedia LIMIT 1")).Arg(serial);
    if (q.Open() && !q.Eof()) return static_cast<int>(q.Int(0));
    q.Close();
    id = static_cast<int>(InsertString(
        QStringLiteral("INSERT INTO Medias (SerialNumber, DriveType, Label, ShowLabel, VolumeKey) VALUES (?,?,?,?,?)"),
        {serial, driveType, label, label, volumeKey.isEmpty() ? QVariant() : QVariant(volumeKey)}));
    // A failed commit also gives -1, so no event is posted.
    if (id >= 0 && !unit.Commit()) id = -1;
  }
  if (id < 0) return -1;
  if (created) *created = true;
  // The cache is reloaded before the event, so handlers can already look up the new ID.
  LoadMediaCache();
  Events().Post(&TEventHub::MediaCreated, id);
  return id;
}

bool ResolveLocation(int idMedia, QString& path, bool reResolve) {
  // Network paths are returned unchanged and count as present.
  if (IsNetworkPath(path)) return false;
  // With no medium, a stored path is marked absent with "?"; anything else is left as it is.
  if (idMedia < 0) {
    if (path.startsWith(u':')) {
      path.prepend(u'?');
      return true;
    }
    return false;
  }
  // A resolved path is trusted unless reResolve is set.
  if (!path.isEmpty() && !reResolve && path.startsWith(u'/')) return false;
  // Drops an earlier absent marker, so "?:/a" is tried again as ":/a".
  if (path.startsWith(QStringLiteral("?:"))) path.remove(0, 1);
  if (path.startsWith(u'/')) {  // a resolved path: back to its stored form
    const QString stored = StoredPathOf(path);
    if (stored.isEmpty()) return false;
    path = stored;
  }
  // Anything not in stored form by now is left unresolved and reported as present.
  if (!path.startsWith(u':')) return false;
  const QString inside = path.mid(1);
  // The drive lock is held across the media lookup, following the lock order.
  TReadLock drives(gDriveLock);
  QString key;
  {
    TReadLock media(gMediaLock);
    const TMediaInfo* m = MediaOfIdLocked(idMedia);
    if (m) key = m->VolumeKey;
  }
  if (!key.isEmpty()) {
    for (const TDriveInfo& d : gDrives) {
      if (d.VolumeKey != key) continue;
      // An audio CD joins the mount point directly: "/run/cd" + "/track01.cda".
      const QString here = d.AudioCD ? d.MountPoint + inside : PathThroughMount(d.Mount, inside);
      // An empty result means this mount does not reach the path, so the next drive with the same
      // key is tried.
      if (!here.isEmpty()) {
        path = here;
        return false;
      }
    }
  }
  // With no usable drive, ":/a/b" becomes "?:/a/b" and the medium counts as absent.
  path.prepend(u'?');
  return true;
}

bool IsTrackAccessible(const TSongListData& song, bool checkFile, bool useCache) {
  // A finished cached copy (state 1) makes the track accessible wherever its medium is; checkFile
  // then checks only the copy.
  if (useCache && song.CacheStatus == 1)
    return !checkFile || PathExists(Settings()->CacheDir + song.CacheName);
  QString path = song.SongPath;
  if (ResolveLocation(song.IDMedia, path, false)) return false;
  if (checkFile) return PathExists(path);
  // Without a file check, accessible means it resolved to a network path or an absolute path.
  return IsNetworkPath(path) || path.startsWith(u'/');
}

bool WaitForMedia(int idMedia, QString& path) {
  for (;;) {
    const bool absent = ResolveLocation(idMedia, path, true);
    // Returns at once when the medium is present or the thread may not ask.
    if (!absent || !MayShowDialogs()) return absent;
    TMediaInfo m;
    const QString label = MediaInfoOfId(idMedia, &m) ? m.ShowLabel : QStringLiteral("Unknown");
    const int answer =
        MessageDialog(QStringLiteral("The media '%1' in not inserted.").arg(label), mtError, Btns(mbCancel, mbRetry));
    // Cancel leaves it absent; Retry refreshes the drives synchronously and loops.
    if (answer != mrRetry) return absent;
    UpdateDrives();
  }
}

QString MediaCaption(int driveType, const QString& volumeKey, const QString& label) {
  QString kind;
  switch (driveType) {
    case dtRemovable: kind = QStringLiteral("FD"); break;
    case dtHarddisk: kind = QStringLiteral("HD"); break;
    case dtRemote: kind = QStringLiteral("net"); break;
    case dtCDROM: kind = QStringLiteral("CD"); break;
    case dtRamdisk: kind = QStringLiteral("ram"); break;
    // The network kind returns without a label or a mount point.
    case dtNetwork: return QStringLiteral("Network");
    default: kind = QStringLiteral("??");
  }
  QString caption = kind + u':' + label;
  if (!volumeKey.isEmpty())
    if (const QString point = MountPointOfKey(volumeKey); !point.isEmpty()) caption += QStringLiteral(" (%1)").arg(point);
  return caption;
}

QString MediaCaptionOfId(int idMedia) {
  TMediaInfo m;
  if (!MediaInfoOfId(idMedia, &m)) return QStringLiteral("Unknown");
  return MediaCaption(m.DriveType, m.VolumeKey, m.ShowLabel);
}

bool LoadMediaProperties(int idMedia, TMediaProperties* props) {
  TQueryPlus q;
  q.Text(QStringLiteral("SELECT IDMedia, DriveType, SerialNumber, Label, VolumeKey, ShowLabel, Location, Comment "
                        "FROM Medias WHERE IDMedia = ?"))
      .Arg(idMedia);
  if (!q.Open() || q.Eof()) return false;
  *props = {static_cast<int>(q.Int(0)), static_cast<int>(q.Int(1)), static_cast<qint32>(q.Int(2)), q.Str(3), q.Str(4),
            q.Str(5), q.Str(6), q.Str(7)};
  return true;
}

bool SaveMediaProperties(const TMediaProperties& p) {
  if (!ExecuteString(QStringLiteral("UPDATE Medias SET ShowLabel = ?, Location = ?, Comment = ? WHERE IDMedia = ?"),
                     {p.ShowLabel, p.Location, p.Comment, p.IDMedia}))
    return false;
  // The cache is reloaded so captions pick up the new ShowLabel.
  LoadMediaCache();
  return true;
}

QString SerialText(qint32 serial) {
  const auto v = static_cast<quint32>(serial);
  // The unsigned cast keeps negative serials readable: 0x12345678 gives "1234-5678", and -1 gives
  // "ffff-ffff".
  return QStringLiteral("%1-%2").arg(v >> 16, 4, 16, QChar(u'0')).arg(v & 0xffff, 4, 16, QChar(u'0'));
}
