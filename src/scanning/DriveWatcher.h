#pragma once
// Starts the drive update when file systems are mounted or unmounted (the kernel flags
// /proc/self/mountinfo) and when udev reports block devices arriving, leaving or changing
// media (a CD inserted). Lives on the main thread. Where udev's monitor is not available
// (containers) only the mount table is watched.
#include <QObject>

class QSocketNotifier;
struct udev;
struct udev_monitor;

class TDriveWatcher : public QObject {
 public:
  explicit TDriveWatcher(QObject* parent = nullptr);
  ~TDriveWatcher() override;

 private:
  void onUdevEvent();
  int mountInfoFd_ = -1;
  QSocketNotifier* mountNotifier_ = nullptr;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  QSocketNotifier* udevNotifier_ = nullptr;
};
