// Display texts of song fields and the rating combo mapping.
#include <QLocale>
#include <gtest/gtest.h>

#include "library/SongFormat.h"

namespace {

// One input and its expected display text, written as UTF-8.
template <typename T>
struct Case {
  T in;
  const char* out;
};

// Applies the formatter to every case; a failure message names the input that produced it.
template <typename T, typename F>
void Check(F format, std::initializer_list<Case<T>> cases) {
  for (const auto& c : cases) EXPECT_EQ(format(c.in), QString::fromUtf8(c.out)) << "input " << c.in;
}

TEST(SongFormat, Duration) {
  // Milliseconds are cut down to whole seconds (999 gives 0:00), an hour field appears from
  // 3600000, and hours are not capped.
  Check<qint64>([](qint64 ms) { return FormatDuration(ms); },
                {{0, "0:00"}, {999, "0:00"}, {61000, "1:01"}, {3599999, "59:59"}, {3600000, "1:00:00"},
                 {3725000, "1:02:05"}, {360000000000LL, "100000:00:00"}, {-1, ""}, {-2, ""}});
  // The second argument turns -1 into "Unknown"; -2 stays empty either way.
  EXPECT_EQ(FormatDuration(-1, true), QStringLiteral("Unknown"));
  EXPECT_EQ(FormatDuration(-2, true), QString());
}

TEST(SongFormat, BitrateFlagNumberChannels) {
  // Bits per second are divided by 1000 and truncated: 320999 gives 320 and 999 gives 0, while
  // exactly 0 shows "-".
  Check<int32_t>(FormatBitrate, {{-2, ""}, {-1, "Unknown"}, {0, "-"}, {128000, "128"}, {999, "0"}, {320999, "320"}});
  Check<int32_t>(FormatFlag, {{-2, ""}, {-1, "Unknown"}, {0, "No"}, {1, "Yes"}, {5, "Yes"}});
  // Grouping starts above 1000: 1000 stays plain while 1001 becomes "1 001".
  Check<int32_t>(FormatNumber, {{-2, ""}, {-1, "Unknown"}, {0, "0"}, {1000, "1000"}, {1001, "1 001"},
                                {120050, "120 050"}, {INT32_MAX, "2147483 647"}});
  Check<int32_t>(FormatChannels, {{-2, ""}, {-1, "Unknown"}, {0, "Mono"}, {1, "Stereo"}, {2, "Stereo"}});
}

TEST(SongFormat, FrequencyGroupsThousandsInTheUsersLocale) {
  // The frequency follows the default locale's grouping: comma in US English, dot in German, comma
  // again in the C locale.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Check<int32_t>(FormatFrequency, {{-2, ""}, {-1, "Unknown"}, {0, "0"}, {8000, "8,000"}, {44100, "44,100"}});
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FormatFrequency(48000), QStringLiteral("48.000"));
  // The C locale is set last, so later tests do not inherit the German default.
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(FormatFrequency(22050), QStringLiteral("22,050"));
}

TEST(SongFormat, FileSize) {
  const qint64 GiB = 1073741824;
  // Bytes are shown below 1000, KB from 1000, MB from 1 GiB and GB from 1 TiB; 5 GiB giving 5120
  // MB needs 64-bit arithmetic.
  Check<qint64>(FormatFileSize,
                {{-1, "Unknown"},
                 {0, "0 B"},
                 {999, "999 B"},
                 {1000, "1 KB"},
                 {1535, "1 KB"},
                 {1536, "2 KB"},
                 {1048575, "1024 KB"},
                 {1048576, "1 024 KB"},
                 {5000000, "4 882 KB"},
                 {GiB - 1, "1048 575 KB"},
                 {GiB, "1 024 MB"},
                 {5 * GiB, "5 120 MB"},  // above 4 GiB: no 32-bit wrap
                 {(qint64{1} << 40) - 1, "1048 575 MB"},
                 {qint64{1} << 40, "1 024 GB"},
                 {qint64{3} << 50, "3145 728 GB"}});
}

TEST(SongFormat, Gain) {
  // Two decimals with a dB unit; a magnitude of 100 or more is empty, which also covers the
  // unanalysed mark -999999.
  Check<double>(FormatGain, {{0.0, "0.00 dB"}, {-3.254, "-3.25 dB"}, {12.5, "12.50 dB"}, {99.99, "99.99 dB"},
                             {-99.99, "-99.99 dB"}, {100.0, ""}, {-100.0, ""}, {-999999.0, ""}});
}

TEST(SongFormat, RatingComboIndex) {
  struct Combo {
    int rating, index;
  };
  // Ratings fall into bands: 96..100 gives index 0, 90..95 gives 1, down to 0..5 giving 10, and -1
  // or 101 gives 11.
  for (const Combo c : {Combo{100, 0}, {96, 0}, {95, 1}, {90, 1}, {50, 5}, {10, 9}, {5, 10}, {0, 10}, {-1, 11},
                        {101, 11}}) {
    SCOPED_TRACE(c.rating);
    EXPECT_EQ(ComboIndexOfRating(c.rating), c.index);
  }
  for (int i = 0; i <= 10; ++i) {
    // Each item stands for 100 - 10 * index, e.g. index 3 gives 70, and converting back lands on
    // the same index.
    EXPECT_EQ(RatingOfComboIndex(i), 100 - 10 * i);
    EXPECT_EQ(ComboIndexOfRating(RatingOfComboIndex(i)), i);  // every item maps back to itself
  }
  EXPECT_EQ(RatingOfComboIndex(kRatingComboUnrated), -1);
  EXPECT_EQ(RatingOfComboIndex(-1), -1);
}

TEST(SongFormat, DriveType) {
  // Codes 2 to 6 have names; 12345 also shows "Network", while 0, 1 and 7 show "Unknown".
  Check<int32_t>(FormatDriveType, {{2, "Removable"}, {3, "Harddisk"}, {4, "Network"}, {12345, "Network"},
                                   {5, "CDROM"}, {6, "Ramdisk"}, {0, "Unknown"}, {1, "Unknown"}, {7, "Unknown"}});
}

}  // namespace
