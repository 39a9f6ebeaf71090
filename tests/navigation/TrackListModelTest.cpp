// The track list model on a real library: filling in batches under the model tester, a fill
// interrupted by another selection, sorting that keeps selections on their records, cell
// texts, edits with apostrophes, playlist reordering and the status line.
#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "library/SongRows.h"
#include "navigation/TrackCells.h"
#include "navigation/TrackListModel.h"
#include "TrackFixture.h"
#include "scanning/MediaFixture.h"

namespace {
// Adds what the tests need to drive the model's background fills: pumping calls posted to the main
// thread, waiting for fills and worker threads to finish, building tree nodes, and checking sort
// order and stored columns.
class TrackListModelTest : public TrackLibrary {
 protected:
  void TearDown() override {
    // Workers are drained before the base fixture clears the library connection, so no fill is
    // still running when it goes.
    WaitForWorkers();
    TrackLibrary::TearDown();
  }
  static void WaitForWorkers() {
    while (TThreadsManager::Instance().RegisteredCount() > 0) Pump();
    // Five extra pumps after the last worker unregisters deliver calls it posted just before it
    // ended.
    for (int i = 0; i < 5; ++i) Pump();
  }
  // One pump delivers the queued main-thread calls, then sleeps 2 ms so worker threads get time to
  // run.
  static void Pump() {
    ProcessPendingMainThreadCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Pumping until Filling() turns false applies each batch the worker posts on this thread, so the
  // model is complete on return.
  static void Fill(TTrackListModel& m, const TMusicTreeData& node) {
    m.FillForNode(node);
    while (m.Filling()) Pump();
  }
  static TMusicTreeData Node(int kind, int id = -1) {
    TMusicTreeData d;
    d.Kind = kind;
    // One id goes into all three fields, so the same helper builds artist, album and playlist
    // nodes; the default is -1.
    d.IDArtist = d.IDAlbum = d.IDPlaylist = id;
    d.Caption = QStringLiteral("node %1").arg(kind);
    return d;
  }
  // Many tracks, as one scan batch would store them.
  void ManyTracks(int count) {
    TDbTransaction t;
    // i * 7919 % count scatters titles away from insertion order (count 3000, i 1 gives Song
    // 1919); artists repeat every 37 tracks, albums every 53, and years run 1960 to 2009.
    for (int i = 0; i < count; ++i)
      Track(QStringLiteral("Song %1").arg(i * 7919 % count), QStringLiteral("Artist %1").arg(i % 37),
            QStringLiteral("Album %1").arg(i % 53), QStringLiteral(":/m/%1.mp3").arg(i), 1960 + i % 50);
    ASSERT_TRUE(t.Commit());
  }
  // Each adjacent pair is compared with the model's current keys; any pair comparing above zero
  // fails at that row.
  static void ExpectSorted(TTrackListModel& m) {
    TTrackComparer comparer;
    for (int r = 1; r < m.rowCount(); ++r) {
      const TTrackRow a(TSongRef::Retain(m.Song(r - 1))), b(TSongRef::Retain(m.Song(r)));
      ASSERT_LE(comparer.Compare(a, b, m.SortKeys()), 0) << "row " << r;
    }
  }
  QString Stored(const char* column, int id) {
    TQueryPlus q;
    q.Text(QStringLiteral("SELECT %1 FROM Songs WHERE ID = ?").arg(QString::fromLatin1(column))).Arg(id);
    // Only the first column of the first row is read.
    return q.Open() && !q.Eof() ? q.Str(0) : QStringLiteral("<none>");
  }
};
}  // namespace

TEST_F(TrackListModelTest, FillsInSortedBatchesAndSortingKeepsSelections) {
  ManyTracks(3000);
  TTrackListModel m;
  // Fatal reporting makes the test stop at the first inconsistent signal or index the model gives,
  // during the fill and during later resorts.
  QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  int batches = 0;
  QObject::connect(&m, &QAbstractItemModel::rowsInserted, [&] { ++batches; });
  Fill(m, Node(nkArtistRoot));
  EXPECT_EQ(m.rowCount(), 3000);
  EXPECT_GE(batches, 1);
  // After filling the artist root, the keys are artist ascending.
  EXPECT_EQ(m.SortKeys(), (TSortKeys{{ctArtist, true}}));
  ExpectSorted(m);

  // A persistent index and the record under it are taken before the resort; afterwards the index's
  // row must still hold that record, which shows the model moved persistent indexes along with the
  // rows.
  const QPersistentModelIndex held(m.index(1234, ctTitle));
  TSongListData* record = m.Song(1234);
  // A click with false replaces the keys, and the year column starts descending.
  m.ClickHeader(ctYear, false);
  EXPECT_EQ(m.SortKeys(), (TSortKeys{{ctYear, false}}));
  EXPECT_EQ(m.headerData(ctYear, Qt::Horizontal, TTrackListModel::SortMarkRole).toInt(), kSortMarkDescending);
  ExpectSorted(m);
  EXPECT_EQ(m.Song(held.row()), record);
  // Years are 1960 + i % 50, so descending order puts a 2009 track at row 0.
  EXPECT_EQ(m.Song(0)->Year, 2009);
}

TEST_F(TrackListModelTest, SortingAfterAnEditUsesTheNewText) {
  ManyTracks(600);
  TTrackListModel m;
  Fill(m, Node(nkArtistRoot));
  m.SetSortKeys({{ctTitle, true}});  // with the fill's ranks
  ExpectSorted(m);
  const int last = m.rowCount() - 1;
  TSongListData* edited = m.Song(last);
  // 'a first' sorts before every 'Song N' title, so once the next sort reads the edited text, the
  // edited record must come first.
  ASSERT_TRUE(m.setData(m.index(last, ctTitle), QStringLiteral("a first")));
  m.SetSortKeys({{ctTitle, true}});
  EXPECT_EQ(m.Song(0), edited);
  ExpectSorted(m);
  // Two keys: artist descending, then year ascending within each artist.
  m.SetSortKeys({{ctArtist, false}, {ctYear, true}});
  ExpectSorted(m);
}

TEST_F(TrackListModelTest, ALaterSelectionStopsTheEarlierFill) {
  ManyTracks(3000);
  const int solo = FindOrCreateArtist(QStringLiteral("Solo"), false);
  Track(QStringLiteral("Only one"), QStringLiteral("Solo"), QString(), QStringLiteral(":/solo.mp3"));
  TTrackListModel m;
  QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // No pumping here, so the batches this fill posts stay queued for the main thread.
  m.FillForNode(Node(nkTitleRoot));
  // The long list's first batch is waiting for the main thread when the next node is chosen.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Fill pumps and so delivers the earlier fill's queued batches; the test expects them to be
  // dropped, leaving only the Solo track.
  Fill(m, Node(nkArtist, solo));
  WaitForWorkers();  // whatever the first fill still posts arrives now
  ASSERT_EQ(m.rowCount(), 1);
  EXPECT_EQ(m.Song(0)->SongTitle, QStringLiteral("Only one"));
  EXPECT_EQ(m.Node().Kind, nkArtist);

  // Starting over and over before any batch arrives leaves the last list only.
  for (int i = 0; i < 5; ++i) m.FillForNode(Node(nkTitleRoot));
  Fill(m, Node(nkArtist, solo));
  WaitForWorkers();
  EXPECT_EQ(m.rowCount(), 1);
}

TEST_F(TrackListModelTest, CellTexts) {
  // A record built in memory and never stored; IDMedia is the fixture's medium, so the path cell
  // can show that medium's label.
  TSongListData s;
  s.SongTitle = QStringLiteral("Intro");
  s.SongOrder = 2;
  s.ListPosition = 4;
  s.SongPath = QStringLiteral("?:/Music/it's/A.MP3");
  s.IDMedia = media;
  s.BitRate = 192000;
  s.SamplingFrequency = 44100;
  s.Year = 0;
  s.NormalizeTrack = -999999.0;
  // Title numbers are SongOrder + 1 in an album (2 gives '3.') and ListPosition + 1 in a playlist
  // (4 gives '5.'); an artist list shows none. Bit rate 192000 shows as 192, 44100 as '44 100',
  // the extension in lower case, and the '?:' path start as a bracketed prefix holding the label
  // 'disk' stored in SetUp.
  const struct {
    int tag, kind;
    const char* text;
  } cases[] = {
      {ctTitle, nkAlbum, "3. Intro"},  {ctTitle, nkArtist, "Intro"},        {ctTitle, nkPlaylist, "5. Intro"},
      {ctTrack, nkArtist, "3"},        {ctBitrate, nkArtist, "192"},        {ctSampleRate, nkArtist, "44 100"},
      {ctYear, nkArtist, ""},          {ctLeveling, nkArtist, ""},          {ctFilename, nkArtist, "A.MP3"},
      {ctType, nkArtist, "mp3"},       {ctPath, nkArtist, "[HD:disk]/Music/it's/A.MP3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CellText(s, c.tag, c.kind).toStdString(), std::string(c.text)) << c.tag << " in " << c.kind;
  // For an auto playlist, the extra argument gives the position: 9 shows as '10.'.
  EXPECT_EQ(CellText(s, ctTitle, nkAutoPlaylist, 9), QStringLiteral("10. Intro"));
}

TEST_F(TrackListModelTest, EditsWithApostrophesReachTheLibrary) {
  const int id = Track(QStringLiteral("Old"), QStringLiteral("Someone"), QStringLiteral("Record"), QStringLiteral(":/r/1.mp3"));
  const int album = FindOrCreateAlbum(FindOrCreateArtist(QStringLiteral("Someone"), false), QStringLiteral("Record"), false);
  TTrackListModel m;
  Fill(m, Node(nkAlbum, album));
  ASSERT_EQ(m.rowCount(), 1);
  const auto edit = [&](int tag, const QVariant& v) { return m.setData(m.index(0, tag), v); };

  // In an album list, the leading '3. ' is read as the track number: the title is stored without
  // it, SongOrder as 2, and the cell adds it back.
  EXPECT_TRUE(edit(ctTitle, QStringLiteral("3. Rock 'n' Roll")));
  EXPECT_EQ(Stored("SongTitle", id), QStringLiteral("Rock 'n' Roll"));
  EXPECT_EQ(Stored("SongOrder", id), QStringLiteral("2"));
  EXPECT_EQ(m.index(0, ctTitle).data().toString(), QStringLiteral("3. Rock 'n' Roll"));

  EXPECT_TRUE(edit(ctArtist, QStringLiteral("Guns N' Roses")));
  // The artist edit is checked through the Artists row the song now points to, passed as a
  // subquery in place of a column.
  EXPECT_EQ(Stored("(SELECT Artist FROM Artists WHERE ID = Songs.IDArtist)", id), QStringLiteral("Guns N' Roses"));
  EXPECT_TRUE(edit(ctCustom1, QStringLiteral("it's")));
  EXPECT_EQ(Stored("Custom1", id), QStringLiteral("it's"));
  EXPECT_TRUE(edit(ctGenre, QStringLiteral("Drum 'n' Bass")));
  EXPECT_EQ(m.index(0, ctGenre).data().toString(), QStringLiteral("Drum 'n' Bass"));

  // The stored rating is not the value given: the test expects 0 to store 100 and 11 to store -1.
  EXPECT_TRUE(edit(ctRating, 0));
  EXPECT_EQ(Stored("Rating", id), QStringLiteral("100"));
  EXPECT_TRUE(edit(ctRating, 11));
  EXPECT_EQ(Stored("Rating", id), QStringLiteral("-1"));
  // Spaces are trimmed and the kbps value is stored times 1000, the reverse of the 192000 to 192
  // display above.
  EXPECT_TRUE(edit(ctBitrate, QStringLiteral(" 128 ")));
  EXPECT_EQ(Stored("BitRate", id), QStringLiteral("128000"));
  EXPECT_TRUE(edit(ctYear, QStringLiteral("1987")));
  EXPECT_EQ(m.index(0, ctYear).data().toString(), QStringLiteral("1987"));
  // An empty year stores -1, the same value Track stores when no year is given.
  EXPECT_TRUE(edit(ctYear, QString()));
  EXPECT_EQ(Stored("Year", id), QStringLiteral("-1"));
  // Numbers that do not parse and columns that cannot be edited change nothing.
  EXPECT_FALSE(edit(ctYear, QStringLiteral("19x4")));
  // The number exceeds what a 32-bit int holds, and the edit is refused.
  EXPECT_FALSE(edit(ctTrack, QStringLiteral("99999999999")));
  EXPECT_FALSE(edit(ctLength, QStringLiteral("1:00")));
  EXPECT_FALSE(edit(ctFilename, QStringLiteral("new.mp3")));  // no file mover installed
  // The year is still -1, so none of the refused edits wrote to the row.
  EXPECT_EQ(Stored("Year", id), QStringLiteral("-1"));

  // In a playlist the number belongs to the title.
  const int list = static_cast<int>(InsertString(QStringLiteral("INSERT INTO Playlists (PlaylistName) VALUES ('p')")));
  // The playlist entry's own order is 0; the song keeps SongOrder 2 from the album edit.
  ExecuteString(QStringLiteral("INSERT INTO PlaylistSongs (IDPlaylist, IDSong, SongOrder) VALUES (?, ?, 0)"), {list, id});
  Fill(m, Node(nkPlaylist, list));
  ASSERT_EQ(m.rowCount(), 1);
  // Here '3. ' is not split off: the whole text becomes the title and the song's track number
  // stays 2.
  EXPECT_TRUE(edit(ctTitle, QStringLiteral("3. Intro")));
  EXPECT_EQ(Stored("SongTitle", id), QStringLiteral("3. Intro"));
  EXPECT_EQ(Stored("SongOrder", id), QStringLiteral("2"));
}

TEST_F(TrackListModelTest, PlaylistReorderAfterARemovalLeftAGap) {
  const int list = static_cast<int>(InsertString(QStringLiteral("INSERT INTO Playlists (PlaylistName) VALUES ('p')")));
  std::vector<int> entries;
  for (int i = 0; i < 4; ++i) {
    const int song = Track(QStringLiteral("T%1").arg(i), QStringLiteral("A"), QStringLiteral("L"), QStringLiteral(":/%1.mp3").arg(i));
    entries.push_back(static_cast<int>(InsertString(
        QStringLiteral("INSERT INTO PlaylistSongs (IDPlaylist, IDSong, SongOrder) VALUES (?, ?, ?)"), {list, song, i})));
  }
  ExecuteString(QStringLiteral("DELETE FROM PlaylistSongs WHERE IDPlaylistSong = ?"), {entries[1]});  // orders 0, 2, 3
  TTrackListModel m;
  QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Fill(m, Node(nkPlaylist, list));
  ASSERT_EQ(m.rowCount(), 3);
  // A persistent index on the last row (T3), used to check that the move carries indexes along.
  const QPersistentModelIndex last(m.index(2, 0));
  // The return value is the row the moved block now starts at; T3 goes to the front.
  EXPECT_EQ(m.MovePlaylistRows({2}, 0), 0);
  EXPECT_EQ(last.row(), 0);
  QStringList titles;
  for (int r = 0; r < 3; ++r) titles << m.index(r, ctTitle).data().toString();
  // Numbers follow list positions 1 to 3 even though the stored orders had a gap at 1.
  EXPECT_EQ(titles, (QStringList{QStringLiteral("1. T3"), QStringLiteral("2. T0"), QStringLiteral("3. T2")}));
  // The stored order is the list's, without duplicates, and a fresh fill shows it.
  TQueryPlus q;
  q.Text(QStringLiteral("SELECT IDPlaylistSong, SongOrder FROM PlaylistSongs WHERE IDPlaylist = ? ORDER BY SongOrder")).Arg(list);
  ASSERT_TRUE(q.Open());
  std::vector<std::pair<int, int>> stored;
  for (; !q.Eof(); q.Next()) stored.emplace_back(static_cast<int>(q.Int(0)), static_cast<int>(q.Int(1)));
  // The stored orders are rewritten to 0, 1, 2, closing the gap left by the removal.
  EXPECT_EQ(stored, (std::vector<std::pair<int, int>>{{entries[3], 0}, {entries[0], 1}, {entries[2], 2}}));
  Fill(m, Node(nkPlaylist, list));
  EXPECT_EQ(m.index(0, ctTitle).data().toString(), QStringLiteral("1. T3"));
  // Moving a block down: in front of the end.
  EXPECT_EQ(m.MovePlaylistRows({0, 1}, 3), 1);
  // Before the move the list is T3, T0, T2; moving rows 0 and 1 in front of row 3, the end, gives
  // T2, T3, T0, so the block starts at row 1.
  EXPECT_EQ(m.Song(0)->SongTitle, QStringLiteral("T2"));
}

TEST_F(TrackListModelTest, StatusLine) {
  Track(QStringLiteral("a"), QStringLiteral("A"), QString(), QStringLiteral(":/a.mp3"));
  Track(QStringLiteral("b"), QStringLiteral("A"), QString(), QStringLiteral(":/b.mp3"));
  TTrackListModel m;
  Fill(m, Node(nkTitleRoot));
  // Track stores each song with 1000 bytes and 60000 ms, so two songs give 2 KB and 2:00.
  EXPECT_EQ(m.StatusText(), QStringLiteral(" 2 files, 2 KB, 2:00"));
  // The selected rows are passed in; row 1 alone adds 1 KB and 1:00 in parentheses.
  EXPECT_EQ(m.StatusText({1}), QStringLiteral(" 2 files, 2 KB, 2:00 (Selected: 1 file, 1 KB, 1:00)"));
}

// A disk that leaves greys its rows at once; back at another mount point, they follow it.
TEST_F(TrackListModelTest, RowsFollowADiskThatLeavesAndComesBackElsewhere) {
  FakeMounts mounts{home};
  QDir().mkpath(home.file(QStringLiteral("usbA")));
  QDir().mkpath(home.file(QStringLiteral("usbB")));
  mounts.Add(home.file(QStringLiteral("usbA")), QStringLiteral("vfat"), QStringLiteral("sdc1"), QStringLiteral("BEEF-0001")).Apply();
  // The medium is found from a path under the usbA mount; later steps need a real id above zero.
  const int disk = MediaIdOfPath(home.file(QStringLiteral("usbA/song.mp3")), true);
  ASSERT_GT(disk, 0);
  // The path is stored relative to the medium; the model shows it joined to the current mount
  // point.
  InsertString(QStringLiteral("INSERT INTO Songs (SongTitle, IDArtist, IDAlbum, SongPath, IDMedia) VALUES ('On disk', 0, 0, "
                              "':/song.mp3', ?)"),
               {disk});
  TTrackListModel m;
  Fill(m, Node(nkArtistRoot));
  ASSERT_EQ(m.rowCount(), 1);
  EXPECT_EQ(m.Song(0)->SongPath, home.file(QStringLiteral("usbA/song.mp3")));

  mounts.Clear();
  mounts.Apply();
  // With no mount, the path shows '?:' in place of the mount point and the row is greyed.
  EXPECT_EQ(m.Song(0)->SongPath, QStringLiteral("?:/song.mp3"));
  EXPECT_TRUE(m.data(m.index(0, 0), TTrackListModel::GreyRole).toBool());

  // Same device and serial as before, so the stored medium is recognised at the new mount point
  // and its rows follow it.
  mounts.Add(home.file(QStringLiteral("usbB")), QStringLiteral("vfat"), QStringLiteral("sdc1"), QStringLiteral("BEEF-0001")).Apply();
  EXPECT_EQ(m.Song(0)->SongPath, home.file(QStringLiteral("usbB/song.mp3")));
  EXPECT_FALSE(m.data(m.index(0, 0), TTrackListModel::GreyRole).toBool());
}
