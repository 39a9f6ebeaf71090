// The CD title file: sections by serial, track lines with and without artists, and keys of other
// programs that survive a write.
#include <gtest/gtest.h>

#include "scanning/CDTitleFile.h"
#include "support/TestSupport.h"

// The test writes a section over a file that already holds one for the same serial. It then checks
// that the names read back and that the existing numtracks key survives.
TEST(CDTitleFile, WriteKeepsOtherKeysAndReadsBack) {
  TempHome home;
  // -2 as unsigned 32-bit is fffffffe, which is the section already in the file.
  const qint32 serial = -2;  // the section name is the unsigned form
  home.write(QStringLiteral("CDPlayer.ini"), "[fffffffe]\nnumtracks=3\n0=Old\n");
  // Serial -1 has no section, so nothing is found.
  EXPECT_FALSE(CDTitleOfSerial(serial + 1).has_value());
  TCDTitleSection s;
  s.Artist = QStringLiteral("Björk");
  s.Title = QStringLiteral("Début");
  s.Year = 1993;
  s.Genre = QStringLiteral("Pop");
  s.Tracks = {QStringLiteral("Human Behaviour"), QStringLiteral("Guest / Duet - Live")};
  ASSERT_TRUE(WriteCDTitleSection(serial, s));
  EXPECT_EQ(CDTitleSectionName(serial), QStringLiteral("fffffffe"));
  // The title is the artist and disc title joined by " - ".
  EXPECT_EQ(CDTitleOfSerial(serial).value_or(QString()), QStringLiteral("Björk - Début"));
  const std::optional<TCDTitleSection> back = ReadCDTitleSection(serial);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Year, 1993);
  EXPECT_EQ(back->Tracks, s.Tracks);
  EXPECT_TRUE(ReadAll(home.file(QStringLiteral("CDPlayer.ini"))).contains("numtracks=3"));
}

TEST(CDTitleFile, TrackLinesSplitAtSlashBeforeDash) {
  // A slash splits only with spaces around it ("A/B" stays whole). Without a slash, " - " splits
  // instead, and plain text has no artist.
  const struct { const char* text; const char* artist; const char* title; } cases[] = {
      {"A / B - C", "A", "B - C"},
      {"A - B", "A", "B"},
      {"Plain", "", "Plain"},
      {"A/B", "", "A/B"},
  };
  for (const auto& c : cases) {
    const TCDTitleTrack t = SplitCDTitleTrack(QString::fromUtf8(c.text));
    EXPECT_EQ(t.Artist, QString::fromUtf8(c.artist)) << c.text;
    EXPECT_EQ(t.Title, QString::fromUtf8(c.title)) << c.text;
  }
}
