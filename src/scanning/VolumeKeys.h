#pragma once
// What identifies a medium across mounts: its volume key and its serial number.
//   uuid:<fstype>:<uuid>   a file system with a UUID (from /dev/disk/by-uuid)
//   label:<fstype>:<label> else one with a label (/dev/disk/by-label)
//   net:<source>           a network mount ("//nas/music", "server:/export")
//   mnt:<mount point>      anything else
// (Audio CDs get "cdda:<freedb id>" from the CD reader.) The serial number is the FAT/exFAT
// volume serial where the UUID is one ("1A2B-3C4D"), else a stable 32-bit hash of the key; it is
// never -1, which stands for "unknown".
#include <QHash>
#include <QString>

#include "scanning/MountTable.h"

// UUIDs and labels by device name ("sdb1"), read from the symbolic links of a folder laid out
// like /dev/disk (by-uuid/, by-label/). Link names keep their udev escapes decoded.
struct TDeviceIds {
  QHash<QString, QString> Uuid, Label;
};
TDeviceIds ReadDeviceIds(const QString& diskFolder = QStringLiteral("/dev/disk"));

QString VolumeKeyOf(const TMountEntry& mount, const TDeviceIds& ids);
qint32 SerialOfVolume(const QString& key);
