/*
 * Keeps each drive's read settings in its own group of the registry store, clamps stored values
 * into their ranges on load, and turns them into rip options.
 */
#include "cdaudio/CdDriveSettings.h"

#include <QSettings>
#include <QUrl>
#include <algorithm>

#include "core/RegistryStores.h"

namespace {
// One group per drive: its device or image path, escaped so "/" is no group separator.
QString GroupOf(const QString& drive) {
  // Percent-encoding turns "/dev/sr0" into "%2Fdev%2Fsr0", so a path becomes one group name rather
  // than nested groups.
  return QStringLiteral("CDs/Drives/") + QString::fromLatin1(QUrl::toPercentEncoding(drive));
}
}  // namespace

TCdDriveSettings LoadCdDriveSettings(const QString& drive) {
  TCdDriveSettings s;
  const std::unique_ptr<QSettings> store = OpenRegistryStore();
  store->beginGroup(GroupOf(drive));
  // A missing or non-numeric value keeps the default; a stored value outside [low, high] is
  // clamped, so a stored ReadSectors of 200 loads as 75.
  const auto read = [&store](const char* key, int value, int low, int high) {
    bool ok = false;
    const int v = store->value(QLatin1String(key)).toInt(&ok);
    return ok ? std::clamp(v, low, high) : value;
  };
  s.ReadSectors = read("ReadSectors", s.ReadSectors, 1, 75);
  s.ReadType = read("ReadType", s.ReadType, 0, 1);
  s.JitterOverlap = read("JitterOverlap", s.JitterOverlap, 0, 75);
  s.JitterCheck = read("JitterCheck", s.JitterCheck, 0, 75);
  return s;
}

void SaveCdDriveSettings(const QString& drive, const TCdDriveSettings& s) {
  const std::unique_ptr<QSettings> store = OpenRegistryStore();
  store->beginGroup(GroupOf(drive));
  store->setValue(QStringLiteral("ReadSectors"), s.ReadSectors);
  store->setValue(QStringLiteral("ReadType"), s.ReadType);
  store->setValue(QStringLiteral("JitterOverlap"), s.JitterOverlap);
  store->setValue(QStringLiteral("JitterCheck"), s.JitterCheck);
}

TRipOptions RipOptionsFor(const QString& drive) {
  const TCdDriveSettings s = LoadCdDriveSettings(drive);
  TRipOptions options;
  // Only ReadType 1 turns paranoia on; JitterOverlap and JitterCheck are not carried into the
  // options.
  options.Paranoia = s.ReadType == 1;
  options.SectorsPerRead = s.ReadSectors;
  return options;
}
