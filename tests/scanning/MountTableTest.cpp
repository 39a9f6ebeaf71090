// The mount table from mountinfo text: escapes, nested and bind mounts, the mount of a path on
// whole components, paths inside the file system and back, and the kinds of file systems.
#include <gtest/gtest.h>

#include "scanning/MountTable.h"

namespace {
// Twelve lines, of which the garbage line and the line with major "x" are meant to be rejected.
// Entries 9 and 0 both come from /dev/sda1-style disks, and 38 sits on top of 30 at /media/usb.
// The sequence \040 encodes a space.
const QByteArray kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
    "30 22 8:17 / /media/usb rw,relatime shared:5 - vfat /dev/sdb1 rw,fmask=0022\n"
    "31 22 8:33 / /media/usb2 rw,relatime - exfat /dev/sdc1 rw\n"
    "32 22 8:1 /srv/music /home/me/Music rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "33 22 0:50 / /mnt/My\\040Share rw - cifs //nas/music\\040share rw\n"
    "34 30 8:49 / /media/usb/inner rw - ext4 /dev/sdd1 rw\n"
    "35 22 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
    "36 22 0:40 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "garbage line\n"
    "37 22 x:1 / /bad rw - ext4 /dev/x rw\n"
    "38 22 8:65 / /media/usb rw - ext4 /dev/sde1 rw\n";  // mounted on top of the first /media/usb
}  // namespace

TEST(MountTable, ParsesWellFormedLinesAndDecodesEscapes) {
  const std::vector<TMountEntry> m = ParseMountInfo(kMountInfo);
  // Ten entries remain. Proc and tmpfs are still present: ParseMountInfo does not filter by file
  // system.
  ASSERT_EQ(m.size(), 10u);
  EXPECT_EQ(m[0].MountPoint, QStringLiteral("/"));
  EXPECT_EQ(m[2].FsType, QStringLiteral("vfat"));
  EXPECT_EQ(m[2].Major, 8u);
  EXPECT_EQ(m[2].Minor, 17u);
  EXPECT_EQ(m[4].Root, QStringLiteral("/srv/music"));
  EXPECT_EQ(m[5].MountPoint, QStringLiteral("/mnt/My Share"));
  EXPECT_EQ(m[5].Source, QStringLiteral("//nas/music share"));
  // Only a backslash followed by three octal digits is decoded: \134 becomes a backslash and \011
  // a tab. "\9zz" and a trailing lone backslash stay as written.
  EXPECT_EQ(UnescapeMountField("a\\134b\\011c\\9zz\\"), QStringLiteral("a\\b\tc\\9zz\\"));
}

TEST(MountTable, APathBelongsToTheLongestMountOnWholeComponents) {
  const std::vector<TMountEntry> m = ParseMountInfo(kMountInfo);
  struct Case {
    const char* path;
    const char* mountPoint;
    const char* inFs;
    int source;  // MountId
  };
  // "/media/usbx" and "/home/me/Musical" share a prefix with a mount point but not a whole
  // component, so both fall to "/". For the bind mount, the path inside the file system is its
  // root /srv/music followed by the rest of the path.
  const Case cases[] = {
      {"/media/usb2/a.mp3", "/media/usb2", "/a.mp3", 31},
      {"/media/usb/a.mp3", "/media/usb", "/a.mp3", 38},  // the mount on top
      {"/media/usb/inner/x/b.mp3", "/media/usb/inner", "/x/b.mp3", 34},
      {"/media/usbx/c.mp3", "/", "/media/usbx/c.mp3", 22},
      {"/home/me/Music/Björk/Jóga.mp3", "/home/me/Music", "/srv/music/Björk/Jóga.mp3", 32},  // bind mount
      {"/home/me/Musical/d.mp3", "/", "/home/me/Musical/d.mp3", 22},
      {"/mnt/My Share/e.mp3", "/mnt/My Share", "/e.mp3", 33},
      {"/", "/", "/", 22},
  };
  for (const Case& c : cases) {
    const QString path = QString::fromUtf8(c.path);
    const TMountEntry* mount = MountOfPath(m, path);
    ASSERT_NE(mount, nullptr) << c.path;
    EXPECT_EQ(mount->MountPoint, QString::fromUtf8(c.mountPoint)) << c.path;
    EXPECT_EQ(mount->MountId, c.source) << c.path;
    const QString inFs = PathInFileSystem(*mount, path);
    EXPECT_EQ(inFs, QString::fromUtf8(c.inFs)) << c.path;
    // PathThroughMount undoes PathInFileSystem for each case.
    EXPECT_EQ(PathThroughMount(*mount, inFs), path) << c.path;  // and back
  }
  // An empty table gives null, not the root.
  EXPECT_EQ(MountOfPath({}, QStringLiteral("/a")), nullptr);
}

TEST(MountTable, AFileSystemMountedAtAnotherPathStillResolves) {
  const TMountEntry before = ParseMountInfo("30 22 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n").front();
  const TMountEntry after = ParseMountInfo("40 22 8:17 / /run/media/me/STICK rw - vfat /dev/sdb1 rw\n").front();
  // The stored "/Music/a.mp3" is relative to the file system, so it resolves under the new mount
  // point too.
  const QString stored = PathInFileSystem(before, QStringLiteral("/media/usb/Music/a.mp3"));
  EXPECT_EQ(PathThroughMount(after, stored), QStringLiteral("/run/media/me/STICK/Music/a.mp3"));
  // A bind mount that shows only part of the file system does not show other parts.
  const TMountEntry part = ParseMountInfo("41 22 8:17 /Music /srv/m rw - vfat /dev/sdb1 rw\n").front();
  // The bind shows /Music, so "/Music/a.mp3" maps to /srv/m/a.mp3. Paths outside /Music, including
  // /Musical, which only shares a prefix, give an empty string.
  EXPECT_EQ(PathThroughMount(part, stored), QStringLiteral("/srv/m/a.mp3"));
  EXPECT_EQ(PathThroughMount(part, QStringLiteral("/Other/b.mp3")), QString());
  EXPECT_EQ(PathThroughMount(part, QStringLiteral("/Musical/b.mp3")), QString());
}

TEST(MountTable, KindsOfFileSystems) {
  const std::vector<TMountEntry> m = ParseMountInfo(kMountInfo);
  // Type codes from the shared table: root ext4 gives 3, vfat with the flag set gives 2, cifs
  // gives 4, iso9660 gives 5, and tmpfs gives 6.
  EXPECT_EQ(DriveTypeOfMount(m[0], false), 3);
  EXPECT_EQ(DriveTypeOfMount(m[2], true), 2);
  EXPECT_EQ(DriveTypeOfMount(m[5], false), 4);
  EXPECT_EQ(DriveTypeOfMount(m[7], true), 5);
  EXPECT_EQ(DriveTypeOfMount(m[8], false), 6);
  EXPECT_TRUE(CaseInsensitiveFileSystem(QStringLiteral("vfat")));
  EXPECT_TRUE(CaseInsensitiveFileSystem(QStringLiteral("cifs")));
  EXPECT_FALSE(CaseInsensitiveFileSystem(QStringLiteral("ext4")));
  EXPECT_TRUE(IsPseudoFileSystem(QStringLiteral("proc")));
  EXPECT_FALSE(IsPseudoFileSystem(QStringLiteral("tmpfs")));
  // The real table of this process parses and holds the root.
  const std::vector<TMountEntry> real = ReadMountTable();
  ASSERT_FALSE(real.empty());
  EXPECT_NE(MountOfPath(real, QStringLiteral("/")), nullptr);
}
