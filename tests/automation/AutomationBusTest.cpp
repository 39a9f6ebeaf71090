// Cadenzo on the session bus, driven from another process (dbus-send) on a private bus: the
// version, the library read, tracks added to Now Playing, and raw SQL refused unless allowed.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include "appcore/AppCore.h"
#include "automation/AutomationBus.h"
#include "core/Settings.h"
#include "formats/TagFixtures.h"
#include "playback/FullPlayer.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"
#include "support/TestSupport.h"

namespace {
// Runs dbus-send against the program while this thread serves the bus; its output.
struct TSent {
  // It stays -1 when the process never reports an exit code.
  int code = -1;
  QString out, err;
};
// dbus-send runs while a local event loop spins, so this thread keeps serving the bus object. A
// blocking waitForFinished would process no events, and the reply could never be produced.
TSent Send(const QString& method, const QStringList& args = {}) {
  QProcess p;
  QEventLoop loop;
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  // After 20 s the loop ends even without an answer, so a stuck call cannot hang the test.
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  // The method is prefixed with the interface name, so Send("Version") calls
  // org.cadenzo.Cadenzo1.Version. The args use dbus-send's type:value form, such as "int32:10".
  p.start(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                   QStringLiteral("--dest=org.cadenzo.Cadenzo"), QStringLiteral("/org/cadenzo/Cadenzo"),
                                                   QStringLiteral("org.cadenzo.Cadenzo1.") + method} + args);
  loop.exec();
  // Both outputs are read only after the loop ends, as the reply and any error text.
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}
}  // namespace

TEST(AutomationBus, AnotherProcessDrivesTheProgram) {
  TempHome home;
  // The settings point the plugin path at the built plugins folder and name the output plugin the
  // player uses.
  WriteAll(home.file(QStringLiteral("Cadenzo.ini")), "[System]\nWAPluginPath=" + BuiltProgram(QStringLiteral("plugins")).toUtf8() +
                                                         "\n[Player]\nOutputPlugin=out_null.so\n");
  TAppCore core(TCoreParts::LibraryTool());
  // Start() returns an empty string on success and the error text otherwise.
  ASSERT_EQ(core.Start(), QString());
  core.StartPlayer();
  const QString wav = home.file(QStringLiteral("tone.wav"));
  tagtest::MakeTone(wav, 1);
  QStringList files;
  for (const char* title : {"Song One", "Other Two"}) {
    // Spaces become underscores in the file name, so "Song One" gives Song_One.mp3.
    const QString mp3 = home.file(QString::fromLatin1(title).replace(u' ', u'_') + QStringLiteral(".mp3"));
    // lame encodes the tone, with the title tag set from the loop's title.
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QLatin1String(title), wav, mp3});
    TSongRef song = MakeRef<TSongListData>();
    // The encoded file's tags are read into the song record, and 0 means the load worked.
    ASSERT_EQ(LoadSongForPath(mp3, *song, {}, false, true, false, true), 0);
    song->IDMedia = MediaIdOfPath(mp3, true);
    // Both tracks are in the library before the bus exists, so TrackCount can expect 2.
    ASSERT_TRUE(StoreSong(*song));
    files << mp3;
  }
  TAutomationBus bus(core.Player());
  // Registration must succeed on the private session bus, or none of the calls below can reach the
  // object.
  ASSERT_TRUE(bus.IsRegistered());

  TSent r = Send(QStringLiteral("Version"));
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("string \"1.4.1\"")));
  EXPECT_TRUE(Send(QStringLiteral("TrackCount")).out.contains(QStringLiteral("int32 2")));
  // The search text "One" with a limit of 10 must match only the first title.
  r = Send(QStringLiteral("FindTracks"), {QStringLiteral("string:One"), QStringLiteral("int32:10")});
  EXPECT_TRUE(r.out.contains(QStringLiteral("Song One")) && !r.out.contains(QStringLiteral("Other Two"))) << r.out.toStdString();
  // The caller's text is a value: quotes and wildcards find nothing.
  r = Send(QStringLiteral("FindTracks"), {QStringLiteral("string:%' OR 1=1 --"), QStringLiteral("int32:10")});
  // If the text were pasted into the query, the OR clause would match every row. So finding
  // nothing shows it was treated as a literal value.
  EXPECT_FALSE(r.out.contains(QStringLiteral("Song One"))) << r.out.toStdString();

  // One existing file and one missing file are sent, and the reply count of 1 shows only the
  // existing one was added.
  r = Send(QStringLiteral("AddTracks"), {QStringLiteral("array:string:") + files[1] + u',' + home.file(QStringLiteral("missing.mp3")),
                                         QStringLiteral("boolean:false")});
  EXPECT_TRUE(r.out.contains(QStringLiteral("int32 1"))) << r.out.toStdString() << r.err.toStdString();
  r = Send(QStringLiteral("NowPlaying"));
  EXPECT_TRUE(r.out.contains(files[1])) << r.out.toStdString();

  // Raw SQL is the user's own scripts' business, unless the setting opens it to the bus.
  r = Send(QStringLiteral("ExecuteSQL"), {QStringLiteral("string:SELECT COUNT(*) FROM Songs")});
  // The call is refused with a named D-Bus error while the setting is off.
  EXPECT_NE(r.code, 0);
  EXPECT_TRUE(r.err.contains(QStringLiteral("org.cadenzo.Error.NotAllowed"))) << r.err.toStdString();
  // The next call is expected to see the change at once, without re-creating the bus object.
  EditSettings([](TSettingsValues& v) { v.AllowSqlOnBus = true; });
  r = Send(QStringLiteral("ExecuteSQL"), {QStringLiteral("string:SELECT COUNT(*) FROM Songs")});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  // The count comes back as the string "2", the two stored tracks.
  EXPECT_TRUE(r.out.contains(QStringLiteral("\"2\""))) << r.out.toStdString();
}
