// The application core without a window: started and stopped several times in one process on
// a temporary home, with the start-up and close steps traced in order, the user's state kept
// across a close, and nothing left running or open once a core is gone.
#include <QDir>
#include <cstdlib>
#include <gtest/gtest.h>

#include "Comps/GenThread.h"
#include "Comps/ThreadContext.h"
#include "core/AppManage.h"
#include "core/Settings.h"
#include "appcore/AppCore.h"
#include "formats/FormatsHandler.h"
#include "formats/ReadSong.h"
#include "formats/TagFixtures.h"
#include "formats/TagWriting.h"
#include "library/ArtistsManage.h"
#include "library/DatabaseManage.h"
#include "playback/FullPlayer.h"
#include "scanning/SongStore.h"
#include "support/TestSupport.h"

namespace {
// The core's own steps of a start, a player start, a close and a shutdown, in order.
const QStringList kCoreSteps = {
    QStringLiteral("Going to start drive update thread."),
    QStringLiteral("Going to read ini settigs."),
    QStringLiteral("Going to init DB."),
    QStringLiteral("Going to check DB version."),
    QStringLiteral("Going to do the first time actions."),
    QStringLiteral("Going to read DB structures."),
    QStringLiteral("Going to insert main tree nodes."),
    QStringLiteral("Going to load format plug-ins."),
    QStringLiteral("Going to init scripts."),
    QStringLiteral("Going to init tree manager."),
    QStringLiteral("Going to start auto-scanner."),
    QStringLiteral("Going to init playlist window."),
    QStringLiteral("Going to check for a new version."),
    QStringLiteral("Terminate auto-scanning."),
    QStringLiteral("Going to save the main playlist."),
    QStringLiteral("Going to write settings."),
    QStringLiteral("Going to free player."),
    QStringLiteral("Going to free format plugins."),
    QStringLiteral("Going to free VTmanager and Destroyer."),
    QStringLiteral("DB - Going to Close."),
    QStringLiteral("Going to terminate help."),
};

// The steps in `expected` appear in `lines` in this order.
::testing::AssertionResult InOrder(const QStringList& lines, const QStringList& expected) {
  qsizetype at = 0;
  for (const QString& e : expected) {
    at = lines.indexOf(e, at);
    if (at < 0)
      return ::testing::AssertionFailure() << "missing or out of order: \"" << e.toStdString() << "\"\ntrace:\n"
                                           << lines.join(u'\n').toStdString();
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// Nothing of a core is left once it is gone.
void ExpectNothingLeft() {
  EXPECT_FALSE(LibraryDatabaseOpen());
  EXPECT_EQ(FormatRegistry(), nullptr);
  EXPECT_FALSE(TThreadsManager::Instance().ExistsThread());
  EXPECT_TRUE(TThreadsManager::Instance().WaitForWorkersToLeave());
  EXPECT_FALSE(AppState().AppRunning);
}

TEST(AppCore, StartsAndStopsAgainInOneProcessKeepingWhatWasClosed) {
  TempHome home;
  const QString plugins = BuiltProgram(QStringLiteral("plugins"));

  // First run: the settings file and the library are made; the player's state is closed away.
  {
    TraceCapture trace;
    TAppCore core;
    ASSERT_EQ(core.Start(), QString());
    EXPECT_TRUE(LibraryDatabaseOpen());
    EXPECT_EQ(FormatRegistry(), core.Formats());
    EXPECT_TRUE(IsFirstRun());
    core.StartPlayer(plugins);
    ASSERT_NE(core.Player(), nullptr);
    EXPECT_TRUE(AppState().AppRunning);
    core.Player()->SetVolume(0.25);
    core.Player()->SetShuffle(true);
    EXPECT_EQ(core.Conversion().Preview.ActiveFormat, fiWMA);  // the built-in sets
    core.Conversion().Rip.MP3().MP3ABR = 200;
    core.Close();
    core.Shutdown();
    EXPECT_TRUE(InOrder(trace.lines(), kCoreSteps));
  }
  ExpectNothingLeft();

  // Second start in the same process: the same steps, the closed state back; this core is
  // dropped without a close, so what changes now is not saved.
  {
    TraceCapture trace;
    TAppCore core;
    ASSERT_EQ(core.Start(), QString());
    EXPECT_FALSE(IsFirstRun());
    core.StartPlayer(plugins);
    EXPECT_DOUBLE_EQ(core.Player()->GetVolume(), 0.25);
    EXPECT_TRUE(core.Player()->Shuffle);
    EXPECT_EQ(core.Conversion().Rip.MP3().MP3ABR, 200);
    core.Player()->SetVolume(0.75);
    core.Close();  // closed once, below it is dropped twice more without harm
    core.Player()->SetVolume(0.9);
  }
  ExpectNothingLeft();
  {
    TAppCore core;
    ASSERT_EQ(core.Start(), QString());
    core.StartPlayer(plugins);
    EXPECT_DOUBLE_EQ(core.Player()->GetVolume(), 0.75);
    core.Player()->SetVolume(0.1);  // never closed: not saved
  }
  ExpectNothingLeft();
  {
    TAppCore core;
    ASSERT_EQ(core.Start(), QString());
    core.StartPlayer(plugins);
    EXPECT_DOUBLE_EQ(core.Player()->GetVolume(), 0.75);
  }
  ExpectNothingLeft();
}

TEST(AppCore, ToolStopsAtALibraryItCannotOpen) {
  TempHome home;
  // A folder below a plain file cannot be made, not even by root.
  home.write(QStringLiteral("Cadenzo.ini"),
             "[System]\nDBName=" + home.file(QStringLiteral("Cadenzo.ini/Cadenzo.db")).toUtf8() + "\n");
  TNoDialogsScope quiet;
  TraceCapture trace;
  {
    TAppCore core(TCoreParts::LibraryTool());
    EXPECT_TRUE(core.Start().startsWith(QStringLiteral("cannot open the library ")));
    EXPECT_EQ(core.Formats(), nullptr);
  }
  EXPECT_FALSE(trace.contains(QStringLiteral("Going to check DB version.")));
  ExpectNothingLeft();
}
// A library on a full disk: the file opens but its tables cannot be made. The tool says the
// library cannot be opened instead of running statements on a library without tables.
TEST(AppCore, ToolStopsAtALibraryOnAFullDisk) {
  TempHome home;
  const QString disk = home.file(QStringLiteral("disk"));
  TestMount mount(disk, TestMount::Tmpfs("16k"));
  if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  home.write(QStringLiteral("Cadenzo.ini"),
             "[System]\nDBName=" + (disk + QStringLiteral("/Cadenzo.db")).toUtf8() + "\n");
  TNoDialogsScope quiet;
  {
    TAppCore core(TCoreParts::LibraryTool());
    EXPECT_TRUE(core.Start().startsWith(QStringLiteral("cannot open the library ")));
  }
  ExpectNothingLeft();
}
}  // namespace

// An edit of library tracks reaches their files in the background while StoreID3AfterEdit is
// on, and only then.
TEST(AppCore, EditedTracksGetTheirTagsWrittenInTheBackground) {
  TempHome home;
  const QString file = home.file(QStringLiteral("song.mp3"));
  tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 1);
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("Song"),
                                        QStringLiteral("--ty"), QStringLiteral("2001"), home.file(QStringLiteral("tone.wav")), file});
  TAppCore core(TCoreParts::LibraryTool());
  ASSERT_EQ(core.Start(), QString());
  TSongRef song = MakeRef<TSongListData>();
  ASSERT_EQ(LoadSongForPath(file, *song, {}, false, true, false, true), 0);
  ASSERT_TRUE(StoreSong(*song));
  const auto yearInFile = [&] {
    TSongListData read;
    read.SongPath = file;
    EXPECT_EQ(ReadSongFromFile(read, {}, false, true, false), rsOk);
    return read.Year;
  };
  for (const bool writes : {false, true}) {
    EditSettings([&](TSettingsValues& v) { v.StoreID3AfterEdit = writes; });
    SetTracksYear({song.get()}, writes ? 1987 : 1990);
    WaitForBackgroundTagWrites();
    EXPECT_EQ(yearInFile(), writes ? 1987 : 2001);
  }
}
