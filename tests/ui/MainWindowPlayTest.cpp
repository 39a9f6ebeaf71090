// Playing from the main window over a folder of three tracks scanned into the library, its
// album shown in the list: Enter plays the selected tracks one after the other through the
// shipped plug-ins into the disk output, sample for sample; a double click does what the
// options say (play, queue, or show the track's properties); Enter in a cell editor commits the
// edit and plays nothing; through a real sound server the player bar follows what is heard, and
// without one the window says why.
#include <QApplication>
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QMenu>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include "Comps/GenThread.h"
#include "core/AppManage.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "navigation/LibraryTreeModel.h"
#include "navigation/TrackColumns.h"
#include "navigation/TrackListModel.h"
#include "playback/FullPlayer.h"
#include "playback/WAPluginEngine.h"
#include "Comps/Pump.h"
#include "support/TestSupport.h"
#include "appcore/AppCore.h"
#include "ui/MainWindow.h"
#include "ui/SongPropertiesDialog.h"

namespace {

class MainWindowPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppState() = TAppState{};
    music = home.file(QStringLiteral("music"));
    out = home.file(QStringLiteral("out"));
    QDir().mkpath(music);
    QDir().mkpath(out);
    // Three tracks of one album, tagged so the album lists them in order (long enough for the
    // scanner to take them: it skips files under 20 KB).
    for (int n = 1; n <= 3; ++n) {
      const QString wav = home.file(QStringLiteral("t%1.wav").arg(n));
      RunTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                      QStringLiteral("2"), wav, QStringLiteral("synth"), QStringLiteral("2"),
                                      QStringLiteral("sine"), QString::number(300 * n)});
      RunTool(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("Song %1").arg(n),
                                       QStringLiteral("--ta"), QStringLiteral("Band"), QStringLiteral("--tl"),
                                       QStringLiteral("Record"), QStringLiteral("--tn"), QString::number(n), wav,
                                       music + QStringLiteral("/%1.mp3").arg(n)});
    }
    RunTool(BuiltProgram(QStringLiteral("cadenzo-cli")), {QStringLiteral("--home"), home.path(), QStringLiteral("scan"), music});

    WriteAll(home.file(QStringLiteral("Cadenzo.ini")),
             "[System]\nShowTipOfDay=0\nWAPluginPath=" + BuiltProgram(QStringLiteral("plugins")).toUtf8() +
                 "\n[Player]\nOutputPlugin=out_disk.so\nDiskOutputFolder=" + out.toUtf8() + "\nVolume=1\n");
    core = std::make_unique<TAppCore>();
    core->Start();
    window = std::make_unique<TFMainWindow>(*core);
    window->InitPlayer();
    window->resize(1000, 600);
    window->show();
    AppState().AppRunning = true;
    auto* tree = window->findChild<QTreeView*>(QStringLiteral("MainTree"));
    list = window->findChild<QTableView*>(QStringLiteral("VTSongs"));
    ASSERT_TRUE(tree && list);
    auto* treeModel = dynamic_cast<TLibraryTreeModel*>(tree->model());
    listModel = dynamic_cast<TTrackListModel*>(list->model());
    ASSERT_TRUE(treeModel && listModel);
    // The tracks that started playing, in order.
    TFullPlayer* player = window->Player();
    QObject::connect(player, &TFullPlayer::OnTrackStarted, window.get(), [this, player](TSongListData* song) {
      if (player->IsPlaying()) started << song->SongTitle;
    });

    // The album node lists its tracks by track number.
    const QModelIndex albums = treeModel->FixedNode(nkAlbumRoot);
    tree->expand(albums);
    QModelIndex album;
    for (int r = 0; r < treeModel->rowCount(albums); ++r)
      if (treeModel->index(r, 0, albums).data().toString().contains(QStringLiteral("Record"))) album = treeModel->index(r, 0, albums);
    ASSERT_TRUE(album.isValid()) << treeModel->rowCount(albums) << " albums";
    tree->setCurrentIndex(album);
    ASSERT_TRUE(PumpUntil([&] { return !listModel->Filling() && listModel->rowCount() == 3; }));
  }
  void TearDown() override {
    window.reset();
    core.reset();
    AppState() = TAppState{};
  }

  TFullPlayer& Player() const { return *window->Player(); }
  // The titles in Now Playing, and those that started playing, as "A, B".
  std::string NowPlaying() const {
    QStringList titles;
    for (int i = 0; i < Player().Count(); ++i) titles << Player().Song(i)->SongTitle;
    return titles.join(QStringLiteral(", ")).toStdString();
  }
  std::string Started() const { return started.join(QStringLiteral(", ")).toStdString(); }
  // Makes the cell current and its row the only one selected (a selection made through the view
  // would follow the modifier keys of the last key the test sent).
  void SelectOnly(const QModelIndex& index) {
    list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // A double click as the window system delivers it: press, release, press, double click,
  // release.
  void DoubleClick(const QModelIndex& index) {
    const QPoint at = list->visualRect(index).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
  }
  // The title the library holds for a track.
  static QString StoredTitle(int id) {
    return OpenString(QStringLiteral("SELECT SongTitle FROM Songs WHERE ID = ?"), {id})->Str(0);
  }

  TempHome home;
  QString music, out;
  std::unique_ptr<TAppCore> core;
  std::unique_ptr<TFMainWindow> window;
  QTableView* list = nullptr;
  TTrackListModel* listModel = nullptr;
  QStringList started;
};

TEST_F(MainWindowPlayTest, EnterInTheTrackListPlaysTheSelectedTracks) {
  // All three tracks selected and played.
  list->setFocus();
  list->selectAll();
  QTest::keyClick(list, Qt::Key_Return);

  TFullPlayer& player = *window->Player();
  ASSERT_EQ(player.Count(), 3);
  EXPECT_TRUE(player.IsPlaying());
  ASSERT_TRUE(PumpUntil([&] { return player.CurrentIndex == 2 && !player.IsPlaying(); }));
  for (int n = 1; n <= 3; ++n) {
    const QByteArray written = ReadAll(out + QStringLiteral("/%1.wav").arg(n)).mid(44);
    const QByteArray expected = FfmpegPcm(music + QStringLiteral("/%1.mp3").arg(n));
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(written == expected) << n << ": " << written.size() << " bytes, FFmpeg " << expected.size();
  }
  EXPECT_EQ(player.Song(0)->SongTitle, QStringLiteral("Song 1"));

  // The Volume menu: a step sets the volume; on opening, the step nearest above is checked.
  QMenu* volume = nullptr;
  for (QMenu* m : window->findChildren<QMenu*>())
    if (m->title() == QStringLiteral("&Volume")) volume = m;
  ASSERT_NE(volume, nullptr);
  for (QAction* a : volume->actions())
    if (a->text() == QStringLiteral("30%")) a->trigger();
  EXPECT_NEAR(player.GetVolume(), 0.3, 1e-9);
  player.SetVolume(0.57);
  Q_EMIT volume->aboutToShow();
  for (QAction* a : volume->actions()) EXPECT_EQ(a->isChecked(), a->text() == QStringLiteral("60%")) << a->text().toStdString();

  // With nothing playing there is no input plug-in to configure.
  auto dialogs = ScriptedDialogs::Install();
  for (QAction* a : window->findChildren<QAction*>())
    if (a->text() == QStringLiteral("Configure current &input plug-in")) a->trigger();
  ASSERT_EQ(dialogs->asked.size(), 1u);
  EXPECT_EQ(dialogs->asked[0].text, QStringLiteral("Currently there is not an input plug-in in use (no song is playing)."));
  SetDialogService(nullptr);

}

// A double click on a track plays it now, plays it last, or (track properties) does nothing
// yet, as the options say; it never opens the cell's editor.
TEST_F(MainWindowPlayTest, DoubleClickDoesWhatTheOptionsSay) {
  const struct {
    int action;
    const char* nowPlaying;
    const char* started;
  } cases[] = {{0, "Song 1", "Song 1"}, {1, "Song 3, Song 1", ""}, {2, "Song 3", ""}};
  list->setFocus();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    Player().StopAndReset();
    Player().Clear();
    started.clear();
    EditSettings([&](TSettingsValues& v) { v.DoubleClickAction = c.action; });
    // One track already waits in Now Playing.
    SelectOnly(listModel->index(2, ctTitle));
    QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(NowPlaying(), "Song 3");

    // The first track, its row already selected: the first click of the two starts editing the
    // cell after a pause, which the double click must cancel.
    const QModelIndex title = listModel->index(0, ctTitle);
    ASSERT_FALSE(list->visualRect(title).isEmpty());
    SelectOnly(title);
    // The properties dialog (action 2) shows the clicked track; it is closed once seen.
    QString properties;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<TFSongProperties*>(QApplication::activeModalWidget())) {
        properties = dialog->FieldText(TPropField::Title);
        dialog->reject();
      }
    });
    closer.start(10);
    DoubleClick(title);
    PumpFor(QApplication::doubleClickInterval() + 200);
    EXPECT_EQ(properties, c.action == 2 ? QStringLiteral("Song 1") : QString());
    EXPECT_EQ(NowPlaying(), c.nowPlaying);
    EXPECT_EQ(Started(), c.started);
    EXPECT_EQ(list->indexWidget(title), nullptr);
    // After the dialog the window is active again only where a window manager says so: its own
    // focus is on the list.
    EXPECT_EQ(c.action == 2 ? list->window()->focusWidget() : QApplication::focusWidget(), list);
  }
}

// Enter (keypad Enter, Ctrl+Enter) in a cell editor commits the edit to the library and plays
// nothing; Escape drops it. Once the editor is closed, Enter on the list plays again.
TEST_F(MainWindowPlayTest, EnterInACellEditorCommitsTheEdit) {
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* typed;
    const char* title;  // afterwards
  } cases[] = {{Qt::Key_Return, Qt::NoModifier, "By Return", "By Return"},
               {Qt::Key_Enter, Qt::KeypadModifier, "By Enter", "By Enter"},
               {Qt::Key_Return, Qt::ControlModifier, "By Ctrl+Return", "By Ctrl+Return"},
               {Qt::Key_Escape, Qt::NoModifier, "Dropped", "By Ctrl+Return"}};
  const QModelIndex title = listModel->index(0, ctTitle);
  const int id = listModel->Song(0)->ID;
  list->setFocus();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    SelectOnly(title);
    QTest::keyClick(list, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor && list->isAncestorOf(editor));
    editor->selectAll();
    QTest::keyClicks(editor, QString::fromUtf8(c.typed));
    QTest::keyClick(editor, c.key, c.modifiers);
    ASSERT_TRUE(PumpUntil([&] { return list->indexWidget(title) == nullptr; }, 5000));
    EXPECT_EQ(title.data().toString().toStdString(), std::string("1. ") + c.title);
    EXPECT_EQ(StoredTitle(id).toStdString(), c.title);
    EXPECT_EQ(NowPlaying(), "");
    EXPECT_EQ(Started(), "");
    EXPECT_EQ(QApplication::focusWidget(), list);
  }

  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(NowPlaying(), "By Ctrl+Return");
  EXPECT_EQ(Started(), "By Ctrl+Return");
}

// The window's actions by caption.
QAction* Action(QWidget* window, const QString& text) {
  for (QAction* a : window->findChildren<QAction*>())
    if (a->text() == text) return a;
  return nullptr;
}

// Through a real sound server (the test runs under tests/support/with-pulse): Enter plays and
// the player bar follows what is heard; pause holds it, the seek bar moves it, Next plays the
// next track, and the last one comes to its end.
TEST_F(MainWindowPlayTest, ThePlayerBarFollowsWhatTheSoundServerPlays) {
  ASSERT_FALSE(qgetenv("PULSE_SERVER").isEmpty()) << "run under tests/support/with-pulse";
  Player().Engine()->SelectOutputByName(QStringLiteral("out_pulse.so"));
  auto* time = window->findChild<QLabel*>(QStringLiteral("PlayTime"));
  auto* seek = window->findChild<QSlider*>(QStringLiteral("SeekBar"));
  QAction* pause = Action(window.get(), QStringLiteral("Pa&use"));
  QAction* next = Action(window.get(), QStringLiteral("N&ext"));
  ASSERT_TRUE(time && seek && pause && next);
  list->setFocus();
  list->selectAll();
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(Player().IsPlaying()) << Player().OutputError().toStdString();
  PumpFor(1100);
  pause->trigger();  // each command brings the bar up to date
  EXPECT_TRUE(Player().IsPaused());
  const int held = Player().PositionMs();
  EXPECT_NEAR(held, 1100, 250);
  EXPECT_EQ(time->text(), QStringLiteral("00:01 / 00:02"));
  PumpFor(600);
  EXPECT_NEAR(Player().PositionMs(), held, 30);
  pause->trigger();
  EXPECT_FALSE(Player().IsPaused());

  seek->setSliderDown(true);
  seek->setValue(250);
  seek->setSliderDown(false);
  PumpFor(200);
  EXPECT_NEAR(Player().PositionMs(), 700, 150);

  next->trigger();
  EXPECT_EQ(Player().CurrentIndex, 1);
  PumpFor(700);
  EXPECT_NEAR(Player().PositionMs(), 700, 200);
  ASSERT_TRUE(PumpUntil([&] { return Player().CurrentIndex == 2 && !Player().IsPlaying(); }, 6000));
  EXPECT_EQ(Started(), "Song 1, Song 2, Song 3");
}

// Without a sound server the window says why, once, names the output and the setting, and
// leaves every track playable.
TEST_F(MainWindowPlayTest, WithoutASoundServerTheWindowSaysWhy) {
  const QByteArray server = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", "unix:" + home.file(QStringLiteral("no-such-socket")).toUtf8());
  auto dialogs = ScriptedDialogs::Install();
  Player().Engine()->SelectOutputByName(QStringLiteral("out_pulse.so"));
  list->setFocus();
  list->selectAll();
  QTest::keyClick(list, Qt::Key_Return);
  PumpFor(300);
  EXPECT_FALSE(Player().IsPlaying());
  ASSERT_EQ(dialogs->asked.size(), 1u);
  const QString text = dialogs->asked[0].text;
  EXPECT_TRUE(text.startsWith(QStringLiteral("No sound output: cannot connect to the PulseAudio server ("))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("out_pulse.so")) && text.contains(QStringLiteral("OutputPlugin"))) << text.toStdString();
  EXPECT_EQ(window->statusBar()->currentMessage(), text);
  for (int i = 0; i < Player().Count(); ++i) EXPECT_TRUE(Player().IsAccessible(i)) << i;
  EXPECT_EQ(Started(), "");
  qputenv("PULSE_SERVER", server);
}

}  // namespace
