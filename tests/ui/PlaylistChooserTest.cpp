// The playlist choosers: what can be chosen in each mode, a playlist made from the dialog, and
// storing tracks with the add-or-overwrite question.
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "library/DBPlus.h"
#include "library/Playlists.h"
#include "library/SongData.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"
#include "ui/PlaylistChooser.h"

namespace {
// Each test gets a fresh library database in a temporary home, a scripted dialog service that
// answers message boxes, and three songs titled "0", "1" and "2".
class PlaylistChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    dialogs = ScriptedDialogs::Install();
    for (int i = 0; i < 3; ++i) {
      TSongRef s = MakeRef<TSongListData>();
      // The ID is the value InsertString returns for the new row, narrowed to int; the tests only
      // use it as a playlist entry.
      s->ID = static_cast<int>(InsertString(QStringLiteral("INSERT INTO Songs (SongTitle) VALUES (?)"), {QString::number(i)}));
      songs.push_back(std::move(s));
    }
  }
  // Undoes SetUp: the song references are dropped and the dialog service and library connection
  // are cleared, so the next test starts without them.
  void TearDown() override {
    songs.clear();
    SetDialogService(nullptr);
    SetLibraryConnection(nullptr);
  }
  // Counts a playlist's entries straight from PlaylistSongs, so the checks do not depend on the
  // code under test.
  qint64 Entries(int playlist) {
    return OpenString(QStringLiteral("SELECT COUNT(*) FROM PlaylistSongs WHERE IDPlaylist = ?"), {playlist})->Int(0);
  }

  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs;
  TSongRefs songs;
};
}  // namespace

TEST_F(PlaylistChooserTest, OpenAcceptsAnyPlaylistAndSaveOnlyPlainOnes) {
  const int plain = CreatePlaylist(QStringLiteral("Plain"), 0);
  const int child = CreatePlaylist(QStringLiteral("Child"), plain);
  AddTracksToPlaylist(child, {songs[0]->ID});
  TFPlaylistChooser open(TFPlaylistChooser::TMode::Open);
  EXPECT_FALSE(open.OkButton()->isEnabled());  // the root
  ASSERT_TRUE(open.SelectPlaylist(child));
  EXPECT_TRUE(open.OkButton()->isEnabled());
  EXPECT_EQ(open.Chosen().IDPlaylist, child);
  EXPECT_EQ(open.Tree()->currentItem()->toolTip(0), QStringLiteral("1. - 0"));
  // The seeded AutoPlaylists can be opened but not saved into.
  TFPlaylistChooser save(TFPlaylistChooser::TMode::Save);
  QTreeWidgetItem* root = save.Tree()->topLevelItem(0);
  bool sawAuto = false;
  // Walks every child of the root: each AutoPlaylist must leave OK disabled and every other node
  // must enable it; sawAuto makes sure at least one AutoPlaylist was met, so the loop cannot pass
  // without checking one.
  for (int i = 0; i < root->childCount(); ++i) {
    save.Tree()->setCurrentItem(root->child(i));
    const bool autoPlaylist = save.Chosen().Kind == nkAutoPlaylist;
    sawAuto = sawAuto || autoPlaylist;
    EXPECT_EQ(save.OkButton()->isEnabled(), !autoPlaylist) << root->child(i)->text(0).toStdString();
  }
  EXPECT_TRUE(sawAuto);
  ASSERT_TRUE(save.SelectPlaylist(plain));
  // A positive return is the new playlist's ID; the new playlist becomes the choice and is placed
  // under the selected one.
  const int made = save.CreateUnderSelection(QStringLiteral("Dad's mix"));
  ASSERT_GT(made, 0);
  EXPECT_EQ(save.Chosen().IDPlaylist, made);
  EXPECT_EQ(OpenString(QStringLiteral("SELECT ParentPlaylist FROM Playlists WHERE IDPlaylist = ?"), {made})->Int(0), plain);
}

// The count runs 2, 3, 1, 1: the first store into an empty playlist asks nothing, Yes adds one
// song, No leaves only the stored song, and Cancel returns false with the playlist unchanged.
TEST_F(PlaylistChooserTest, StoringAddsOrOverwritesAsAnswered) {
  const int p = CreatePlaylist(QStringLiteral("P"), 0);
  ASSERT_TRUE(StoreTracksInPlaylist(p, {songs[0].get(), songs[1].get()}));  // empty: nothing asked
  EXPECT_TRUE(dialogs->asked.empty());
  dialogs->answer(mrYes);  // "&Add"
  ASSERT_TRUE(StoreTracksInPlaylist(p, {songs[2].get()}));
  EXPECT_EQ(Entries(p), 3);
  dialogs->answer(mrNo);  // "&Overwrite"
  ASSERT_TRUE(StoreTracksInPlaylist(p, {songs[2].get()}));
  EXPECT_EQ(Entries(p), 1);
  dialogs->answer(mrCancel);  // the box closed
  EXPECT_FALSE(StoreTracksInPlaylist(p, {songs[0].get()}));
  EXPECT_EQ(Entries(p), 1);
  EXPECT_EQ(dialogs->asked.back().text, QStringLiteral("Do you want to overwrite songs in this playlist?"));
}
