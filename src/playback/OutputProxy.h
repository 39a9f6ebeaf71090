#pragma once
// The output every input plug-in is given: it passes each call on to the selected output
// plug-in, and between two tracks of one format it may keep that output open, so the next
// track's samples follow the last one's without a gap. It then counts the new track's times
// from where its first sample was written, and reports once that sample is being heard. It
// also remembers why the output failed to open (the text the output reported).
//
// Threads: Open and Close come from the main thread (inside an input plug-in's Play and Stop),
// the writing calls from the input's decoding thread, the time questions from both. The
// output's own calls are made under the proxy's lock, one at a time.
#include <QString>
#include <functional>

#include "cdz_plugin.h"

namespace OutputProxy {

// The module to hand to input plug-ins as outMod.
Out_Module* Module();

// The output plug-in calls go to from the next Open on (main thread, while nothing plays).
void SetTarget(Out_Module* output);

// Called on the decoding thread once the first sample written after a kept-open switch is
// being heard. Set by the engine at start-up.
void SetOnSwitchHeard(std::function<void()> callback);

// True when the output is open for this format and may be kept open for the next track.
bool CanContinue(int rate, int channels);
// The next Close keeps the output open (what it holds plays on) for the Open that follows.
void KeepOpenOnNextClose();
// The output is open without a track: it plays out what the last track left.
bool HoldsTail();
// Whether the output still has something to play (asks it; starts a drain).
bool TailPlaying();
// Closes an output that was kept open.
void CloseKept();
// ms the output has played since it was opened (not counted per track).
int OutputClockMs();
// ms written to the output since it was opened, on the same clock (any thread).
int WrittenClockMs();

// The text an output reported when it failed (host->report_error), and whether the last Open
// failed. Reset by each Open.
void ReportError(const QString& text);
bool OpenFailed();
QString LastError();

}  // namespace OutputProxy
