#pragma once
// Mounts as the media layer sees them: a mountinfo file and a /dev/disk folder written into the
// test's home, with real folders as mount points. "/" is always an ext4 disk.
#include <QDir>
#include <QFile>
#include <vector>

#include "scanning/MediaManage.h"
#include "support/TestSupport.h"

class FakeMounts {
 public:
  explicit FakeMounts(const TempHome& home) : home_(home) {}
  // A mount of device (e.g. "sdb1") carrying a file system with that UUID at point.
  FakeMounts& Add(const QString& point, const QString& fsType, const QString& device, const QString& uuid,
                  const QString& root = QStringLiteral("/")) {
    mounts_.push_back({point, fsType, device, uuid, root});
    return *this;
  }
  void Clear() { mounts_.clear(); }
  // Writes the files and runs the drive update, then reloads the media cache.
  void Apply() const {
    const QString disk = home_.file(QStringLiteral("dev-disk"));
    QDir(disk).removeRecursively();
    QDir().mkpath(disk + QStringLiteral("/by-uuid"));
    QByteArray info = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    QFile::link(QStringLiteral("../../sda1"), disk + QStringLiteral("/by-uuid/root-0000"));
    int id = 10;
    for (const auto& m : mounts_) {
      info += QStringLiteral("%1 1 8:%1 %2 %3 rw - %4 /dev/%5 rw\n")
                  .arg(id++)
                  .arg(Escape(m.root), Escape(m.point), m.fs, m.device)
                  .toUtf8();
      if (!m.uuid.isEmpty()) QFile::link(QStringLiteral("../../") + m.device, disk + QStringLiteral("/by-uuid/") + m.uuid);
    }
    WriteAll(home_.file(QStringLiteral("mountinfo")), info);
    TVolumeSources s;
    s.MountInfo = home_.file(QStringLiteral("mountinfo"));
    s.DiskFolder = disk;
    s.SysBlock = home_.file(QStringLiteral("no-sys"));
    s.UseUdev = false;
    s.ProbeDevices = false;
    SetVolumeSources(s);
    UpdateDrives();
    LoadMediaCache();
  }

 private:
  static QString Escape(QString s) { return s.replace(u' ', QStringLiteral("\\040")); }
  struct M {
    QString point, fs, device, uuid, root;
  };
  const TempHome& home_;
  std::vector<M> mounts_;
};
