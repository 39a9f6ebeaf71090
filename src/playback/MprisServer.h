#pragma once
// The desktop's media control: an MPRIS2 server (org.mpris.MediaPlayer2.cadenzo on the session
// bus, object /org/mpris/MediaPlayer2) over the internal player. Media keys and the desktop's
// player applets reach the player through it; transport commands run the same command table as
// the main window's application commands (PlayerCommands.h).
//
// The current track's picture goes out as mpris:artUrl: the folder image's file itself, or the
// embedded picture written once per track into the cache folder (CoverArtFileFolder; named by a
// hash of the track's path, only the current track's file kept), looked up on a worker.
//
// Threads: main thread only. Calls from the bus arrive through the event loop.
#include <QDBusConnection>
#include <QDBusContext>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <functional>

#include "Comps/LatestJob.h"
#include "Comps/MyUtils.h"

class TFullPlayer;
class TPlaylistEntry;

struct TMediaKeyHooks {
  // Commands are taken only while this answers true; without it, while the program runs
  // (AppState().AppRunning).
  std::function<bool()> Active;
  // Brings the main window to the front; CanRaise is true when set.
  std::function<void()> Raise;
  // Closes the program as its Exit command does (run after the bus reply has gone); CanQuit is
  // true when set.
  std::function<void()> Quit;
};

// The registered object; the adaptors hold the interfaces. Calls on the adaptors reach the bus
// through this object's call context (QDBusContext).
class TMprisServer : public QObject, protected QDBusContext {
  Q_OBJECT
 public:
  static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.cadenzo";
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
  static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
  static constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

  // Registers the object and the service name on bus (the session bus by default). Without a
  // bus, or when the name is taken and the per-process name too, it traces why and stays idle.
  TMprisServer(TFullPlayer& player, TMediaKeyHooks hooks,
               const QDBusConnection& bus = QDBusConnection::sessionBus());
  ~TMprisServer() override;
  TMprisServer(const TMprisServer&) = delete;
  TMprisServer& operator=(const TMprisServer&) = delete;

  bool IsRegistered() const { return registered_; }
  QString ServiceName() const { return serviceName_; }

  // Compares what the bus was last told with the player's state and sends PropertiesChanged for
  // what differs (and Seeked when the position jumped). Runs on the player's notifications and
  // from a timer for changes that have none (volume, modes, seeks from the window).
  void Refresh();

  // --- What the adaptors answer and do (public for them; main thread). ---
  bool Active() const;
  TFullPlayer* Player() const;
  const TMediaKeyHooks& Hooks() const { return hooks_; }
  QStringList MimeTypes() const { return mimeTypes_; }
  QString PlaybackStatus() const;
  QString LoopStatus() const;
  void SetLoopStatus(const QString& value);
  bool Shuffle() const;
  void SetShuffle(bool on);
  QVariantMap Metadata();
  double Volume() const;
  void SetVolume(double v);
  qlonglong PositionUs() const;
  bool CanGoNext() const;
  bool CanGoPrevious() const;
  bool CanPlay() const;
  bool CanPause() const;
  bool CanSeek() const;
  void Command(int command);  // a transport command of PlayerCommands.h, when Active
  void Play();
  void Pause();
  void Stop();
  void Seek(qlonglong offsetUs);
  void SetPosition(const QString& trackId, qlonglong positionUs);
  QString OpenUri(const QString& uri);  // an error text, empty when taken
  void ReplyError(const QString& name, const QString& text) const { sendErrorReply(name, text); }
  QString CurrentTrackId();

 Q_SIGNALS:
  void Seeked(qlonglong positionUs);

 private:
  QVariantMap PlayerProperties();
  void TrackCurrentEntry();
  void AnnounceSeek(qlonglong positionUs);
  void FollowArt(const QString& trackPath);

  QPointer<TFullPlayer> player_;
  TMediaKeyHooks hooks_;
  QDBusConnection bus_;
  QString serviceName_;
  bool registered_ = false;
  QStringList mimeTypes_;
  QVariantMap sent_;  // Player properties as last announced
  TRef<TPlaylistEntry> trackedEntry_;  // its number is trackSerial_
  quint64 trackSerial_ = 0;
  QTimer poll_;
  // Position seen at the last refresh while playing, and when, to notice seeks made elsewhere.
  qlonglong lastPositionUs_ = -1;
  QElapsedTimer sincePosition_;
  quint64 lastPositionTrack_ = 0;
  // mpris:artUrl of the track numbered artTrack_ (empty: none, or not known yet).
  quint64 artTrack_ = 0;
  QString artUrl_;
  TLatestJob artJob_;
};

// Where the embedded pictures for the desktop's players are written: "NowPlayingArt/" in the
// program's cache folder.
QString CoverArtFileFolder();
// The mpris:artUrl of a track's picture (run off the main thread): the folder image's file URL,
// else the embedded picture written into folder as "<hash of the path>.<type>" (its path into
// *written). Empty when the track has no picture of a known type or it cannot be written. The
// server removes the other files of the folder once the answer is the current track's.
QString CoverArtUrl(const QString& trackPath, const QString& folder, QString* written = nullptr);

// The program's server: started after the player exists, stopped before it goes. Start answers
// whether the server is on the bus (false without a session bus; the program goes on).
// Whether a session bus can be reached: its address is set, or the per-user bus socket of the
// runtime folder is there (where D-Bus looks without an address). Asking Qt for a bus that is
// not there leaves its D-Bus thread running to the end of the process for nothing.
bool SessionBusExpected();

bool StartMediaKeys(TFullPlayer& player, TMediaKeyHooks hooks = {});
void StopMediaKeys();
