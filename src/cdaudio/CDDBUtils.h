#pragma once
// freedb look-ups of audio CDs: the entry points. The look-up runs on a worker with a progress
// display: the exchange (CddbProtocol.h), the choice among matches in the results dialog
// (installed by the GUI), and the apply (CddbApply.h).
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "cdaudio/CddbTypes.h"

class TSongListData;

// Whether a network interface other than loopback is up with an address.
bool ComputerIsOnline();
// Looks up the audio CD in the device when the library knows its table of contents (main thread).
void StartFreedbQuery(const QString& device);
// A disc that has just appeared in a drive (or an image standing in for one) and that the
// library does not know: on a worker with a progress display its tracks are stored as songs of
// its medium; then, when the computer is online and the CD title file does not name the disc,
// it is looked up in freedb. False when no thread started (main thread).
bool StartUnknownCdLookup(const QString& device);

// The results dialog "Import Freedb Album data": sets each disc's ChosenMatch; 0 apply,
// -1 do not. Runs on the main thread. Installed by the GUI; without one nothing is applied.
using TCDDBResultsDialog = std::function<int(TQueryCDDB& query)>;
void SetCDDBResultsDialog(TCDDBResultsDialog dialog);

// The shortcut (one disc and the single-disc flag): no match → "This audio CD was not found in
// Freedb." and -1; one match → 0 without a dialog. Otherwise the dialog, on the main thread.
int ShowCDDBResults(TQueryCDDB& query, bool shortcut);

// Exchange, choice and apply on the calling worker. 0 after the exchange whatever was chosen,
// -1 when the query has no disc.
int RunFreedbQuery(std::unique_ptr<TQueryCDDB> query, const std::vector<TSongListData*>* tracks, bool shortcut);

// Starts RunFreedbQuery on a worker with a progress display (main thread). False when no
// thread started.
bool StartFreedbLookup(std::unique_ptr<TQueryCDDB> query, bool shortcut);
