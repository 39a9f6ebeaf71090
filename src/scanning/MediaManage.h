#pragma once
// Drives and media.
//
// A track's file is stored as its medium (Songs.IDMedia) plus its path inside the medium's file
// system (Songs.SongPath, ":" + "/"-separated path below the file system's root). The drive
// table lists the volumes present now, one per mount point; the media cache holds the library's
// Medias rows. A stored path is resolved by joining it with the mount point where its medium is
// mounted now, or shown as "?:/…" while the medium is absent.
//
// Threads: every function may run on any thread. The drive table and the media cache each have
// a read/write lock; when both are needed the drive table's is taken first. The drive update
// runs on a worker; the change hooks run on the main thread and the worker waits for them.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "library/SongFormat.h"
#include "scanning/VolumeTable.h"

class TSongListData;

struct TMediaInfo {
  int IDMedia = -1;
  qint32 SerialNumber = -1;
  int DriveType = dtUnknown;  // a TDriveType
  QString ShowLabel;
  QString VolumeKey;
};

// ---- The drive table --------------------------------------------------------------------

// Where the drive update reads the system's volumes (tests point it at fixtures). Set before the
// first update.
void SetVolumeSources(const TVolumeSources& sources);
TVolumeSources VolumeSources();
// Disc images (BIN/CUE, cdrdao TOC) that stand in for drives with an audio CD, kept in the
// "CDs" store: LoadCdImages at start; RegisterCdImage adds one (the next drive update sees it).
void LoadCdImages();
void RegisterCdImage(const QString& path);

// Starts the drive update on a worker thread; a request while one runs makes it run once more
// when it ends.
void StartDriveUpdate();
// Runs the drive update on the calling thread (command-line tools, Retry in WaitForMedia).
void UpdateDrives();
bool FirstDriveUpdatePending();

// Copies of the present volumes.
std::vector<TDriveInfo> PresentDrives();
// The volume holding an absolute path (the longest mount point on whole components); Present
// false and serial -1 when none does.
TDriveInfo GetDriveInfo(const QString& path);
// The mount point where the medium of that serial or key is mounted now, or empty.
QString MountPointOfKey(const QString& volumeKey);

// ---- The media cache --------------------------------------------------------------------

void LoadMediaCache();
bool MediaInfoOfId(int idMedia, TMediaInfo* info);
qint32 SerialOfMedia(int idMedia);
int DriveTypeOfMedia(int idMedia);
QString ShowLabelOfMedia(int idMedia);
// Whether paths on this medium match ignoring case (FAT, exFAT, NTFS, SMB), from its key.
bool MediaIsCaseInsensitive(int idMedia);
bool VolumeKeyIsCaseInsensitive(const QString& volumeKey);
// The medium in the volume mounted at that mount point, or 0.
int MediaIdOfMountPoint(const QString& mountPoint);
// Every present medium known to the library, then the network medium; for "IDMedia IN (…)".
std::vector<int> MountedMediaIds();

// ---- Paths ------------------------------------------------------------------------------

bool IsNetworkPath(const QString& path);  // "//server/share/…"

// Where a path lies: its volume, its medium (-1 when unknown and not created) and its stored
// form (":/…" below the file system's root; a network path stays as it is).
struct TMediaLocation {
  TDriveInfo Drive;
  int IDMedia = -1;
  QString StoredPath;
  bool CaseInsensitive = false;
};
TMediaLocation LocatePath(const QString& path, bool create);
// The medium of a path; with create, a Medias row is made for an unknown volume (asking
// nothing). -1 when the path lies on no known volume.
int MediaIdOfPath(const QString& path, bool create);
// The stored form of a path (":/…"), empty when it lies on no volume.
QString StoredPathOf(const QString& path);

// The Medias row with this key, created when there is none. created tells which. -1 when the
// database refused or the serial is the unknown -1 with no key.
int FindOrCreateMedia(const QString& volumeKey, qint32 serial, int driveType, const QString& label,
                      bool* created = nullptr);

// Turns path (stored or resolved) into the medium's current location. True when the medium is
// not mounted (the path then starts with "?"). A resolved path is left as it is unless
// reResolve.
bool ResolveLocation(int idMedia, QString& path, bool reResolve);
// Whether the track's file can be reached now (see the description of the check-file flag).
bool IsTrackAccessible(const TSongListData& song, bool checkFile, bool useCache);
// Resolves the location; while the medium is absent and this thread may ask, asks the user to
// insert it (Retry updates the drives and tries again). True when it stays absent.
bool WaitForMedia(int idMedia, QString& path);

// "HD:Music (/media/music)": the kind, the label and where the medium is mounted now.
QString MediaCaption(int driveType, const QString& volumeKey, const QString& label);
QString MediaCaptionOfId(int idMedia);  // "Unknown" for a medium not in the cache

// The user's notes on a medium (the media properties dialog).
struct TMediaProperties {
  int IDMedia = -1;
  int DriveType = dtUnknown;  // a TDriveType
  qint32 SerialNumber = -1;
  QString Label, VolumeKey;        // as read from the volume
  QString ShowLabel, Location, Comment;  // the user's
};
bool LoadMediaProperties(int idMedia, TMediaProperties* props);
// Writes ShowLabel, Location and Comment and reloads the media cache. False when refused.
bool SaveMediaProperties(const TMediaProperties& props);
// The serial as the properties show it: "%04x-%04x" (high and low 16 bits).
QString SerialText(qint32 serial);

// ---- Events (announced through Events()) ----------------------------------------------------

struct TDriveChange {
  int OldMediaId = -1, NewMediaId = -1;
  QString MountPoint;
  bool SerialChanged = false;
};
// DriveChanged for every changed volume, on the main thread, the drive update waiting.
// UnknownCd when an unknown CD arrived (not at the first update) and AutoQuery is on (the
// freedb look-up), the same way. MediaCreated when a Medias row was created, posted to the main
// thread (the library tree adds a node).
