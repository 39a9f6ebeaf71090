// Media: where a path lies, its stored form, resolving stored paths wherever the medium is
// mounted now, captions, and the drive update.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include "MediaFixture.h"
#include "library/SongData.h"
#include "scanning/VolumeKeys.h"
#include "core/EventHub.h"
#include "support/LibraryFixture.h"

// Fixture for the media tests. `home` is declared before `mounts` because FakeMounts keeps a
// reference to it, and members are built in declaration order and destroyed in reverse.
class MediaTest : public ::testing::Test {
 protected:
  // The library has to open before any mount is applied. The folders are made so that every mount
  // point added later exists on disk. "big disk" holds a space, so the \040 escaping in the
  // written mountinfo gets exercised.
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    QDir().mkpath(home.file(QStringLiteral("media/usb")));
    QDir().mkpath(home.file(QStringLiteral("media/usb2")));
    QDir().mkpath(home.file(QStringLiteral("media/big disk/music")));
  }
  void TearDown() override {
    SetLibraryConnection(nullptr);
  }
  // Maps a name below media/ in the temp home; for example, M("usb/x") gives <home>/media/usb/x.
  QString M(const QString& rest) const { return home.file(QStringLiteral("media/") + rest); }

  TempHome home;
  // Each lambda connected with this object as its context is disconnected when the fixture is
  // destroyed, so no connection outlives the test.
  QObject listener_;  // the test's connections to the event hub end with it
  FakeMounts mounts{home};
};

// Three mounts are applied alongside the root line that Apply always writes. The third mount shows
// the folder /sub of its file system, so its stored paths begin with /sub.
TEST_F(MediaTest, PathsAreStoredInsideTheirFileSystemOnWholeComponents) {
  mounts.Add(M(QStringLiteral("usb")), QStringLiteral("vfat"), QStringLiteral("sdb1"), QStringLiteral("1A2B-3C4D"))
      .Add(M(QStringLiteral("usb2")), QStringLiteral("ext4"), QStringLiteral("sdc1"), QStringLiteral("c-uuid"))
      .Add(M(QStringLiteral("big disk/music")), QStringLiteral("ext4"), QStringLiteral("sdd1"), QStringLiteral("d-uuid"),
           QStringLiteral("/sub"))
      .Apply();
  // The key is "uuid:" plus the file system type plus the UUID, taken from the by-uuid link of the
  // mount's device. The last case lies under no added mount, so it falls to "/": its stored form
  // is ':' plus the whole path, and its key uses the root link root-0000.
  const struct {
    QString path, stored, key;
    bool caseInsensitive;
  } cases[] = {
      {M(QStringLiteral("usb/A/x.mp3")), QStringLiteral(":/A/x.mp3"), QStringLiteral("uuid:vfat:1A2B-3C4D"), true},
      {M(QStringLiteral("usb2/x.mp3")), QStringLiteral(":/x.mp3"), QStringLiteral("uuid:ext4:c-uuid"), false},
      // A bind mount of the folder /sub of its file system keeps the real place.
      {M(QStringLiteral("big disk/music/y.mp3")), QStringLiteral(":/sub/y.mp3"), QStringLiteral("uuid:ext4:d-uuid"), false},
      {M(QStringLiteral("usb")), QStringLiteral(":/"), QStringLiteral("uuid:vfat:1A2B-3C4D"), true},
      {home.file(QStringLiteral("elsewhere.mp3")), u':' + home.file(QStringLiteral("elsewhere.mp3")),
       QStringLiteral("uuid:ext4:root-0000"), false},
  };
  // Each path is located, checked against its row, and then resolved back. With the medium
  // mounted, ResolveLocation returns false and turns ":/A/x.mp3" back into
  // <home>/media/usb/A/x.mp3.
  for (const auto& c : cases) {
    const TMediaLocation loc = LocatePath(c.path, true);
    EXPECT_EQ(loc.StoredPath, c.stored) << c.path.toStdString();
    EXPECT_EQ(loc.Drive.VolumeKey, c.key) << c.path.toStdString();
    EXPECT_EQ(loc.CaseInsensitive, c.caseInsensitive) << c.path.toStdString();
    EXPECT_GT(loc.IDMedia, 0);
    EXPECT_EQ(MediaIsCaseInsensitive(loc.IDMedia), c.caseInsensitive);
    QString resolved = loc.StoredPath;
    EXPECT_FALSE(ResolveLocation(loc.IDMedia, resolved, false));
    EXPECT_EQ(resolved.toStdString(), c.path.toStdString());
  }
  // One row per medium, found again rather than made twice.
  EXPECT_EQ(MediaIdOfPath(M(QStringLiteral("usb/B/z.mp3")), false), MediaIdOfPath(M(QStringLiteral("usb")), false));
  // Once the row exists, the second argument does not change which id comes back.
  EXPECT_EQ(MediaIdOfPath(M(QStringLiteral("usb2")), true), MediaIdOfPath(M(QStringLiteral("usb2/q")), false));
  // An empty key with serial -1 gives -1 and no row.
  EXPECT_EQ(FindOrCreateMedia(QString(), -1, 3, QStringLiteral("x")), -1);  // the unknown serial is never stored
}

// One medium is tracked through three states: mounted, unmounted, and remounted under a new device
// and folder.
TEST_F(MediaTest, AMediumKeepsResolvingWhereverItIsMountedAndShowsAbsentWithQuestionMark) {
  mounts.Add(M(QStringLiteral("usb")), QStringLiteral("vfat"), QStringLiteral("sdb1"), QStringLiteral("1A2B-3C4D")).Apply();
  const int id = MediaIdOfPath(M(QStringLiteral("usb")), true);
  ASSERT_GT(id, 0);
  // While mounted, the caption adds the mount point in parentheses; once unmounted, only "HD:usb"
  // is left.
  EXPECT_EQ(MediaCaptionOfId(id), QStringLiteral("HD:usb (%1)").arg(M(QStringLiteral("usb"))));
  TSongListData song;
  song.IDMedia = id;
  song.SongPath = QStringLiteral(":/Album/01.mp3");

  // Unmounted: "?:/…", not accessible.
  mounts.Clear();
  // After Clear, Apply writes a mountinfo holding only the root line.
  mounts.Apply();
  QString path = song.SongPath;
  // An absent medium makes ResolveLocation return true and swap the ':' prefix for "?:".
  EXPECT_TRUE(ResolveLocation(id, path, false));
  EXPECT_EQ(path, QStringLiteral("?:/Album/01.mp3"));
  EXPECT_FALSE(IsTrackAccessible(song, false, false));
  EXPECT_EQ(MediaCaptionOfId(id), QStringLiteral("HD:usb"));
  const std::vector<int> absent = MountedMediaIds();
  EXPECT_EQ(std::count(absent.begin(), absent.end(), id), 0);

  // Mounted again at another path: the same medium, the new place.
  mounts.Add(M(QStringLiteral("usb2")), QStringLiteral("vfat"), QStringLiteral("sdz9"), QStringLiteral("1A2B-3C4D")).Apply();
  EXPECT_FALSE(ResolveLocation(id, path, true));
  EXPECT_EQ(path, M(QStringLiteral("usb2/Album/01.mp3")));
  EXPECT_TRUE(IsTrackAccessible(song, false, false));
  // Passing true adds a check that the file exists; this test never wrote it.
  EXPECT_FALSE(IsTrackAccessible(song, true, false));  // the file itself is not there
  EXPECT_EQ(MediaIdOfMountPoint(M(QStringLiteral("usb2"))), id);
  const std::vector<int> mounted = MountedMediaIds();
  EXPECT_EQ(std::count(mounted.begin(), mounted.end(), id), 1);

  // A stored path with an unknown medium is never resolved.
  QString lost = QStringLiteral(":/a.mp3");
  // An id of -1 is handled like an absent medium.
  EXPECT_TRUE(ResolveLocation(-1, lost, false));
  EXPECT_EQ(lost, QStringLiteral("?:/a.mp3"));
}

// With a direct connection, the hook runs inside the emitting code while the first update is still
// reporting, and it requests a second update from there.
TEST_F(MediaTest, ARequestDuringAnUpdateRunsAnotherUpdate) {
  mounts.Apply();
  std::vector<QString> seen;
  bool requested = false;
  QObject::connect(&Events(), &TEventHub::DriveChanged, &listener_, [&](const TDriveChange& c) {
    seen.push_back(c.MountPoint);
    // Only the first report adds a mount; every later report is only recorded.
    if (requested) return;
    requested = true;
    // A mount arrives while the update is still reporting.
    mounts.Add(M(QStringLiteral("usb")), QStringLiteral("vfat"), QStringLiteral("sdb1"), QStringLiteral("1A2B-3C4D"));
    WriteAll(home.file(QStringLiteral("mountinfo")),
             ReadAll(home.file(QStringLiteral("mountinfo"))) + QStringLiteral("20 1 8:20 / %1 rw - vfat /dev/sdb1 rw\n")
                                                                  .arg(M(QStringLiteral("usb")))
                                                                  .toUtf8());
    StartDriveUpdate();
  }, Qt::DirectConnection);
  // Gives the first update a new mount (usb2) to report, which is what fires the hook.
  WriteAll(home.file(QStringLiteral("mountinfo")),
           ReadAll(home.file(QStringLiteral("mountinfo"))) +
               QStringLiteral("19 1 8:19 / %1 rw - ext4 /dev/sdc1 rw\n").arg(M(QStringLiteral("usb2"))).toUtf8());
  StartDriveUpdate();
  // The loop polls for up to 10 seconds, handling events in 20 ms slices, until usb has been
  // reported.
  QElapsedTimer t;
  t.start();
  // The hook of the second update is the last thing it asks of the main thread.
  while (std::find(seen.begin(), seen.end(), M(QStringLiteral("usb"))) == seen.end() && t.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(GetDriveInfo(M(QStringLiteral("usb/x"))).MountPoint, M(QStringLiteral("usb")));
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), M(QStringLiteral("usb"))) != seen.end());
  // The requested second update has also been consumed.
  EXPECT_FALSE(FirstDriveUpdatePending());
}

// Images made by the file system tools are probed for the ids the volume key is built from.
TEST(VolumeProbe, FileSystemImagesGiveTheirSerialAndUuid) {
  // Needs /sbin/mkfs.vfat and /sbin/mke2fs; the ASSERTs stop the test if either tool fails.
  TempHome home;
  const QString fat = home.file(QStringLiteral("fat.img")), ext = home.file(QStringLiteral("ext.img"));
  // Makes a 1440-block FAT image with volume id 1A2B3C4D and label STICK.
  ASSERT_EQ(QProcess::execute(QStringLiteral("/sbin/mkfs.vfat"),
                              {QStringLiteral("-C"), QStringLiteral("-i"), QStringLiteral("1A2B3C4D"), QStringLiteral("-n"),
                               QStringLiteral("STICK"), fat, QStringLiteral("1440")}),
            0);
  ASSERT_EQ(QProcess::execute(QStringLiteral("/sbin/mke2fs"),
                              {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-t"), QStringLiteral("ext4"),
                               QStringLiteral("-U"), QStringLiteral("0b8f2c1e-6d0a-4c1b-9a57-3f3f0c2d9e11"),
                               QStringLiteral("-L"), QStringLiteral("Music"), ext, QStringLiteral("4M")}),
            0);
  TProbedIds ids;
  ASSERT_TRUE(ProbeFileSystem(fat, &ids));
  EXPECT_EQ(ids.Type, QStringLiteral("vfat"));
  // The FAT volume id is reported as two four-digit groups joined by a dash.
  EXPECT_EQ(ids.Uuid, QStringLiteral("1A2B-3C4D"));
  EXPECT_EQ(ids.Label, QStringLiteral("STICK"));
  // SerialOfVolume reads the dashed id back into the 32-bit value 0x1A2B3C4D.
  EXPECT_EQ(SerialOfVolume(QStringLiteral("uuid:vfat:") + ids.Uuid), static_cast<qint32>(0x1A2B3C4D));
  ASSERT_TRUE(ProbeFileSystem(ext, &ids));
  EXPECT_EQ(ids.Type, QStringLiteral("ext4"));
  EXPECT_EQ(ids.Uuid, QStringLiteral("0b8f2c1e-6d0a-4c1b-9a57-3f3f0c2d9e11"));
  EXPECT_EQ(ids.Label, QStringLiteral("Music"));
  // A missing file and a zero-filled image both fail the probe.
  EXPECT_FALSE(ProbeFileSystem(home.file(QStringLiteral("missing.img")), &ids));
  WriteAll(home.file(QStringLiteral("zeros.img")), QByteArray(65536, '\0'));
  EXPECT_FALSE(ProbeFileSystem(home.file(QStringLiteral("zeros.img")), &ids));
}

// Pseudo and system mounts are no volumes; a mount point mounted over shows the top one.
TEST(VolumeTable, SystemMountsAreLeftOutAndTheTopMountWins) {
  const std::vector<TMountEntry> m = ParseMountInfo(
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "2 1 0:5 / /proc rw - proc proc rw\n"
      "3 1 0:6 / /run rw - tmpfs tmpfs rw\n"
      "4 3 8:17 / /run/media/me/STICK rw - vfat /dev/sdb1 rw\n"
      "5 1 8:33 / /mnt/x rw - ext4 /dev/sdc1 rw\n"
      "6 5 8:49 / /mnt/x rw - exfat /dev/sdd1 rw\n");
  // The predicate is true only for sdb1; that volume gets drive type 2, while the other two get 3.
  const std::vector<TDriveInfo> d = VolumesOfMounts(m, TDeviceIds{}, [](const QString& dev) { return dev == QStringLiteral("sdb1"); });
  // The three entries left are /, the STICK mount, and the top /mnt/x mount; proc, /run and the
  // covered ext4 mount are dropped.
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].MountPoint, QStringLiteral("/"));
  EXPECT_EQ(d[1].MountPoint, QStringLiteral("/run/media/me/STICK"));
  EXPECT_EQ(d[1].DriveType, 2);
  EXPECT_TRUE(d[1].CaseInsensitive);
  EXPECT_EQ(d[2].Mount.FsType, QStringLiteral("exfat"));
  EXPECT_EQ(d[2].DriveType, 3);
}
