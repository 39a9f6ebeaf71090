// Tree commands on a real library: jumps, rename, remove, drops, merges.
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "../scanning/MediaFixture.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/Lists.h"
#include "library/Playlists.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "navigation/TreeActions.h"
#include "scanning/SongStore.h"
#include "support/LibraryFixture.h"

namespace {
class TreeActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library has to open before any artist, album, song or playlist can be created, and
    // ASSERT stops SetUp so no test body runs without a database.
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    // The apostrophes in "Rock'n'Roll" pass through every path, SQL statement and caption that the
    // tests below compare.
    QDir().mkpath(home.file(QStringLiteral("disk/Rock'n'Roll/Live")));
    // Registers the disk folder as a mounted file system, so that MediaIdOfPath on the next line
    // resolves it to a medium.
    mounts.Add(home.file(QStringLiteral("disk")), QStringLiteral("ext4"), QStringLiteral("sdb1"), QStringLiteral("d-1")).Apply();
    media = MediaIdOfPath(home.file(QStringLiteral("disk")), true);
    // Each queued answer is consumed by one question, in the order the tree commands ask them;
    // TearDown uninstalls the service again.
    dialogs = ScriptedDialogs::Install();
  }
  void TearDown() override {
    // Both global services are reset so that no later test sees this fixture's dialogs or its
    // database.
    SetDialogService(nullptr);
    SetLibraryConnection(nullptr);
  }
  // Finds or creates the artist and album, inserts the row with a path relative to the medium
  // (":/" + rel), then reads it back through LoadSongs so the jumps see a fully loaded song.
  TSongListData* Song(const QString& title, const QString& artist, const QString& album, int year, const QString& rel) {
    const int artistId = FindOrCreateArtist(artist, false);
    const int albumId = FindOrCreateAlbum(artistId, album, false);
    const qint64 id = InsertString(
        QStringLiteral("INSERT INTO Songs (SongTitle, IDArtist, IDAlbum, Year, SongPath, IDMedia) VALUES (?,?,?,?,?,?)"),
        {title, artistId, albumId, year, QStringLiteral(":/") + rel, media});
    // Exactly one row is expected, since the lookup is by the new id.
    TSongRefs songs = LoadSongs(QStringLiteral(" AND Songs.ID = ?"), {id});
    EXPECT_EQ(songs.size(), 1u);
    // The shared reference in songs_ keeps the returned raw pointer valid for the rest of the
    // test.
    songs_.push_back(songs.front());
    return songs.front().get();
  }

  TempHome home;
  FakeMounts mounts{home};
  int media = 0;
  std::shared_ptr<ScriptedDialogs> dialogs;
  // Members are destroyed in reverse order, so the songs go before the dialogs, the mounts and the
  // temporary home.
  TSongRefs songs_;  // destroyed first: declared last
};
}  // namespace

TEST_F(TreeActionsTest, JumpsFromATrackLandOnItsNodes) {
  TSongListData* a = Song(QStringLiteral("9 Crimes"), QStringLiteral("Damien"), QStringLiteral("9"), 2006,
                          QStringLiteral("Rock'n'Roll/Live/a.mp3"));
  TSongListData* b = Song(QStringLiteral("été"), QStringLiteral("Zaz"), QStringLiteral("Paris"), 1999, QStringLiteral("b.mp3"));
  // This song has no artist, no album and year -1; the checks after the loop show that the artist
  // and the year count as unassigned.
  TSongListData* c = Song(QStringLiteral("apple"), QStringLiteral(""), QStringLiteral(""), -1, QStringLiteral("c.mp3"));
  TLibraryTreeModel m;
  QString message;
  // Each case is a jump kind for a song and the caption of the node it must land on; an album
  // caption carries its artist, and a title letter keeps its accent in upper case ("été" gives
  // "É").
  const struct {
    TSongListData* song;
    int kind;
    QString caption;
  } cases[] = {
      {a, nkArtist, QStringLiteral("Damien")},        {a, nkAlbum, QStringLiteral("9 (Damien)")},
      {a, nkYearValue, QStringLiteral("2006")},       {a, nkTitleLetter, QStringLiteral("9")},
      {b, nkTitleLetter, QStringLiteral("É")},        {c, nkTitleLetter, QStringLiteral("A")},
      {a, nkMediaFolder, QStringLiteral("Live")},     {b, nkMediaFolder, QStringLiteral("HD:disk (%1)").arg(home.file(QStringLiteral("disk")))},
      {a, nkComputerFolder, QStringLiteral("Live")},  {a, nkMediaJump, QStringLiteral("HD:disk (%1)").arg(home.file(QStringLiteral("disk")))},
  };
  for (const auto& t : cases) {
    // JumpTo creates and expands nodes as needed; when no node fits it returns an invalid index
    // and writes the reason to message.
    const QModelIndex found = JumpTo(m, JumpRequest(t.kind, *t.song), &message);
    ASSERT_TRUE(found.isValid()) << t.kind << " " << t.caption.toStdString();
    EXPECT_EQ(found.data().toString(), t.caption) << t.kind;
  }
  // Cleared so the checks that follow see only the new reason.
  message.clear();
  EXPECT_FALSE(JumpTo(m, JumpRequest(nkArtist, *c), &message).isValid());
  EXPECT_EQ(message, QStringLiteral("This song does not have an artist name assigned."));
  EXPECT_FALSE(JumpTo(m, JumpRequest(nkYearValue, *c), &message).isValid());
  EXPECT_EQ(message, QStringLiteral("This song does not have a year number assigned."));
}

TEST_F(TreeActionsTest, RenameAndRemovePlaylistsArtistsAndFolders) {
  Song(QStringLiteral("x"), QStringLiteral("Old"), QStringLiteral("Alb"), 2000, QStringLiteral("x.mp3"));
  const int parent = FindOrCreatePlaylist(QStringLiteral("Mine"), 0);
  const int child = FindOrCreatePlaylist(QStringLiteral("Child"), parent);
  // Makes each of the two playlists the other's parent; the next line puts Mine back at the root,
  // so the tree shows Mine above Child.
  ExecuteString(QStringLiteral("UPDATE Playlists SET ParentPlaylist = ? WHERE IDPlaylist = ?"), {child, parent});  // a cycle
  ExecuteString(QStringLiteral("UPDATE Playlists SET ParentPlaylist = 0 WHERE IDPlaylist = ?"), {parent});
  // Song id 1 is the song inserted above, the first row in Songs.
  AddTracksToPlaylist(child, {1});
  TLibraryTreeModel m;
  const QModelIndex mine = m.FindChild(m.FixedNode(nkPlaylistsRoot), [&](const TMusicTreeData& d) { return d.IDPlaylist == parent; });
  ASSERT_TRUE(mine.isValid());
  EXPECT_TRUE(RenameNode(m, mine, QStringLiteral("Dad's list")));
  EXPECT_EQ(mine.data().toString(), QStringLiteral("Dad's list"));
  // A name of only spaces is refused and the caption stays as it was.
  EXPECT_FALSE(RenameNode(m, mine, QStringLiteral("   ")));
  EXPECT_EQ(mine.data().toString(), QStringLiteral("Dad's list"));

  // "Old" is the only artist, so the first artist node is its node.
  const QModelIndex artist = m.FindChild(m.FixedNode(nkArtistRoot), [](const TMusicTreeData& d) { return d.Kind == nkArtist; });
  EXPECT_TRUE(RenameNode(m, artist, QStringLiteral("O'Neil")));
  // The rename reaches the artists table, not only the node's caption.
  EXPECT_EQ(GetArtist(m.Record(artist)->IDArtist)->Artist, QStringLiteral("O'Neil"));

  // The first removal is declined at its first question.
  dialogs->answer(mrNo);
  EXPECT_FALSE(RemoveNode(m, mine));
  dialogs->answer(mrYes);
  // Yes to the removal, but no to the question about the sub-playlist, so nothing is removed.
  dialogs->answer(mrNo);  // it has a sub-playlist: the second question declines
  EXPECT_FALSE(RemoveNode(m, mine));
  dialogs->answer(mrYes);
  dialogs->answer(mrYes);
  EXPECT_TRUE(RemoveNode(m, mine));
  // With both answers yes, Mine, Child and Child's song links are all gone.
  auto q = OpenString(QStringLiteral("SELECT (SELECT COUNT(*) FROM Playlists WHERE IDPlaylist IN (?, ?)), (SELECT COUNT(*) FROM PlaylistSongs)"),
                      {parent, child});
  EXPECT_EQ(q->Int(0), 0);
  EXPECT_EQ(q->Int(1), 0);

  // A library folder and a medium leave the library; their files stay.
  Song(QStringLiteral("y"), QStringLiteral("Old"), QStringLiteral("Alb"), 2000, QStringLiteral("Rock'n'Roll/Live/y.mp3"));
  const QModelIndex medium = m.FindChild(m.FixedNode(nkLocationRoot), [&](const TMusicTreeData& d) { return d.IDMedia == media; });
  // Rock'n'Roll holds Live and, after the next line, song y; song x lies at the medium's root.
  const QModelIndex folder = m.FindChild(medium, [](const TMusicTreeData& d) { return d.Caption == QStringLiteral("Rock'n'Roll"); });
  ASSERT_TRUE(folder.isValid());
  // Its medium is here: the folder question, answered "library content from the library only".
  TChoiceAnswer libraryOnly;
  libraryOnly.result = mrYes;
  libraryOnly.option = 0;
  dialogs->choices.push_back(libraryOnly);
  EXPECT_TRUE(RemoveNode(m, folder));
  ASSERT_FALSE(dialogs->choicesAsked.empty());
  EXPECT_EQ(dialogs->choicesAsked.back().options.value(0), QStringLiteral("Delete Library content from Library only"));
  EXPECT_EQ(OpenString(QStringLiteral("SELECT COUNT(*) FROM Songs"))->Int(0), 1);
  // The medium's removal asks a plain yes/no question; afterwards x is gone too and the medium's
  // caption reads "Unknown".
  dialogs->answer(mrYes);
  EXPECT_TRUE(RemoveNode(m, m.FindChild(m.FixedNode(nkLocationRoot), [&](const TMusicTreeData& d) { return d.IDMedia == media; })));
  EXPECT_EQ(OpenString(QStringLiteral("SELECT COUNT(*) FROM Songs"))->Int(0), 0);
  EXPECT_EQ(MediaCaptionOfId(media), QStringLiteral("Unknown"));

  // My Computer: the root, the home folder and mount points are never removed; others go to the
  // trash after a question.
  qputenv("XDG_DATA_HOME", home.file(QStringLiteral("xdg")).toUtf8());
  const QModelIndex computer = m.FixedNode(nkMyComputer);
  // Children are filled in before they are counted.
  m.EnsureChildren(computer);
  // No top-level child of My Computer can be removed.
  for (int row = 0; row < m.rowCount(computer); ++row) EXPECT_FALSE(CanRemoveNode(*m.Record(m.index(row, 0, computer))));
  const QModelIndex disk = m.FindChild(computer, [&](const TMusicTreeData& d) { return d.Path == home.file(QStringLiteral("disk")); });
  ASSERT_TRUE(disk.isValid());
  const QModelIndex rock = m.FindChild(disk, [](const TMusicTreeData& d) { return d.Path.endsWith(QStringLiteral("Rock'n'Roll")); });
  ASSERT_TRUE(rock.isValid());
  dialogs->answer(mrYes);
  // After a yes the folder goes to the trash together with its subfolder Live, as the next two
  // checks show.
  EXPECT_TRUE(RemoveNode(m, rock));
  EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("disk/Rock'n'Roll"))));
  EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("xdg/Trash/files/Rock'n'Roll/Live"))));
  // Restored so that later tests use the default trash location.
  qunsetenv("XDG_DATA_HOME");
}

TEST_F(TreeActionsTest, DropsMoveAlbumsPlaylistsAndValuesAndMergesFollow) {
  Song(QStringLiteral("s"), QStringLiteral("From"), QStringLiteral("Moved"), 2000, QStringLiteral("s.mp3"));
  Song(QStringLiteral("t"), QStringLiteral("To"), QStringLiteral("Other"), 2000, QStringLiteral("t.mp3"));
  TLibraryTreeModel m;
  const QModelIndex artists = m.FixedNode(nkArtistRoot);
  const QModelIndex from = m.FindChild(artists, [](const TMusicTreeData& d) { return d.Caption == QStringLiteral("From"); });
  const QModelIndex to = m.FindChild(artists, [](const TMusicTreeData& d) { return d.Caption == QStringLiteral("To"); });
  // From has a single album, "Moved", so the first child is that album.
  const QModelIndex album = m.FindChild(from, [](const TMusicTreeData&) { return true; });
  EXPECT_FALSE(CanDropNode(m, album, from));  // its own parent
  ASSERT_TRUE(CanDropNode(m, album, to));
  EXPECT_TRUE(DropNode(m, album, to, false));
  // To is looked up again after the drop, and its children are filled in before they are counted:
  // "Other" and "Moved" give 2.
  const QModelIndex toAgain = m.FindChild(artists, [](const TMusicTreeData& d) { return d.Caption == QStringLiteral("To"); });
  m.EnsureChildren(toAgain);
  EXPECT_EQ(m.rowCount(toAgain), 2);

  // Classification values reorder by drop.
  TDBList* tempo = ValueList(1);
  const std::vector<TNamedId> before = tempo->Items();
  ASSERT_GE(before.size(), 2u);
  const QModelIndex tempoNode = m.FindChild(m.FixedNode(nkClassificationRoot), [](const TMusicTreeData& d) { return d.ListType == 1; });
  m.EnsureChildren(tempoNode);
  // Dropping row 0 on row 1 puts the first value at position 1, both in the stored list and in the
  // tree.
  ASSERT_TRUE(DropNode(m, m.index(0, 0, tempoNode), m.index(1, 0, tempoNode), false));
  EXPECT_EQ(tempo->Items()[1].ID, before[0].ID);
  EXPECT_EQ(m.Record(m.index(1, 0, tempoNode))->ListItemID, before[0].ID);

  // An artist merged into another: its node goes when the kept one is a sibling.
  const int gone = m.Record(from)->IDArtist, kept = m.Record(toAgain)->IDArtist;
  // FollowArtistMerge changes only the tree: gone's node is removed because kept's node sits under
  // the same root.
  FollowArtistMerge(m, gone, kept);
  EXPECT_FALSE(m.FindChild(artists, [&](const TMusicTreeData& d) { return d.IDArtist == gone; }).isValid());
}

// Folder nodes: renamed in place (F2) and dropped on another folder node (a move within the
// medium, after the move question), the files, the tracks and the nodes following.
TEST_F(TreeActionsTest, FolderNodesAreRenamedAndMovedWithTheirFilesAndTracks) {
  // Each file's content is its own relative path, so a read after a move shows which file came
  // where.
  const auto file = [&](const QString& rel) {
    QDir().mkpath(QFileInfo(home.file(QStringLiteral("disk/") + rel)).path());
    WriteAll(home.file(QStringLiteral("disk/") + rel), rel.toUtf8());
  };
  TSongListData* a = Song(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("X"), 2000, QStringLiteral("Rock'n'Roll/Live/a.mp3"));
  Song(QStringLiteral("j"), QStringLiteral("J"), QStringLiteral("Y"), 2000, QStringLiteral("Jazz/j.mp3"));
  file(QStringLiteral("Rock'n'Roll/Live/a.mp3"));
  // A file the library does not know, to show that a folder rename and a folder move take all of
  // the folder's content.
  file(QStringLiteral("Rock'n'Roll/Live/notes.txt"));
  file(QStringLiteral("Jazz/j.mp3"));
  TLibraryTreeModel m;
  // The jump is made without a message pointer; it lands on the folder node "Live".
  const QModelIndex live = JumpTo(m, JumpRequest(nkMediaFolder, *a), nullptr);
  ASSERT_TRUE(live.isValid());
  EXPECT_TRUE(m.flags(live) & Qt::ItemIsEditable);
  EXPECT_TRUE(RenameNode(m, live, QStringLiteral("Studio")));
  EXPECT_EQ(live.data().toString(), QStringLiteral("Studio"));
  // After the rename the node's path stays relative to the medium, with the ":/" prefix and a
  // trailing slash.
  EXPECT_EQ(m.Record(live)->Path, QStringLiteral(":/Rock'n'Roll/Studio/"));
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("disk/Rock'n'Roll/Studio/notes.txt"))), "Rock'n'Roll/Live/notes.txt");
  // The track's stored path follows the renamed folder, so the new file path still leads to song
  // a.
  EXPECT_EQ(StoredSongIdOfPath(home.file(QStringLiteral("disk/Rock'n'Roll/Studio/a.mp3"))), a->ID);

  // Dropped on Jazz with "Move all content": everything goes, the node leaves Rock'n'Roll.
  const QModelIndex medium = m.FindChild(m.FixedNode(nkLocationRoot), [&](const TMusicTreeData& d) { return d.IDMedia == media; });
  const QModelIndex jazz = m.FindChild(medium, [](const TMusicTreeData& d) { return d.Caption == QStringLiteral("Jazz"); });
  const QModelIndex rock = live.parent();
  ASSERT_TRUE(jazz.isValid());
  // A folder cannot be dropped on its own parent, nor a parent onto its child (next line).
  EXPECT_FALSE(CanDropNode(m, live, rock));  // its own parent
  EXPECT_FALSE(CanDropNode(m, rock, live));  // into itself
  ASSERT_TRUE(CanDropNode(m, live, jazz));
  // Option 1 is "Move all content", so files the library does not know move as well.
  dialogs->choices.push_back(TChoiceAnswer{mrYes, 1, false});
  EXPECT_TRUE(DropNode(m, live, jazz, false));
  ASSERT_FALSE(dialogs->choicesAsked.empty());
  // The question names the folder's absolute path after the rename, "Studio" rather than "Live".
  EXPECT_EQ(dialogs->choicesAsked.back().question,
            QStringLiteral("Do you really want to move '%1'?").arg(home.file(QStringLiteral("disk/Rock'n'Roll/Studio"))));
  EXPECT_EQ(dialogs->choicesAsked.back().options,
            (QStringList{QStringLiteral("Move Library content only"), QStringLiteral("Move all content")}));
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("disk/Jazz/Studio/notes.txt"))), "Rock'n'Roll/Live/notes.txt");
  EXPECT_EQ(StoredSongIdOfPath(home.file(QStringLiteral("disk/Jazz/Studio/a.mp3"))), a->ID);
  EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("disk/Rock'n'Roll/Studio"))));
  // The node leaves Rock'n'Roll and reappears under Jazz without the tree being rebuilt.
  EXPECT_FALSE(m.FindChild(rock, [](const TMusicTreeData& d) { return d.Caption == QStringLiteral("Studio"); }).isValid());
  EXPECT_TRUE(m.FindChild(jazz, [](const TMusicTreeData& d) { return d.Caption == QStringLiteral("Studio"); }).isValid());
}
