/*
 * State and time entries of an output that takes every write at once; each entry takes gLock, and
 * the output time reports the written time.
 */
#include "InstantClock.h"

namespace cdz::instant {

std::mutex gLock;
WrittenClock gClock;
int gPaused = 0;

int Pause(int pause) {
  std::lock_guard<std::mutex> g(gLock);
  const int was = gPaused;
  gPaused = pause;
  return was;
}

void Flush(int t) {
  std::lock_guard<std::mutex> g(gLock);
  gClock.Flush(t);
}

// Takes gLock through GetWrittenTime, so calling it while gLock is held would deadlock.
int GetOutputTime() { return GetWrittenTime(); }

int GetWrittenTime() {
  std::lock_guard<std::mutex> g(gLock);
  return gClock.Ms();
}

void SetVolume(int) {}
void SetPan(int) {}

}  // namespace cdz::instant
