// The Now Playing views over the player's list: moves by drag, removal, reversal and cleaning
// on a long list with two views and the player agreeing after each step; the status line; the
// main window's view for the tree's Now Playing node and the window of its own.
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeView>
#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

#include "Comps/Pump.h"
#include "appcore/AppCore.h"
#include "formats/TagFixtures.h"
#include "core/AppManage.h"
#include "core/Settings.h"
#include "navigation/LibraryTreeModel.h"
#include "navigation/NodeKinds.h"
#include "navigation/TrackColumns.h"
#include "navigation/TrackListModel.h"
#include "playback/FullPlayer.h"
#include "playback/NowPlayingModel.h"
#include "library/DBPlus.h"
#include "navigation/TrackDrops.h"
#include "library/Lists.h"
#include "ui/NowPlayingWindow.h"
#include "ui/PlaylistChooser.h"
#include "ui/SendToMenu.h"
#include "ui/TransparencyDialog.h"
#include "scanning/SongStore.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"
#include "ui/MainWindow.h"
#include "ui/NowPlayingView.h"

namespace {

// NowPlayingDropIndex returns where the moved block starts in the list without its rows. For
// example, moving rows 0 and 1 onto row 4 of six leaves 2 3 4 5. Row 4 sits at index 2 of that
// list, and dropping onto a row after the block places the block behind it, at 3.
TEST(NowPlayingDrop, TheSelectedBlockLandsWhereTheListShowsIt) {
  const struct {
    std::vector<int> rows;
    int target;
    TDropSpot spot;
    int at;  // in the list without the rows
  } cases[] = {
      {{0, 1}, 4, TDropSpot::Onto, 3},   // 0 1 2 3 4 5 -> 2 3 4 0 1 5
      {{4, 5}, 1, TDropSpot::Above, 1},  // -> 0 4 5 1 2 3
      {{4, 5}, 1, TDropSpot::Onto, 1},   // onto a row before the block: in front of it
      {{0}, 5, TDropSpot::Below, 5},     // after the last row
      {{2, 4}, 3, TDropSpot::Onto, 3},   // the block around its target: 0 1 3 2 4 5
      {{1}, -1, TDropSpot::Empty, 5},    // empty space: the end
  };
  // The last argument is the list's length before the move.
  for (const auto& c : cases) EXPECT_EQ(NowPlayingDropIndex(c.rows, c.target, c.spot, 6), c.at) << c.target;
}

// Fixture with a fresh library and a player that loads plugins from an empty folder. Up to two
// views, a and b, show the same player list.
class NowPlaying : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    QDir().mkpath(home.file(QStringLiteral("noplugins")));
    player = std::make_unique<TFullPlayer>(home.file(QStringLiteral("noplugins")));
  }
  // The views go before the player they display. Background threads must end before the library
  // connection is dropped.
  void TearDown() override {
    a.reset();
    b.reset();
    player.reset();
    EXPECT_TRUE(PumpUntil([] { return !TThreadsManager::Instance().ExistsThread(); }));
    SetLibraryConnection(nullptr);
  }
  // n entries titled "0", "1", …; the ones in missing have no file.
  void Fill(int n, const std::set<int>& missing = {}) {
    WriteAll(home.file(QStringLiteral("x.mp3")), "x");  // every entry's file is a name of this one
    TSongRefs songs;
    for (int i = 0; i < n; ++i) {
      TSongRef s = MakeRef<TSongListData>();
      s->SongTitle = QString::number(i);
      s->SongPath = home.file(QStringLiteral("%1.mp3").arg(i));
      s->SongLength = 1000;
      if (!missing.count(i)) {
        EXPECT_EQ(::link(QFile::encodeName(home.file(QStringLiteral("x.mp3"))).constData(), QFile::encodeName(s->SongPath).constData()), 0);
      }
      s->ID = i + 1;  // as library tracks: no background refresh from the files
      s->IDMedia = -1;
      songs.push_back(std::move(s));
    }
    player->AddSongs(Borrow(songs), false, false, false, -1);  // added, not played
  }
  // Returns the player's list as the numbers in its titles.
  std::vector<int> Order() const {
    std::vector<int> out;
    for (int i = 0; i < player->Count(); ++i) out.push_back(player->Song(i)->SongTitle.toInt());
    return out;
  }
  // Both views show what the player holds, row by row.
  void ExpectViewsAgree() {
    for (TFPlaylist* v : {a.get(), b.get()}) {
      TNowPlayingModel& m = v->Model();
      ASSERT_EQ(m.rowCount(), player->Count());
      for (int row : {0, player->Count() / 2, player->Count() - 1}) {
        if (row < 0 || row >= player->Count()) continue;
        EXPECT_EQ(m.index(row, ctTitle).data().toString(), QStringLiteral("%1. %2").arg(row + 1).arg(player->Song(row)->SongTitle));
      }
    }
  }
  // Replaces the view's selection with whole rows.
  void Select(TFPlaylist& v, const std::vector<int>& rows) {
    QItemSelection selection;
    for (int r : rows) selection.select(v.Model().index(r, 0), v.Model().index(r, 0));
    v.List()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // Library tracks (Songs rows) with files of their own, added to the list.
  TSongRefs AddLibraryTracks(const QStringList& names) {
    TSongRefs songs;
    for (const QString& name : names) {
      TSongRef s = MakeRef<TSongListData>();
      s->SongPath = home.write(name, "audio");
      s->SongTitle = name;
      s->Artist = QStringLiteral("Artist");
      s->Album = QStringLiteral("Album");
      s->SongLength = 1000;
      s->ID = -1;
      s->IDMedia = -1;
      EXPECT_TRUE(StoreSong(*s));
      EXPECT_GT(s->ID, 0);
      songs.push_back(std::move(s));
    }
    player->AddSongs(Borrow(songs), false, false, false, -1);
    return songs;
  }
  static bool InLibrary(const TSongListData& s) {
    return OpenString(QStringLiteral("SELECT COUNT(*) FROM Songs WHERE ID = ?"), {s.ID})->Int(0) == 1;
  }
  // True when the row is shown as the current entry.
  bool Bold(TFPlaylist& v, int row) { return v.Model().index(row, 0).data(TTrackListModel::CurrentRole).toBool(); }

  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  std::unique_ptr<TFullPlayer> player;
  std::unique_ptr<TFPlaylist> a, b;
};
}  // namespace

// Trace: moving 0 and 1 onto row 4 gives 2 3 4 0 1 5, and the current entry "0" moves to row 3.
// Moving rows 4 and 5 (1 and 5) above row 1 gives 2 1 5 3 4 0. Removing rows 2, 3 and 5 leaves 2 1
// 4, and reversing gives 4 1 2.
TEST_F(NowPlaying, MovesAndRemovalsKeepThePlayerAndBothViewsInStep) {
  Fill(6);
  a = std::make_unique<TFPlaylist>(*player, QStringLiteral("Playlist"));
  b = std::make_unique<TFPlaylist>(*player, QStringLiteral("Playlist-MainWin"));
  player->SetCurrentIndex(0);
  Select(*a, {0, 1});
  a->MoveSelected(4, TDropSpot::Onto);
  EXPECT_EQ(Order(), (std::vector<int>{2, 3, 4, 0, 1, 5}));
  EXPECT_EQ(a->SelectedRows(), (std::vector<int>{3, 4}));  // the moved rows stay selected
  EXPECT_TRUE(Bold(*b, 3));                                // the current entry followed
  ExpectViewsAgree();
  Select(*b, {4, 5});
  b->MoveSelected(1, TDropSpot::Above);
  EXPECT_EQ(Order(), (std::vector<int>{2, 1, 5, 3, 4, 0}));
  ExpectViewsAgree();
  Select(*a, {2, 3, 5});
  dialogs->choices.push_back({mrYes, 0, false});  // from Now Playing only
  a->RemoveSelected();
  EXPECT_EQ(Order(), (std::vector<int>{2, 1, 4}));
  EXPECT_TRUE(a->SelectedRows().empty());
  ExpectViewsAgree();
  // Entry "2" is made current, so after the reversal it sits at row 2 and both views show it as
  // current.
  player->SetCurrentIndex(0);
  a->Reverse();
  EXPECT_EQ(Order(), (std::vector<int>{4, 1, 2}));
  EXPECT_TRUE(Bold(*a, 2) && Bold(*b, 2));
  ExpectViewsAgree();
}

TEST_F(NowPlaying, RemovingAsksTheThreeWaysAndRemembersTheChoice) {
  // Points the trash at the temporary home, so files deleted "from the computer" can be found
  // there.
  qputenv("XDG_DATA_HOME", home.file(QStringLiteral("xdg")).toUtf8());
  EditSettings([](TSettingsValues& v) {
    v.ConfirmDeletePlaying = true;
    // The question is turned on, with choice 0 preselected.
    v.ConfirmDeletePlayingValue = 0;
  });
  const TSongRefs songs = AddLibraryTracks({QStringLiteral("a.mp3"), QStringLiteral("b.mp3"), QStringLiteral("c.mp3"),
                                            QStringLiteral("d.mp3"), QStringLiteral("e.mp3")});
  a = std::make_unique<TFPlaylist>(*player, QStringLiteral("Playlist"));
  const auto titles = [&] {
    QStringList out;
    for (int i = 0; i < player->Count(); ++i) out << player->Song(i)->SongTitle;
    return out.join(u' ');
  };

  // Del in the list asks; No: nothing changes.
  Select(*a, {0});
  // Delete pressed in the list goes through the same question as RemoveSelected. No answer is
  // queued here, and the list stays unchanged.
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(a->List(), &del);
  ASSERT_EQ(dialogs->choicesAsked.size(), 1u);
  const TChoiceRequest& asked = dialogs->choicesAsked.back();
  EXPECT_EQ(asked.question, QStringLiteral("Are you sure you want to delete 'a.mp3'?"));
  EXPECT_EQ(asked.options, (QStringList{QStringLiteral("Remove from Now Playing only"),
                                        QStringLiteral("Delete from Now Playing and the Library only"),
                                        QStringLiteral("Delete from Now Playing, the Library, and the Computer")}));
  EXPECT_TRUE(asked.offerDoNotAsk);
  EXPECT_TRUE(asked.note.contains(QStringLiteral("trash")));
  EXPECT_EQ(titles(), QStringLiteral("a.mp3 b.mp3 c.mp3 d.mp3 e.mp3"));

  // From Now Playing only: the track stays in the library, its file on disk.
  dialogs->choices.push_back({mrYes, 0, false});
  a->RemoveSelected();
  EXPECT_EQ(titles(), QStringLiteral("b.mp3 c.mp3 d.mp3 e.mp3"));
  EXPECT_TRUE(InLibrary(*songs[0]));

  // From the library too: the row goes, the file stays.
  Select(*a, {0, 1});
  // Choice 1 removes the tracks' library rows but keeps their files.
  dialogs->choices.push_back({mrYes, 1, false});
  a->RemoveSelected();
  EXPECT_EQ(dialogs->choicesAsked.back().question, QStringLiteral("Are you sure you want to delete 2 tracks?"));
  // The question comes preselected with the previous choice, 0.
  EXPECT_EQ(dialogs->choicesAsked.back().selected, 0);  // the last choice comes preselected
  EXPECT_EQ(titles(), QStringLiteral("d.mp3 e.mp3"));
  EXPECT_FALSE(InLibrary(*songs[1]) || InLibrary(*songs[2]));
  EXPECT_TRUE(QFile::exists(songs[1]->SongPath));

  // From the computer, and do not ask again: the file goes to the trash, not away.
  Select(*a, {0});
  // Choice 2 with "do not ask again" deletes the file to the trash and stores the choice in the
  // settings.
  dialogs->choices.push_back({mrYes, 2, true});
  a->RemoveSelected();
  EXPECT_EQ(titles(), QStringLiteral("e.mp3"));
  EXPECT_FALSE(InLibrary(*songs[3]));
  EXPECT_FALSE(QFile::exists(songs[3]->SongPath));
  EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("xdg/Trash/files/d.mp3"))));
  EXPECT_FALSE(Settings()->ConfirmDeletePlaying);
  EXPECT_EQ(Settings()->ConfirmDeletePlayingValue, 2);

  // The remembered choice applies without a question, still by way of the trash.
  Select(*a, {0});
  a->RemoveSelected();
  // The count stays at 4, so the remembered choice was applied with no new question.
  EXPECT_EQ(dialogs->choicesAsked.size(), 4u);
  EXPECT_EQ(player->Count(), 0);
  EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("xdg/Trash/files/e.mp3"))));
  qunsetenv("XDG_DATA_HOME");
}

// Copy and paste within the list, then the playlist loading commands.
TEST_F(NowPlaying, CopyPasteAndTheLibraryPlaylistsFillTheList) {
  Fill(3);
  a = std::make_unique<TFPlaylist>(*player, QStringLiteral("Playlist"));
  TTrackClipboard clipboard;
  // Only the clipboard is given. The other two services are left empty.
  a->SetServices({&clipboard, {}, {}});
  Select(*a, {0, 2});
  a->Copy();
  ASSERT_EQ(clipboard.Tracks().size(), 2u);
  a->Paste();
  // The copies of 0 and 2 land at the end of the list.
  EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2, 0, 2}));

  // "&Save" stores the list as a plain playlist; "&Load" puts a playlist in the list's place.
  player->Clear();
  const TSongRefs songs = AddLibraryTracks({QStringLiteral("x.mp3"), QStringLiteral("y.mp3")});
  ExecuteString(QStringLiteral("INSERT INTO Playlists (IDPlaylist, PlaylistName, IsAutoPlaylist) VALUES (900, 'Mine', 0)"));
  // The playlist is stored in the order y, x, so loading it must show that order, not the list's
  // order.
  ASSERT_TRUE(StoreTracksInPlaylist(900, {songs[1].get(), songs[0].get()}));
  TMusicTreeData node;
  node.Kind = nkPlaylist;
  node.IDPlaylist = 900;
  a->LoadPlaylistNode(node);  // in place of x, y
  ASSERT_EQ(player->Count(), 2);
  EXPECT_EQ(player->Song(0)->SongTitle, QStringLiteral("y.mp3"));
  EXPECT_EQ(player->Song(1)->SongTitle, QStringLiteral("x.mp3"));
}

TEST_F(NowPlaying, SendToPutsTheSelectedTracksInAPlaylistOrAClassification) {
  const TSongRefs songs = AddLibraryTracks({QStringLiteral("p.mp3"), QStringLiteral("q.mp3")});
  ExecuteString(QStringLiteral("INSERT INTO Playlists (IDPlaylist, PlaylistName, IsAutoPlaylist) VALUES (901, 'Rock & Roll', 0)"));
  // Adds "Slow" to the tempo values if needed and returns its id.
  const int slow = ValueList(vlTempo)->FindOrAdd(QStringLiteral("Slow"));
  a = std::make_unique<TFPlaylist>(*player, QStringLiteral("Playlist"));
  Select(*a, {1});
  // The lambda is called when an item is chosen, so it sends whatever is selected at that moment.
  QMenu* sendTo = MakeSendToMenu(a.get(), [&] { return a->SelectedSongs(); });
  // Opens a submenu by its path of captions and chooses the item.
  const auto choose = [](QMenu* menu, const QStringList& path) {
    for (const QString& caption : path) {
      Q_EMIT menu->aboutToShow();
      QAction* found = nullptr;
      for (QAction* act : menu->actions())
        if (act->text() == caption) found = act;
      if (!found) return false;
      if (found->menu()) {
        menu = found->menu();
      } else {
        found->trigger();
      }
    }
    return true;
  };
  // "&&" is how a literal & in "Rock & Roll" appears in an action's text.
  ASSERT_TRUE(choose(sendTo, {QStringLiteral("&Playlist"), QStringLiteral("Rock && Roll")}));
  EXPECT_EQ(OpenString(QStringLiteral("SELECT IDSong FROM PlaylistSongs WHERE IDPlaylist = 901"))->Int(0), songs[1]->ID);
  ASSERT_TRUE(choose(sendTo, {QStringLiteral("C&lassification"), QStringLiteral("&Tempo"), QStringLiteral("Slow")}));
  // Reads a track's stored tempo value, or 0 when it has none.
  const auto tempo = [](const TSongListData& s) {
    auto q = OpenString(QStringLiteral("SELECT IntData FROM AddSongInfoInt WHERE IdSong = ? AND DataType = ?"), {s.ID, aiTempo});
    return q->Eof() ? 0 : static_cast<int>(q->Int(0));
  };
  EXPECT_EQ(tempo(*songs[1]), slow);
  EXPECT_EQ(tempo(*songs[0]), 0);
}

// Opacity is Alpha/255, so 51 gives 0.2. With JustInactive set, an active window stays opaque.
// Alpha 0 still yields an opacity above 0.09.
TEST_F(NowPlaying, TheWindowShowsItsTransparency) {
  TTransparencySetting t;
  EXPECT_EQ(TransparencyOpacity(t, false), 1.0);  // off
  t.Transparent = true;
  t.Alpha = 51;
  EXPECT_DOUBLE_EQ(TransparencyOpacity(t, true), 0.2);
  t.JustInactive = true;
  EXPECT_EQ(TransparencyOpacity(t, true), 1.0);
  EXPECT_DOUBLE_EQ(TransparencyOpacity(t, false), 0.2);
  t.Alpha = 0;  // never quite invisible
  EXPECT_GT(TransparencyOpacity(t, false), 0.09);

  EditSettings([](TSettingsValues& v) {
    v.PlaylistTransparency.Transparent = true;
    v.PlaylistTransparency.Alpha = 128;
  });
  TFNowPlayingWindow window(*player);
  // 128/255 is about 0.502, applied to the window when it is built from the settings.
  EXPECT_NEAR(window.windowOpacity(), 128 / 255.0, 0.01);
}

TEST_F(NowPlaying, ALongListIsReorderedTrimmedAndCleanedWithTheViewsFollowing) {
  // Entries 10, 20 and 9999 have no file.
  Fill(10000, {10, 20, 9999});
  a = std::make_unique<TFPlaylist>(*player, QStringLiteral("Playlist"));
  b = std::make_unique<TFPlaylist>(*player, QStringLiteral("Playlist-MainWin"));
  player->Entry(10)->Accessible = false;  // as after a failed start
  // An entry marked not accessible is shown grey, and its neighbour is not.
  EXPECT_TRUE(a->Model().index(10, 0).data(TTrackListModel::GreyRole).toBool());
  EXPECT_FALSE(a->Model().index(11, 0).data(TTrackListModel::GreyRole).toBool());
  std::vector<int> block;
  // Rows 0, 7, …, 6993 make up the block. All of them lie before row 9000, so 9000 is at index
  // 8000 once they are removed. Dropping onto it puts the block at 8001, starting with 0, 7, 14.
  for (int r = 0; r < 1000; ++r) block.push_back(r * 7);  // 1,000 rows spread over the list
  Select(*a, block);
  a->MoveSelected(9000, TDropSpot::Onto);
  std::vector<int> order = Order();
  ASSERT_EQ(order.size(), 10000u);
  EXPECT_EQ(std::vector<int>(order.begin() + 8001, order.begin() + 8004), (std::vector<int>{0, 7, 14}));
  ExpectViewsAgree();
  a->Randomize();
  ExpectViewsAgree();
  a->RemoveNotAccessible();
  // Removing entries that are not accessible drops the three without files. Entry 10 is among
  // them, so 9997 remain.
  EXPECT_EQ(player->Count(), 9997);
  ExpectViewsAgree();
  a->Clear();
  // Clearing through one view empties the other as well.
  EXPECT_EQ(b->Model().rowCount(), 0);
}

// Each entry lasts 1000, so three make 0:03 and two selected make 0:02. An unknown length adds a
// "+", and the selected part is left out when no selected length is known.
TEST_F(NowPlaying, TheStatusLineSumsTheListAndTheSelection) {
  Fill(3);
  a = std::make_unique<TFPlaylist>(*player, QStringLiteral("Playlist"));
  EXPECT_EQ(a->StatusLine()->text(), QStringLiteral("Total: 0:03"));
  Select(*a, {1, 2});
  EXPECT_EQ(a->StatusLine()->text(), QStringLiteral("Total: 0:03 (Selected: 0:02)"));
  player->Song(2)->SongLength = -1;  // unknown
  player->UpdateSong(*player->Song(2));
  Select(*a, {2});
  EXPECT_EQ(a->StatusLine()->text(), QStringLiteral("Total: 0:02+"));  // no known selected length
  Select(*a, {1, 2});
  EXPECT_EQ(a->StatusLine()->text(), QStringLiteral("Total: 0:02+ (Selected: 0:01+)"));
}

TEST_F(NowPlaying, TracksDroppedFromTheTrackListAreInsertedWhereDropped) {
  Fill(3);
  a = std::make_unique<TFPlaylist>(*player, QStringLiteral("Playlist"));
  TSongRef x = MakeRef<TSongListData>();
  x->SongTitle = QStringLiteral("7");
  x->SongPath = home.file(QStringLiteral("7.mp3"));
  // Dropping below row 0 inserts at row 1, while empty space appends at the end.
  a->InsertTracks({x.get()}, 0, TDropSpot::Below);
  EXPECT_EQ(Order(), (std::vector<int>{0, 7, 1, 2}));
  a->InsertTracks({x.get()}, -1, TDropSpot::Empty);
  EXPECT_EQ(Order(), (std::vector<int>{0, 7, 1, 2, 7}));
  EXPECT_EQ(a->Model().rowCount(), 5);
}

// The tree's Now Playing node swaps the track list for the player's pane in the same stacked area.
// The "&Now Playing" command shows the separate window, which only hides when closed.
TEST(NowPlayingWindow, TheNodeShowsTheQueueAndTheWindowHidesWhenClosed) {
  TempHome home;
  AppState() = TAppState{};
  WriteAll(home.file(QStringLiteral("Cadenzo.ini")), "[System]\nShowTipOfDay=0\n");
  TAppCore core;
  core.Start();
  {
    TFMainWindow window(core);
    window.InitPlayer();
    window.show();
    TFullPlayer* player = window.Player();
    tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 0.5);
    player->AddFile(home.file(QStringLiteral("tone.wav")));
    auto* tree = window.findChild<QTreeView*>(QStringLiteral("MainTree"));
    auto* treeModel = dynamic_cast<TLibraryTreeModel*>(tree->model());
    // The track list's parent must be the stacked widget that also holds the Now Playing pane.
    auto* area = window.findChild<QTableView*>(QStringLiteral("VTSongs"))->parentWidget();
    auto* stack = qobject_cast<QStackedWidget*>(area);
    ASSERT_TRUE(stack);
    tree->setCurrentIndex(treeModel->FixedNode(nkNowPlaying));
    ASSERT_TRUE(EventsUntil([&] { return stack->currentWidget()->objectName() == QStringLiteral("FPlaylist"); }));
    auto* pane = static_cast<TFPlaylist*>(stack->currentWidget());
    EXPECT_EQ(pane->Model().rowCount(), 1);
    // Its rows dragged onto a playlist node of the tree join that playlist.
    ExecuteString(QStringLiteral("INSERT INTO Playlists (IDPlaylist, PlaylistName, IsAutoPlaylist) VALUES (902, 'Dropped', 0)"));
    const QModelIndex playlists = treeModel->FixedNode(nkPlaylistsRoot);
    // Loads the playlists node's children so the newly inserted playlist can be found.
    if (treeModel->canFetchMore(playlists)) treeModel->fetchMore(playlists);
    const QModelIndex dropped = treeModel->FindChild(playlists, [](const TMusicTreeData& d) { return d.IDPlaylist == 902; });
    ASSERT_TRUE(dropped.isValid());
    std::unique_ptr<QMimeData> drag(pane->Model().mimeData({pane->Model().index(0, 0)}));
    EXPECT_TRUE(treeModel->canDropMimeData(drag.get(), Qt::CopyAction, -1, -1, dropped));
    treeModel->dropMimeData(drag.get(), Qt::CopyAction, -1, -1, dropped);  // false: the source keeps its rows
    // The drop is stored by a background thread, so the test waits for all threads before
    // counting.
    ASSERT_TRUE(PumpUntil([] { return !TThreadsManager::Instance().ExistsThread(); }));
    EXPECT_EQ(OpenString(QStringLiteral("SELECT COUNT(*) FROM PlaylistSongs WHERE IDPlaylist = 902"))->Int(0), 1);

    tree->setCurrentIndex(treeModel->FixedNode(nkArtistRoot));
    ASSERT_TRUE(EventsUntil([&] { return stack->currentWidget()->objectName() == QStringLiteral("VTSongs"); }));

    QAction* toggle = nullptr;
    for (QAction* act : window.findChildren<QAction*>())
      if (act->text() == QStringLiteral("&Now Playing")) toggle = act;
    ASSERT_TRUE(toggle);
    toggle->trigger();
    QMainWindow* own = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowTitle() == QStringLiteral("Now Playing")) own = qobject_cast<QMainWindow*>(w);
    ASSERT_TRUE(own && own->isVisible());
    EXPECT_TRUE(toggle->isChecked());
    own->close();  // only hides
    EXPECT_FALSE(own->isVisible());
    EXPECT_FALSE(toggle->isChecked());
    toggle->trigger();
    EXPECT_TRUE(own->isVisible());
    window.close();
  }
  // The separate window was visible when the main window closed, so its visibility stays set for
  // the next start.
  EXPECT_TRUE(Settings()->PlaylistVisible);  // kept for the next start
  AppState() = TAppState{};
}
