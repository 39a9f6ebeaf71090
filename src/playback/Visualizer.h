#pragma once
// TVisualizer: feeds one visualisation module from the decoded audio. The input plug-in's
// decoding thread stores blocks in a ring of 600 slots of 2304 bytes (raw PCM, or ready-made
// spectrum and waveform bytes); a render thread takes the slot that matches the output's time,
// fills the module's spectrum and waveform arrays and calls its Render about every 35 ms.
//
// Threads: the ring and the module's arrays are guarded by the engine's vis lock (stores write,
// the render thread reads); Render runs on the render thread outside the lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "cdz_plugin.h"

class TWAVisPlugin;

enum class TVisKind : uint8_t { Raw = 0, Ready = 1 };

struct TVisSlot {
  int timestamp = 0;  // ms of output time
  TVisKind kind = TVisKind::Raw;
  int bytes = 0;  // bytes stored (the rest of the slot is not part of the block)
  int nch = 2;    // raw blocks: channels
  int bps = 2;    // raw blocks: bytes per sample
};

class TVisualizer {
 public:
  static constexpr int SlotCount = 600;
  static constexpr int SlotBytes = 2304;  // 576 stereo 16-bit frames; 2 x 576 spectrum + 2 x 576 waveform

  TVisualizer();
  TWAVisPlugin* Plugin = nullptr;
  winampVisModule* Module = nullptr;
  int Channels = 2;  // of later raw blocks (VSASetInfo)

  // Under the vis lock (write).
  void Store(TVisKind kind, const void* data, int bytes, int nch, int bps, int timestamp);
  void Empty();
  // Under the vis lock (read): moves the read index up to the output time t and fills the
  // module's arrays from that slot.
  void FillModule(int t);

  std::thread Thread;
  std::atomic<bool> TerminateRequested{false};
  std::atomic<bool> ThreadDone{false};
  uint64_t Serial = 0;

 private:
  std::unique_ptr<uint8_t[]> ring_;
  TVisSlot slots_[SlotCount];
  int read_ = 0;
  int write_ = 0;
};

// Fills spectrumData and waveformData of module from a raw PCM block of `bytes` bytes (nch
// interleaved channels of bps bytes per sample): the high byte of each of the first 576 frames'
// left and right samples (a mono block gives both channels the same value); frames the block
// does not hold are silence. Never reads past data + bytes.
void ConvertRawVisBlock(const uint8_t* data, int bytes, int nch, int bps, winampVisModule* module);
