// The main window around a library: the tree, the track list it fills, sorting, editing,
// jumping back and forth. With CADENZO_SCREENSHOT_DIR set, the window is also saved as pictures.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QTreeView>
#include <gtest/gtest.h>

#include "Comps/GenThread.h"
#include "core/AppManage.h"
#include "core/Settings.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "navigation/LibraryTreeModel.h"
#include "navigation/TrackColumns.h"
#include "navigation/TrackListModel.h"
#include "Comps/Pump.h"
#include "support/TestSupport.h"
#include "appcore/AppCore.h"
#include "ui/MainWindow.h"

namespace {

// Each test gets a fresh home, a started core and a shown main window over six songs written
// straight into the library; the tree and the track list are found by object name.
class MainWindowLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared application state is reset here and in TearDown so one test's state cannot reach
    // the next.
    AppState() = TAppState{};
    // Written before the core starts, so the first start opens no tip dialog.
    WriteAll(home.file(QStringLiteral("Cadenzo.ini")), "[System]\nShowTipOfDay=0\n");
    core = std::make_unique<TAppCore>();
    core->Start();
    window = std::make_unique<TFMainWindow>(*core);
    window->resize(1100, 640);
    window->show();
    // A small library: three artists, one with an apostrophe.
    const struct {
      const char *title, *artist, *album;
      int year;
    } songs[] = {{"Yesterday", "The Beatles", "Help!", 1965},  {"Help!", "The Beatles", "Help!", 1965},
                 {"Imagine", "John Lennon", "Imagine", 1971},  {"Jealous Guy", "John Lennon", "Imagine", 1971},
                 {"Say It Ain't So", "Weezer", "Weezer", 1994}, {"Buddy Holly", "Weezer", "Weezer", 1994}};
    int order = 0;
    for (const auto& s : songs) {
      const int artist = FindOrCreateArtist(QString::fromUtf8(s.artist), false);
      const int album = FindOrCreateAlbum(artist, QString::fromUtf8(s.album), false);
      // Each path is built from the title under ":/Music/"; order++ % 2 gives 0, 1, 0, 1, 0, 1, so
      // the two tracks of each album get orders 0 and 1.
      ExecuteString(QStringLiteral("INSERT INTO Songs (SongTitle, IDArtist, IDAlbum, Year, SongPath, IDMedia, SongOrder, "
                                   "SongLength, BitRate, FileLength) VALUES (?,?,?,?,?,0,?,200000,192000,4800000)"),
                    {QString::fromUtf8(s.title), artist, album, s.year,
                     QStringLiteral(":/Music/%1.mp3").arg(QString::fromUtf8(s.title)), order++ % 2});
    }
    tree = window->findChild<QTreeView*>(QStringLiteral("MainTree"));
    list = window->findChild<QTableView*>(QStringLiteral("VTSongs"));
    ASSERT_TRUE(tree && list);
    // The casts check that the views show this program's models; a null result fails the setup.
    treeModel = dynamic_cast<TLibraryTreeModel*>(tree->model());
    listModel = dynamic_cast<TTrackListModel*>(list->model());
    ASSERT_TRUE(treeModel && listModel);
  }
  void TearDown() override {
    // The window goes first because it was built on the core and must not outlive it.
    window.reset();
    core.reset();
    AppState() = TAppState{};
  }
  void Shot(const char* name) {
    // Pictures are written only when the variable is set and not empty, as <dir>/<name>.png.
    const QByteArray dir = qgetenv("CADENZO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) window->grab().save(QString::fromLocal8Bit(dir) + u'/' + QString::fromUtf8(name) + QStringLiteral(".png"));
  }
  // Matches the caption exactly, mnemonic ampersand included, and returns the first match or null.
  QAction* Action(const QString& text) {
    for (QAction* a : window->findChildren<QAction*>())
      if (a->text() == text) return a;
    return nullptr;
  }

  TempHome home;
  std::unique_ptr<TAppCore> core;
  std::unique_ptr<TFMainWindow> window;
  QTreeView* tree = nullptr;
  QTableView* list = nullptr;
  TLibraryTreeModel* treeModel = nullptr;
  TTrackListModel* listModel = nullptr;
};
}  // namespace

TEST_F(MainWindowLibraryTest, TreeListSortEditAndJumps) {
  // The Artist root lists every track; expanding it shows the artists.
  const QModelIndex artists = treeModel->FixedNode(nkArtistRoot);
  tree->setCurrentIndex(artists);
  tree->expand(artists);
  // The list fills in the background, so the test runs events until filling ends with all six
  // tracks.
  ASSERT_TRUE(EventsUntil([&] { return !listModel->Filling() && listModel->rowCount() == 6; }));
  EXPECT_EQ(treeModel->rowCount(artists), 4);  // "Unknown" and three artists
  bool totals = false;
  // Any status bar label containing "6" counts as the total being shown.
  for (const QLabel* l : window->statusBar()->findChildren<QLabel*>()) totals = totals || l->text().contains(QStringLiteral("6"));
  EXPECT_TRUE(totals);

  // Header clicks: by year (descending first), then by title.
  list->horizontalHeader()->sectionClicked(ctYear);
  // The first click on Year sorts descending, putting 1994 on top.
  EXPECT_EQ(listModel->index(0, ctYear).data().toString(), QStringLiteral("1994"));
  list->horizontalHeader()->sectionClicked(ctTitle);
  EXPECT_EQ(listModel->index(0, ctTitle).data().toString(), QStringLiteral("Buddy Holly"));
  Shot("artist-root");

  // An edit with an apostrophe reaches the library.
  ASSERT_TRUE(listModel->setData(listModel->index(0, ctTitle), QStringLiteral("Buddy Holly's Song")));
  // Counting the exact title through a bound parameter shows the apostrophe was stored unchanged.
  auto q = OpenString(QStringLiteral("SELECT COUNT(*) FROM Songs WHERE SongTitle = ?"), {QStringLiteral("Buddy Holly's Song")});
  EXPECT_EQ(q->Int(0), 1);

  // Jump from the focused track to its artist; back and forward in the history.
  list->setCurrentIndex(listModel->index(0, 0));
  QAction* jumpArtist = Action(QStringLiteral("&Artist"));
  ASSERT_TRUE(jumpArtist);
  // The focused row is "Buddy Holly's Song", so the jump selects Weezer and the list refills with
  // its two tracks.
  jumpArtist->trigger();
  ASSERT_TRUE(EventsUntil([&] { return !listModel->Filling() && listModel->rowCount() == 2; }));
  EXPECT_EQ(tree->currentIndex().data().toString(), QStringLiteral("Weezer"));
  Shot("artist-weezer");
  // Back is checked at once, but the list must finish refilling before Forward is triggered.
  Action(QStringLiteral("Tree back"))->trigger();
  EXPECT_EQ(tree->currentIndex().data().toString(), QStringLiteral("Artist"));
  ASSERT_TRUE(EventsUntil([&] { return !listModel->Filling() && listModel->rowCount() == 6; }));
  Action(QStringLiteral("Tree forward"))->trigger();
  EXPECT_EQ(tree->currentIndex().data().toString(), QStringLiteral("Weezer"));

  // An album node lists its tracks by track number.
  const QModelIndex weezer = tree->currentIndex();
  tree->expand(weezer);
  ASSERT_EQ(treeModel->rowCount(weezer), 1);
  tree->setCurrentIndex(treeModel->index(0, 0, weezer));
  ASSERT_TRUE(EventsUntil([&] { return !listModel->Filling() && listModel->rowCount() == 2; }));
  // In an album list each title carries its track number, as in "1. ".
  EXPECT_TRUE(listModel->index(0, ctTitle).data().toString().startsWith(QStringLiteral("1. ")));
  Shot("album");

  // Export: the selected tracks go to the file the chooser names (".m3u" added).
  auto dialogs = ScriptedDialogs::Install();
  // The chosen name has no extension; the export adds ".m3u".
  dialogs->saveFile = home.file(QStringLiteral("weezer"));
  list->setFocus();
  list->selectAll();
  Action(QStringLiteral("&Export to Playlist..."))->trigger();
  EXPECT_TRUE(ReadAll(home.file(QStringLiteral("weezer.m3u"))).startsWith("#EXTM3U"));
  // Removes the scripted dialogs so later tests get the default dialog service.
  SetDialogService(nullptr);
}
