#pragma once
// Cadenzo on the session bus: other programs and shell scripts of the same user drive the
// player and read the library through org.cadenzo.Cadenzo (object /org/cadenzo/Cadenzo,
// interface org.cadenzo.Cadenzo1):
//   Version() → s                         the program's version text
//   Play() Pause() Stop() Next() Previous()
//   AddTracks(as paths, b playNow) → i    files (or CD tracks) added to Now Playing; the number
//   NowPlaying() → as                     the Now Playing list's paths, in order
//   CurrentIndex() → i                    the current entry (-1: none)
//   TrackCount() → i                      tracks in the library
//   FindTracks(s text, i limit) → aa{sv}  library tracks whose title, artist or album holds text
//                                         (ID, Title, Artist, Album, Path, Length), at most limit
//   ExecuteSQL(s sql) → aas               refused unless [Automation] AllowSqlOnBus=1: raw SQL
//                                         belongs to the user's own scripts inside the program
// Calls from another user's process are refused (the session bus is the user's own; the
// caller's uid is checked too).
//
// Threads: main thread; calls arrive through the event loop.
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class TFullPlayer;

class TAutomationBus : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.cadenzo.Cadenzo1")
 public:
  static constexpr const char* kServiceName = "org.cadenzo.Cadenzo";
  static constexpr const char* kObjectPath = "/org/cadenzo/Cadenzo";

  // player may be null (no playback commands then). Registers on bus; IsRegistered() says
  // whether the name was free.
  explicit TAutomationBus(TFullPlayer* player, const QDBusConnection& bus = QDBusConnection::sessionBus());
  ~TAutomationBus() override;
  bool IsRegistered() const { return registered_; }

 public Q_SLOTS:
  QString Version();
  void Play();
  void Pause();
  void Stop();
  void Next();
  void Previous();
  int AddTracks(const QStringList& paths, bool playNow);
  QStringList NowPlaying();
  int CurrentIndex();
  int TrackCount();
  QList<QVariantMap> FindTracks(const QString& text, int limit);
  QList<QStringList> ExecuteSQL(const QString& sql);

 private:
  bool callerAllowed();  // false (with the error reply sent) for another user's process
  bool needPlayer();
  TFullPlayer* player_;
  QDBusConnection bus_;
  bool registered_ = false;
};
