/*
 * Turns a mount into a volume key and a 32-bit serial. udev's by-uuid and by-label links are read
 * into maps keyed by device name, and a mount whose source is a /dev node is looked up there. The
 * key uses the network source, the UUID, the label or the mount point, in that order.
 * SerialOfVolume then reads the FAT serial out of a UUID key, or else hashes the whole key.
 */
#include "scanning/VolumeKeys.h"

#include <QDir>
#include <QFileInfo>

namespace {
// udev escapes characters of link names as "\xHH".
QString DecodeUdevName(const QString& name) {
  // Decoding works on UTF-8 bytes, so a character escaped byte by byte joins up again when decoded
  // at the end. An escape whose two digits are not hex is copied unchanged.
  QByteArray out;
  const QByteArray in = name.toUtf8();
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
      bool ok = false;
      const int v = in.mid(i + 2, 2).toInt(&ok, 16);
      if (ok) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += in[i];
  }
  return QString::fromUtf8(out);
}

void ReadLinks(const QString& folder, QHash<QString, QString>* byDevice) {
  const QFileInfoList links = QDir(folder).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
  for (const QFileInfo& link : links) {
    if (!link.isSymLink()) continue;
    // The target's last part is the device, e.g. "../../sdb1" gives "sdb1"; a second link to the
    // same device replaces the first.
    const QString device = QFileInfo(link.symLinkTarget()).fileName();
    if (!device.isEmpty()) byDevice->insert(device, DecodeUdevName(link.fileName()));
  }
}

QString DeviceName(const QString& source) {
  return source.startsWith(QStringLiteral("/dev/")) ? QFileInfo(source).fileName() : QString();
}
}  // namespace

TDeviceIds ReadDeviceIds(const QString& diskFolder) {
  TDeviceIds ids;
  ReadLinks(diskFolder + QStringLiteral("/by-uuid"), &ids.Uuid);
  ReadLinks(diskFolder + QStringLiteral("/by-label"), &ids.Label);
  return ids;
}

QString VolumeKeyOf(const TMountEntry& mount, const TDeviceIds& ids) {
  // Network file systems are keyed by their source before any device lookup. A source outside /dev
  // never matches a link and falls through to the mount point.
  if (IsNetworkFileSystem(mount.FsType)) return QStringLiteral("net:") + mount.Source;
  const QString device = DeviceName(mount.Source);
  if (!device.isEmpty()) {
    if (const auto it = ids.Uuid.find(device); it != ids.Uuid.end())
      return QStringLiteral("uuid:%1:%2").arg(mount.FsType, it.value());
    if (const auto it = ids.Label.find(device); it != ids.Label.end())
      return QStringLiteral("label:%1:%2").arg(mount.FsType, it.value());
  }
  return QStringLiteral("mnt:") + mount.MountPoint;
}

qint32 SerialOfVolume(const QString& key) {
  // A FAT or exFAT volume serial, written as its UUID "XXXX-XXXX".
  const QString uuid = key.section(u':', 2);
  if (key.startsWith(QStringLiteral("uuid:")) && uuid.size() == 9 && uuid[4] == u'-') {
    bool ok = false;
    const quint32 v = QString(uuid).remove(u'-').toUInt(&ok, 16);
    if (ok && static_cast<qint32>(v) != -1) return static_cast<qint32>(v);
  }
  // FNV-1a over the key's UTF-8 bytes: stable across runs and machines.
  quint32 h = 2166136261u;
  for (const char c : key.toUtf8()) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  const auto serial = static_cast<qint32>(h);
  // A hash of -1 becomes 0x7fffffff, so the result never means unknown.
  return serial == -1 ? 0x7fffffff : serial;
}
