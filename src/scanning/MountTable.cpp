/*
 * Parses the kernel's mountinfo text into entries and maps paths between the mounted view and the
 * inside of each file system. ParseMountInfo undoes each field's octal escapes through
 * UnescapeMountField. MountOfPath then picks the deepest mount holding a path, and
 * PathInFileSystem and PathThroughMount translate across it both ways. Fixed sets of type names
 * classify a mount as network, case-insensitive, pseudo, optical or memory-backed.
 */
#include "scanning/MountTable.h"

#include "core/PathUtils.h"

#include <QFile>
#include <QList>
#include <QSet>

namespace {
const QSet<QString>& NetworkTypes() {
  // Names match exactly, so an unlisted fuse variant is not network.
  static const QSet<QString> k = {QStringLiteral("nfs"),       QStringLiteral("nfs4"),   QStringLiteral("cifs"),
                                  QStringLiteral("smb3"),      QStringLiteral("smbfs"),  QStringLiteral("sshfs"),
                                  QStringLiteral("fuse.sshfs"), QStringLiteral("9p"),    QStringLiteral("afs"),
                                  QStringLiteral("ceph"),      QStringLiteral("glusterfs"), QStringLiteral("fuse.gvfsd-fuse"),
                                  QStringLiteral("davfs"),     QStringLiteral("fuse.davfs2")};
  return k;
}

}  // namespace

QString UnescapeMountField(const QByteArray& field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    const char c = field[i];
    // The escape needs three characters after the backslash; a shorter tail is copied as it is.
    if (c == '\\' && i + 3 < field.size()) {  // "\ooo": an octal byte
      const char a = field[i + 1], b = field[i + 2], d = field[i + 3];
      // A first digit of 0 to 3 keeps the value within a byte: "\040" gives 0*64+4*8+0 = 32, a
      // blank, and "\377" gives 255.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (d - '0'));
        i += 3;
        continue;
      }
    }
    out += c;
  }
  // The bytes are read as UTF-8 only after all escapes are undone, so escaped multibyte names come
  // out whole.
  return QString::fromUtf8(out);
}

std::vector<TMountEntry> ParseMountInfo(const QByteArray& text) {
  std::vector<TMountEntry> mounts;
  for (const QByteArray& line : text.split('\n')) {
    // id parent major:minor root mountpoint options [optional fields...] - fstype source superoptions
    const QList<QByteArray> f = line.split(' ');
    // The optional fields vary in number, so fstype and source are found relative to the "-"
    // separator.
    const qsizetype dash = f.indexOf("-");
    // dash at 6 or later puts the six fixed fields before it, and dash + 2 must exist for the
    // source. Short lines, including the empty one after the last newline, fail the size test.
    if (f.size() < 10 || dash < 6 || dash + 2 >= f.size()) continue;
    TMountEntry e;
    bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
    e.MountId = f[0].toInt(&ok1);
    e.ParentId = f[1].toInt(&ok2);
    const QList<QByteArray> dev = f[2].split(':');
    // A device field without exactly one colon leaves ok3 and ok4 false, so the line is skipped.
    if (dev.size() == 2) {
      e.Major = dev[0].toUInt(&ok3);
      e.Minor = dev[1].toUInt(&ok4);
    }
    if (!(ok1 && ok2 && ok3 && ok4)) continue;
    e.Root = UnescapeMountField(f[3]);
    e.MountPoint = UnescapeMountField(f[4]);
    e.FsType = UnescapeMountField(f[dash + 1]);
    e.Source = UnescapeMountField(f[dash + 2]);
    // Entries whose root or mount point is not absolute are dropped.
    if (!e.Root.startsWith(u'/') || !e.MountPoint.startsWith(u'/')) continue;
    mounts.push_back(std::move(e));
  }
  return mounts;
}

std::vector<TMountEntry> ReadMountTable(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // Read in one call of at most 16 MiB, so a longer table is cut there.
  return ParseMountInfo(f.read(16 * 1024 * 1024));
}

const TMountEntry* MountOfPath(const std::vector<TMountEntry>& mounts, const QString& path) {
  const TMountEntry* best = nullptr;
  for (const TMountEntry& m : mounts)
    if (PathIsInFolder(path, m.MountPoint) && (!best || m.MountPoint.size() >= best->MountPoint.size()))
      best = &m;
  return best;
}

QString PathInFileSystem(const TMountEntry& mount, const QString& path) {
  // E.g. mount point "/mnt/a" with root "/sub": "/mnt/a/x" gives below "/x" and the result
  // "/sub/x". A root of "/" is chopped to empty, giving "/x". For mount point "/", the whole path
  // lies below.
  const QString below = mount.MountPoint == QStringLiteral("/") ? path : path.mid(mount.MountPoint.size());
  QString root = mount.Root;
  if (root.endsWith(u'/')) root.chop(1);
  const QString joined = root + (below.isEmpty() ? QString() : below);
  // The mount point itself under root "/" joins to nothing, which is returned as "/".
  return joined.isEmpty() ? QStringLiteral("/") : joined;
}

QString PathThroughMount(const TMountEntry& mount, const QString& pathInFileSystem) {
  // Empty when the path lies outside the mounted part, as PathIsInFolder judges.
  if (!PathIsInFolder(pathInFileSystem, mount.Root)) return {};
  const QString below = mount.Root == QStringLiteral("/") ? pathInFileSystem : pathInFileSystem.mid(mount.Root.size());
  QString point = mount.MountPoint;
  // E.g. mount point "/mnt/a" with root "/sub": "/sub/x" gives "/mnt/a/x", and "/sub" gives
  // "/mnt/a".
  if (below == QStringLiteral("/")) return point;  // the root of what is mounted is the mount point
  // Avoids a double slash for mount point "/": "/" with "/x" becomes "/x".
  if (point.endsWith(u'/') && below.startsWith(u'/')) point.chop(1);
  const QString joined = point + below;
  return joined.isEmpty() ? QStringLiteral("/") : joined;
}

bool IsNetworkFileSystem(const QString& fsType) { return NetworkTypes().contains(fsType); }

bool CaseInsensitiveFileSystem(const QString& fsType) {
  static const QSet<QString> k = {QStringLiteral("vfat"), QStringLiteral("msdos"), QStringLiteral("exfat"),
                                  QStringLiteral("ntfs"), QStringLiteral("ntfs3"), QStringLiteral("fuseblk"),
                                  QStringLiteral("cifs"), QStringLiteral("smb3"),  QStringLiteral("smbfs")};
  return k.contains(fsType);
}

bool IsPseudoFileSystem(const QString& fsType) {
  static const QSet<QString> k = {
      QStringLiteral("proc"),     QStringLiteral("sysfs"),     QStringLiteral("devtmpfs"),   QStringLiteral("devpts"),
      QStringLiteral("cgroup"),   QStringLiteral("cgroup2"),   QStringLiteral("securityfs"), QStringLiteral("debugfs"),
      QStringLiteral("tracefs"),  QStringLiteral("pstore"),    QStringLiteral("bpf"),        QStringLiteral("mqueue"),
      QStringLiteral("hugetlbfs"), QStringLiteral("configfs"), QStringLiteral("fusectl"),    QStringLiteral("binfmt_misc"),
      QStringLiteral("autofs"),   QStringLiteral("efivarfs"),  QStringLiteral("nsfs"),       QStringLiteral("rpc_pipefs")};
  return k.contains(fsType);
}

int DriveTypeOfMount(const TMountEntry& mount, bool removableDevice) {
  // Network is tested first, so "cifs" and "smb3", also case-insensitive, count as remote;
  // removableDevice only decides among local, disk-based mounts.
  if (IsNetworkFileSystem(mount.FsType)) return dtRemote;
  if (mount.FsType == QStringLiteral("iso9660") || mount.FsType == QStringLiteral("udf")) return dtCDROM;
  if (mount.FsType == QStringLiteral("tmpfs") || mount.FsType == QStringLiteral("ramfs")) return dtRamdisk;
  return removableDevice ? dtRemovable : dtHarddisk;
}
