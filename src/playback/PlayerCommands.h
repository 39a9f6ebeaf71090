#pragma once
// The player commands that reach the program from outside the window: the desktop's media keys
// and media control (MPRIS) and the main window's application commands. One table, so every way
// in does the same thing.
class TFullPlayer;

enum TPlayerCommand {
  pcVolumeDown = 9,
  pcVolumeUp = 10,
  pcNext = 11,
  pcPrevious = 12,
  pcStop = 13,
  pcPlayPause = 14,
  pcPlay = 46,
  pcPause = 47,
  // Ours, beyond the desktop's application command numbers.
  pcFadeStop = 200,
  pcStopAfterCurrent = 201,
};

// The step of the Volume Up and Volume Down commands.
inline constexpr double kVolumeStep = 0.03;

// Runs command on player: 9 volume down, 10 volume up, 11 next, 12 previous, 13 stop (and a new
// shuffle round), 14 play/pause (pause toggle while playing, else play), 46 play (resumes when
// paused), 47 pause (toggle), 200 stop with fade, 201 stop after the current track (toggle).
// Returns 1 when the command is one of these, 0 otherwise. The caller decides whether commands
// are taken at all (only while the program runs).
int DispatchPlayerCommand(TFullPlayer& player, int command);
