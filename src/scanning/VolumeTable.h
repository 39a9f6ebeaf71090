#pragma once
// The volumes present on this machine: every mounted file system that can hold music, plus the
// audio CDs udev reports in their drives. One TDriveInfo per mount point stands in for a
// drive letter. Reading the table never touches the mounts themselves (no stat, no statfs), so
// a dead network share cannot hang it.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "scanning/MountTable.h"

struct TDriveInfo {
  bool Present = false;
  qint32 SerialNumber = -1;  // -1: unknown
  int DriveType = dtUnknown;  // a TDriveType
  QString Label;
  QString MountPoint;        // where the volume is reached; an audio CD's device ("/dev/sr0")
  QString VolumeKey;         // identifies the medium across mounts (see VolumeKeys.h)
  TMountEntry Mount;         // Root is the folder of the file system shown at MountPoint
  bool CaseInsensitive = false;
  bool AudioCD = false;
};

// Where the table is read from. Tests point these at fixtures.
struct TVolumeSources {
  QString MountInfo = QStringLiteral("/proc/self/mountinfo");
  QString DiskFolder = QStringLiteral("/dev/disk");         // by-uuid/, by-label/ links
  QString SysBlock = QStringLiteral("/sys/class/block");    // removable flags
  bool UseUdev = true;        // audio CDs from udev
  bool ProbeDevices = true;   // libblkid when /dev/disk has no link for a device
  // Disc images (BIN/CUE, cdrdao TOC) that stand in for drives holding an audio CD: each one
  // that exists is a volume whose "mount point" is the image file.
  QStringList CdImages;
};

// Reads the present volumes, in mount order (a mount point mounted over keeps the top one).
std::vector<TDriveInfo> ReadVolumes(const TVolumeSources& sources);
// The same from a parsed mount table and device ids, for tests; the CD list is not read.
std::vector<TDriveInfo> VolumesOfMounts(const std::vector<TMountEntry>& mounts, const struct TDeviceIds& ids,
                                        const std::function<bool(const QString& device)>& isRemovable);

// Mount points that never hold music: the kernel's own trees (/proc, /sys, /dev, /run except
// /run/media, where desktops mount removable disks).
bool IsSystemMountPoint(const QString& mountPoint);

// File system type, UUID and label of a device or image file read by libblkid. False when the
// device cannot be opened or holds no known file system.
struct TProbedIds {
  QString Type, Uuid, Label;
};
bool ProbeFileSystem(const QString& device, TProbedIds* ids);

// Whether a block device ("sdb1") sits on a removable or USB disk, from sysfs.
bool IsRemovableBlockDevice(const QString& sysBlock, const QString& device);

// Audio CDs udev reports (device node, audio track count); empty without udev.
struct TAudioCdDrive {
  QString Device;
  int AudioTracks = 0;
};
std::vector<TAudioCdDrive> ListAudioCdDrives();
// The volume of an audio CD in a drive or an image: keyed by its freedb disc id ("cdda:1a2b3c04",
// the same disc in any drive), labelled by its CD-Text ("Performer - Title") or "Audio CD".
// Present false when no disc can be read there.
TDriveInfo AudioCdVolume(const QString& source);
