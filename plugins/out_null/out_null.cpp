// out_null: an output that takes everything at once and plays nothing, for tests and benchmarks.
// It records what it is asked (out_null_record.h). The setting Player/NullDrainMs makes IsPlaying
// stay 1 for that many ms after the last Write, as a real output playing out its buffer would.
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "OutputModule.h"
#include "InstantClock.h"
#include "PluginExport.h"
#include "cdz_plugin.h"
#include "out_null_record.h"

namespace {

using cdz::instant::gClock;
using cdz::instant::gLock;  // guards the record too
using cdz::instant::gPaused;
// Out_Module entries.
using cdz::instant::GetOutputTime;
using cdz::instant::GetWrittenTime;
using cdz::instant::SetPan;
using cdz::instant::SetVolume;

Out_Module gModule{};
// These are the counters and values that the exported functions hand out.
cdz_out_null_record gRecord{};
// The copy that cdz_out_null_get_record returns, so callers read the record without holding gLock.
cdz_out_null_record gSnapshot{};
bool gOpen = false;
int gDrainMs = 0;

// Uses a monotonic clock, so changes to the wall clock do not shorten or lengthen the drain.
int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}


void Config(cdz_hwnd) {}
void About(cdz_hwnd) {}
void Init() {}
void Quit() {}

// Reads the setting before taking gLock; text that is not a number gives 0, and a negative value
// is raised to 0. Clock rate example: 44100 Hz, 2 channels, 16 bits give 176400 bytes per second.
int Open(int samplerate, int numchannels, int bitspersamp, int, int) {
  int drain = 0;
  if (gModule.host && gModule.host->config_string) {
    char buf[32];
    if (gModule.host->config_string("Player", "NullDrainMs", buf, sizeof buf) > 0) drain = std::atoi(buf);
  }
  std::lock_guard<std::mutex> g(gLock);
  gRecord.opens++;
  gRecord.samplerate = samplerate;
  gRecord.channels = numchannels;
  gRecord.bitspersamp = bitspersamp;
  gOpen = true;
  gClock.Open(int64_t(samplerate) * numchannels * (bitspersamp / 8));
  gDrainMs = std::max(drain, 0);
  gPaused = 0;
  return 0;
}

void Close() {
  std::lock_guard<std::mutex> g(gLock);
  gRecord.closes++;
  gOpen = false;
}

int Write(const char*, int len) {
  std::lock_guard<std::mutex> g(gLock);
  gRecord.writes++;
  gRecord.largest_write = std::max(gRecord.largest_write, len);
  gRecord.total_bytes += len;
  gRecord.last_write_ns = NowNs();
  // Clearing this lets IsPlaying stamp the moment the drain after this write ends.
  gRecord.drained_ns = 0;
  gClock.Add(len);
  return 0;
}

// Always returns this amount, without the lock, even while paused or closed.
int CanWrite() { return 1 << 20; }

int IsPlaying() {
  std::lock_guard<std::mutex> g(gLock);
  const int64_t now = NowNs();
  // Returns 1 only within gDrainMs of the last Write; with no write since a reset, or a drain of
  // 0, it returns 0 at once.
  if (gRecord.last_write_ns != 0 && now - gRecord.last_write_ns < static_cast<int64_t>(gDrainMs) * 1000000) return 1;
  if (gRecord.drained_ns == 0) gRecord.drained_ns = now;
  return 0;
}

int Pause(int pause) {
  std::lock_guard<std::mutex> g(gLock);
  gRecord.pauses++;
  const int was = gPaused;
  // Stores the value as given, not reduced to 0 or 1.
  gPaused = pause;
  return was;
}

void Flush(int t) {
  std::lock_guard<std::mutex> g(gLock);
  gRecord.flushes++;
  gRecord.last_flush_ms = t;
  gClock.Flush(t);
}

}  // namespace

CDZ_OUTPUT_MODULE_GETTER(gModule, "Cadenzo Null Output v1.0", 0x4e55)

CDZ_PLUGIN_EXPORT const cdz_out_null_record* cdz_out_null_get_record(void) {
  std::lock_guard<std::mutex> g(gLock);
  // The pointer is always the same; each call overwrites the copy the previous call returned.
  gSnapshot = gRecord;
  return &gSnapshot;
}

CDZ_PLUGIN_EXPORT void cdz_out_null_reset(void) {
  std::lock_guard<std::mutex> g(gLock);
  // Zeroes only the record; the clock, drain time and pause state stay as they are.
  gRecord = {};
}
