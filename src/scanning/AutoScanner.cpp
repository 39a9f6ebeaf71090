/*
 * Picks the first run's scan folders from the Music location and the removable drives that are not
 * audio CDs, then hands them with the configured extensions to a scan thread.
 */
#include "scanning/AutoScanner.h"

#include <QDir>
#include <QStandardPaths>

#include "Comps/Trace.h"
#include "core/Settings.h"
#include "scanning/FolderScanner.h"
#include "scanning/MediaManage.h"

QStringList FirstRunScanFolders() {
  QStringList folders;
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  // A Music location equal to the home folder is skipped, so the first run never scans all of
  // home.
  if (!music.isEmpty() && music != QDir::homePath() && QDir(music).exists()) folders << QDir(music).absolutePath();
  for (const TDriveInfo& d : PresentDrives())
    if (d.DriveType == dtRemovable && !d.AudioCD) folders << d.MountPoint;
  folders.removeDuplicates();
  return folders;
}

void AScanPath() {
  const QStringList folders = FirstRunScanFolders();
  Trace(QStringLiteral("First run: scanning ") + (folders.isEmpty() ? QStringLiteral("nothing") : folders.join(QStringLiteral(", "))));
  if (folders.isEmpty()) return;
  auto setting = std::make_unique<TScanSetting>();
  setting->Extensions = Settings()->ScanExts;
  StartScanThread(folders, std::move(setting));
}
