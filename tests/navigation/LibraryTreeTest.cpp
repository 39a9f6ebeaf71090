// The library tree on a real library: fixed nodes, the children of every lazy kind, paths,
// history, filters.
#include <QAbstractItemModelTester>
#include <QDir>
#include <gtest/gtest.h>

#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/Lists.h"
#include "navigation/LibraryTreeModel.h"
#include "scanning/MediaManage.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"

namespace {
// Each test gets a fresh library with one medium row, and the media cache is reloaded after the
// insert so that it includes that medium.
class LibraryTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    media = static_cast<int>(InsertString(
        QStringLiteral("INSERT INTO Medias (SerialNumber, DriveType, Label, ShowLabel, VolumeKey) VALUES (1, 3, 'disk', 'disk', 'mnt:/x')")));
    LoadMediaCache();
  }
  void TearDown() override {
    // ArtistFilter is process-wide, and one test here changes it, so it is reset before the next
    // test.
    ArtistFilter() = TTreeFilter();
    SetLibraryConnection(nullptr);
  }
  // Creates the artist and album when missing and inserts a track on the fixture's medium; the
  // path defaults to ":/<title>.mp3", and year and genre default to -1; returns the new track's
  // id.
  int Song(const QString& title, const QString& artist, const QString& album, int year = -1,
           const QString& path = QString(), int genre = -1) {
    const int artistId = FindOrCreateArtist(artist, false);
    const int albumId = FindOrCreateAlbum(artistId, album, false);
    return static_cast<int>(InsertString(
        QStringLiteral("INSERT INTO Songs (SongTitle, IDArtist, IDAlbum, Year, SongPath, IDMedia, Genre) VALUES (?,?,?,?,?,?,?)"),
        {title, artistId, albumId, year, path.isEmpty() ? QStringLiteral(":/") + title + QStringLiteral(".mp3") : path, media,
         genre}));
  }
  // EnsureChildren runs first so a lazy node has its rows before they are counted.
  QStringList Captions(TLibraryTreeModel& m, const QModelIndex& parent) {
    m.EnsureChildren(parent);
    QStringList c;
    for (int r = 0; r < m.rowCount(parent); ++r) c << m.index(r, 0, parent).data().toString();
    return c;
  }
  // Returns an invalid index when no child has that caption.
  QModelIndex Child(TLibraryTreeModel& m, const QModelIndex& parent, const QString& caption) {
    m.EnsureChildren(parent);
    for (int r = 0; r < m.rowCount(parent); ++r)
      if (m.index(r, 0, parent).data().toString() == caption) return m.index(r, 0, parent);
    return {};
  }
  // Expands every lazy node down to depth (My Computer only one level: it is the whole disk).
  void ExpandAll(TLibraryTreeModel& m, const QModelIndex& parent, int depth) {
    if (depth == 0) return;
    m.EnsureChildren(parent);
    // Record is null-checked because the invisible root ({}) is passed in on the first call.
    const TMusicTreeData* d = m.Record(parent);
    if (d && (d->Kind == nkMyComputer || d->Kind == nkComputerFolder)) return;
    for (int r = 0; r < m.rowCount(parent); ++r) ExpandAll(m, m.index(r, 0, parent), depth - 1);
  }

  TempHome home;
  int media = 0;
};
}  // namespace

// With no tracks, the root lists six fixed nodes, and each category root holds a single "Unknown"
// child of that category's own unknown kind.
TEST_F(LibraryTreeTest, FixedTreeAndAnEmptyLibrary) {
  TLibraryTreeModel m;
  EXPECT_EQ(Captions(m, {}), (QStringList{QStringLiteral("Now Playing"), QStringLiteral("Library"), QStringLiteral("Playlists"),
                                          QStringLiteral("Search"), QStringLiteral("My Computer"), QStringLiteral("Web")}));
  const struct {
    int root, unknownKind;
  } roots[] = {{nkArtistRoot, nkUnknownArtist}, {nkAlbumRoot, nkUnknownAlbum}, {nkGenreRoot, nkUnknownGenre},
               {nkYearRoot, nkUnknownYear},     {nkTitleRoot, nkUnknownTitle}};
  for (const auto& r : roots) {
    const QModelIndex root = m.FixedNode(r.root);
    ASSERT_TRUE(root.isValid());
    EXPECT_EQ(Captions(m, root), QStringList{QStringLiteral("Unknown")}) << r.root;
    EXPECT_EQ(m.Record(m.index(0, 0, root))->Kind, r.unknownKind);
  }
  EXPECT_EQ(Captions(m, m.FilesToEditNode()).first(), QStringLiteral("Unknown Title"));
  // Rating captions start at five stars and end with "Unknown".
  EXPECT_EQ(Captions(m, m.FixedNode(nkRatingRoot)).first(), QString(5, QChar(0x2605)));  // five stars
  EXPECT_EQ(Captions(m, m.FixedNode(nkRatingRoot)).at(1), QString(4, QChar(0x2605)) + QChar(0x00BD));
  EXPECT_EQ(Captions(m, m.FixedNode(nkRatingRoot)).last(), QStringLiteral("Unknown"));
}

// The tester in Fatal mode aborts at the first breach of the item-model rules while ExpandAll
// builds six levels of every kind.
TEST_F(LibraryTreeTest, EveryLazyKindBuildsChildrenTheModelTesterAccepts) {
  Song(QStringLiteral("One"), QStringLiteral("Björk"), QStringLiteral("Début"), 1993, QStringLiteral(":/Rock'n'Roll/One.mp3"),
       GenreIdOfName(QStringLiteral("Rock"), true));
  Song(QStringLiteral("two"), QStringLiteral("abba"), QStringLiteral("Gold"), 1969, QStringLiteral(":/Rock'n'Roll/Sub/two.mp3"));
  Song(QStringLiteral("Three"), QStringLiteral("Zappa"), QStringLiteral("Gold"), 1970);
  Song(QStringLiteral("'Til"), QStringLiteral("ABBA2"), QStringLiteral("X"), 1971);
  Song(QStringLiteral("été"), QStringLiteral("Zappa"), QStringLiteral("Y"));
  ExecuteString(QStringLiteral("INSERT INTO Playlists (PlaylistName, ParentPlaylist) VALUES ('Mine', 0)"));
  TLibraryTreeModel m;
  QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ExpandAll(m, {}, 6);

  // Names ignore case when listed; letters are upper-cased; decades group years.
  EXPECT_EQ(Captions(m, m.FixedNode(nkArtistRoot)),
            (QStringList{QStringLiteral("Unknown"), QStringLiteral("abba"), QStringLiteral("ABBA2"), QStringLiteral("Björk"),
                         QStringLiteral("Zappa")}));
  // Titles group by first character upper-cased: "two" joins "Three" under T, the apostrophe title
  // gets its own group, and the accented initial sorts after the plain letters.
  EXPECT_EQ(Captions(m, m.FixedNode(nkTitleRoot)),
            (QStringList{QStringLiteral("Unknown"), QStringLiteral("'"), QStringLiteral("O"), QStringLiteral("T"),
                         QStringLiteral("É")}));
  const QModelIndex years = m.FixedNode(nkYearRoot);
  // Years 1969, 1970, 1971 and 1993 fall into three decades; the track with year -1 goes under
  // "Unknown".
  EXPECT_EQ(Captions(m, years), (QStringList{QStringLiteral("Unknown"), QStringLiteral("1960's"), QStringLiteral("1970's"),
                                             QStringLiteral("1990's")}));
  EXPECT_EQ(Captions(m, Child(m, years, QStringLiteral("1970's"))), (QStringList{QStringLiteral("1970"), QStringLiteral("1971")}));
  // mid(1, 2) skips "Unknown"; albums show as "Album (Artist)", and each artist's "Gold" is a
  // separate album.
  EXPECT_EQ(Captions(m, m.FixedNode(nkAlbumRoot)).mid(1, 2),
            (QStringList{QStringLiteral("Début (Björk)"), QStringLiteral("Gold (abba)")}));
  // Folders of a medium, with an apostrophe; "All" comes last.
  const QModelIndex medium = Child(m, m.FixedNode(nkLocationRoot), QStringLiteral("HD:disk"));
  ASSERT_TRUE(medium.isValid());
  EXPECT_EQ(Captions(m, medium), (QStringList{QStringLiteral("Rock'n'Roll"), QStringLiteral("All")}));
  const QModelIndex rock = Child(m, medium, QStringLiteral("Rock'n'Roll"));
  // A folder record keeps the stored path of the folder with a trailing slash.
  EXPECT_EQ(m.Record(rock)->Path, QStringLiteral(":/Rock'n'Roll/"));
  EXPECT_EQ(Captions(m, rock), (QStringList{QStringLiteral("Sub"), QStringLiteral("All")}));
  // "All" under a folder lists the artists and albums of tracks in that folder and below it, since
  // the "Sub" track's artist and album appear here.
  EXPECT_EQ(Captions(m, Child(m, rock, QStringLiteral("All"))),
            (QStringList{QStringLiteral("abba"), QStringLiteral("Björk"), QStringLiteral("Début (Björk)"),
                         QStringLiteral("Gold (abba)")}));
  EXPECT_TRUE(Captions(m, m.FixedNode(nkPlaylistsRoot)).contains(QStringLiteral("Mine")));
  EXPECT_EQ(Captions(m, m.FixedNode(nkGenreRoot)), (QStringList{QStringLiteral("Unknown"), QStringLiteral("Rock")}));
}

TEST_F(LibraryTreeTest, CollapseThenExpandShowsNewRowsAndPathsFindNodesAgain) {
  Song(QStringLiteral("A"), QStringLiteral("First"), QStringLiteral("Al"));
  TLibraryTreeModel m;
  QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const QModelIndex artists = m.FixedNode(nkArtistRoot);
  const QModelIndex first = Child(m, artists, QStringLiteral("First"));
  // The path is taken before the library changes; it holds the records down to the album and shows
  // as captions joined by backslashes.
  const TTreePath path = m.PathOf(Child(m, first, QStringLiteral("Al")));
  EXPECT_EQ(path.Caption(), QStringLiteral("Library\\Artist\\First\\Al"));
  Song(QStringLiteral("B"), QStringLiteral("Second"), QStringLiteral("Bl"));
  // The children were built before the second song was added, so they still count 2.
  EXPECT_EQ(Captions(m, artists).size(), 2);  // built once, until collapsed
  // ResetChildren drops the built rows, so the next Captions rebuilds them: Unknown, First,
  // Second.
  m.ResetChildren(artists);
  EXPECT_EQ(Captions(m, artists).size(), 3);
  // Find locates the album node again in the rebuilt tree from the saved path.
  const QModelIndex found = m.Find(path);
  ASSERT_TRUE(found.isValid());
  EXPECT_EQ(found.data().toString(), QStringLiteral("Al"));
  TTreePath gone = path;
  // With an album id no row has, Find returns an invalid index.
  gone.Records.back().IDAlbum = 9999;
  EXPECT_FALSE(m.Find(gone).isValid());
}

TEST_F(LibraryTreeTest, ArtistFilterByCountAndTheFilteredCaption) {
  for (int i = 0; i < 3; ++i) Song(QStringLiteral("x%1").arg(i), QStringLiteral("Three"), QStringLiteral("A"));
  for (int i = 0; i < 2; ++i) Song(QStringLiteral("y%1").arg(i), QStringLiteral("Two"), QStringLiteral("B"));
  // With a minimum of 3 tracks, the artist with three songs stays, the one with two is hidden,
  // "Unknown" stays, and the root caption gains "(filtered)".
  ArtistFilter().ByCount = true;
  ArtistFilter().MinCount = 3;
  TLibraryTreeModel m;
  const QModelIndex artists = m.FixedNode(nkArtistRoot);
  EXPECT_EQ(Captions(m, artists), (QStringList{QStringLiteral("Unknown"), QStringLiteral("Three")}));
  EXPECT_EQ(artists.data().toString(), QStringLiteral("Artist (filtered)"));
  // Accessible only, with no medium present: only Virtual CD copies count.
  ArtistFilter() = TTreeFilter();
  ArtistFilter().AccessibleOnly = true;
  // Children are rebuilt so the new filter applies; with only "Unknown" left, no track on the
  // fixture's medium counts as accessible.
  m.ResetChildren(artists);
  EXPECT_EQ(Captions(m, artists), QStringList{QStringLiteral("Unknown")});
}

TEST_F(LibraryTreeTest, MultipleArtistAlbumsNeedTwoPartialAlbumsOfOneName) {
  Song(QStringLiteral("a"), QStringLiteral("P"), QStringLiteral("Hits"));
  Song(QStringLiteral("b"), QStringLiteral("Q"), QStringLiteral("Hits"));
  Song(QStringLiteral("c"), QStringLiteral("R"), QStringLiteral("Solo"));
  TLibraryTreeModel m;
  // The multi-artist node lists an album name only when two artists each have an album of that
  // name: "Hits" qualifies, "Solo" does not.
  const QModelIndex multi = m.FindChild(m.FilesToEditNode(), [](const TMusicTreeData& d) {
    return d.Kind == nkMultiArtistAlbumsRoot;
  });
  EXPECT_EQ(Captions(m, multi), QStringList{QStringLiteral("Hits")});
}

TEST(TreeHistory, BackForwardAndTheLimit) {
  // Builds a one-record path for artist id, captioned with the id itself.
  const auto path = [](int id) {
    TTreePath p;
    TMusicTreeData d;
    d.Kind = nkArtist;
    d.IDArtist = id;
    d.Caption = QString::number(id);
    p.Records.push_back(d);
    return p;
  };
  TTreePathHistory h;
  h.Add(path(1));
  // Adding the same path twice in a row keeps one entry.
  h.Add(path(1));
  EXPECT_EQ(h.Count(), 1);
  h.Add(path(2));
  h.Add(path(3));
  // Go(-1) steps back from 3 and returns 2, leaving one entry on the forward side.
  EXPECT_EQ(h.Go(-1)->Records[0].IDArtist, 2);
  EXPECT_EQ(h.ForwardCount(), 1);
  h.Add(path(4));  // selecting D drops C from the forward side
  EXPECT_EQ(h.ForwardCount(), 0);
  // After 4 is added, one step back from it shows the caption "2".
  EXPECT_EQ(h.CaptionAt(-1), QStringLiteral("2"));
  TTreePathHistory full;
  // 501 paths (ids 0 to 500) leave 500 entries, so id 0 is dropped; going back 500 steps from the
  // newest stops at the oldest kept path, id 1, with nothing behind it.
  for (int i = 0; i < 501; ++i) full.Add(path(i));
  EXPECT_EQ(full.Count(), 500);
  EXPECT_EQ(full.Go(-500)->Records[0].IDArtist, 1);
  EXPECT_EQ(full.BackCount(), 0);
}
