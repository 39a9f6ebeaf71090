/*
 * Builds the CDZ object that scripts see in a QJSEngine, and the enumeration values they use. Each
 * getter on TCDZApplication makes a new wrapper object on every read and gives it to the
 * JavaScript engine, which frees it once it is unreachable. InstallAutomation puts CDZ and Script
 * on the global object. It also exposes each of TCDZApplication's own enums both as a named object
 * and as bare global constants.
 */
#include "automation/AutomationApp.h"

#include <QJSEngine>
#include <QMetaEnum>

#include "Comps/DialogService.h"
#include "Comps/Trace.h"
#include "automation/AutomationContext.h"
#include "automation/AutomationDialogs.h"
#include "automation/AutomationLibrary.h"
#include "automation/AutomationPlayer.h"
#include "automation/AutomationSongs.h"

QObject* ToScript(QObject* object) {
  // With JavaScriptOwnership the engine's garbage collector deletes the object once no script
  // value refers to it.
  QJSEngine::setObjectOwnership(object, QJSEngine::JavaScriptOwnership);
  return object;
}

void ThrowScriptError(const QObject* object, const QString& message) {
  // qjsEngine gives null for an object no engine knows; the error is then only traced and the
  // caller goes on.
  if (QJSEngine* engine = qjsEngine(object)) {
    engine->throwError(message);
  } else {
    Trace(TraceCat::Scripts, QStringLiteral("Script error: ") + message);
  }
}

namespace {
QObject* ListOf(const std::function<TSongRefs()>& source) {
  // An unset source gives an empty list instead of failing.
  return ToScript(new TCDZSongList(source ? source() : TSongRefs{}));
}
}  // namespace

QObject* TCDZApplication::CurrentSongList() const { return ListOf(context_.CurrentTracks); }
QObject* TCDZApplication::SelectedSongList() const { return ListOf(context_.SelectedTracks); }
QObject* TCDZApplication::Player() const { return ToScript(new TCDZPlayer(context_)); }
QObject* TCDZApplication::IniFile() const { return ToScript(new TCDZIniFile); }
QObject* TCDZApplication::Database() const { return ToScript(new TCDZDatabase(context_)); }
QObject* TCDZApplication::Progress() const { return ToScript(new TCDZProgress); }
QObject* TCDZApplication::CommonDialog() const { return ToScript(new TCDZCommonDialog); }

int TCDZApplication::MessageBox(const QString& text, int msgType, const QJSValue& buttons) {
  // A non-array gives mrNone (0).
  if (!buttons.isArray()) return mrNone;
  TMsgDlgButtons set = 0;
  const int n = buttons.property(QStringLiteral("length")).toInt();
  for (int i = 0; i < n; ++i) {
    const int b = buttons.property(quint32(i)).toInt();
    // Numbers out of range are dropped, so [0, 99] keeps only button 0.
    if (b >= 0 && b < mbCount) set |= Btn(TMsgDlgBtn(b));
  }
  // Types outside warning..confirmation become custom.
  const TMsgDlgType kind = msgType >= mtWarning && msgType <= mtConfirmation ? TMsgDlgType(msgType) : mtCustom;
  const int result = MessageDialog(text, kind, set);
  return result == mrNone ? mrCancel : result;
}

void InstallAutomation(QJSEngine& engine, TAutomationContext& context) {
  QJSValue global = engine.globalObject();
  global.setProperty(QStringLiteral("CDZ"), engine.newQObject(new TCDZApplication(context)));
  global.setProperty(QStringLiteral("Script"), engine.newQObject(new TCDZScriptControl));
  const QMetaObject& meta = TCDZApplication::staticMetaObject;
  // Starting at enumeratorOffset skips QObject's own enums; MsgBox_Error ends up both as
  // EnumMsgBox.MsgBox_Error and as the global MsgBox_Error, each 1.
  for (int e = meta.enumeratorOffset(); e < meta.enumeratorCount(); ++e) {
    const QMetaEnum en = meta.enumerator(e);
    QJSValue values = engine.newObject();
    for (int k = 0; k < en.keyCount(); ++k) {
      values.setProperty(QString::fromLatin1(en.key(k)), en.value(k));
      global.setProperty(QString::fromLatin1(en.key(k)), en.value(k));
    }
    global.setProperty(QString::fromLatin1(en.name()), values);
  }
}
