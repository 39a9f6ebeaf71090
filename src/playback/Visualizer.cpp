/*
 * Carries visualization data from the decoding thread to a render thread. Store writes each block
 * into the next slot of a fixed ring together with its timestamp. On the render thread, FillModule
 * advances to the slot matching the output time minus the module's latency and copies it,
 * converting raw PCM, into the module's spectrum and waveform arrays. RenderLoop renders about
 * every 35 ms until asked to stop, then hands FinishVisualizer to the main thread. visLock guards
 * the current visualizer, and each visualizer carries a serial so that late calls meant for a
 * replaced one are ignored.
 */
#include "playback/Visualizer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/Trace.h"
#include "playback/WAPluginEngineImpl.h"

namespace {
void VisTrace(const char* text) { Trace(TraceCat::Player, text); }

// The most significant byte of the sample at p (bps bytes, little endian); 8-bit samples are
// unsigned and are made signed first.
uint8_t HighByte(const uint8_t* p, int bps) {
  // For 8-bit samples, 128 becomes 0 and 0 becomes 128, so the byte reads as signed, like the top
  // byte of wider samples.
  if (bps == 1) return static_cast<uint8_t>(p[0] ^ 0x80);
  return p[bps - 1];
}
}  // namespace

// Both arrays get the same high bytes, up to 576 per channel, and mono copies the left channel to
// the right. Example: 2 channels of 2 bytes make 4-byte frames, so a 1000-byte block fills frames
// 0 to 249.
void ConvertRawVisBlock(const uint8_t* data, int bytes, int nch, int bps, winampVisModule* module) {
  module->spectrumNch = 2;
  module->waveformNch = 2;
  std::memset(module->spectrumData, 0, sizeof module->spectrumData);
  std::memset(module->waveformData, 0, sizeof module->waveformData);
  if (!data || bytes <= 0 || nch <= 0 || bps <= 0 || bps > 4) return;
  const long frameBytes = static_cast<long>(nch) * bps;
  for (int k = 0; k < 576; ++k) {
    const long frame = k * frameBytes;
    if (frame + frameBytes > bytes) break;  // the block ends here: the rest stays silent
    const uint8_t left = HighByte(data + frame, bps);
    const uint8_t right = nch >= 2 ? HighByte(data + frame + bps, bps) : left;
    module->spectrumData[0][k] = module->waveformData[0][k] = left;
    module->spectrumData[1][k] = module->waveformData[1][k] = right;
  }
}

TVisualizer::TVisualizer() : ring_(new uint8_t[static_cast<size_t>(SlotCount) * SlotBytes]()) {}

void TVisualizer::Store(TVisKind kind, const void* data, int bytes, int nch, int bps, int timestamp) {
  // A null block stores nothing but still takes a slot; a block larger than a slot is cut to
  // SlotBytes.
  const int n = data ? std::clamp(bytes, 0, SlotBytes) : 0;
  TVisSlot& slot = slots_[write_];
  uint8_t* dest = ring_.get() + static_cast<size_t>(write_) * SlotBytes;
  if (n > 0) std::memcpy(dest, data, static_cast<size_t>(n));
  // Ready slots are padded with zeros and always count as full, because FillModule copies the
  // whole spectrum and waveform size from them.
  if (kind == TVisKind::Ready && n < SlotBytes) std::memset(dest + n, 0, static_cast<size_t>(SlotBytes - n));
  slot.kind = kind;
  slot.timestamp = timestamp;
  slot.bytes = kind == TVisKind::Ready ? SlotBytes : n;
  slot.nch = nch;
  slot.bps = bps;
  // The writer never waits for the reader: once the ring wraps, the oldest slot is overwritten.
  write_ = (write_ + 1) % SlotCount;
}

// Resets only the indices and each slot's timestamp and size; the ring bytes and each slot's kind
// stay as they were.
void TVisualizer::Empty() {
  read_ = 0;
  write_ = 0;
  for (TVisSlot& s : slots_) {
    s.timestamp = 0;
    s.bytes = 0;
  }
}

void TVisualizer::FillModule(int t) {
  if (!Module) return;
  // Moves forward while the next slot has been written and is not stamped later than t. If no slot
  // qualifies, the slot shown last is shown again.
  for (;;) {
    const int next = (read_ + 1) % SlotCount;
    if (next == write_ || slots_[next].timestamp > t) break;
    read_ = next;
  }
  const TVisSlot& slot = slots_[read_];
  const uint8_t* block = ring_.get() + static_cast<size_t>(read_) * SlotBytes;
  if (slot.kind == TVisKind::Ready) {
    std::memcpy(Module->spectrumData, block, sizeof Module->spectrumData);
    std::memcpy(Module->waveformData, block + sizeof Module->spectrumData, sizeof Module->waveformData);
  } else {
    ConvertRawVisBlock(block, slot.bytes, slot.nch, slot.bps, Module);
  }
}

// ---- the engine's side ------------------------------------------------------------------

namespace {
void RenderLoop(TWAPluginEngine::TImpl* d, TVisualizer* vis) {
  using namespace std::chrono;
  while (!vis->TerminateRequested.load()) {
    winampVisModule* module = nullptr;
    {
      // The module pointer and the ring are read under the read lock. Render runs outside it, so
      // the decoding thread can store blocks in the meantime.
      TReadLock lock(d->visLock);
      module = vis->Module;
      if (module) {
        TWAOutputPlugin* out = d->currentOutput.load();
        const int outTime = out && out->Module && out->Module->GetOutputTime ? out->Module->GetOutputTime() : 0;
        // Data is chosen for the time being heard, moved back by the module's latency; when there
        // is no output time, 0 is used.
        vis->FillModule(outTime - module->latencyMs);
      }
    }
    if (!module || vis->TerminateRequested.load()) break;
    const auto start = steady_clock::now();
    VisTrace("Going to render Visualization.");
    try {
      if (module->Render) module->Render(module);
    } catch (...) {
      VisTrace("Exception in Visualization Render.");
    }
    const auto took = steady_clock::now() - start;
    // Aims at 35 ms per frame: a render that takes 10 ms leaves a 25 ms pause, and one longer than
    // 35 ms leaves no pause.
    const auto pause = milliseconds(35) - took;
    // Sleeps in short steps so that a stop request is seen soon.
    const auto until = steady_clock::now() + pause;
    while (!vis->TerminateRequested.load() && steady_clock::now() < until)
      std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(5), until - steady_clock::now()));
  }
  VisTrace("Visualization thread finished.");
  // Once ThreadDone is set, the main thread may free vis, so the serial is copied before that and
  // vis is not touched after.
  const uint64_t serial = vis->Serial;
  vis->ThreadDone = true;
  PostToMainThread([serial] {
    if (TWAPluginEngine* e = TWAPluginEngine::Instance()) e->Impl()->FinishVisualizer(serial);
  });
}
}  // namespace

void TWAPluginEngine::TImpl::StartVisualizer() {
  if (visPlugins.empty()) return;
  // Only module 0 of the first visualization plug-in is used.
  TWAVisPlugin* plugin = visPlugins.front().get();
  bool ending = false;
  {
    TReadLock lock(visLock);
    if (visualizer && !visualizer->TerminateRequested.load()) return;  // already running
    ending = visualizer != nullptr;
  }
  if (ending) StopVisualizer(true);  // let the one that is ending finish first
  if (!plugin->Header || !plugin->Header->getModule) return;
  winampVisModule* module = plugin->Header->getModule(0);
  if (!module) return;
  module->hwndParent = self->MainWindow();
  module->hDllInstance = plugin->Library;
  module->host = PluginHost();
  plugin->Module = module;
  plugin->SelectedIndex = 0;
  TVisualizer* vis = nullptr;
  {
    TWriteLock lock(visLock);
    visualizer = std::make_unique<TVisualizer>();
    vis = visualizer.get();
    vis->Plugin = plugin;
    vis->Module = module;
    vis->Serial = ++visualizerSerial;
    // Fixed at 44100 Hz stereo before Init.
    module->sRate = 44100;
    module->nCh = 2;
  }
  // Init succeeds when it returns 0; on failure the visualizer is dropped and no thread starts.
  const bool ok = module->Init && module->Init(module) == 0;
  plugin->Initialised = ok;
  if (!ok) {
    TWriteLock lock(visLock);
    visualizer.reset();
    return;
  }
  // The thread starts only after Init has succeeded, so Render never runs before it.
  vis->Thread = std::thread(RenderLoop, this, vis);
}

void TWAPluginEngine::TImpl::StopVisualizer(bool wait) {
  uint64_t serial = 0;
  {
    TReadLock lock(visLock);
    if (!visualizer) return;
    VisTrace("Sending signal to close Visualization.");
    visualizer->TerminateRequested = true;
    serial = visualizer->Serial;
  }
  // Without waiting, the FinishVisualizer call that the thread posts cleans up later.
  if (!wait) return;
  // The render thread may be waiting for the main thread (a send from Render): serve it. The
  // calls served may include the thread's own finish, which frees the visualizer: it is only
  // looked at under the lock, by its serial.
  auto ended = [this, serial] {
    TReadLock lock(visLock);
    return !visualizer || visualizer->Serial != serial || visualizer->ThreadDone.load();
  };
  while (!ended()) {
    ProcessPendingMainThreadCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Does nothing when one of the served calls has already finished this serial.
  FinishVisualizer(serial);
}

void TWAPluginEngine::TImpl::FinishVisualizer(uint64_t serial) {
  std::unique_ptr<TVisualizer> gone;
  {
    TWriteLock lock(visLock);
    // A serial mismatch means this visualizer was already finished or has been replaced.
    if (!visualizer || visualizer->Serial != serial) return;
    if (visualizer->Thread.joinable()) visualizer->Thread.join();
    VisTrace("Going to call Visualization Quit.");
    if (winampVisModule* m = visualizer->Module; m && m->Quit) m->Quit(m);
    if (visualizer->Plugin) visualizer->Plugin->Initialised = false;
    // Moved out, so the visualizer is destroyed only after the lock is released.
    gone = std::move(visualizer);
  }
}

int TWAPluginEngine::TImpl::VisMode(int* specNch, int* waveNch) const {
  TReadLock lock(visLock);
  // Returns 0 when no visualizer runs; otherwise both spectrum and waveform are given 2 channels.
  if (!visualizer) return 0;
  if (specNch) *specNch = 2;
  if (waveNch) *waveNch = 2;
  return 1;
}

void TWAPluginEngine::TImpl::StoreVisBlock(TVisKind kind, const void* data, int bytes, int nch, int bps,
                                           int timestamp) {
  // Write lock, because Store changes the ring that the render thread reads under the read lock.
  TWriteLock lock(visLock);
  if (!visualizer) return;
  visualizer->Store(kind, data, bytes, nch, bps, timestamp);
}

void TWAPluginEngine::TImpl::SetVisChannels(int nch) {
  TWriteLock lock(visLock);
  if (visualizer) visualizer->Channels = nch;
}

void TWAPluginEngine::TImpl::EmptyVisRing() {
  TWriteLock lock(visLock);
  if (visualizer) visualizer->Empty();
}
