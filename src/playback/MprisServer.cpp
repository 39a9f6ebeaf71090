/*
 * Publishes the player on the D-Bus session bus under the MPRIS root and Player interfaces, so
 * desktop media keys and panels can drive it. Two adaptors forward every property and call to
 * TMprisServer. The server reads TFullPlayer and runs commands through DispatchPlayerCommand, and
 * each change it makes is guarded by Active. Refresh runs on the player's signals and on a
 * one-second poll: it compares a fresh property snapshot with the last one sent, emits
 * PropertiesChanged for the differences, and reports seeks made elsewhere. Track ids come from a
 * serial bumped when the current entry changes. Cover art is found on a worker once per track. One
 * server lives in a static, replaced by StartMediaKeys and dropped by StopMediaKeys.
 */
#include "playback/MprisServer.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QCryptographicHash>
#include <QDir>
#include <QSaveFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "Comps/Trace.h"
#include "core/AppManage.h"
#include "core/AppPaths.h"
#include "core/FileNames.h"
#include "formats/CoverArt.h"
#include "library/SongData.h"
#include "playback/FullPlayer.h"
#include "playback/PlayerCommands.h"
#include "playback/WAPluginEngine.h"

namespace {
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The poll interval, in ms, for Refresh, which catches changes the player raises no signal for,
// such as volume and seeks.
constexpr int kPollMs = 1000;
// A position further than this from where the clock says playback should be counts as a seek.
constexpr qlonglong kSeekJumpUs = 2000000;

QString Latin(const char* text) { return QString::fromLatin1(text); }
}  // namespace

// org.mpris.MediaPlayer2
class TMprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool Fullscreen READ Fullscreen)
  Q_PROPERTY(bool CanSetFullscreen READ CanSetFullscreen)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  explicit TMprisRootAdaptor(TMprisServer* server) : QDBusAbstractAdaptor(server), server_(server) {}
  // These read true only while the matching hook is installed.
  bool CanQuit() const { return bool(server_->Hooks().Quit); }
  bool CanRaise() const { return bool(server_->Hooks().Raise); }
  bool Fullscreen() const { return false; }
  bool CanSetFullscreen() const { return false; }
  bool HasTrackList() const { return false; }
  QString Identity() const { return QStringLiteral("Cadenzo"); }
  QString DesktopEntry() const { return QStringLiteral("cadenzo"); }
  QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
  QStringList SupportedMimeTypes() const { return server_->MimeTypes(); }

 public Q_SLOTS:
  void Raise() {
    if (server_->Active() && server_->Hooks().Raise) server_->Hooks().Raise();
  }
  void Quit() {
    // After the reply: the close sequence may ask questions and run its own loops.
    if (server_->Active() && server_->Hooks().Quit)
      QTimer::singleShot(0, server_, [s = server_] {
        if (s->Hooks().Quit) s->Hooks().Quit();
      });
  }

 private:
  TMprisServer* server_;
};

// org.mpris.MediaPlayer2.Player
class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE setLoopStatus)
  Q_PROPERTY(double Rate READ Rate WRITE setRate)
  Q_PROPERTY(bool Shuffle READ Shuffle WRITE setShuffle)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE setVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(double MinimumRate READ MinimumRate)
  Q_PROPERTY(double MaximumRate READ MaximumRate)
  Q_PROPERTY(bool CanGoNext READ CanGoNext)
  Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
  Q_PROPERTY(bool CanPlay READ CanPlay)
  Q_PROPERTY(bool CanPause READ CanPause)
  Q_PROPERTY(bool CanSeek READ CanSeek)
  Q_PROPERTY(bool CanControl READ CanControl)

 public:
  explicit TMprisPlayerAdaptor(TMprisServer* server) : QDBusAbstractAdaptor(server), server_(server) {
    // Relaying the server's Seeked makes the signal go out on the Player interface.
    connect(server, &TMprisServer::Seeked, this, &TMprisPlayerAdaptor::Seeked);
  }
  QString PlaybackStatus() const { return server_->PlaybackStatus(); }
  QString LoopStatus() const { return server_->LoopStatus(); }
  void setLoopStatus(const QString& v) { server_->SetLoopStatus(v); }
  double Rate() const { return 1.0; }
  void setRate(double v) {
    if (v == 0.0) server_->Pause();  // a rate of 0 stands for Pause; others than 1 are out of range
  }
  bool Shuffle() const { return server_->Shuffle(); }
  void setShuffle(bool on) { server_->SetShuffle(on); }
  QVariantMap Metadata() const { return server_->Metadata(); }
  double Volume() const { return server_->Volume(); }
  void setVolume(double v) { server_->SetVolume(v); }
  qlonglong Position() const { return server_->PositionUs(); }
  double MinimumRate() const { return 1.0; }
  double MaximumRate() const { return 1.0; }
  bool CanGoNext() const { return server_->CanGoNext(); }
  bool CanGoPrevious() const { return server_->CanGoPrevious(); }
  bool CanPlay() const { return server_->CanPlay(); }
  bool CanPause() const { return server_->CanPause(); }
  bool CanSeek() const { return server_->CanSeek(); }
  bool CanControl() const { return true; }

 public Q_SLOTS:
  // Next, Previous and PlayPause go straight to commands. Pause, Stop and Play go through server
  // methods that first check the playback state.
  void Next() { server_->Command(pcNext); }
  void Previous() { server_->Command(pcPrevious); }
  void Pause() { server_->Pause(); }
  void PlayPause() { server_->Command(pcPlayPause); }
  void Stop() { server_->Stop(); }
  void Play() { server_->Play(); }
  void Seek(qlonglong Offset) { server_->Seek(Offset); }
  void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
    server_->SetPosition(TrackId.path(), Position);
  }
  void OpenUri(const QString& Uri) {
    const QString error = server_->OpenUri(Uri);
    // An empty result means the file was handled, or ignored while inactive; any other text goes
    // back to the caller as a NotSupported error.
    if (!error.isEmpty()) server_->ReplyError(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"), error);
  }

 Q_SIGNALS:
  void Seeked(qlonglong Position);

 private:
  TMprisServer* server_;
};

TMprisServer::TMprisServer(TFullPlayer& player, TMediaKeyHooks hooks, const QDBusConnection& bus)
    : player_(&player), hooks_(std::move(hooks)), bus_(bus) {
  // Without a connection nothing is registered and IsRegistered stays false; the server still
  // exists.
  if (!bus_.isConnected()) {
    Trace(TraceCat::Player, QStringLiteral("MPRIS: no session bus (%1); media keys are off.").arg(bus_.lastError().message()));
    return;
  }
  if (TWAPluginEngine* engine = player.Engine()) {
    const QMimeDatabase db;
    // Each extension is looked up as a file name: "MP3" becomes "x.mp3". The database's default
    // type is skipped and duplicates are dropped. Without an engine the list stays empty.
    for (const QString& ext : engine->CollectExtensions())
      for (const QMimeType& t : db.mimeTypesForFileName(QStringLiteral("x.") + ext.toLower()))
        if (!t.isDefault() && !mimeTypes_.contains(t.name())) mimeTypes_.append(t.name());
    mimeTypes_.sort();
  }
  // Both adaptors take the server as their parent, so they go when it does.
  new TMprisRootAdaptor(this);
  new TMprisPlayerAdaptor(this);
  if (!bus_.registerObject(Latin(kObjectPath), this)) {
    Trace(TraceCat::Player, QStringLiteral("MPRIS: cannot register %1: %2").arg(Latin(kObjectPath), bus_.lastError().message()));
    return;
  }
  // A second process (another home) takes the per-process name the MPRIS rules give for it.
  for (const QString& name : {Latin(kServiceName), Latin(kServiceName) + QStringLiteral(".instance") +
                                                       QString::number(::getpid())}) {
    if (bus_.registerService(name)) {
      serviceName_ = name;
      break;
    }
  }
  if (serviceName_.isEmpty()) {
    Trace(TraceCat::Player, QStringLiteral("MPRIS: cannot own %1: %2").arg(Latin(kServiceName), bus_.lastError().message()));
    // The object is unregistered again so that a failed start leaves nothing on the bus.
    bus_.unregisterObject(Latin(kObjectPath));
    return;
  }
  registered_ = true;
  Trace(TraceCat::Player, QStringLiteral("MPRIS: serving as ") + serviceName_);
  // Seeding sent_ means the first Refresh signals only real changes.
  sent_ = PlayerProperties();
  for (auto signal : {&TFullPlayer::OnCurrentChanged, &TFullPlayer::OnListChanged, &TFullPlayer::OnPlayStateChanged,
                      &TFullPlayer::OnEntriesAdded})
    connect(&player, signal, this, &TMprisServer::Refresh);
  connect(&player, &TFullPlayer::OnTrackStarted, this, &TMprisServer::Refresh);
  connect(&poll_, &QTimer::timeout, this, &TMprisServer::Refresh);
  poll_.start(kPollMs);
}

TMprisServer::~TMprisServer() {
  poll_.stop();
  // Name and object are released only when both were obtained.
  if (registered_) {
    bus_.unregisterService(serviceName_);
    bus_.unregisterObject(Latin(kObjectPath));
  }
}

TFullPlayer* TMprisServer::Player() const { return player_.data(); }

bool TMprisServer::Active() const {
  if (!player_) return false;
  // Without an Active hook, the application's running state decides.
  return hooks_.Active ? hooks_.Active() : AppState().AppRunning;
}

QString TMprisServer::PlaybackStatus() const {
  if (!player_ || !player_->IsPlaying()) return QStringLiteral("Stopped");
  return player_->IsPaused() ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

// Continuous plays the list again from its start; there is no repeat of one track, so "Track"
// turns Continuous on as well and reads back as "Playlist".
QString TMprisServer::LoopStatus() const {
  return player_ && player_->Continuous ? QStringLiteral("Playlist") : QStringLiteral("None");
}

void TMprisServer::SetLoopStatus(const QString& value) {
  if (!Active()) return;
  // Other values change nothing, but Refresh still runs.
  if (value == QStringLiteral("None"))
    player_->SetContinuous(false);
  else if (value == QStringLiteral("Playlist") || value == QStringLiteral("Track"))
    player_->SetContinuous(true);
  Refresh();
}

bool TMprisServer::Shuffle() const { return player_ && player_->Shuffle; }

void TMprisServer::SetShuffle(bool on) {
  if (!Active()) return;
  player_->SetShuffle(on);
  Refresh();
}

void TMprisServer::TrackCurrentEntry() {
  TPlaylistEntry* current = player_ ? player_->CurrentEntry() : nullptr;
  // The serial bumps only for a non-null new entry. A → none → A gives A a new id, since the
  // tracked entry was cleared in between.
  if (current == trackedEntry_) return;
  // Our own reference keeps the address from being reused by another entry while it is known.
  trackedEntry_ = TRef<TPlaylistEntry>::Retain(current);
  if (current) ++trackSerial_;
}

QString TMprisServer::CurrentTrackId() {
  TrackCurrentEntry();
  // kNoTrack stands for no current entry.
  return trackedEntry_ ? QStringLiteral("/org/cadenzo/track/%1").arg(trackSerial_) : Latin(kNoTrack);
}

QVariantMap TMprisServer::Metadata() {
  QVariantMap m;
  const QString id = CurrentTrackId();
  m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(id)));
  TSongListData* song = trackedEntry_ ? trackedEntry_->Song() : nullptr;
  if (!song) return m;
  qlonglong lengthMs = song->SongLength;
  // The engine's length is preferred while playing and known; otherwise the library's. ms become
  // µs: 215000 → 215000000.
  if (player_->IsPlaying() && player_->LengthMs() > 0) lengthMs = player_->LengthMs();
  if (lengthMs > 0) m.insert(QStringLiteral("mpris:length"), lengthMs * 1000);
  if (!song->SongTitle.isEmpty()) m.insert(QStringLiteral("xesam:title"), song->SongTitle);
  // xesam:artist is a list, so the single artist goes in a one-item list.
  if (!song->Artist.isEmpty()) m.insert(QStringLiteral("xesam:artist"), QStringList{song->Artist});
  if (!song->Album.isEmpty()) m.insert(QStringLiteral("xesam:album"), song->Album);
  if (!song->SongPath.isEmpty())
    m.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(song->SongPath).toString(QUrl::FullyEncoded));
  FollowArt(song->SongPath);
  // This stays empty until the worker's answer for the current track arrives.
  if (!artUrl_.isEmpty()) m.insert(QStringLiteral("mpris:artUrl"), artUrl_);
  return m;
}

// Once per track: its picture is looked up (and written) on a worker; the answer for the track
// still current announces itself through Refresh.
void TMprisServer::FollowArt(const QString& trackPath) {
  // The lookup runs once per track serial; later Metadata calls reuse artUrl_.
  if (artTrack_ == trackSerial_) return;
  artTrack_ = trackSerial_;
  // Cleared so the previous track's picture is not shown while the new lookup runs.
  artUrl_.clear();
  const QString folder = CoverArtFileFolder();
  using TArt = std::pair<QString, QString>;  // the URL, the file written
  artJob_.Start<TArt>(
      [trackPath, folder] {
        TArt art;
        art.first = CoverArtUrl(trackPath, folder, &art.second);
        return art;
      },
      [this, folder](TArt& art) {
        // Here, not on the worker: a worker of an earlier track must never remove this file.
        QDir dir(folder);
        // Every file but the one just written is removed. When nothing was written (a folder
        // picture, or no picture), the folder is emptied.
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
          if (dir.filePath(name) != art.second) dir.remove(name);
        artUrl_ = art.first;
        // Refresh runs only when a picture was found, so the new artUrl goes out.
        if (!artUrl_.isEmpty()) Refresh();
      });
}

// The trailing slash matters, because callers append file names directly.
QString CoverArtFileFolder() { return AppPaths::CacheDir() + QStringLiteral("NowPlayingArt/"); }

QString CoverArtUrl(const QString& trackPath, const QString& folder, QString* written) {
  const TCoverPicture picture = FindCoverPicture(trackPath);
  const QString type = CoverPictureType(picture.Data);
  // Empty when the track has no picture or its type cannot be told.
  if (picture.IsNull() || type.isEmpty()) return {};
  const auto fileUrl = [](const QString& path) {  // the file's own bytes, whatever their encoding
    return QStringLiteral("file://") + QString::fromLatin1(EncodePath(path).toPercentEncoding("/"));
  };
  // A picture in a folder file is pointed at where it is; nothing is written and written is left
  // untouched.
  if (picture.Origin == TCoverOrigin::FolderFile) return fileUrl(picture.File);
  // Embedded pictures get a name made from the first 24 hex digits of the SHA-1 of the track
  // path's bytes plus the type, so one track always maps to the same file.
  const QString name =
      QString::fromLatin1(QCryptographicHash::hash(EncodePath(trackPath), QCryptographicHash::Sha1).toHex().left(24)) +
      u'.' + type;
  QDir dir(folder);
  if (!dir.mkpath(QStringLiteral("."))) return {};
  // QSaveFile writes to a temporary file and puts it in place only on commit, so a reader never
  // sees half a picture.
  QSaveFile file(dir.filePath(name));
  if (!file.open(QIODevice::WriteOnly) || file.write(picture.Data) != picture.Data.size() || !file.commit()) {
    Trace(TraceCat::Player, QStringLiteral("MPRIS: cannot write the picture %1: %2").arg(file.fileName(), file.errorString()));
    return {};
  }
  if (written) *written = dir.filePath(name);
  return fileUrl(dir.filePath(name));
}

double TMprisServer::Volume() const { return player_ ? player_->GetVolume() : 0.0; }

void TMprisServer::SetVolume(double v) {
  // NaN is ignored and the rest is clamped: 1.5 becomes 1.0 and −0.2 becomes 0.
  if (!Active() || std::isnan(v)) return;
  player_->SetVolume(std::clamp(v, 0.0, 1.0));
  Refresh();
}

qlonglong TMprisServer::PositionUs() const {
  if (!player_ || !player_->IsPlaying()) return 0;
  // ms become µs, and negative positions are reported as 0.
  return std::max<qlonglong>(0, qlonglong(player_->PositionMs()) * 1000);
}

bool TMprisServer::CanGoNext() const {
  // With shuffle or continuous on, any non-empty list can go next. Otherwise there must be an
  // entry after the current one: with Count 3 and CurrentIndex 2, 3 < 3 is false.
  return player_ && player_->Count() > 0 &&
         (player_->Shuffle || player_->Continuous || player_->CurrentIndex + 1 < player_->Count());
}
// False for index −1 or 0.
bool TMprisServer::CanGoPrevious() const { return player_ && player_->CurrentIndex > 0; }
bool TMprisServer::CanPlay() const { return player_ && player_->Count() > 0; }
bool TMprisServer::CanPause() const { return player_ && player_->Count() > 0; }

bool TMprisServer::CanSeek() const {
  // Seeking needs playback, a known length, and an input plug-in whose module says it can seek.
  if (!player_ || !player_->IsPlaying() || player_->LengthMs() <= 0) return false;
  const TWAPluginEngine* engine = player_->Engine();
  const TWAInputPlugin* input = engine ? engine->CurrentInput() : nullptr;
  return input && input->Module && input->Module->is_seekable;
}

void TMprisServer::Command(int command) {
  if (!Active()) return;
  // Refresh runs at once so the command's effects go out without waiting for the poll.
  DispatchPlayerCommand(*player_, command);
  Refresh();
}

void TMprisServer::Play() {
  // Already playing: nothing to do. Paused: the play command resumes.
  if (player_ && player_->IsPlaying() && !player_->IsPaused()) return;
  Command(pcPlay);
}

void TMprisServer::Pause() {
  // Only a track that is really playing is paused, so a Pause while paused or stopped does
  // nothing.
  if (player_ && player_->IsPlaying() && !player_->IsPaused()) Command(pcPause);
}

void TMprisServer::Stop() {
  if (player_ && player_->IsPlaying()) Command(pcStop);
}

void TMprisServer::AnnounceSeek(qlonglong positionUs) {
  // The position baseline is reset here, so Refresh's jump check measures from the new position
  // and does not report this seek again.
  lastPositionUs_ = positionUs;
  lastPositionTrack_ = trackSerial_;
  sincePosition_.start();
  Q_EMIT Seeked(positionUs);
}

void TMprisServer::Seek(qlonglong offsetUs) {
  if (!Active() || !CanSeek()) return;
  const qlonglong lengthUs = qlonglong(player_->LengthMs()) * 1000;
  // Going back past the start clamps to 0: at 5 s with an offset of −10 s the target is 0.
  const qlonglong target = std::max<qlonglong>(0, PositionUs() + offsetUs);
  if (target > lengthUs) {  // past the end: the next track
    Command(pcNext);
    return;
  }
  // µs are truncated to whole ms.
  player_->SeekMs(int(target / 1000));
  AnnounceSeek(target);
}

void TMprisServer::SetPosition(const QString& trackId, qlonglong positionUs) {
  // CurrentTrackId brings the tracking up to date first, so a request for a track that is no
  // longer current is ignored.
  if (!Active() || !CanSeek() || trackId != CurrentTrackId()) return;
  // Positions before 0 or past the length are ignored, as MPRIS asks.
  if (positionUs < 0 || positionUs > qlonglong(player_->LengthMs()) * 1000) return;
  player_->SeekMs(int(positionUs / 1000));
  AnnounceSeek(positionUs);
}

QString TMprisServer::OpenUri(const QString& uri) {
  const QUrl url(uri);
  // Only local files are accepted, and the path must name an existing file; these errors are
  // returned even while inactive.
  if (!url.isLocalFile()) return QStringLiteral("Only file: locations can be played: ") + uri;
  const QString path = url.toLocalFile();
  if (!QFileInfo(path).isFile()) return QStringLiteral("No such file: ") + path;
  if (!Active()) return {};
  player_->AddFile(path);
  // The entry at the list's end is played.
  player_->PlayEntry(player_->Entry(player_->Count() - 1));
  Refresh();
  return {};
}

QVariantMap TMprisServer::PlayerProperties() {
  // Position is not in the snapshot, so it never appears in PropertiesChanged; seeks go out
  // through Seeked instead.
  return {{QStringLiteral("PlaybackStatus"), PlaybackStatus()},
          {QStringLiteral("LoopStatus"), LoopStatus()},
          {QStringLiteral("Shuffle"), Shuffle()},
          {QStringLiteral("Metadata"), Metadata()},
          {QStringLiteral("Volume"), Volume()},
          {QStringLiteral("CanGoNext"), CanGoNext()},
          {QStringLiteral("CanGoPrevious"), CanGoPrevious()},
          {QStringLiteral("CanPlay"), CanPlay()},
          {QStringLiteral("CanPause"), CanPause()},
          {QStringLiteral("CanSeek"), CanSeek()}};
}

void TMprisServer::Refresh() {
  if (!registered_ || !player_) return;
  const QVariantMap now = PlayerProperties();
  QVariantMap changed;
  for (auto it = now.cbegin(); it != now.cend(); ++it)
    if (sent_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  sent_ = now;
  if (!changed.isEmpty()) {
    QDBusMessage signal = QDBusMessage::createSignal(Latin(kObjectPath), kPropertiesInterface,
                                                     QStringLiteral("PropertiesChanged"));
    // The arguments are the interface name, the changed values, and an empty list of invalidated
    // properties.
    signal << Latin(kPlayerInterface) << changed << QStringList();
    bus_.send(signal);
  }
  // A seek made elsewhere (the window's Forward and Backward): the position is not where the
  // clock says it should be.
  const bool playing = player_->IsPlaying() && !player_->IsPaused();
  const qlonglong position = PositionUs();
  // The expected position is the baseline plus the elapsed time: baseline 10 000 000 µs after 1000
  // ms gives 11 000 000. An actual 40 000 000 is 29 s off, over kSeekJumpUs, so a seek is
  // announced. The check runs only while playing the same track.
  if (playing && lastPositionUs_ >= 0 && lastPositionTrack_ == trackSerial_ &&
      std::llabs(position - (lastPositionUs_ + sincePosition_.elapsed() * 1000)) > kSeekJumpUs) {
    AnnounceSeek(position);
    // AnnounceSeek has already set the new baseline.
    return;
  }
  // −1 while paused or stopped turns the check off until playback is heard again.
  lastPositionUs_ = playing ? position : -1;
  lastPositionTrack_ = trackSerial_;
  sincePosition_.start();
}

namespace {
std::unique_ptr<TMprisServer>& Server() {
  // One server for the process; resetting it unregisters the old one.
  static std::unique_ptr<TMprisServer> server;
  return server;
}

}  // namespace

bool SessionBusExpected() {
  // A bus is expected when its address is in the environment, or when the runtime folder has a
  // "bus" entry.
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

bool StartMediaKeys(TFullPlayer& player, TMediaKeyHooks hooks) {
  // The old server is dropped first, so its name is free before the new one asks for it.
  Server().reset();
  // Without a session bus there is nothing to offer media keys on, and asking for the bus would
  // leave Qt's D-Bus thread running to the end of the process for nothing.
  if (!SessionBusExpected()) {
    Trace(TraceCat::Player, "MPRIS: no session bus; media keys are off.");
    return false;
  }
  // The server is kept even when it did not register; the result tells the caller whether it did.
  Server() = std::make_unique<TMprisServer>(player, std::move(hooks));
  return Server()->IsRegistered();
}

void StopMediaKeys() { Server().reset(); }

#include "MprisServer.moc"
