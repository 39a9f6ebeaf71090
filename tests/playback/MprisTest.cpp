// The desktop's media control over D-Bus: a client on its own bus connection drives a real
// player (the plug-in engine over the built plug-ins, out_null as output) and reads what the
// server announces. Runs under dbus-run-session.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "Comps/MainThread.h"
#include "Comps/MyUtils.h"
#include "core/Settings.h"
#include "formats/CoverFixtures.h"
#include "formats/TagFixtures.h"
#include "library/SongData.h"
#include "playback/FullPlayer.h"
#include "playback/MprisServer.h"
#include "playback/PlayerCommands.h"
#include "playback/WAPluginEngine.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"
#include "out_null/out_null_record.h"

namespace {
const QString kService = QStringLiteral("org.mpris.MediaPlayer2.cadenzo");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProps = QStringLiteral("org.freedesktop.DBus.Properties");

bool Pump(const std::function<bool()>& done, int boundMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > boundMs) return false;
    ProcessPendingMainThreadCalls();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A value as it comes off the bus: structures and maps inside variants are demarshalled here.
QVariant Plain(const QVariant& v) {
  if (v.userType() == qMetaTypeId<QDBusVariant>()) return Plain(v.value<QDBusVariant>().variant());
  if (v.userType() == qMetaTypeId<QDBusArgument>()) {
    const QDBusArgument arg = v.value<QDBusArgument>();
    if (arg.currentSignature() == QStringLiteral("a{sv}")) {
      QVariantMap m = qdbus_cast<QVariantMap>(arg);
      for (auto it = m.begin(); it != m.end(); ++it) it.value() = Plain(it.value());
      return m;
    }
    if (arg.currentSignature() == QStringLiteral("as")) return qdbus_cast<QStringList>(arg);
  }
  return v;
}

// What out_null was asked, read through the copy of the plug-in the engine loaded (kept mapped
// for the run, see SetUpTestSuite).
cdz_out_null_record NullRecord() {
  static const auto get = reinterpret_cast<cdz_out_null_get_record_fn>(
      dlsym(dlopen(BuiltProgram(QStringLiteral("plugins/out_null.so")).toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD),
            "cdz_out_null_get_record"));
  return get ? *get() : cdz_out_null_record{};
}

// Records the signals the server sends.
class TSignalLog : public QObject {
  Q_OBJECT
 public:
  std::vector<QVariantMap> changed;  // PropertiesChanged of the Player interface
  std::vector<qlonglong> seeked;
  // The last announced value of a Player property (invalid when never announced).
  QVariant Last(const QString& name) const {
    for (auto it = changed.rbegin(); it != changed.rend(); ++it)
      if (it->contains(name)) return it->value(name);
    return {};
  }
 public Q_SLOTS:
  void OnChanged(const QDBusMessage& m) {
    if (m.arguments().value(0).toString() == kPlayer) changed.push_back(Plain(m.arguments().value(1)).toMap());
  }
  void OnSeeked(const QDBusMessage& m) { seeked.push_back(m.arguments().value(0).toLongLong()); }
};

class MprisTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The plug-ins stay mapped for the whole run, as in the program. Each test's engine unloads
    // them; then FFmpeg's tables for the life of the process would count as leaked, and a copy
    // loaded again at the same address would meet ThreadSanitizer's history of the last one.
    for (const char* name : {"in_cdzmp3.so", "in_ffmpeg.so", "out_null.so"})
      dlopen(BuiltProgram(QStringLiteral("plugins/") + QLatin1String(name)).toLocal8Bit().constData(), RTLD_NOW | RTLD_NODELETE);
    // A tagged MP3 and a plain WAV, made before any thread runs (the bus connection's thread
    // would make the fork of sox and lame unsafe).
    media_ = new QTemporaryDir;
    tone_ = media_->filePath(QStringLiteral("Second Tone.wav"));
    tagtest::MakeTone(tone_, 3);
    mp3_ = media_->filePath(QStringLiteral("first.mp3"));
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("Première"),
                                          QStringLiteral("--ta"), QStringLiteral("Band"), QStringLiteral("--tl"),
                                          QStringLiteral("Album"), tone_, mp3_});
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home_.file(QStringLiteral("Cadenzo.db"))));
    EditSettings([](TSettingsValues& s) { s.OutputPlugin = QStringLiteral("out_null.so"); });
    player_ = std::make_unique<TFullPlayer>(BuiltProgram(QStringLiteral("plugins")));
    ASSERT_NE(player_->Engine()->CurrentOutput(), nullptr);
    // Each track stays playing after it has been decoded, until it is stopped.
    player_->Engine()->SetConfigOverride(QStringLiteral("Player"), QStringLiteral("NullDrainMs"), QStringLiteral("600000"));
    player_->AddFile(mp3_);
    player_->AddFile(tone_);
    player_->WaitForScan();

    TMediaKeyHooks hooks;
    hooks.Active = [this] { return active_; };
    hooks.Raise = [this] { ++raised_; };
    hooks.Quit = [this] { ++quit_; };
    server_ = std::make_unique<TMprisServer>(*player_, hooks);
    ASSERT_TRUE(server_->IsRegistered());
    client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client")));
    ASSERT_TRUE(client_->isConnected());
    ASSERT_TRUE(client_->connect(kService, kPath, kProps, QStringLiteral("PropertiesChanged"), &log_,
                                 SLOT(OnChanged(QDBusMessage))));
    ASSERT_TRUE(client_->connect(kService, kPath, kPlayer, QStringLiteral("Seeked"), &log_, SLOT(OnSeeked(QDBusMessage))));
  }

  void TearDown() override {
    server_.reset();
    if (player_) player_->StopAndReset();
    player_.reset();
    client_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    CloseLibraryDatabase();
  }

  QDBusMessage Call(const QString& iface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, iface, method);
    m.setArguments(args);
    QDBusPendingCall call = client_->asyncCall(m);
    EXPECT_TRUE(Pump([&] { return call.isFinished(); })) << method.toStdString();
    return call.reply();
  }
  void Player(const char* method, const QVariantList& args = {}) {
    const QDBusMessage r = Call(kPlayer, QString::fromLatin1(method), args);
    EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << method << ": " << r.errorMessage().toStdString();
  }
  QVariant Get(const QString& iface, const char* name) {
    return Plain(Call(kProps, QStringLiteral("Get"), {iface, QString::fromLatin1(name)}).arguments().value(0));
  }
  QVariant Get(const char* name) { return Get(kPlayer, name); }
  QDBusMessage Set(const char* name, const QVariant& value) {
    return Call(kProps, QStringLiteral("Set"), {kPlayer, QString::fromLatin1(name), QVariant::fromValue(QDBusVariant(value))});
  }
  QVariantMap Metadata() { return Get("Metadata").toMap(); }
  QString TrackId() { return Metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(); }
  // Waits for the server to announce value for name.
  bool Announced(const char* name, const QVariant& value) {
    return Pump([&] { return log_.Last(QString::fromLatin1(name)) == value; }, 5000);
  }

  static inline QTemporaryDir* media_ = nullptr;
  static inline QString tone_, mp3_;
  TempHome home_;
  std::unique_ptr<TFullPlayer> player_;
  std::unique_ptr<TMprisServer> server_;
  std::unique_ptr<QDBusConnection> client_;
  TSignalLog log_;
  bool active_ = true;
  int raised_ = 0, quit_ = 0;
};

TEST_F(MprisTest, RootInterfaceAndHooks) {
  EXPECT_TRUE(client_->interface()->isServiceRegistered(kService).value());
  EXPECT_EQ(Get(kRoot, "Identity").toString(), QStringLiteral("Cadenzo"));
  EXPECT_EQ(Get(kRoot, "DesktopEntry").toString(), QStringLiteral("cadenzo"));
  EXPECT_TRUE(Get(kRoot, "CanQuit").toBool());
  EXPECT_TRUE(Get(kRoot, "CanRaise").toBool());
  EXPECT_FALSE(Get(kRoot, "HasTrackList").toBool());
  EXPECT_EQ(Get(kRoot, "SupportedUriSchemes").toStringList(), QStringList{QStringLiteral("file")});
  const QStringList mimes = Get(kRoot, "SupportedMimeTypes").toStringList();
  EXPECT_TRUE(mimes.contains(QStringLiteral("audio/mpeg"))) << mimes.join(u' ').toStdString();
  EXPECT_TRUE(Get("CanControl").toBool());
  EXPECT_EQ(Get("Rate").toDouble(), 1.0);
  EXPECT_EQ(Get("MinimumRate").toDouble(), 1.0);
  EXPECT_EQ(Get("MaximumRate").toDouble(), 1.0);

  EXPECT_EQ(Call(kRoot, QStringLiteral("Raise")).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(raised_, 1);
  // Quit answers first, then closes.
  EXPECT_EQ(Call(kRoot, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(Pump([&] { return quit_ == 1; }));

  // Without the hooks the program says it cannot raise or quit.
  server_.reset();
  server_ = std::make_unique<TMprisServer>(*player_, TMediaKeyHooks{[] { return true; }, {}, {}});
  EXPECT_FALSE(Get(kRoot, "CanQuit").toBool());
  EXPECT_FALSE(Get(kRoot, "CanRaise").toBool());
}

TEST_F(MprisTest, TransportFollowsTheMprisRules) {
  EXPECT_EQ(Get("PlaybackStatus").toString(), QStringLiteral("Stopped"));
  EXPECT_EQ(TrackId(), QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
  EXPECT_TRUE(Get("CanPlay").toBool());

  Player("Play");
  EXPECT_TRUE(player_->IsPlaying());
  EXPECT_EQ(player_->CurrentIndex, 0);
  EXPECT_TRUE(Announced("PlaybackStatus", QStringLiteral("Playing")));
  const QVariantMap meta = log_.Last(QStringLiteral("Metadata")).toMap();
  const QString first = meta.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
  EXPECT_TRUE(first.startsWith(QStringLiteral("/org/cadenzo/track/"))) << first.toStdString();
  EXPECT_EQ(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Première"));
  EXPECT_EQ(meta.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Band")});
  EXPECT_EQ(meta.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Album"));
  EXPECT_EQ(meta.value(QStringLiteral("xesam:url")).toString(), QUrl::fromLocalFile(mp3_).toString(QUrl::FullyEncoded));
  EXPECT_NEAR(meta.value(QStringLiteral("mpris:length")).toLongLong(), 3000000, 100000);
  EXPECT_EQ(TrackId(), first);
  const int opens = NullRecord().opens;

  // Play while playing changes nothing (no restart); Pause twice stays paused.
  Player("Play");
  EXPECT_EQ(NullRecord().opens, opens);
  Player("Pause");
  EXPECT_EQ(Get("PlaybackStatus").toString(), QStringLiteral("Paused"));
  EXPECT_TRUE(Announced("PlaybackStatus", QStringLiteral("Paused")));
  Player("Pause");
  EXPECT_EQ(Get("PlaybackStatus").toString(), QStringLiteral("Paused"));
  Player("Play");  // resumes
  EXPECT_EQ(Get("PlaybackStatus").toString(), QStringLiteral("Playing"));
  EXPECT_EQ(NullRecord().opens, opens);
  Player("PlayPause");
  EXPECT_EQ(Get("PlaybackStatus").toString(), QStringLiteral("Paused"));
  Player("PlayPause");
  EXPECT_EQ(Get("PlaybackStatus").toString(), QStringLiteral("Playing"));

  EXPECT_TRUE(Get("CanGoNext").toBool());
  EXPECT_FALSE(Get("CanGoPrevious").toBool());
  Player("Next");
  EXPECT_EQ(player_->CurrentIndex, 1);
  EXPECT_TRUE(player_->IsPlaying());
  const QVariantMap second = Metadata();
  EXPECT_NE(second.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(), first);
  EXPECT_EQ(second.value(QStringLiteral("xesam:url")).toString(), QUrl::fromLocalFile(tone_).toString(QUrl::FullyEncoded));
  EXPECT_TRUE(Announced("Metadata", second));
  EXPECT_TRUE(Announced("CanGoPrevious", true));
  EXPECT_TRUE(Announced("CanGoNext", false));
  Player("Previous");
  EXPECT_EQ(player_->CurrentIndex, 0);

  Player("Stop");
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_TRUE(Announced("PlaybackStatus", QStringLiteral("Stopped")));
  EXPECT_EQ(Get("Position").toLongLong(), 0);
  // Stop when stopped, Pause when stopped: nothing.
  Player("Stop");
  Player("Pause");
  EXPECT_EQ(Get("PlaybackStatus").toString(), QStringLiteral("Stopped"));

  // While the program is not running (starting or closing) the commands are not taken.
  active_ = false;
  Player("Play");
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ(Set("Volume", 0.9).type(), QDBusMessage::ReplyMessage);
  EXPECT_NE(player_->GetVolume(), 0.9);
}

TEST_F(MprisTest, SeekAndSetPosition) {
  EXPECT_FALSE(Get("CanSeek").toBool());  // nothing plays
  Player("Play");
  EXPECT_TRUE(Get("CanSeek").toBool());
  // out_null takes the whole track at once: the position soon is its end.
  ASSERT_TRUE(Pump([&] { return Get("Position").toLongLong() > 2950000; }));
  EXPECT_LT(Get("Position").toLongLong(), 3100000);
  const QString id = TrackId();

  struct TCase {
    const char* what;
    qlonglong offsetUs;
    int flushMs;
  } cases[] = {{"back 1 s", -1000000, 2000}, {"before the start", -60000000, 0}};
  for (const TCase& c : cases) {
    const int flushes = NullRecord().flushes;
    log_.seeked.clear();
    Player("Seek", {c.offsetUs});
    ASSERT_TRUE(Pump([&] { return NullRecord().flushes > flushes; })) << c.what;
    EXPECT_NEAR(NullRecord().last_flush_ms, c.flushMs, 60) << c.what;
    ASSERT_TRUE(Pump([&] { return !log_.seeked.empty(); })) << c.what;
    EXPECT_NEAR(log_.seeked.front(), qlonglong(c.flushMs) * 1000, 60000) << c.what;
    ASSERT_TRUE(Pump([&] { return Get("Position").toLongLong() > 2950000; })) << c.what;
  }

  int flushes = NullRecord().flushes;
  log_.seeked.clear();
  Player("SetPosition", {QVariant::fromValue(QDBusObjectPath(id)), qlonglong(1500000)});
  ASSERT_TRUE(Pump([&] { return NullRecord().flushes > flushes; }));
  EXPECT_NEAR(NullRecord().last_flush_ms, 1500, 30);
  ASSERT_TRUE(Pump([&] { return !log_.seeked.empty(); }));
  EXPECT_EQ(log_.seeked.front(), 1500000);

  // Another track's id, a position past the end or before the start: ignored.
  flushes = NullRecord().flushes;
  Player("SetPosition", {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/cadenzo/track/999"))), qlonglong(500000)});
  Player("SetPosition", {QVariant::fromValue(QDBusObjectPath(id)), qlonglong(9000000)});
  Player("SetPosition", {QVariant::fromValue(QDBusObjectPath(id)), qlonglong(-1)});
  EXPECT_EQ(NullRecord().flushes, flushes);

  // A seek past the end goes to the next track.
  Player("Seek", {qlonglong(60000000)});
  EXPECT_EQ(player_->CurrentIndex, 1);
  EXPECT_NE(TrackId(), id);
}

TEST_F(MprisTest, VolumeShuffleAndLoop) {
  EXPECT_EQ(Set("Volume", 0.25).type(), QDBusMessage::ReplyMessage);
  EXPECT_NEAR(player_->GetVolume(), 0.25, 0.005);
  EXPECT_TRUE(Pump([&] { return std::abs(log_.Last(QStringLiteral("Volume")).toDouble() - 0.25) < 0.005; }));
  Set("Volume", 1.7);
  EXPECT_NEAR(player_->GetVolume(), 1.0, 0.005);
  Set("Volume", -0.5);
  EXPECT_NEAR(player_->GetVolume(), 0.0, 0.005);

  Set("Shuffle", true);
  EXPECT_TRUE(player_->Shuffle);
  EXPECT_TRUE(Announced("Shuffle", true));
  Set("LoopStatus", QStringLiteral("Playlist"));
  EXPECT_TRUE(player_->Continuous);
  EXPECT_TRUE(Announced("LoopStatus", QStringLiteral("Playlist")));
  Set("LoopStatus", QStringLiteral("None"));
  EXPECT_FALSE(player_->Continuous);
  EXPECT_TRUE(Announced("LoopStatus", QStringLiteral("None")));
  Set("LoopStatus", QStringLiteral("Track"));  // no one-track repeat: the list repeats
  EXPECT_TRUE(player_->Continuous);
  EXPECT_EQ(Get("LoopStatus").toString(), QStringLiteral("Playlist"));

  // Changes made in the window (no notification of their own) reach the bus too.
  player_->SetShuffle(false);
  player_->SetVolume(0.6);
  EXPECT_TRUE(Announced("Shuffle", false));
  EXPECT_TRUE(Pump([&] { return std::abs(log_.Last(QStringLiteral("Volume")).toDouble() - 0.6) < 0.005; }));
}

TEST_F(MprisTest, OpenUriPlaysALocalFileOnly) {
  const QDBusMessage bad = Call(kPlayer, QStringLiteral("OpenUri"), {QStringLiteral("http://example.org/a.mp3")});
  EXPECT_EQ(bad.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(player_->Count(), 2);
  Player("OpenUri", {QUrl::fromLocalFile(tone_).toString()});
  EXPECT_EQ(player_->Count(), 3);
  EXPECT_EQ(player_->CurrentIndex, 2);
  EXPECT_TRUE(player_->IsPlaying());
  player_->WaitForScan();
}

// mpris:artUrl: the embedded picture written into the cache folder, the folder image itself, and
// only the current track's file kept there.
TEST_F(MprisTest, ArtUrlShowsTheEmbeddedPictureOrTheFolderImage) {
  const QString dir = home_.file(QStringLiteral("art"));
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString tagged = dir + QStringLiteral("/tagged.mp3"), plain = dir + QStringLiteral("/plain.wav");
  WriteAll(tagged, ReadAll(mp3_));
  WriteAll(plain, ReadAll(tone_));
  const QByteArray embedded = covertest::Picture(16, 16), folderImage = covertest::Picture(8, 8, "PNG");
  ASSERT_TRUE(covertest::AddPictures(tagged, {{3, embedded}}));
  WriteAll(dir + QStringLiteral("/Folder.png"), folderImage);
  player_->Clear();
  player_->AddFile(tagged);
  player_->AddFile(plain);
  player_->WaitForScan();
  const auto artFile = [&] {
    return QUrl(Metadata().value(QStringLiteral("mpris:artUrl")).toString()).toLocalFile();
  };

  player_->PlayEntry(player_->Entry(0));
  ASSERT_TRUE(Pump([&] { return !artFile().isEmpty(); }, 5000));
  const QString cached = artFile();
  EXPECT_TRUE(cached.startsWith(CoverArtFileFolder())) << cached.toStdString();
  EXPECT_TRUE(cached.endsWith(QStringLiteral(".jpg"))) << cached.toStdString();
  EXPECT_EQ(ReadAll(cached), embedded);
  EXPECT_TRUE(Pump([&] { return log_.Last(QStringLiteral("Metadata")).toMap().contains(QStringLiteral("mpris:artUrl")); }, 5000));

  player_->PlayEntry(player_->Entry(1));
  ASSERT_TRUE(Pump([&] { return artFile() == dir + QStringLiteral("/Folder.png"); }, 5000)) << artFile().toStdString();
  EXPECT_TRUE(Pump([&] { return QDir(CoverArtFileFolder()).isEmpty(); }, 5000));  // the last track's file went

  // Back to the first track: its picture is written again, and read by the applets as before.
  player_->PlayEntry(player_->Entry(0));
  ASSERT_TRUE(Pump([&] { return artFile() == cached; }, 5000)) << artFile().toStdString();
  EXPECT_EQ(ReadAll(cached), embedded);
  EXPECT_EQ(QDir(CoverArtFileFolder()).entryList(QDir::Files).size(), 1);
}

// The media keys and the window's application commands.
TEST_F(MprisTest, CommandTable) {
  struct TCase {
    int command;
    double before, after;
  } volume[] = {{pcVolumeUp, 0.5, 0.53}, {pcVolumeDown, 0.5, 0.47}, {pcVolumeUp, 0.99, 1.0}, {pcVolumeDown, 0.01, 0.0}};
  for (const TCase& c : volume) {
    player_->SetVolume(c.before);
    EXPECT_EQ(DispatchPlayerCommand(*player_, c.command), 1);
    EXPECT_NEAR(player_->GetVolume(), c.after, 0.005) << c.command << " from " << c.before;
  }
  EXPECT_EQ(DispatchPlayerCommand(*player_, 15), 0);
  EXPECT_EQ(DispatchPlayerCommand(*player_, pcPlayPause), 1);  // stopped: plays
  EXPECT_TRUE(player_->IsPlaying());
  DispatchPlayerCommand(*player_, pcPause);  // pause is a toggle for the keys
  EXPECT_TRUE(player_->IsPaused());
  DispatchPlayerCommand(*player_, pcPlay);  // play resumes
  EXPECT_FALSE(player_->IsPaused());
  DispatchPlayerCommand(*player_, pcNext);
  EXPECT_EQ(player_->CurrentIndex, 1);
  DispatchPlayerCommand(*player_, pcPrevious);
  EXPECT_EQ(player_->CurrentIndex, 0);
  DispatchPlayerCommand(*player_, pcStop);
  EXPECT_FALSE(player_->IsPlaying());
}

TEST(MprisNoBus, TracedAndIdle) {
  TempHome home;
  TraceCapture trace;
  TFullPlayer player(BuiltProgram(QStringLiteral("plugins")));
  const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
  {
    TMprisServer server(player, {});
    TMprisServer offBus(player, {}, none);
    EXPECT_FALSE(offBus.IsRegistered());
    offBus.Refresh();
    // A second server on another connection takes the per-process name.
    if (server.IsRegistered()) {
      const QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
      TMprisServer second(player, {}, other);
      EXPECT_TRUE(second.IsRegistered());
      EXPECT_EQ(second.ServiceName(), kService + QStringLiteral(".instance") + QString::number(getpid()));
    }
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("other"));
  QDBusConnection::disconnectFromBus(QStringLiteral("none"));
  bool traced = false;
  for (const QString& l : trace.lines()) traced |= l.startsWith(QStringLiteral("MPRIS: no session bus"));
  EXPECT_TRUE(traced) << trace.lines().join(u'\n').toStdString();
}
// Closes the session bus connection the servers used before the process ends. A connection
// still open when Qt's D-Bus thread stops at exit is moved off that thread, and the events it
// still receives are then kept in thread data that the leak check reports.
class CloseSessionBus : public ::testing::Environment {
 public:
  void TearDown() override { QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name()); }
};
const auto* const kCloseSessionBus = ::testing::AddGlobalTestEnvironment(new CloseSessionBus);
}  // namespace

#include "MprisTest.moc"
