/*
 * Lists the volumes to show as drives. ReadVolumes parses the mount table and gathers UUIDs and
 * labels from udev links, or from libblkid for devices without links. VolumesOfMounts then turns
 * each music-capable mount into a TDriveInfo with its key, serial, type, label and case rule.
 * Audio CDs from udev drives and from image files are appended after the mounts. Removability
 * comes from sysfs through a callback, so VolumesOfMounts can also take parsed tables directly.
 */
#include "scanning/VolumeTable.h"

#include <blkid/blkid.h>
#include <libudev.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "scanning/CDTitleFile.h"
#include "scanning/CdDisc.h"
#include "scanning/VolumeKeys.h"

namespace {
QString DeviceNameOf(const QString& source) {
  return source.startsWith(QStringLiteral("/dev/")) ? QFileInfo(source).fileName() : QString();
}

// Label order: a non-empty by-label name, then a network mount's source, then the mount point's
// last folder, which is empty for "/".
QString LabelOf(const TMountEntry& m, const TDeviceIds& ids) {
  if (const auto it = ids.Label.find(DeviceNameOf(m.Source)); it != ids.Label.end() && !it.value().isEmpty())
    return it.value();
  if (IsNetworkFileSystem(m.FsType)) return m.Source;
  return QFileInfo(m.MountPoint).fileName();
}
}  // namespace

// The prefix must end at a folder boundary: "/run/user/1000" is a system point, "/procdata" is
// not, and "/run/media/me/usb" is kept.
bool IsSystemMountPoint(const QString& mountPoint) {
  for (const char* top : {"/proc", "/sys", "/dev", "/run"}) {
    const QString t = QLatin1String(top);
    if (mountPoint == t || mountPoint.startsWith(t + u'/')) {
      const QString media = QStringLiteral("/run/media");
      return !(mountPoint == media || mountPoint.startsWith(media + u'/'));
    }
  }
  return false;
}

std::vector<TDriveInfo> VolumesOfMounts(const std::vector<TMountEntry>& mounts, const TDeviceIds& ids,
                                        const std::function<bool(const QString&)>& isRemovable) {
  std::vector<TDriveInfo> drives;
  QHash<QString, size_t> byPoint;
  for (const TMountEntry& m : mounts) {
    if (IsPseudoFileSystem(m.FsType) || IsSystemMountPoint(m.MountPoint)) continue;
    TDriveInfo d;
    d.Present = true;
    d.Mount = m;
    d.MountPoint = m.MountPoint;
    d.VolumeKey = VolumeKeyOf(m, ids);
    d.SerialNumber = SerialOfVolume(d.VolumeKey);
    const QString device = DeviceNameOf(m.Source);
    // A mount counts as removable only when its source is a device node, a callback is given, and
    // the callback agrees.
    d.DriveType = DriveTypeOfMount(m, !device.isEmpty() && isRemovable && isRemovable(device));
    d.Label = LabelOf(m, ids);
    d.CaseInsensitive = CaseInsensitiveFileSystem(m.FsType);
    // A later mount on the same point hides the earlier one.
    if (const auto it = byPoint.find(m.MountPoint); it != byPoint.end()) {
      drives[it.value()] = std::move(d);
    } else {
      byPoint.insert(m.MountPoint, drives.size());
      drives.push_back(std::move(d));
    }
  }
  return drives;
}

std::vector<TDriveInfo> ReadVolumes(const TVolumeSources& s) {
  const std::vector<TMountEntry> mounts = ReadMountTable(s.MountInfo);
  TDeviceIds ids = ReadDeviceIds(s.DiskFolder);
  if (s.ProbeDevices) {
    // Without udev's links (containers, minimal systems) the file system itself is asked.
    for (const TMountEntry& m : mounts) {
      const QString device = DeviceNameOf(m.Source);
      // Only devices that no link names are probed, and pseudo or system mounts are skipped; only
      // non-empty probed values are added.
      if (device.isEmpty() || ids.Uuid.contains(device) || ids.Label.contains(device)) continue;
      if (IsPseudoFileSystem(m.FsType) || IsSystemMountPoint(m.MountPoint)) continue;
      TProbedIds probed;
      if (!ProbeFileSystem(m.Source, &probed)) continue;
      if (!probed.Uuid.isEmpty()) ids.Uuid.insert(device, probed.Uuid);
      if (!probed.Label.isEmpty()) ids.Label.insert(device, probed.Label);
    }
  }
  const QString sysBlock = s.SysBlock;
  std::vector<TDriveInfo> drives =
      VolumesOfMounts(mounts, ids, [&sysBlock](const QString& dev) { return IsRemovableBlockDevice(sysBlock, dev); });
  // Drives with no readable audio disc are left out, and CDs and images come after every mount.
  if (s.UseUdev)
    for (const TAudioCdDrive& cd : ListAudioCdDrives())
      if (TDriveInfo d = AudioCdVolume(cd.Device); d.Present) drives.push_back(std::move(d));
  for (const QString& image : s.CdImages)
    if (TDriveInfo d = AudioCdVolume(image); d.Present) drives.push_back(std::move(d));
  return drives;
}

bool ProbeFileSystem(const QString& device, TProbedIds* ids) {
  const QByteArray path = QFile::encodeName(device);
  blkid_probe pr = blkid_new_probe_from_filename(path.constData());
  if (!pr) return false;
  blkid_probe_enable_superblocks(pr, 1);
  blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL);
  bool found = false;
  // Only a result of 0 is read. Nothing found, an ambiguous result or an error leaves ids
  // untouched and returns false.
  if (blkid_do_safeprobe(pr) == 0) {
    const auto value = [pr](const char* name) {
      const char* v = nullptr;
      size_t len = 0;
      return blkid_probe_lookup_value(pr, name, &v, &len) == 0 && v ? QString::fromUtf8(v) : QString();
    };
    ids->Type = value("TYPE");
    ids->Uuid = value("UUID");
    ids->Label = value("LABEL");
    // A device counts as probed only when a file system type was found, even if a UUID or label
    // came back.
    found = !ids->Type.isEmpty();
  }
  blkid_free_probe(pr);
  return found;
}

bool IsRemovableBlockDevice(const QString& sysBlock, const QString& device) {
  // A name with a slash is refused, so the path stays one level inside sysBlock.
  if (device.isEmpty() || device.contains(u'/')) return false;
  const QFileInfo entry(sysBlock + u'/' + device);
  QString real = entry.canonicalFilePath();
  if (real.isEmpty()) return false;
  // A USB device counts as removable whatever its removable flag says.
  if (real.contains(QStringLiteral("/usb"))) return true;
  // A partition's flag lives on its disk, the folder above.
  if (QFileInfo::exists(real + QStringLiteral("/partition"))) real = QFileInfo(real).path();
  QFile flag(real + QStringLiteral("/removable"));
  // At most four bytes are read and the trimmed text compared, so "1\n" matches; a missing file
  // reads as not removable.
  return flag.open(QIODevice::ReadOnly) && flag.read(4).trimmed() == "1";
}

std::vector<TAudioCdDrive> ListAudioCdDrives() {
  std::vector<TAudioCdDrive> list;
  udev* u = udev_new();
  if (!u) return list;
  if (udev_enumerate* e = udev_enumerate_new(u)) {
    udev_enumerate_add_match_subsystem(e, "block");
    udev_enumerate_add_match_property(e, "ID_CDROM", "1");
    udev_enumerate_scan_devices(e);
    for (udev_list_entry* it = udev_enumerate_get_list_entry(e); it; it = udev_list_entry_get_next(it)) {
      udev_device* dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(it));
      if (!dev) continue;
      const char* audio = udev_device_get_property_value(dev, "ID_CDROM_MEDIA_TRACK_COUNT_AUDIO");
      const char* node = udev_device_get_devnode(dev);
      const int tracks = audio ? QByteArray(audio).toInt() : 0;
      // Only drives reporting between 1 and 99 audio tracks are listed. Every device, the
      // enumerator and the udev handle are released.
      if (node && tracks > 0 && tracks < 100) list.push_back({QString::fromUtf8(node), tracks});
      udev_device_unref(dev);
    }
    udev_enumerate_unref(e);
  }
  udev_unref(u);
  return list;
}

TDriveInfo AudioCdVolume(const QString& source) {
  TDriveInfo d;
  QString error;
  const std::unique_ptr<TCdDisc> disc = TCdDisc::Open(source, &error);
  // On failure d keeps Present false, which ReadVolumes uses to drop the drive.
  if (!disc || !disc->HasAudio()) return d;
  d.Present = true;
  d.AudioCD = true;
  d.DriveType = dtCDROM;
  d.MountPoint = source;
  d.Mount.MountPoint = source;
  d.Mount.Root = QStringLiteral("/");
  d.Mount.FsType = QStringLiteral("cdda");
  d.Mount.Source = source;
  d.VolumeKey = disc->VolumeKey();
  d.SerialNumber = SerialOfVolume(d.VolumeKey);
  // The CD title file names a disc the user or a look-up has named; else its CD-Text.
  const QString performer = disc->AlbumPerformer(), title = disc->AlbumTitle();
  // For example, performer "A" with title "B" gives "A - B", while a performer without a title
  // still gives "Audio CD".
  d.Label = title.isEmpty() ? QStringLiteral("Audio CD") : performer.isEmpty() ? title : performer + QStringLiteral(" - ") + title;
  if (const std::optional<QString> named = CDTitleOfSerial(d.SerialNumber)) d.Label = *named;
  return d;
}
