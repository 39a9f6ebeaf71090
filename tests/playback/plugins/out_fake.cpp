// A test output plug-in: takes everything at once, never has audio pending, logs its calls.
// fake_set("output_time", ms) sets what GetOutputTime answers.
#include <atomic>
#include <string>

#include "FakeLog.h"
#include "cdz_plugin.h"

namespace {
std::atomic<int> gOutputTime{0};
std::atomic<long> gWritten{0};

void Config(cdz_hwnd) {}
void About(cdz_hwnd) {}
void Init() { fake::Log("Init"); }
void Quit() { fake::Log("Quit"); }
int Open(int rate, int nch, int bps, int, int) {
  fake::Log("Open " + std::to_string(rate) + " " + std::to_string(nch) + " " + std::to_string(bps));
  return 0;
}
void Close() { fake::Log("Close"); }
int Write(const char*, int len) {
  gWritten += len;
  return 0;
}
// Always 1 MiB free, so the input's wait loop never sleeps.
int CanWrite() { return 1 << 20; }
// Never playing, so the input posts end-of-track as soon as its last block is written.
int IsPlaying() { return 0; }
int Pause(int) { return 0; }
void SetVolume(int v) { fake::Log("SetVolume " + std::to_string(v)); }
void SetPan(int) {}
void Flush(int) {}
// Answers whatever the test set through fake_set("output_time").
int GetOutputTime() { return gOutputTime.load(); }
int GetWrittenTime() { return 0; }

Out_Module gModule = {CDZ_PLUGIN_ABI_VERSION, static_cast<int>(sizeof(Out_Module)), OUT_VER, "Fake output", 1, nullptr, nullptr, Config, About, Init, Quit,
                      Open, Close, Write, CanWrite, IsPlaying, Pause, SetVolume, SetPan, Flush, GetOutputTime,
                      GetWrittenTime, nullptr, 0};
}  // namespace

FAKE_LOG_EXPORT

extern "C" __attribute__((visibility("default"))) void fake_set(const char* key, int value) {
  // Any other key is ignored.
  if (std::string(key) == "output_time") gOutputTime = value;
}

extern "C" __attribute__((visibility("default"))) Out_Module* winampGetOutModule() { return &gModule; }
