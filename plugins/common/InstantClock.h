// The lock, written time and pause switch of an output that takes every write at once
// (out_disk, out_null): nothing waits in a device buffer, so its output time is its written
// time. Each such plug-in compiles InstantClock.cpp into itself and takes the Out_Module
// entries below under their interface names.
#pragma once

#include <mutex>

#include "WrittenClock.h"

namespace cdz::instant {

// Guards the plug-in's whole state: the decoding thread writes, the host's thread asks the times.
extern std::mutex gLock;
// Under gLock.
extern WrittenClock gClock;
extern int gPaused;

// Out_Module entries; each takes gLock.
int Pause(int pause);  // sets the switch; returns what it was
void Flush(int t);     // the written time goes on from t
int GetOutputTime();
int GetWrittenTime();
void SetVolume(int);  // nothing is heard: volume and pan do nothing
void SetPan(int);

}  // namespace cdz::instant
