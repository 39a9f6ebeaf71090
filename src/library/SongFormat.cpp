/*
 * Each formatter handles the library's sentinel values before formatting: below -1 gives an empty
 * text, so the -2 that CombineSongs puts in differing numbers shows as blank, and -1 gives
 * "Unknown". The rating pair converts between 0..100 ratings and combo indexes.
 */
#include "library/SongFormat.h"

#include <QLocale>
#include <cmath>

namespace {

QString Unknown() { return QStringLiteral("Unknown"); }

}  // namespace

QString FormatDuration(qint64 ms, bool unknownText) {
  if (ms < 0) return ms == -1 && unknownText ? Unknown() : QString();
  const qint64 seconds = ms / 1000;
  // For example 65000 ms gives "1:05" and 3725000 ms gives "1:02:05".
  if (ms < 3600000) return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
  return QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

QString FormatBitrate(int32_t bitsPerSecond) {
  if (bitsPerSecond < -1) return {};
  if (bitsPerSecond == -1) return Unknown();
  if (bitsPerSecond == 0) return QStringLiteral("-");
  return QString::number(bitsPerSecond / 1000);
}

QString FormatFrequency(int32_t hz) {
  if (hz < -1) return {};
  if (hz == -1) return Unknown();
  QLocale locale;
  // Clearing OmitGroupSeparator makes the locale print its separators, so 44100 shows as "44,100"
  // in an English locale.
  locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
  return locale.toString(hz);
}

QString FormatFileSize(qint64 bytes) {
  if (bytes < 0) return Unknown();
  if (bytes < 1000) return QString::asprintf("%lld B", bytes);
  if (bytes < 1048576) return QString::asprintf("%.0f KB", static_cast<double>(bytes) / 1024);
  // Up to 1 GiB the size is shown in KB split into thousands: 5000000 bytes is 4882 KB, printed "4
  // 882 KB". The MB and GB branches split the same way.
  if (bytes <= 1073741823) return QString::asprintf("%lld %03lld KB", bytes / 1024000, bytes / 1024 % 1000);
  if (bytes <= (qint64{1} << 40) - 1)
    return QString::asprintf("%lld %03lld MB", bytes / 1048576000, bytes / 1048576 % 1000);
  return QString::asprintf("%lld %03lld GB", bytes / 1073741824000, bytes / 1073741824 % 1000);
}

QString FormatFlag(int32_t flag) {
  if (flag < -1) return {};
  if (flag == -1) return Unknown();
  return flag == 0 ? QStringLiteral("No") : QStringLiteral("Yes");
}

QString FormatNumber(int32_t value) {
  if (value < -1) return {};
  if (value == -1) return Unknown();
  if (value <= 1000) return QString::number(value);
  // 1000 itself still prints plainly; 12345 gives "12 345".
  return QString::asprintf("%d %03d", value / 1000, value % 1000);
}

QString FormatChannels(int32_t stereo) {
  if (stereo < -1) return {};
  if (stereo == -1) return Unknown();
  return stereo == 0 ? QStringLiteral("Mono") : QStringLiteral("Stereo");
}

QString FormatGain(double db) {
  if (!(std::abs(db) < 100)) return {};  // also NaN
  return QString::asprintf("%-3.2f dB", db);
}

QString FormatDriveType(int32_t type) {
  switch (type) {
    case dtRemovable: return QStringLiteral("Removable");
    case dtHarddisk: return QStringLiteral("Harddisk");
    case dtRemote:
    case dtNetwork: return QStringLiteral("Network");
    case dtCDROM: return QStringLiteral("CDROM");
    case dtRamdisk: return QStringLiteral("Ramdisk");
    default: return Unknown();
  }
}

int RatingOfComboIndex(int index) { return index >= 0 && index <= 10 ? 100 - 10 * index : -1; }

int ComboIndexOfRating(int rating) {
  // Adding 4 rounds to the nearest step, with halves going down: rating 75 gives index 3 (70), 76
  // gives index 2 (80), 0 gives 10 and 100 gives 0.
  return rating >= 0 && rating <= 100 ? 10 - (rating + 4) / 10 : kRatingComboUnrated;
}
