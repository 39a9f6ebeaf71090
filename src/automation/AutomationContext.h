#pragma once
// What the automation objects need of the running program, handed to them instead of globals.
// The main window fills the track-list callbacks; the command-line tool leaves them empty.
#include <QString>
#include <functional>

#include "library/SongData.h"

class QJSEngine;
class QObject;
class TFullPlayer;

struct TAutomationContext {
  // The player, started on first use when the host wants (none: player members do nothing).
  std::function<TFullPlayer*()> Player;
  // The records of the track list now shown, and its selected records (none: empty lists).
  std::function<TSongRefs()> CurrentTracks;
  std::function<TSongRefs()> SelectedTracks;
  // Whether scripts may run SQL of their own (ExecSQL, QuerySongs). A front that serves other
  // programs (D-Bus) turns it off.
  bool AllowRawSql = true;

  TFullPlayer* PlayerOrNull() const { return Player ? Player() : nullptr; }
};

// Puts the application object under the name CDZ, a script control under the name Script and
// the enumeration values (EnumMsgBox, EnumCacheStatus, EnumChannels, each value also as a global
// name) into the engine's global object. The context must outlive the engine.
void InstallAutomation(QJSEngine& engine, TAutomationContext& context);

// Raises a script error in the engine that owns object (a plain trace when it has none).
void ThrowScriptError(const QObject* object, const QString& message);
// Hands a new object to the engine: the engine frees it when no script holds it.
QObject* ToScript(QObject* object);
// True while a progress object lets the main thread process events: a host must not start a
// script (or call into a running one) then.
bool AutomationPumpingEvents();
