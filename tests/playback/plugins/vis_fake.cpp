// A test visualisation plug-in: keeps a copy of what its module was given at the last Render.
#include <atomic>
#include <cstring>
#include <string>

#include "FakeLog.h"
#include "cdz_plugin.h"

namespace {
std::mutex gSnapMutex;
unsigned char gSpectrum[2][576];
unsigned char gWaveform[2][576];
std::atomic<int> gRenders{0};

void Config(winampVisModule*) {}
int Init(winampVisModule* m) {
  fake::Log("Init " + std::to_string(m->sRate) + " " + std::to_string(m->nCh));
  return 0;
}
int Render(winampVisModule* m) {
  {
    std::lock_guard<std::mutex> lock(gSnapMutex);
    std::memcpy(gSpectrum, m->spectrumData, sizeof gSpectrum);
    std::memcpy(gWaveform, m->waveformData, sizeof gWaveform);
  }
  ++gRenders;
  return 0;
}
void Quit(winampVisModule*) { fake::Log("Quit"); }

winampVisModule gModule = {"Fake scope", nullptr, nullptr, 0, 0, 0, 0, 2, 2, {}, {}, Config, Init, Render, Quit,
                           nullptr, nullptr};
winampVisModule* GetModule(int i) { return i == 0 ? &gModule : nullptr; }
winampVisHeader gHeader = {CDZ_PLUGIN_ABI_VERSION, static_cast<int>(sizeof(winampVisHeader)), VIS_HDRVER, "Fake vis", GetModule};
}  // namespace

FAKE_LOG_EXPORT

// Copies the spectrum and waveform of the last render (2 x 576 bytes each); returns the number
// of renders so far.
extern "C" __attribute__((visibility("default"))) int fake_snapshot(unsigned char* spectrum, unsigned char* waveform) {
  std::lock_guard<std::mutex> lock(gSnapMutex);
  std::memcpy(spectrum, gSpectrum, sizeof gSpectrum);
  std::memcpy(waveform, gWaveform, sizeof gWaveform);
  return gRenders.load();
}

extern "C" __attribute__((visibility("default"))) winampVisHeader* winampVisGetHeader() { return &gHeader; }
