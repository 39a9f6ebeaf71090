// A test DSP plug-in with three modules: "Doubler" (repeats the block, claims twice the frames
// whatever the buffer holds), "Silencer" (zeroes the block) and "Broken" (answers -5).
#include <string>

#include "FakeLog.h"
#include "cdz_plugin.h"

namespace {
int InitModule(winampDSPModule* m) {
  fake::Log(std::string("Init ") + m->description);
  return 0;
}
void QuitModule(winampDSPModule* m) { fake::Log(std::string("Quit ") + m->description); }
void Config(winampDSPModule*) {}

// capacity is in bytes, so room counts shorts; it copies only what fits but returns 2 * n anyway.
// Example: n 576, nch 2, capacity 4608 gives have 1152 and room 2304, so samples 1152 to 2303
// repeat the block.
int Double(winampDSPModule*, short* samples, int n, int, int nch, int, int capacity) {
  const int have = n * nch;
  const int room = capacity / 2;
  for (int i = have; i < 2 * have && i < room; ++i) samples[i] = samples[i - have];
  return 2 * n;
}
int Silence(winampDSPModule*, short* samples, int n, int, int nch, int, int) {
  for (int i = 0; i < n * nch; ++i) samples[i] = 0;
  return n;
}
// Answers a negative frame count whatever the input.
int Broken(winampDSPModule*, short*, int, int, int, int, int) { return -5; }

winampDSPModule gModules[3] = {
    {"Doubler", nullptr, nullptr, Config, InitModule, Double, QuitModule, nullptr, nullptr},
    {"Silencer", nullptr, nullptr, Config, InitModule, Silence, QuitModule, nullptr, nullptr},
    {"Broken", nullptr, nullptr, Config, InitModule, Broken, QuitModule, nullptr, nullptr},
};
// Only indices 0 to 2 give a module; any other gives null.
winampDSPModule* GetModule(int i) { return i >= 0 && i < 3 ? &gModules[i] : nullptr; }
winampDSPHeader gHeader = {CDZ_PLUGIN_ABI_VERSION, static_cast<int>(sizeof(winampDSPHeader)), DSP_HDRVER, "Fake DSP", GetModule};
}  // namespace

FAKE_LOG_EXPORT

extern "C" __attribute__((visibility("default"))) winampDSPHeader* winampDSPGetHeader2() { return &gHeader; }
