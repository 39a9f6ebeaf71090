#pragma once
// The mounted file systems, read from /proc/self/mountinfo without touching the mounts
// themselves (a dead network mount must not hang anything), and what the media layer needs to
// know of them: which mount holds a path, the path inside that file system, the drive type and
// whether names compare ignoring case.
#include <QByteArray>
#include <QString>
#include <vector>

#include "library/SongFormat.h"

struct TMountEntry {
  int MountId = 0;
  int ParentId = 0;
  unsigned Major = 0, Minor = 0;
  QString Root;        // the folder of the file system mounted here ("/" for the whole one)
  QString MountPoint;  // where it is mounted
  QString FsType;      // "ext4", "vfat", "nfs4", ...
  QString Source;      // "/dev/sda1", "server:/export", ...
};

// One entry per well-formed line, in file order (a later entry on the same mount point lies
// on top of an earlier one). Malformed lines are skipped. Fields keep their octal escapes
// decoded ("\040" is a blank).
std::vector<TMountEntry> ParseMountInfo(const QByteArray& text);
// Reads a mount table file (at most 16 MiB); empty when it cannot be read.
std::vector<TMountEntry> ReadMountTable(const QString& file = QStringLiteral("/proc/self/mountinfo"));
QString UnescapeMountField(const QByteArray& field);

// The mount that holds an absolute path: the longest mount point that is a prefix of the path
// on whole components (/media/usb does not hold /media/usb2/a); of equal ones the last.
// Null when none does.
const TMountEntry* MountOfPath(const std::vector<TMountEntry>& mounts, const QString& path);
// The path inside the mount's file system: its root joined with the part below the mount
// point ("/" separated, starting with "/"). Bind mounts and subvolumes keep their real place.
QString PathInFileSystem(const TMountEntry& mount, const QString& path);
// The reverse: where a path inside the file system is now, through this mount; empty when the
// mount does not show that part of the file system.
QString PathThroughMount(const TMountEntry& mount, const QString& pathInFileSystem);

// The drive type (TDriveType) of a mounted file system: dtRemovable, dtHarddisk, dtRemote,
// dtCDROM or dtRamdisk.
int DriveTypeOfMount(const TMountEntry& mount, bool removableDevice);
bool IsNetworkFileSystem(const QString& fsType);
// File systems whose names match ignoring case (vfat, exfat, ntfs, cifs, ...).
bool CaseInsensitiveFileSystem(const QString& fsType);
// Kernel and virtual file systems that hold no music and are never scanned (/proc, /sys, ...).
bool IsPseudoFileSystem(const QString& fsType);
