/*
 * Maps a command number to one call on the player, returning 1 for the numbers it handles and 0
 * for any other number.
 */
#include "playback/PlayerCommands.h"

#include <algorithm>

#include "playback/FullPlayer.h"

int DispatchPlayerCommand(TFullPlayer& player, int command) {
  switch (command) {
    case pcVolumeDown:
      // Each step is clamped to 0..1: at volume 0.02, Volume Down sets max(0, -0.01) = 0.
      player.SetVolume(std::max(0.0, player.GetVolume() - kVolumeStep));
      return 1;
    case pcVolumeUp:
      player.SetVolume(std::min(1.0, player.GetVolume() + kVolumeStep));
      return 1;
    case pcNext:
      player.Next();
      return 1;
    case pcPrevious:
      player.Previous();
      return 1;
    case pcStop:
      player.StopAndReset();
      return 1;
    case pcPlayPause:
      // Play/Pause pauses or resumes while a track plays, and otherwise starts playback.
      if (player.IsPlaying())
        player.TogglePause();
      else
        player.Play();
      return 1;
    case pcPlay:
      player.Play();
      return 1;
    case pcPause:
      player.TogglePause();
      return 1;
    case pcFadeStop:
      player.FadeStop();
      return 1;
    case pcStopAfterCurrent:
      player.SetStopAfterCurrent(!player.StopAfterCurrent());
      return 1;
    default:
      return 0;
  }
}
