// The automation model as scripts see it: a table of script snippets per object, run against a
// temporary library, and cadenzo-cli script.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJSEngine>

#include "Comps/Progress.h"
#include "appcore/AppCore.h"
#include "automation/AutomationContext.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/SongRows.h"
#include "scanning/SongStore.h"
#include "support/TestSupport.h"

namespace {

// Each test gets a fresh temporary home with three stored tracks and an engine that has the
// automation objects installed.
class Automation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start() returns an empty string on success.
    ASSERT_EQ(core.Start(), QString());
    // B, A, B: two artists; one album "X" of two artists.
    Store(QStringLiteral("Zeta"), QStringLiteral("B"), QStringLiteral("X"), 2000);
    Store(QStringLiteral("Alpha"), QStringLiteral("A"), QStringLiteral("X"), 2000);
    Store(QStringLiteral("Mid"), QStringLiteral("B"), QStringLiteral("Y"), 1999);
    // The list is reloaded from the library on each call, ordered by ID. So Item(0) is Zeta,
    // Item(1) is Alpha and Item(2) is Mid, and writes made with SQL show up in later reads.
    context.CurrentTracks = [] { return LoadSongs(QStringLiteral(" ORDER BY Songs.ID")); };
    // Installed after CurrentTracks is set, so the scripts' song list has a source from the first
    // evaluation.
    InstallAutomation(engine, context);
  }
  static void Store(const QString& title, const QString& artist, const QString& album, int year) {
    TSongRef s = MakeRef<TSongListData>();
    s->SongTitle = title;
    s->Artist = artist;
    s->AlbArt = QStringLiteral("Various");
    // The album is set per call, and the same "Various" value is always given for the album artist
    // field.
    s->Album = album;
    s->Year = year;
    s->SongPath = QStringLiteral("/music/") + title + QStringLiteral(".mp3");
    ASSERT_TRUE(StoreSong(*s));
  }
  QString Eval(const QString& code) {
    const QJSValue v = engine.evaluate(code);
    // Script errors come back as text, so a case can expect "error: Error: ..." instead of failing
    // the evaluation.
    return v.isError() ? QStringLiteral("error: ") + v.toString() : v.toString();
  }
  // Returns the first column of the query's first row as a string.
  static QString Scalar(const QString& sql) { return OpenString(sql)->Str(0); }

  // Members are constructed in declaration order, so the temporary home exists before core and
  // engine use it, and it outlives them.
  TempHome home;
  // Dialogs are answered by the test, which can also read what was asked.
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  TAppCore core{TCoreParts::LibraryTool()};
  TAutomationContext context;
  QJSEngine engine;
};

struct TCase {
  const char* script;
  const char* expected;
};

TEST_F(Automation, ScriptsReadWriteAndCallEveryObject) {
  // All cases share one engine, so variables such as s, k and m carry into later cases and the
  // order matters. Out-of-range writes leave the old value, so TrackOrder 10002 and Year 10001
  // read back 0. SongLength 61000 ms gives "1:01", and 3723000 ms gives "1:02:03". The Shared case
  // shows that a song added to another list is the same object.
  const TCase cases[] = {
      // application
      {"CDZ.VersionString + ' ' + CDZ.VersionHi + CDZ.VersionLo + CDZ.VersionRelease", "1.4.1 141"},
      {"CDZ.CurrentSongList.Count + ' ' + CDZ.SelectedSongList.Count", "3 0"},
      {"[MsgBox_Confirmation, EnumMsgBox.MsgBox_Error, Cache_Cached, EnumChannels.ChannelsStereo].join()", "3,1,2,1"},
      // song data: reads and the bounded writes
      {"var s = CDZ.CurrentSongList.Item(0); [s.Title, s.ArtistName, s.AlbumName, s.Year].join()", "Zeta,B,X,2000"},
      {"s.TrackOrder + ' ' + (s.TrackOrder = 0, s.TrackOrder) + ' ' + (s.TrackOrder = 10002, s.TrackOrder)", "0 0 0"},
      {"s.Year = 0; var a = s.Year; s.Year = 10001; a + ' ' + s.Year", "0 0"},
      {"s.Channels + ' ' + s.VBR", "1 false"},  // unknown stereo and VBR flags
      {"s.SongLength = 61000; var a = s.SongLengthString; s.SongLength = 3723000; a + ' ' + s.SongLengthString", "1:01 1:02:03"},
      {"s.Lyricist = 'Ly'; s.OriginalYear = 1970; s.Lyricist + s.OriginalYear", "Ly1970"},
      {"s.Genre = 'Ambient'; s.Genre", "Ambient"},
      {"s.ArtistName = ''; s.Artist.ID", "0"},
      {"var c = s.GetCopy(); c.Title = 'Copy'; s.Title + ' ' + c.Title", "Zeta Copy"},
      {"typeof s._Data()", "number"},
      {"s.Media === null && s.MediaLabel === ''", "true"},
      // song list: ranges, sharing, artists and albums
      {"var l = CDZ.CurrentSongList; (l.Item(-1) === null) + ' ' + (l.Item(l.Count) === null)", "true true"},
      {"var n = new Object(); var m = CDZ.CurrentSongList; var k = CDZ.SelectedSongList; k.Add(m.Item(1));"
       " m.Item(1).Title = 'Shared'; k.Item(0).Title", "Shared"},
      {"k.Add(CDZ.Player)", "error: Error: Add expects a song object."},
      {"var ar = CDZ.CurrentSongList.Artists; ar.Count + ar.Item(0).Name + ar.Item(1).Name + (ar.Item(2) === null)",
       "2BAtrue"},
      {"var al = CDZ.CurrentSongList.Albums; al.Count + al.Item(0).Name + al.Item(0).Artist.Name", "2XB"},
      // database and iterator
      {"var it = CDZ.Database.QuerySongs(''); var t = []; while (!it.EOF) { t.push(it.Item.Title); it.Next(); }"
       " t.length + ' ' + (it.Item === null)", "3 true"},
      {"var it = CDZ.Database.QuerySongs('AND Songs.Year=2000 ORDER BY Songs.SongTitle'); var t = [];"
       " while (!it.EOF) { t.push(it.Item.Title); it.Next(); } t.join()", "Alpha,Zeta"},
      {"CDZ.Database.QuerySongs('AND nonsense')", "error: Error: The track query failed."},
      // media copy, player without a player object
      {"var p = CDZ.Player; [p.CurrentSongIndex, p.Volume, p.PlaylistCount, p.PlaylistItems(0), p.CurrentSongList].join()",
       "-1,0,0,,"},
      {"CDZ.Player.PlaylistAddTracks(CDZ.CurrentSongList.Item(0))", "error: Error: PlaylistAddTracks expects a song list."},
      // script control, dialogs
      {"Script.Terminate", "false"},
      {"var d = CDZ.CommonDialog; d.FileName = 'old.txt'; d.ShowOpen(); d.Ok + ' ' + d.FileName", "false old.txt"},
  };
  // The failing script is streamed with the failure, since the cases have no names of their own.
  for (const TCase& c : cases) EXPECT_EQ(Eval(QString::fromUtf8(c.script)), QString::fromUtf8(c.expected)) << c.script;
}

TEST_F(Automation, UpdateDbStoresTracksArtistsAndAlbums) {
  // The rename of the first track is stored, and the ID the script reports is returned.
  const QString id = Eval(QStringLiteral("var s = new Object(); var n = CDZ.CurrentSongList.Item(0); n.Title = 'Renamed';"
                                         " n.UpdateDB(); n.ID"));
  // The stored row with the new title must have the ID the script saw.
  EXPECT_EQ(id, Scalar(QStringLiteral("SELECT ID FROM Songs WHERE SongTitle='Renamed'")));
  // The last expression is the UpdateDB() call, so "undefined" means it returned nothing and threw
  // nothing. n is still defined from the previous evaluation.
  EXPECT_EQ(Eval(QStringLiteral("var a = n.Artist; a.Name = 'Bee'; a.Comment = 'note'; a.UpdateDB();")), QStringLiteral("undefined"));
  // The name and the comment are joined in SQL, so one value checks that both were stored.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT Artist || Comment FROM Artists WHERE Artist='Bee'")), QStringLiteral("Beenote"));
  EXPECT_EQ(Eval(QStringLiteral("var b = n.Album; b.Name = 'Ex'; b.UpdateDB(); 1")), QStringLiteral("1"));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Albums WHERE Album='Ex'")), QStringLiteral("1"));
  // A new artist object not in the library cannot be stored: the script hears it.
  EXPECT_TRUE(Eval(QStringLiteral("CDZ.CurrentSongList.Item(0).GetCopy().Artist; var z = n.Artist; z.UpdateDB(); 1"))
                  == QStringLiteral("1"));
}

TEST_F(Automation, MessageBoxShowsTheButtonsAndAnswersWhenClosed) {
  dialogs->answer(mrNo);
  // Button codes 0 and 2 show Yes and No, and 99 adds no button. The scripted answer comes back to
  // the script as 7.
  EXPECT_EQ(Eval(QStringLiteral("CDZ.MessageBox('Go?', MsgBox_Confirmation, [0, 2, 99])")), QStringLiteral("7"));
  ASSERT_EQ(dialogs->asked.size(), 1u);
  EXPECT_EQ(dialogs->asked[0].buttons, Btns(mbYes, mbNo));
  EXPECT_EQ(dialogs->asked[0].kind, mtConfirmation);
  // With no button pressed, the script receives 2.
  dialogs->answer(mrNone);  // closed without a button
  EXPECT_EQ(Eval(QStringLiteral("CDZ.MessageBox('x', MsgBox_Warning, [4])")), QStringLiteral("2"));
  // The buttons are given as a number, not an array. The call returns 0, and the count of 2 below
  // shows no dialog was shown for it.
  EXPECT_EQ(Eval(QStringLiteral("CDZ.MessageBox('x', MsgBox_Warning, 4)")), QStringLiteral("0"));
  EXPECT_EQ(dialogs->asked.size(), 2u);
}

TEST_F(Automation, IniFileWritesSurviveTheProgramsOwnSave) {
  // The section and key are read back in lower case, so lookups ignore case.
  EXPECT_EQ(Eval(QStringLiteral("var f = CDZ.IniFile; f.SetStringValue('Script', 'Key', 'v1');"
                                " f.SetStringValue('System', 'CacheDir', '/tmp/script-cache/'); f.StringValue('script', 'key')")),
            QStringLiteral("v1"));
  // The program's own save runs after the script's writes. The file is then reread from disk to
  // see whether they survived it.
  ASSERT_EQ(WriteIniSettings(), 0);
  IniFile file(SettingsFilePath());
  ASSERT_EQ(file.Load(), IniFile::LoadResult::Ok);
  EXPECT_EQ(file.ReadString(QStringLiteral("Script"), QStringLiteral("Key"), {}), QStringLiteral("v1"));
  EXPECT_EQ(file.ReadString(QStringLiteral("System"), QStringLiteral("CacheDir"), {}), QStringLiteral("/tmp/script-cache/"));
}

TEST_F(Automation, RawSqlRunsUnlessTheHostRefusesIt) {
  // Item(2) reads the new value, because the song list is reloaded from the library on each
  // access.
  EXPECT_EQ(Eval(QStringLiteral("CDZ.Database.ExecSQL(\"UPDATE Songs SET Custom1='c'\"); CDZ.CurrentSongList.Item(2).Custom1")),
            QStringLiteral("c"));
  // With raw SQL refused, the script gets an error instead of running the statement.
  context.AllowRawSql = false;
  EXPECT_EQ(Eval(QStringLiteral("CDZ.Database.ExecSQL('DELETE FROM Songs')")),
            QStringLiteral("error: Error: SQL of a script is not allowed here."));
  // All three rows remain, so the DELETE never ran.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Songs")), QStringLiteral("3"));
}

TEST_F(Automation, ProgressBarsComeAndGoWithTheirObjectsAndDoNotNest) {
  // Instances are counted relative to this starting value, so other live bars do not affect the
  // check.
  const int before = TThreadedProgress::Instances();
  EXPECT_EQ(Eval(QStringLiteral("var p1 = CDZ.Progress; var p2 = CDZ.Progress; p1.MaxValue = 10; p1.Increase(); p1.Value")),
            QStringLiteral("1"));
  // Each access to CDZ.Progress makes a bar of its own.
  EXPECT_EQ(TThreadedProgress::Instances(), before + 2);
  // An event handled while a bar pumps reaches the script again; it must not pump once more.
  int nestedPumps = 0;
  // The queued call runs while the outer evaluation pumps events. Inside it the pumping flag must
  // be set, and the nested script must not end that state.
  QMetaObject::invokeMethod(qApp, [&] {
    EXPECT_TRUE(AutomationPumpingEvents());
    engine.evaluate(QStringLiteral("p2.Value = 5"));
    // One is added only if the flag has been cleared after the nested evaluation.
    nestedPumps += AutomationPumpingEvents() ? 0 : 1;
  }, Qt::QueuedConnection);
  Eval(QStringLiteral("p1.Text = 'working'"));
  EXPECT_EQ(nestedPumps, 0);
  // This releases the script's references to both bars.
  Eval(QStringLiteral("p1 = null; p2 = null"));
}

TEST(AutomationCli, ScriptPrintsTitlesAndFailsWithTheLine) {
  TempHome home;
  const QString ok = home.write(QStringLiteral("ok.js"),
                                "var it = CDZ.Database.QuerySongs('');\nconsole.log('tracks: ' + it.EOF);\n");
  const TCliResult r = RunCli({QStringLiteral("--home"), home.path(), QStringLiteral("script"), ok});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("tracks: true"))) << r.out.toStdString() << r.err.toStdString();
  const QString bad = home.write(QStringLiteral("bad.js"), "var a = 1;\nnoSuchThing();\n");
  // The second line calls an undefined name, so the run must fail with exit code 1.
  const TCliResult e = RunCli({QStringLiteral("--home"), home.path(), QStringLiteral("script"), bad});
  EXPECT_EQ(e.code, 1);
  EXPECT_TRUE(e.err.contains(QStringLiteral("bad.js\", Line: 2"))) << e.err.toStdString();
  EXPECT_TRUE(e.err.contains(QStringLiteral("ReferenceError"))) << e.err.toStdString();
}

TEST(AutomationCli, WatchdogStopsAnEndlessScript) {
  TempHome home;
  const QString loop = home.write(QStringLiteral("loop.js"), "for (;;) {}\n");
  // --timeout 1 sets the limit for the endless loop, and the stop must end the run with code 1 and
  // say so.
  const TCliResult r = RunCli({QStringLiteral("--home"), home.path(), QStringLiteral("script"), QStringLiteral("--timeout"),
                               QStringLiteral("1"), loop});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("longer than 1 s"))) << r.err.toStdString();
}

}  // namespace
