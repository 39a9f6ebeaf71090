#pragma once
// The window procedure plug-ins reach when they talk to what they take for Winamp's main window:
// the WM_USER requests (version, play state, times, playlist position and entries, volume,
// panning, skin) and the WM_COMMAND buttons, answered from the internal player.
#include <QString>
#include <functional>

#include "playback/WAPluginEngine.h"

class TFullPlayer;

struct TSimWindowHooks {
  std::function<void(const QString& name)> SetSkin;  // request 200
  std::function<QString()> SkinName;                 // request 201
};

// The procedure for player's engine. Texts answered by requests 201, 211 and 212 live in one
// buffer of the process, replaced by each such request.
TWindowProc MakeWinampSimWindowProc(TFullPlayer& player, TSimWindowHooks hooks = {});
