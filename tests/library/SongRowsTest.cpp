// The track query and its row reader on a real library.
#include <gtest/gtest.h>

#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/SongRows.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"

namespace {
// Each test starts on a fresh library file inside a temporary home; the ASSERT in SetUp ends the
// test before its body if the library does not open.
class SongRows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("lib.db"))));
  }
  // The connection and the location resolver are process-wide settings, so both are cleared here;
  // otherwise the resolver one test installs would still shape the paths of the next test.
  void TearDown() override {
    SetLibraryConnection(nullptr);
    SetSongLocationResolver({});
  }
  TempHome home;
  // Held as a member so the scripted dialogs live exactly as long as the test.
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
};
}  // namespace

// One track is inserted with every column set and one with almost nothing, then both are loaded in
// ID order and compared field by field.
TEST_F(SongRows, RowsBecomeRecordsWithNamesSignatureAndLocation) {
  const int various = FindOrCreateArtist(QStringLiteral("Various"), false);
  const int singer = FindOrCreateArtist(QStringLiteral("Björk"), false);
  const int album = FindOrCreateAlbum(various, QStringLiteral("Mix"), false);
  // The track's artist differs from the album's artist, so the record must take Artist from the
  // track and IDAlbArt/AlbArt from the album; the signature parts alternate signs to show negative
  // values survive.
  const qint64 signedId = InsertString(
      QStringLiteral("INSERT INTO Songs (SongPath, IDArtist, IDAlbum, SongTitle, Genre, Year, IDMedia, SongLength, "
                     "SongOrder, BitRate, Rating, FileModified, MaxSample, NormalizeTrack, Custom2, SignType, SignPart1, "
                     "SignPart2, SignPart3, SignPart4, PlayCounter) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
      {QStringLiteral(":/m/a.mp3"), singer, album, QStringLiteral("Jóga"), 13, 1997, 1, 305000, 2, 192000, 80,
       45000.25, 0.9, -3.5, QStringLiteral("c2"), 2, 1, -2, 3, -4, 7});
  // IDArtist and IDAlbum are 0, which matches no artist row, so the names come back empty (checked
  // below).
  const qint64 plainId = InsertString(QStringLiteral("INSERT INTO Songs (SongPath, IDArtist, IDAlbum, IDMedia) VALUES (?,?,?,?)"),
                                      {QStringLiteral(":/m/b.mp3"), 0, 0, 1});
  // Example: medium 1 and stored ":/m/a.mp3" give "/media/1" plus "/m/a.mp3" (mid(1) drops the
  // leading colon), which is the SongPath expected below.
  SetSongLocationResolver([](int media, const QString& stored) { return QStringLiteral("/media/%1").arg(media) + stored.mid(1); });

  TSongRefs songs = LoadSongs(QStringLiteral("ORDER BY Songs.ID"));
  ASSERT_EQ(songs.size(), 2u);
  const TSongListData& s = *songs[0];
  EXPECT_EQ(s.ID, signedId);
  EXPECT_EQ(s.Artist, QStringLiteral("Björk"));
  EXPECT_EQ(s.IDAlbArt, various);
  EXPECT_EQ(s.AlbArt, QStringLiteral("Various"));
  EXPECT_EQ(s.Album, QStringLiteral("Mix"));
  EXPECT_EQ(s.SongTitle, QStringLiteral("Jóga"));
  EXPECT_EQ(s.SongPath, QStringLiteral("/media/1/m/a.mp3"));
  EXPECT_EQ(s.Genre, 13);
  EXPECT_EQ(s.Year, 1997);
  EXPECT_EQ(s.SongLength, 305000);
  EXPECT_EQ(s.SongOrder, 2);
  EXPECT_EQ(s.Rating, 80);
  EXPECT_EQ(s.PlayCounter, 7);
  EXPECT_DOUBLE_EQ(s.FileModified, 45000.25);
  EXPECT_DOUBLE_EQ(s.NormalizeTrack, -3.5);
  EXPECT_EQ(s.Custom2, QStringLiteral("c2"));
  // Custom1 was never written, so it stays a null string rather than an empty one.
  EXPECT_TRUE(s.Custom1.isNull());
  EXPECT_FALSE(s.Modified);
  ASSERT_NE(s.Signature, nullptr);
  EXPECT_EQ(s.Signature->SignType, 2);
  EXPECT_EQ(s.Signature->SignPart2, -2);
  EXPECT_EQ(s.Signature->SignPart4, -4);

  // Defaults of a row the insert said little about.
  const TSongListData& p = *songs[1];
  EXPECT_EQ(p.ID, plainId);
  EXPECT_EQ(p.Signature, nullptr);
  // These are the values expected for columns the insert left out: -1 for Rating, MaxSample and
  // AudioCDTrack, -999999 for NormalizeTrack, 0 for PlayCounter.
  EXPECT_EQ(p.Rating, -1);
  EXPECT_EQ(p.PlayCounter, 0);
  EXPECT_DOUBLE_EQ(p.MaxSample, -1.0);
  EXPECT_DOUBLE_EQ(p.NormalizeTrack, -999999.0);
  EXPECT_EQ(p.AudioCDTrack, -1);
  EXPECT_EQ(p.Artist, QString());
  songs.clear();

  // Reading a row without a signature into a record that had one marks it empty.
  TSongListData reused;
  // The record starts with a signature of type 2; reading a row that has none must keep the object
  // and zero its type, not leave the old type behind.
  reused.Signature = new TSignatureData;
  reused.Signature->SignType = 2;
  TQueryPlus q;
  // The ID condition is added with AND, so the text TrackQuery returns must already end in a
  // condition that AND can extend.
  q.Text(TrackQuery() + QStringLiteral("AND Songs.ID=?")).Arg(plainId);
  ASSERT_TRUE(q.Open());
  TSongRowReader(q).Read(reused);
  ASSERT_NE(reused.Signature, nullptr);
  EXPECT_EQ(reused.Signature->SignType, 0);
}
