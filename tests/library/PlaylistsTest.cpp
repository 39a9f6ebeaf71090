// Playlist rows: orders of appended entries, copies and moves of playlist trees, removal of
// entries, plays, the contents the windows read and change.
#include <gtest/gtest.h>

#include "library/DBPlus.h"
#include "library/PlaylistContents.h"
#include "library/Playlists.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"

namespace {
// Each test gets a new library file in its own temporary home and five tracks titled "0" to "4";
// their IDs are kept in songs by index, so songs[3] is the track titled "3".
class PlaylistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    for (int i = 0; i < 5; ++i)
      songs.push_back(static_cast<int>(InsertString(QStringLiteral("INSERT INTO Songs (SongTitle) VALUES (?)"), {QString::number(i)})));
  }
  void TearDown() override { SetLibraryConnection(nullptr); }
  // The inner query sorts first because GROUP_CONCAT joins rows in the order they arrive. With
  // three entries the result is "0,1,2".
  QString Orders(int playlist) {
    auto q = OpenString(QStringLiteral("SELECT GROUP_CONCAT(SongOrder, ',') FROM (SELECT SongOrder FROM PlaylistSongs "
                                       "WHERE IDPlaylist = ? ORDER BY SongOrder)"),
                        {playlist});
    return q->Str(0);
  }
  // Reads only the first column of the first row, as an integer.
  qint64 Count(const QString& sql, const QVariantList& params = {}) { return OpenString(sql, params)->Int(0); }

  TempHome home;
  std::vector<int> songs;
};
}  // namespace

TEST_F(PlaylistsTest, EntriesAppendAfterTheLastOrder) {
  const int p = FindOrCreatePlaylist(QStringLiteral("Mix"), 0);
  // An empty playlist reports -1, so the first appended entry gets order 0.
  EXPECT_EQ(GetLastSongOrder(p), -1);
  ASSERT_TRUE(AddTracksToPlaylist(p, {songs[0], songs[1], songs[2]}));
  EXPECT_EQ(Orders(p), QStringLiteral("0,1,2"));
  // Appending continues from the last order plus one: 2 + 1 = 3, then 4.
  ASSERT_TRUE(AddTracksToPlaylist(p, {songs[3], songs[4]}));
  EXPECT_EQ(Orders(p), QStringLiteral("0,1,2,3,4"));
  EXPECT_EQ(GetLastSongOrder(p), 4);
  // The lowercase name returns the existing row instead of creating a second one.
  EXPECT_EQ(FindOrCreatePlaylist(QStringLiteral("mix"), 0), p);  // found ignoring case
}

TEST_F(PlaylistsTest, CopiesAndMovesOfPlaylistTreesNeverLoop) {
  const int top = FindOrCreatePlaylist(QStringLiteral("Top"), 0);
  const int child = FindOrCreatePlaylist(QStringLiteral("Child"), top);
  AddTracksToPlaylist(child, {songs[0], songs[1]});
  // Moving a playlist below its own descendant or below itself is refused.
  EXPECT_FALSE(MovePlaylist(top, child));  // into its own child
  EXPECT_FALSE(MovePlaylist(top, top));
  // The copy placed under the original holds one Child and its two entries. That gives 2 Child
  // rows and 2 + 2 = 4 entries in total.
  const int copy = CopyPlaylistTree(top, top);  // a copy below the original is copied once
  ASSERT_GT(copy, 0);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Playlists WHERE PlaylistName = 'Child'")), 2);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM PlaylistSongs")), 4);
  ASSERT_TRUE(MovePlaylist(copy, 0));
  // A cycle already in the table (a damaged library) ends the walks.
  ExecuteString(QStringLiteral("UPDATE Playlists SET ParentPlaylist = ? WHERE IDPlaylist = ?"), {child, top});
  EXPECT_GT(CopyPlaylistTree(child, 0), 0);
  EXPECT_TRUE(DeletePlaylist(top));
  // Deleting top also removes child, even though the two rows form a loop.
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Playlists WHERE IDPlaylist IN (?, ?)"), {top, child}), 0);
}

TEST_F(PlaylistsTest, PlaysAreRecorded) {
  ASSERT_TRUE(RecordPlay(songs[2]));
  ASSERT_TRUE(RecordPlay(songs[2]));
  // An ID with no track fails and records nothing.
  EXPECT_FALSE(RecordPlay(-1));
  EXPECT_EQ(Count(QStringLiteral("SELECT PlayCounter FROM Songs WHERE ID = ?"), {songs[2]}), 2);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Played WHERE IdSong = ?"), {songs[2]}), 2);
  EXPECT_GT(OpenString(QStringLiteral("SELECT LastTimePlayed FROM Songs WHERE ID = ?"), {songs[2]})->Float(0), 40000.0);
}

TEST_F(PlaylistsTest, ContentsAreReadInOrderClearedAndQueriesStored) {
  const int p = CreatePlaylist(QStringLiteral("Mix"), 0);
  const int other = CreatePlaylist(QStringLiteral("Other"), 0);
  ASSERT_TRUE(AddTracksToPlaylist(p, {songs[3], songs[1], songs[4]}));
  ASSERT_TRUE(AddTracksToPlaylist(other, {songs[0]}));
  using TEntries = std::vector<std::pair<QString, QString>>;
  // Each entry pairs an empty first field with the track's title, in playlist order, cut to the
  // two requested.
  EXPECT_EQ(FirstPlaylistEntries(p, 2), (TEntries{{QStringLiteral(""), QStringLiteral("3")}, {QStringLiteral(""), QStringLiteral("1")}}));
  ASSERT_TRUE(ClearPlaylistEntries(p));
  EXPECT_TRUE(FirstPlaylistEntries(p, 10).empty());
  EXPECT_EQ(FirstPlaylistEntries(other, 10).size(), 1u);  // other playlists keep theirs
  const int autoList = CreatePlaylist(QStringLiteral("Auto"), 0, true, QStringLiteral("old"));
  ASSERT_TRUE(SetAutoPlaylistQuery(autoList, QStringLiteral("new")));
  EXPECT_EQ(OpenString(QStringLiteral("SELECT QueryData FROM Playlists WHERE IDPlaylist = ?"), {autoList})->Str(0),
            QStringLiteral("new"));
  // A playlist created without the auto flag still has a null query after the other playlist's
  // update.
  EXPECT_EQ(OpenString(QStringLiteral("SELECT QueryData FROM Playlists WHERE IDPlaylist = ?"), {p})->Str(0), QString());
}
