/*
 * Turns two kernel signals into calls of StartDriveUpdate: an exceptional condition on the
 * mount-info file, and udev netlink events limited to the block subsystem. Each descriptor goes to
 * a QSocketNotifier owned by this object. Each setup step can fail on its own and leaves its
 * member at -1 or null, so the destructor releases only what exists.
 */
#include "scanning/DriveWatcher.h"

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>

#include "Comps/Trace.h"
#include "scanning/MediaManage.h"

TDriveWatcher::TDriveWatcher(QObject* parent) : QObject(parent) {
  const QByteArray mountInfo = QFile::encodeName(VolumeSources().MountInfo);
  mountInfoFd_ = ::open(mountInfo.constData(), O_RDONLY | O_CLOEXEC);
  if (mountInfoFd_ >= 0) {
    // The kernel marks the file exceptional (POLLPRI) after every change of the mount table.
    mountNotifier_ = new QSocketNotifier(mountInfoFd_, QSocketNotifier::Exception, this);
    connect(mountNotifier_, &QSocketNotifier::activated, this, [this] {
      ::lseek(mountInfoFd_, 0, SEEK_SET);
      char buf[4096];
      while (::read(mountInfoFd_, buf, sizeof buf) > 0) {
      }
      Trace(QStringLiteral("Media: mount table changed"));
      StartDriveUpdate();
    });
  }
  udev_ = udev_new();
  if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  // A notifier is made only when both the filter and receiving succeed; otherwise the monitor is
  // released and nulled so the destructor does not release it twice.
  if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", nullptr) == 0 &&
      udev_monitor_enable_receiving(monitor_) == 0) {
    udevNotifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
    connect(udevNotifier_, &QSocketNotifier::activated, this, [this] { onUdevEvent(); });
  } else if (monitor_) {
    udev_monitor_unref(monitor_);
    monitor_ = nullptr;
  }
}

// Each notifier is deleted before the handle it watches is released or closed.
TDriveWatcher::~TDriveWatcher() {
  delete udevNotifier_;
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
  delete mountNotifier_;
  if (mountInfoFd_ >= 0) ::close(mountInfoFd_);
}

void TDriveWatcher::onUdevEvent() {
  udev_device* dev = udev_monitor_receive_device(monitor_);
  if (!dev) return;
  // Only the action is kept, copied into the QByteArray before the device is released; any other
  // action returns without an update.
  const QByteArray action = udev_device_get_action(dev);
  udev_device_unref(dev);
  if (action == "add" || action == "change")
    Trace(QStringLiteral("Media: DBT_DEVICEARRIVAL"));
  else if (action == "remove")
    Trace(QStringLiteral("Media: DBT_DEVICEREMOVECOMPLETE"));
  else
    return;
  StartDriveUpdate();
  Trace(QStringLiteral("Media: Returned value: 1"));
}
