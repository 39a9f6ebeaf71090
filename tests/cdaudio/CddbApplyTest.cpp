// freedb results in the library: the discs asked for come from the media rows, and a chosen
// match renames the media, names the tracks, adds the extended data once and writes the CD
// title file; end to end against a loopback server with the single-disc shortcut.
#include <gtest/gtest.h>

#include "appcore/AppCore.h"
#include "cdaudio/CDDBUtils.h"
#include "scanning/CDTitleFile.h"
#include "cdaudio/CddbApply.h"
#include "cdaudio/CddbEntry.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/Lists.h"
#include "support/CddbServer.h"
#include "support/TestSupport.h"

namespace {
// Two audio tracks and the lead-out: 00:02:00, 04:30:10, lead-out 09:00:00.
const char* kToc = "26 1 2 16 0 2 0 16 4 30 10 16 9 0 0";

// A freedb entry as a matched disc carries it: the two-digit DYEAR 98 becomes 1998 in the Songs
// rows and the title file, DTITLE splits at " / " into artist and album, TTITLE1 carries a track
// artist, and the escaped \n of EXTT1 is stored as CRLF in the memo.
const QByteArray kEntry =
    "# xmcd\nDISCID=0012ab34\nDTITLE=The O'Brien Band / Greatest 'Hits'\nDYEAR=98\nDGENRE=Rock\n"
    "TTITLE0=Opening - Live\nTTITLE1=Guest / Closing\nEXTD=\nEXTT1=Recorded live\\nin Dublin\n";

// Each test starts a library core in its own temporary home with one audio-CD media row and its
// two track rows.
class CddbApply : public ::testing::Test {
 protected:
  void SetUp() override {
    // The core reports success with an empty error string; any text here stops the test before
    // rows are inserted.
    ASSERT_EQ(core.Start(), QString());
    // The CDDBId becomes the disc ID that is queried, and the SerialNumber is the key under which
    // the CD title file is read back.
    media = static_cast<int>(InsertString(
        QStringLiteral("INSERT INTO Medias (SerialNumber, DriveType, ShowLabel, IsAudioCD, TOCData, CDDBId) "
                       "VALUES (?, 5, 'Audio CD', 1, ?, ?)"),
        {0x1234abcd, QString::fromLatin1(kToc), 0x0012ab34}));
    // The paths come out as ":/Track01.cda" and ":/Track02.cda" because the number is padded to
    // two digits with '0'; the placeholder title "Track" is what an applied match replaces.
    for (int t = 1; t <= 2; ++t)
      InsertString(QStringLiteral("INSERT INTO Songs (SongPath, IDMedia, AudioCDTrack, SongTitle) VALUES (?, ?, ?, ?)"),
                   {QStringLiteral(":/Track%1.cda").arg(t, 2, 10, QLatin1Char('0')), media, t, QStringLiteral("Track")});
  }
  static QString Str(const char* sql, const QVariantList& params = {}) {
    std::unique_ptr<TQueryPlus> q = OpenString(QString::fromLatin1(sql), params);
    return q && !q->Eof() ? q->Str(0) : QStringLiteral("<none>");
  }

  // Members are built in declaration order, so the home and the scripted dialogs exist before the
  // core starts in SetUp.
  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  TAppCore core{TCoreParts::LibraryTool()};
  int media = 0;
};
}  // namespace

TEST_F(CddbApply, DiscsComeFromTheMediaRows) {
  std::unique_ptr<TQueryCDDB> q = QueryFromLibrary(-1);
  ASSERT_EQ(q->Discs.size(), 1u);
  const TCDDBDataIn& d = q->Discs[0];
  EXPECT_EQ(d.IDMedia, media);
  EXPECT_EQ(d.DiscId, 0x0012ab34u);
  EXPECT_EQ(d.SerialNumber, 0x1234abcd);
  EXPECT_EQ(d.FirstTrack, 1);
  EXPECT_EQ(d.TrackCount, 2);
  // Offsets are frames at 75 per second: 00:02:00 is 2*75 = 150, and 04:30:10 is 4*4500 + 30*75 +
  // 10 = 20260. The lead-out 09:00:00 gives 540 seconds.
  EXPECT_EQ(d.TrackOffsets, (std::vector<quint32>{150, 4 * 4500 + 30 * 75 + 10}));
  EXPECT_EQ(d.DiscSeconds, 540);
  // A row without a table of contents stays in the batch without tracks and ends the collection.
  ExecuteString(QStringLiteral("UPDATE Medias SET TOCData='' WHERE IDMedia=?"), {media});
  // The same media row is also found when its ID is asked for directly.
  q = QueryFromLibrary(media);
  ASSERT_EQ(q->Discs.size(), 1u);
  EXPECT_TRUE(q->Discs[0].TrackOffsets.empty());
}

TEST_F(CddbApply, ChosenMatchNamesTheTracksAndApplyingAgainAddsNothing) {
  std::unique_ptr<TQueryCDDB> q = QueryFromLibrary(media);
  TCDDBDataOut m;
  m.Category = QStringLiteral("rock");
  m.Entry = QString::fromUtf8(kEntry);
  ParseXmcdEntry(m);
  q->Discs[0].Matches.push_back(m);
  // Applying twice checks that nothing is duplicated; the memo join at the end would show a '#'
  // between two copies.
  ApplyResults(*q, nullptr);
  ApplyResults(*q, nullptr);

  // The show label is DTITLE with its " / " turned into " - ".
  EXPECT_EQ(Str("SELECT ShowLabel FROM Medias WHERE IDMedia=?", {media}), QStringLiteral("The O'Brien Band - Greatest 'Hits'"));
  EXPECT_EQ(Str("SELECT CDDBQueryState FROM Medias WHERE IDMedia=?", {media}), QStringLiteral("1"));
  EXPECT_EQ(Str("SELECT CDDBQueryResult FROM Medias WHERE IDMedia=?", {media}), QString::fromUtf8(kEntry));
  // SongOrder is 0 for the first track, and the genre is the ID of the entry's DGENRE "Rock", not
  // of the category "rock".
  EXPECT_EQ(Str("SELECT SongTitle || '|' || SongOrder || '|' || Year || '|' || Genre FROM Songs WHERE AudioCDTrack=1"),
            QStringLiteral("Opening - Live|0|1998|%1").arg(GenreIdOfName(QStringLiteral("Rock"), false)));
  EXPECT_EQ(Str("SELECT a.Artist FROM Songs s JOIN Artists a ON a.ID=s.IDArtist WHERE AudioCDTrack=2"), QStringLiteral("Guest"));
  EXPECT_EQ(Str("SELECT b.Album FROM Songs s JOIN Albums b ON b.ID=s.IDAlbum WHERE AudioCDTrack=1"), QStringLiteral("Greatest 'Hits'"));
  EXPECT_EQ(Str("SELECT group_concat(MemoText, '#') FROM Memos WHERE MemoType=?", {kMemoFreedbExtended}),
            QStringLiteral("Recorded live\r\nin Dublin"));

  // The CD title file section is found by the media's serial number.
  const std::optional<TCDTitleSection> s = ReadCDTitleSection(0x1234abcd);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Artist, QStringLiteral("The O'Brien Band"));
  EXPECT_EQ(s->Year, 1998);
  // A title with " - " and no track artist is written with the disc artist, so it reads back whole.
  EXPECT_EQ(s->Tracks, (QStringList{QStringLiteral("The O'Brien Band / Opening - Live"), QStringLiteral("Guest / Closing")}));
  EXPECT_EQ(SplitCDTitleTrack(s->Tracks[0]).Title, QStringLiteral("Opening - Live"));
}

TEST_F(CddbApply, SingleExactMatchIsAppliedWithoutADialogAndNoMatchSaysSo) {
  // A read reply is a 210 status line, the entry, and a line holding only "." that ends it.
  const QByteArray read = "210 rock 0012ab34 CD database entry follows (until terminating `.')\r\n" + kEntry + ".\r\n";
  // Replies are keyed by how a command starts, so the query and read for this disc ID are answered
  // exactly once each.
  TTestCddbServer server({}, {{QStringLiteral("cddb query 0012ab34"), "200 rock 0012ab34 The O'Brien Band / Greatest 'Hits'\r\n"},
                              {QStringLiteral("cddb read rock 0012ab34"), read}});
  EditSettings([&](TSettingsValues& v) { v.FreedbServerName = server.address(); });
  // With true passed and a single exact 200 match, the entry is applied straight away: no dialog
  // is asked and 0 is returned.
  EXPECT_EQ(RunFreedbQuery(QueryFromLibrary(media), nullptr, true), 0);
  EXPECT_TRUE(dialogs->asked.empty());
  // The second track's title loses its "Guest / " part, which goes to the track artist.
  EXPECT_EQ(Str("SELECT SongTitle FROM Songs WHERE AudioCDTrack=2"), QStringLiteral("Closing"));

  // A 202 reply still returns 0 but shows one message saying the disc was not found.
  TTestCddbServer none({}, {{QStringLiteral("cddb query"), "202 No match for disc ID 0012ab34.\r\n"}});
  EditSettings([&](TSettingsValues& v) { v.FreedbServerName = none.address(); });
  EXPECT_EQ(RunFreedbQuery(QueryFromLibrary(media), nullptr, true), 0);
  ASSERT_EQ(dialogs->asked.size(), 1u);
  EXPECT_EQ(dialogs->asked[0].text, QStringLiteral("This audio CD was not found in Freedb."));
  // A query with no discs returns -1.
  EXPECT_EQ(RunFreedbQuery(std::make_unique<TQueryCDDB>(), nullptr, true), -1);
}
