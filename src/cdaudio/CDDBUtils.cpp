/*
 * Starts freedb look-ups of audio CDs on worker threads and carries a query from the exchange,
 * through the choice, to the apply. Both entry points end in RunFreedbQuery on a TThreader. It
 * runs RunQuery, then ShowCDDBResults, then ApplyResults, and shows or hides the progress display
 * between them. The results dialog is a function installed by the GUI and guarded by a mutex,
 * because workers read it; it is then called through RunOnMainThread.
 */
#include "cdaudio/CDDBUtils.h"

#include <QNetworkInterface>
#include <mutex>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/Progress.h"
#include "Comps/Trace.h"
#include "scanning/CDTitleFile.h"
#include "cdaudio/CddbApply.h"
#include "cdaudio/CddbProtocol.h"
#include "library/DBPlus.h"
#include "scanning/AudioCdTracks.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"

bool ComputerIsOnline() {
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    const auto flags = i.flags();
    // Online means an interface that is up, running and not loopback has a global, non-link-local
    // address.
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
        flags.testFlag(QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry& a : i.addressEntries())
      if (a.ip().isGlobal() && !a.ip().isLinkLocal()) return true;
  }
  return false;
}

void StartFreedbQuery(const QString& device) {
  const int media = MediaIdOfMountPoint(device);
  std::unique_ptr<TQueryPlus> row =
      media > 0 ? OpenString(QStringLiteral("SELECT TOCData FROM Medias WHERE IDMedia=? AND IsAudioCD=1"), {media}) : nullptr;
  // Only media that the library records as an audio CD with a table of contents are queried;
  // anything else is traced and dropped.
  if (!row || row->Eof() || row->Str(0).isEmpty()) {
    Trace(TraceCat::CD, QStringLiteral("FREEDB: no table of contents known for ") + device);
    return;
  }
  (void)StartFreedbLookup(QueryFromLibrary(media), true);
}

bool StartUnknownCdLookup(const QString& device) {
  auto* threader = new TThreader;  // frees itself when the thread ends
  threader->OnCallProcObj = [device](TGenThread&, const QVariant&) {
    ProgressSetText(QStringLiteral("Reading the audio CD in %s"), {device}, 1);
    const int media = MediaIdOfPath(device, true);
    TSongRefs tracks;
    bool audio = false;
    // The worker returns quietly when there is no media id, the read fails, or the disc has no
    // audio.
    if (media <= 0 || ReadAudioCD(device, media, false, true, tracks, &audio) != 0 || !audio) return;
    if (!tracks.empty()) StoreSongs(Borrow(tracks), nullptr);
    TMediaInfo info;
    // A disc whose serial number is named in the CD title file already has a title, so freedb is
    // skipped, as it is when offline.
    const bool named = MediaInfoOfId(media, &info) && CDTitleOfSerial(info.SerialNumber).has_value();
    if (named || !ComputerIsOnline()) return;
    const std::vector<TSongListData*> list = Borrow(tracks);
    // The songs just read are passed on so that ApplyResults can update them.
    RunFreedbQuery(QueryFromLibrary(media), &list, true);
  };
  return TThreadedProgress::Start(*threader) != nullptr;
}

namespace {
// Function-local statics are built on first use, so the mutex and the installed dialog exist
// before any caller reads them.
std::mutex& DialogMutex() {
  static std::mutex m;
  return m;
}
TCDDBResultsDialog& InstalledDialog() {
  static TCDDBResultsDialog dialog;
  return dialog;
}
}  // namespace

void SetCDDBResultsDialog(TCDDBResultsDialog dialog) {
  std::lock_guard lock(DialogMutex());
  InstalledDialog() = std::move(dialog);
}

int ShowCDDBResults(TQueryCDDB& query, bool shortcut) {
  if (shortcut && query.Discs.size() == 1) {
    const size_t matches = query.Discs[0].Matches.size();
    if (matches == 0) {
      MessageDialog(QStringLiteral("This audio CD was not found in Freedb."), mtInformation, Btn(mbOK));
      return -1;
    }
    if (matches == 1) return 0;
  }
  TCDDBResultsDialog dialog;
  {
    std::lock_guard lock(DialogMutex());
    // The dialog is copied under the lock and called outside it, so a dialog installed meanwhile
    // does not affect this run.
    dialog = InstalledDialog();
  }
  if (!dialog) {
    Trace(TraceCat::CD, "FREEDB: no results dialog; nothing applied");
    return -1;
  }
  int result = -1;
  // result stays -1 unless the dialog sets it.
  RunOnMainThread([&] { result = dialog(query); });
  return result;
}

int RunFreedbQuery(std::unique_ptr<TQueryCDDB> query, const std::vector<TSongListData*>* tracks, bool shortcut) {
  if (!query || query->Discs.empty()) {
    ProgressSetVisible(false);
    MessageDialog(QStringLiteral("No audio CD is selected for the Freedb query. It will not continue."), mtInformation,
                  Btn(mbOK));
    return -1;
  }
  ProgressPushStage(1);
  const int discs = static_cast<int>(query->Discs.size());
  ProgressSetText(QStringLiteral("Freedb query for %s (%d of %d)"), {QStringLiteral("Audio CD"), 0, discs}, discs);
  // A failed exchange shows an error but still returns 0 after the stage is popped. The progress
  // is hidden while the dialog is up and shown again for the apply.
  if (RunQuery(*query) != 0) {
    MessageDialog(QStringLiteral("Freedb query did not finish successfully."), mtError, Btn(mbOK));
  } else {
    ProgressSetVisible(false);
    if (ShowCDDBResults(*query, shortcut) == 0) {
      ProgressSetVisible(true);
      ApplyResults(*query, tracks);
    }
  }
  ProgressPopStage();
  return 0;
}

bool StartFreedbLookup(std::unique_ptr<TQueryCDDB> query, bool shortcut) {
  auto* threader = new TThreader;  // frees itself when the thread ends
  // std::function needs a copyable callable, so the unique_ptr becomes a shared_ptr. The worker
  // moves the query's contents into a new unique_ptr, so the captured query is spent after one
  // run.
  std::shared_ptr<TQueryCDDB> shared(query.release());
  threader->OnCallProcObj = [shared, shortcut](TGenThread&, const QVariant&) {
    RunFreedbQuery(std::make_unique<TQueryCDDB>(std::move(*shared)), nullptr, shortcut);
  };
  return TThreadedProgress::Start(*threader) != nullptr;
}
