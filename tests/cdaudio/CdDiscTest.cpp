// The table of contents, CD-Text and disc id of disc images made at test time, read through
// libcdio as a drive is; the disc id checked against libdiscid.
#include <discid/discid.h>
#include <gtest/gtest.h>

#include "scanning/CdDisc.h"
#include "tests/cdaudio/CdImage.h"

namespace {
// libdiscid's freedb id of the disc's table.
QString LibdiscidFreedbId(const TCdDisc& disc) {
  // Indexed by track number, the lead-out at 0.
  std::vector<int> offsets(100, 0);
  offsets[0] = disc.LeadOutLsn() + 150;
  for (const TCdTrack& t : disc.Tracks()) offsets[static_cast<size_t>(t.Number)] = t.Frames();
  DiscId* d = discid_new();
  QString id;
  if (discid_put(d, disc.FirstTrack(), disc.LastTrack(), offsets.data())) id = QString::fromLatin1(discid_get_freedb_id(d));
  discid_free(d);
  return id;
}
}  // namespace

TEST(CdDisc, TableTextAndIdOfAnEnhancedCdStartingAtTrackTwo) {
  TempHome home;
  const cdtest::TImage image =
      cdtest::MakeImage(home.path(), {cdtest::Audio(2, QStringLiteral("One"), QStringLiteral("Band")), cdtest::Audio(3.5, QStringLiteral("Two")),
                                      cdtest::Data(1)},
                        2, QStringLiteral("Record"), QStringLiteral("Band"));
  QString error;
  std::unique_ptr<TCdDisc> disc = TCdDisc::Open(image.cue, &error);
  ASSERT_TRUE(disc) << error.toStdString();
  EXPECT_EQ(disc->FirstTrack(), 2);
  EXPECT_EQ(disc->LastTrack(), 4);
  ASSERT_EQ(disc->Tracks().size(), 3u);
  const TCdTrack& one = disc->Tracks()[0];
  const TCdTrack& two = disc->Tracks()[1];
  const TCdTrack& data = disc->Tracks()[2];
  EXPECT_EQ(one.Number, 2);
  EXPECT_EQ(one.Lsn, 0);
  EXPECT_EQ(one.Frames(), 150);
  EXPECT_EQ(one.Sectors, 150);
  EXPECT_EQ(two.Lsn, image.lsn[1]);
  // The last audio track ends where the data session's gap begins.
  EXPECT_EQ(two.Sectors, image.audio[1].size() / cdtest::kSectorBytes);
  EXPECT_FALSE(data.Audio);
  EXPECT_EQ(data.Control(), 4);
  EXPECT_EQ(disc->Track(3), &two);
  EXPECT_EQ(disc->Track(1), nullptr);
  // CD-Text
  EXPECT_EQ(disc->AlbumTitle(), QStringLiteral("Record"));
  EXPECT_EQ(disc->AlbumPerformer(), QStringLiteral("Band"));
  EXPECT_EQ(one.Title, QStringLiteral("One"));
  EXPECT_EQ(two.Title, QStringLiteral("Two"));
  // The id counts the table's three entries and the seconds from the first track's start
  // (libdiscid assumes a first track 1, so it is asked only for the disc below), and the
  // stored table.
  EXPECT_EQ(disc->FreedbId(), 0x15009e03u);
  EXPECT_TRUE(disc->TocData().startsWith(QStringLiteral("34 2 4 0 0 2 0 ")));
  EXPECT_TRUE(TocHasDataTrack(disc->TocData()));
}

TEST(CdDisc, AudioOnlyDiscAndWhatIsNoDisc) {
  TempHome home;
  const cdtest::TImage image = cdtest::MakeImage(home.path(), {cdtest::Audio(1.5), cdtest::Audio(2), cdtest::Audio(0.7)});
  QString error;
  std::unique_ptr<TCdDisc> disc = TCdDisc::Open(image.cue, &error);
  ASSERT_TRUE(disc) << error.toStdString();
  EXPECT_EQ(disc->FirstTrack(), 1);
  EXPECT_EQ(disc->LastTrack(), 3);
  EXPECT_EQ(disc->Tracks()[2].Sectors, image.audio[2].size() / cdtest::kSectorBytes);
  EXPECT_EQ(QStringLiteral("%1").arg(disc->FreedbId(), 8, 16, QLatin1Char('0')), LibdiscidFreedbId(*disc));
  EXPECT_FALSE(TocHasDataTrack(disc->TocData()));
  EXPECT_TRUE(disc->AlbumTitle().isEmpty());

  for (const QString& bad : {home.file(QStringLiteral("missing.cue")), home.write(QStringLiteral("junk.cue"), "not a sheet")}) {
    EXPECT_FALSE(TCdDisc::Open(bad, &error)) << bad.toStdString();
    EXPECT_FALSE(error.isEmpty());
  }
}
