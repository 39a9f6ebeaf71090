// Volume keys and serial numbers from a folder laid out like /dev/disk.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "scanning/VolumeKeys.h"
#include "support/TestSupport.h"

// The folder mimics /dev/disk: by-uuid and by-label hold links to partition names, and mount lines
// are matched to them through their source device.
TEST(VolumeKeys, KeysFromUuidsLabelsNetworkAndMountPoints) {
  TempHome disk;
  QDir().mkpath(disk.file(QStringLiteral("by-uuid")));
  QDir().mkpath(disk.file(QStringLiteral("by-label")));
  QFile::link(QStringLiteral("../../sdb1"), disk.file(QStringLiteral("by-uuid/1A2B-3C4D")));
  QFile::link(QStringLiteral("../../sda1"), disk.file(QStringLiteral("by-uuid/0b8f2c1e-6d0a-4c1b-9a57-3f3f0c2d9e11")));
  // The name carries the escape \x20, yet the expected key reads "My Music", so the escape is
  // turned back into a blank.
  QFile::link(QStringLiteral("../../sdc1"), disk.file(QStringLiteral("by-label/My\\x20Music")));
  // sdb1 has both a uuid and a label, and its expected key is the uuid one, so a uuid wins over a
  // label.
  QFile::link(QStringLiteral("../../sdb1"), disk.file(QStringLiteral("by-label/STICK")));
  const TDeviceIds ids = ReadDeviceIds(disk.path());

  // In each mount line, the fields after "-" are the file system type and the source. The cifs
  // share has no device and becomes net:, and tmpfs falls back to mnt: plus its mount point.
  const std::vector<TMountEntry> m = ParseMountInfo(
      "30 22 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n"
      "31 22 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "32 22 8:33 / /media/disk rw - ext4 /dev/sdc1 rw\n"
      "33 22 0:50 / /mnt/nas rw - cifs //nas/music rw\n"
      "34 22 0:40 / /tmp rw - tmpfs tmpfs rw\n");
  const QString keys[] = {QStringLiteral("uuid:vfat:1A2B-3C4D"),
                          QStringLiteral("uuid:ext4:0b8f2c1e-6d0a-4c1b-9a57-3f3f0c2d9e11"),
                          QStringLiteral("label:ext4:My Music"), QStringLiteral("net://nas/music"),
                          QStringLiteral("mnt:/tmp")};
  // keys[i] belongs to m[i], so this relies on ParseMountInfo returning all five lines in order.
  for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(VolumeKeyOf(m[i], ids), keys[i]) << i;

  // The FAT serial is the volume's own; other keys hash stably; -1 never comes out.
  EXPECT_EQ(SerialOfVolume(keys[0]), static_cast<qint32>(0x1A2B3C4D));
  EXPECT_EQ(SerialOfVolume(keys[1]), SerialOfVolume(keys[1]));
  EXPECT_NE(SerialOfVolume(keys[1]), SerialOfVolume(keys[2]));
  // FFFF-FFFF read as a serial is 0xFFFFFFFF, which is -1 as a qint32, so this value must be
  // steered away from -1.
  EXPECT_EQ(SerialOfVolume(QStringLiteral("uuid:vfat:FFFF-FFFF")) == -1, false);
  for (const QString& k : keys) EXPECT_NE(SerialOfVolume(k), -1) << k.toStdString();
  // Missing folders give no ids, and keys fall back to the mount point.
  const TDeviceIds none = ReadDeviceIds(disk.file(QStringLiteral("nowhere")));
  // Without ids, sdb1 no longer has its uuid, and the key becomes the mount point.
  EXPECT_EQ(VolumeKeyOf(m[0], none), QStringLiteral("mnt:/media/usb"));
}
