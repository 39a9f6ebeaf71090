// Tracks dropped on tree nodes: the effect each kind of target shows for each mode, and what a
// drop does to the library, the playlists and the installed handlers.
#include <QDir>
#include <gtest/gtest.h>

#include "../scanning/MediaFixture.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/Lists.h"
#include "library/Playlists.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "navigation/TrackDrops.h"
#include "navigation/TrackQueries.h"
#include "support/LibraryFixture.h"

namespace {
// Sets only the kind; every other node field keeps its default.
TMusicTreeData Node(int kind) {
  TMusicTreeData d;
  d.Kind = kind;
  return d;
}

// Opens a library in a temporary home, creates disk/Rock, and mounts disk as a fake medium whose
// id folder nodes and songs use. TearDown clears the transfer handler, the Now Playing appender
// and the library connection so none carry into later tests.
class TrackDropsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    QDir().mkpath(home.file(QStringLiteral("disk/Rock")));
    mounts.Add(home.file(QStringLiteral("disk")), QStringLiteral("ext4"), QStringLiteral("sdb1"), QStringLiteral("d-1")).Apply();
    media = MediaIdOfPath(home.file(QStringLiteral("disk")), true);
  }
  void TearDown() override {
    SetTrackFileTransfer(nullptr);
    SetNowPlayingAppender(nullptr);
    SetLibraryConnection(nullptr);
  }
  // Reads the song again from the database, so the checks see stored values rather than an earlier
  // copy. The id must exist, since front() is taken unchecked.
  TSongRef Reload(int id) { return LoadSongs(QStringLiteral(" AND Songs.ID = ?"), {id}).front(); }

  TempHome home;
  FakeMounts mounts{home};
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  int media = 0;
};
}  // namespace

TEST(TrackDropEffect, EachKindOfTargetInEachMode) {
  // A source of -2 stands for no source node and is passed as nullptr.
  constexpr int kNoSource = -2;
  const auto D = TDropMode::Default, C = TDropMode::Copy, M = TDropMode::Move;
  const auto none = TDropEffect::None, copy = TDropEffect::Copy, move = TDropEffect::Move;
  const struct {
    int target, source;
    TDropMode mode;
    TDropEffect effect;
  } cases[] = {
      // Nodes that set a field of the tracks move them, whatever the keys say.
      {nkAlbum, kNoSource, C, move},          {nkVirtualCDAlbum, nkArtist, D, move}, {nkGenreArtist, kNoSource, C, move},
      {nkGenre, kNoSource, D, move},          {nkYearValue, kNoSource, D, move},     {nkRatingValue, kNoSource, C, move},
      {nkClassificationItem, kNoSource, D, move},
      // Playlists copy unless the tracks come from a playlist; the keys choose.
      {nkPlaylist, kNoSource, D, copy},       {nkPlaylist, nkArtist, D, copy},        {nkPlaylist, nkPlaylist, D, move},
      {nkPlaylist, nkPlaylist, C, copy},      {nkPlaylist, kNoSource, M, move},
      // Folders move unless copying.
      {nkMedia, kNoSource, D, move},          {nkMediaFolder, kNoSource, C, copy},    {nkComputerFolder, kNoSource, D, move},
      {nkNetworkResource, kNoSource, C, copy},
      {nkNowPlaying, kNoSource, M, copy},
      // Nodes that take no tracks.
      {nkAutoPlaylist, nkPlaylist, D, none},  {nkDecade, kNoSource, D, none},         {nkArtistRoot, kNoSource, M, none},
      {nkMediaFolderAll, kNoSource, D, none}, {nkMultiArtistAlbum, kNoSource, D, none}, {nkSearch, kNoSource, D, none},
      {nkNone, kNoSource, D, none},
  };
  for (const auto& c : cases) {
    const TMusicTreeData source = Node(c.source);
    // The message names target kind, source kind and mode, since the table itself gives no case
    // names.
    EXPECT_EQ(TrackDropEffect(Node(c.target), c.source == kNoSource ? nullptr : &source, c.mode), c.effect)
        << "onto " << c.target << " from " << c.source << " mode " << static_cast<int>(c.mode);
  }
  // The source list is filled again after a move onto another node of its kind.
  TMusicTreeData from = Node(nkArtist), to = Node(nkArtist);
  from.IDArtist = 1;
  to.IDArtist = 2;
  EXPECT_TRUE(RefillAfterDrop(to, &from, D));
  EXPECT_FALSE(RefillAfterDrop(to, &from, C));
  EXPECT_FALSE(RefillAfterDrop(from, &from, D));
  EXPECT_FALSE(RefillAfterDrop(Node(nkPlaylist), &from, D));
}

TEST_F(TrackDropsTest, DropsSetFieldsFillPlaylistsAndReachTheHandlers) {
  const int artist = FindOrCreateArtist(QStringLiteral("Ann"), false), other = FindOrCreateArtist(QStringLiteral("Bob"), false);
  const int album = FindOrCreateAlbum(artist, QStringLiteral("First"), false);
  const int otherAlbum = FindOrCreateAlbum(other, QStringLiteral("Second"), false);
  // The path is stored relative to the medium root as ":/Rock/t.mp3" on the fake mount's medium.
  const int id = static_cast<int>(InsertString(
      QStringLiteral("INSERT INTO Songs (SongTitle, IDArtist, IDAlbum, SongPath, IDMedia) VALUES ('t', ?, ?, ':/Rock/t.mp3', ?)"),
      {artist, album, media}));
  TSongRef song = Reload(id);
  const std::vector<TSongListData*> tracks{song.get()};
  // The mood item id is created here so the mood node and the check below use the same id.
  const int mood = ValueList(vlMood)->FindOrAdd(QStringLiteral("Calm"));

  // Each field target stores its value.
  const struct {
    const char* name;
    int kind;
    std::function<void(TMusicTreeData&)> keys;
    std::function<bool(TSongListData&)> stored;
  } fields[] = {
      {"album", nkVirtualCDAlbum, [&](auto& d) { d.IDAlbum = otherAlbum; }, [&](auto& s) { return s.IDAlbum == otherAlbum; }},
      {"artist", nkGenreArtist, [&](auto& d) { d.IDArtist = other; }, [&](auto& s) { return s.IDArtist == other; }},
      {"genre", nkGenre, [](auto& d) { d.IDGenre = 17; }, [](auto& s) { return s.Genre == 17; }},
      {"year", nkYearValue, [](auto& d) { d.Year = 1999; }, [](auto& s) { return s.Year == 1999; }},
      {"rating", nkRatingValue, [](auto& d) { d.ListType = 7; }, [](auto& s) { return s.Rating == 70; }},
      {"mood", nkClassificationItem, [&](auto& d) { d.ListType = vlMood; d.ListItemID = mood; },
       [&](auto& s) {
         return OpenString(QStringLiteral("SELECT IntData FROM AddSongInfoInt WHERE IdSong = ? AND DataType = ?"),
                           {s.ID, ListDataType(vlMood)})->Int(0) == mood;
       }},
  };
  // Each drop changes the same song in turn, and each check reloads it to see only what that drop
  // stored.
  for (const auto& f : fields) {
    TMusicTreeData target = Node(f.kind);
    f.keys(target);
    EXPECT_TRUE(DropTracksOnNode(tracks, target, nullptr, TDropMode::Default)) << f.name;
    EXPECT_TRUE(f.stored(*Reload(id))) << f.name;
  }
  // Decade and auto playlist nodes take no tracks, so the drop returns false, matching their None
  // effect.
  EXPECT_FALSE(DropTracksOnNode(tracks, Node(nkDecade), nullptr, TDropMode::Default));
  EXPECT_FALSE(DropTracksOnNode(tracks, Node(nkAutoPlaylist), nullptr, TDropMode::Default));

  // From one playlist into another: a move unless copying.
  TMusicTreeData first = Node(nkPlaylist), second = Node(nkPlaylist);
  first.IDPlaylist = CreatePlaylist(QStringLiteral("first"), 0);
  second.IDPlaylist = CreatePlaylist(QStringLiteral("second"), 0);
  ASSERT_TRUE(AddTracksToPlaylist(first.IDPlaylist, {id}));
  TSongRefs entries;
  // The dropped item is the track as listed by the first playlist's own query, not the plain song
  // row.
  LoadNodeTracks(NodeQuery(first), [&](TSongRef s) { entries.push_back(std::move(s)); }, [] { return false; });
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(DropTracksOnNode({entries.front().get()}, second, &first, TDropMode::Default));
  const auto count = [](int playlist) {
    return OpenString(QStringLiteral("SELECT COUNT(*) FROM PlaylistSongs WHERE IDPlaylist = ?"), {playlist})->Int(0);
  };
  // The Default drop from playlist to playlist moved the entry: the first list is empty and the
  // second holds it.
  EXPECT_EQ(count(first.IDPlaylist), 0);
  EXPECT_EQ(count(second.IDPlaylist), 1);

  // Folders and Now Playing go through the handlers; library folders are resolved on their
  // medium and add the new files to the library.
  QStringList transfers;
  // With no transfer handler installed, a folder drop returns false.
  EXPECT_FALSE(DropTracksOnNode(tracks, Node(nkComputerFolder), nullptr, TDropMode::Default));  // no handler
  SetTrackFileTransfer([&](const std::vector<TSongListData*>& t, const QString& folder, bool move, bool addToLibrary) {
    transfers << QStringLiteral("%1 %2 move=%3 library=%4").arg(t.size()).arg(folder).arg(move).arg(addToLibrary);
    return true;
  });
  TMusicTreeData libraryFolder = Node(nkMediaFolder), medium = Node(nkMedia), folder = Node(nkComputerFolder),
                 share = Node(nkNetworkResource);
  libraryFolder.IDMedia = medium.IDMedia = media;
  libraryFolder.Path = QStringLiteral(":/Rock/");
  medium.Path = QStringLiteral(":/");
  folder.Path = home.file(QStringLiteral("elsewhere"));
  share.Path = QStringLiteral("/net/share");
  // The library folder ":/Rock/" on the medium resolves to disk/Rock/, and the medium root ":/"
  // resolves to disk. Both pass library=1. Computer and share folders keep their paths with
  // library=0. The Default and Move drops move the files, and the Copy drops copy them.
  EXPECT_TRUE(DropTracksOnNode(tracks, libraryFolder, nullptr, TDropMode::Default));
  EXPECT_TRUE(DropTracksOnNode(tracks, medium, nullptr, TDropMode::Copy));
  EXPECT_TRUE(DropTracksOnNode(tracks, folder, nullptr, TDropMode::Copy));
  EXPECT_TRUE(DropTracksOnNode(tracks, share, nullptr, TDropMode::Move));
  const QString disk = home.file(QStringLiteral("disk"));
  const QStringList expected{QStringLiteral("1 %1/Rock/ move=1 library=1").arg(disk),
                             QStringLiteral("1 %1 move=0 library=1").arg(disk),
                             QStringLiteral("1 %1 move=0 library=0").arg(folder.Path),
                             QStringLiteral("1 /net/share move=1 library=0")};
  EXPECT_EQ(transfers.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
  int appended = 0;
  // The appender counts the tracks it receives, so one dropped track must add exactly 1.
  SetNowPlayingAppender([&](const std::vector<TSongListData*>& t) { appended += static_cast<int>(t.size()); });
  EXPECT_TRUE(DropTracksOnNode(tracks, Node(nkNowPlaying), nullptr, TDropMode::Default));
  EXPECT_EQ(appended, 1);
}
