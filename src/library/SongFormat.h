#pragma once
// Display texts of song fields, shared by the track views, the properties dialog and
// automation, and the mapping between ratings and the rating combo boxes ("10" down to "0",
// then "u").
#include <QString>
#include <cstdint>

// Milliseconds: "m:ss" below an hour, else "h:mm:ss". -1 gives "Unknown" when unknownText is
// set, else an empty text; other negatives give an empty text.
QString FormatDuration(qint64 ms, bool unknownText = false);
// Bits per second as kbit/s: below -1 empty, -1 "Unknown", 0 "-".
QString FormatBitrate(int32_t bitsPerSecond);
// Hz with thousands separators (the user's locale): below -1 empty, -1 "Unknown".
QString FormatFrequency(int32_t hz);
// Bytes: negative "Unknown", "n B", "n KB", then groups of three digits in KB, MB or GB.
QString FormatFileSize(qint64 bytes);
// -1/0/1: below -1 empty, -1 "Unknown", 0 "No", else "Yes".
QString FormatFlag(int32_t flag);
// Below -1 empty, -1 "Unknown", up to 1000 the number, above "n nnn".
QString FormatNumber(int32_t value);
// The Stereo field: below -1 empty, -1 "Unknown", 0 "Mono", else "Stereo".
QString FormatChannels(int32_t stereo);
// dB with two decimals ("-3.25 dB"); empty when the magnitude is 100 or more (not analysed).
QString FormatGain(double db);
// Drive types, as the Medias table and the drive list store them.
enum TDriveType : int {
  dtUnknown = 0,
  dtRemovable = 2,
  dtHarddisk = 3,
  dtRemote = 4,  // a network file system mounted as a folder
  dtCDROM = 5,
  dtRamdisk = 6,
  dtNetwork = 12345,  // the network pseudo-medium (paths starting with "//")
};

// "Removable", "Harddisk", "Network" (dtRemote and dtNetwork), "CDROM", "Ramdisk", else
// "Unknown".
QString FormatDriveType(int32_t type);

// Rating combo boxes: index 0..10 stands for 100 - 10 * index, index 11 ("u") for not rated.
constexpr int kRatingComboUnrated = 11;
int RatingOfComboIndex(int index);   // -1 for any index outside 0..10
int ComboIndexOfRating(int rating);  // kRatingComboUnrated outside 0..100
