#pragma once
// The entry point of the model: the application object scripts see as CDZ, and the script
// control they see as Script.
#include <QJSValue>
#include <QObject>

struct TAutomationContext;

class TCDZApplication : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString VersionString READ VersionString)
  Q_PROPERTY(QObject* CurrentSongList READ CurrentSongList)
  Q_PROPERTY(QObject* SelectedSongList READ SelectedSongList)
  Q_PROPERTY(QObject* Player READ Player)
  Q_PROPERTY(QObject* IniFile READ IniFile)
  Q_PROPERTY(int VersionHi READ VersionHi)
  Q_PROPERTY(int VersionLo READ VersionLo)
  Q_PROPERTY(QObject* Database READ Database)
  Q_PROPERTY(int VersionRelease READ VersionRelease)
  Q_PROPERTY(QObject* Progress READ Progress)
  Q_PROPERTY(QObject* CommonDialog READ CommonDialog)

 public:
  enum EnumMsgBox { MsgBox_Warning = 0, MsgBox_Error = 1, MsgBox_Information = 2, MsgBox_Confirmation = 3 };
  Q_ENUM(EnumMsgBox)
  enum EnumCacheStatus { Cache_None = 0, Cache_Queued = 1, Cache_Cached = 2 };
  Q_ENUM(EnumCacheStatus)
  enum EnumChannels { ChannelsMono = 0, ChannelsStereo = 1 };
  Q_ENUM(EnumChannels)

  explicit TCDZApplication(TAutomationContext& context) : context_(context) {}

  QString VersionString() const { return QStringLiteral("1.4.1"); }
  int VersionHi() const { return 1; }
  int VersionLo() const { return 4; }
  int VersionRelease() const { return 1; }
  QObject* CurrentSongList() const;
  QObject* SelectedSongList() const;
  QObject* Player() const;
  QObject* IniFile() const;
  QObject* Database() const;
  QObject* Progress() const;
  QObject* CommonDialog() const;
  // Shows the message with the buttons numbered in buttons (an array of 0..12); the pressed
  // button's result, Cancel (2) when the box was closed without one, 0 when buttons is no array.
  Q_INVOKABLE int MessageBox(const QString& text, int msgType, const QJSValue& buttons);

 private:
  TAutomationContext& context_;
};

class TCDZScriptControl : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool Terminate READ Terminate)

 public:
  bool Terminate() const { return terminate_; }
  // Set by the host when the program closes while the script runs.
  void SetTerminate() { terminate_ = true; }

 private:
  bool terminate_ = false;
};
