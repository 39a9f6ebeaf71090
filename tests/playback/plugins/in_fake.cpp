// A test input plug-in: "decodes" a tone on its own thread, following the host's thread rules,
// and logs its calls. Controlled through fake_set: play_result (Play's answer), blocks (blocks
// per track, -1 endless).
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "FakeLog.h"
#include "cdz_plugin.h"

#ifndef FAKE_SIZE
// Both can be set at build time, so a variant of this plug-in can report another struct size or
// ABI version.
#define FAKE_SIZE static_cast<int>(sizeof(In_Module))
#endif
#ifndef FAKE_ABI
#define FAKE_ABI CDZ_PLUGIN_ABI_VERSION
#endif

namespace {
// A nonzero value makes Play return it at once, before output is opened.
std::atomic<int> gPlayResult{0};
// Read once per Play, so fake_set("blocks") takes effect at the next Play.
std::atomic<int> gBlocks{4};
std::atomic<bool> gStop{false};
std::atomic<bool> gPaused{false};
std::atomic<int> gPosition{0};
std::thread gThread;
bool gOpen = false;
std::string gLastFile;

extern In_Module gModule;

void Decode(int blocks) {
  // 576 frames times 2 channels, times 2 so the Doubler can fill a second copy.
  short buf[576 * 2 * 2];  // room for twice a block: DSP modules may double it
  int timestamp = 0;
  bool first = true;
  while (!gStop.load()) {
    // After the last block the thread waits for output to drain, then posts end-of-track and
    // returns; it stays joinable until Stop joins it.
    if (blocks == 0) {
      if (!gModule.outMod->IsPlaying()) {
        gModule.host->post(gModule.hMainWindow, CDZ_WM_ENDOFTRACK, 0, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    for (int i = 0; i < 576; ++i) buf[2 * i] = buf[2 * i + 1] = static_cast<short>(8000 * std::sin(i * 0.1));
    if (first) gModule.SetInfo(128, 44, 2, 1);
    first = false;
    gModule.SAAddPCMData(buf, 2304, 2, 16, timestamp);
    gModule.VSAAddPCMData(buf, 2304, 2, 16, timestamp);
    int frames = 576;
    // The DSP may change the frame count: the Doubler makes 576 into 1152.
    if (gModule.dsp_isactive()) frames = gModule.dsp_dosamples(buf, frames, 16, 2, 44100, sizeof buf);
    // Each frame is 4 bytes (2 channels of 16 bits); gStop is checked too, so Stop is never held
    // up by a full output.
    while (!gStop.load() && gModule.outMod->CanWrite() < frames * 4)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gModule.outMod->Write(reinterpret_cast<const char*>(buf), frames * 4);
    // 576 frames at 44100 Hz last about 13 ms.
    timestamp += 13;
    gPosition = timestamp;
    // Only positive counts fall, so -1 never reaches 0 and plays until Stop.
    if (blocks > 0) --blocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Config(cdz_hwnd) { fake::Log("Config"); }
void About(cdz_hwnd) { fake::Log("About"); }
void Init() { fake::Log("Init"); }
void Quit() { fake::Log("Quit"); }
void GetFileInfo(const char* file, char* title, int size, int* length) {
  (void)file;
  const char* text = "Artist X - Song Y";
  if (title && size > 0) {
    // Copies at most size - 1 characters and always ends the title with a terminator.
    std::strncpy(title, text, static_cast<size_t>(size - 1));
    title[size - 1] = '\0';
  }
  if (length) *length = 180000;
}
int InfoBox(const char*, cdz_hwnd) { return 0; }
int IsOurFile(const char* file) { return std::strstr(file, "claimed-by-fake") != nullptr; }
int Play(const char* file) {
  fake::Log(std::string("Play ") + file);
  if (int r = gPlayResult.load()) return r;
  if (gModule.outMod->Open(44100, 2, 16, -1, -1) < 0) return 1;
  gOpen = true;
  gModule.SAVSAInit(0, 44100);
  gModule.VSASetInfo(2, 44100);
  gModule.outMod->SetVolume(-666);
  gLastFile = file;
  gStop = false;
  gPosition = 0;
  // The block count is copied into the thread, so later fake_set calls don't change this track.
  gThread = std::thread(Decode, gBlocks.load());
  return 0;
}
void Pause() { gPaused = true; }
void UnPause() { gPaused = false; }
int IsPaused() { return gPaused.load() ? 1 : 0; }
void Stop() {
  fake::Log("Stop");
  // Join only when Play started a thread; a refused Play leaves none.
  if (gThread.joinable()) {
    gStop = true;
    gThread.join();
  }
  // Close output only when Play opened it, so a second Stop does nothing more than log.
  if (gOpen) {
    gModule.outMod->Close();
    gModule.SAVSADeInit();
    gOpen = false;
  }
}
int GetLength() { return 180000; }
int GetOutputTime() { return gPosition.load(); }
void SetOutputTime(int ms) { fake::Log("SetOutputTime " + std::to_string(ms)); }
void SetVolume(int v) { fake::Log("SetVolume " + std::to_string(v)); }
void SetPan(int p) { fake::Log("SetPan " + std::to_string(p)); }

In_Module gModule = {
    FAKE_ABI, FAKE_SIZE, IN_VER, "Fake input", nullptr, nullptr,
    "TONE;TON2\0Tone file (*.TONE;*.TON2)\0tone\0Tone again\0FAKE\0Fake file\0",
    1, 1, Config, About, Init, Quit, GetFileInfo, InfoBox, IsOurFile, Play, Pause, UnPause, IsPaused, Stop,
    GetLength, GetOutputTime, SetOutputTime, SetVolume, SetPan,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr};
}  // namespace

FAKE_LOG_EXPORT

extern "C" __attribute__((visibility("default"))) void fake_set(const char* key, int value) {
  // Unknown keys are ignored.
  if (std::strcmp(key, "play_result") == 0) gPlayResult = value;
  if (std::strcmp(key, "blocks") == 0) gBlocks = value;
}

#ifndef FAKE_NO_GETTER
extern "C" __attribute__((visibility("default"))) In_Module* winampGetInModule2() { return &gModule; }
#endif
