#include "playback/OutputProxy.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

std::mutex gLock;  // guards what follows and serialises the calls into the output
Out_Module gModule{};
Out_Module* gTarget = nullptr;  // opened by the next Open
Out_Module* gOpen = nullptr;    // open now
int gRate = 0, gChannels = 0, gBits = 0, gLatency = 0;
bool gKeepOnClose = false;
bool gKept = false;       // open without a track, playing out the last one
int64_t gBaseMs = 0;      // the output's written time where the current track starts
int64_t gSwitchAtMs = -1; // once the output's time reaches it, the current track is heard
std::function<void()> gOnSwitchHeard;

std::mutex gErrorLock;  // the output reports from inside Open, under gLock
QString gError;
bool gOpenFailed = false;

constexpr int kTailWaitExtraMs = 1000;

// With gLock held: reports the switch once the output plays the new track's first sample.
void CheckSwitch() {
  if (gSwitchAtMs < 0 || !gOpen) return;
  if (gOpen->GetOutputTime() < gSwitchAtMs) return;
  gSwitchAtMs = -1;
  if (gOnSwitchHeard) gOnSwitchHeard();
}

// With gLock held: closes the open output; nothing is kept and no switch waits.
void CloseOutput() {
  gOpen->Close();
  gOpen = nullptr;
  gKept = false;
  gSwitchAtMs = -1;
}

// With gLock held: lets a kept output play out (bounded by its buffer), then closes it.
void DrainAndCloseKept() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gLatency + kTailWaitExtraMs);
  while (gOpen->IsPlaying() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  CloseOutput();
}

// With gLock held: the output volume and balance go to (before Open, the one that will open
// and keep them).
Out_Module* VolumeTarget() { return gOpen ? gOpen : gTarget; }

void Config(cdz_hwnd) {}
void About(cdz_hwnd) {}
void Init() {}
void Quit() {}

int Open(int samplerate, int numchannels, int bitspersamp, int bufferlenms, int prebufferms) {
  std::lock_guard<std::mutex> g(gLock);
  {
    std::lock_guard<std::mutex> e(gErrorLock);
    gError.clear();
    gOpenFailed = false;
  }
  if (gKept && gOpen == gTarget && samplerate == gRate && numchannels == gChannels && bitspersamp == gBits) {
    gKept = false;
    gBaseMs = gOpen->GetWrittenTime();
    gSwitchAtMs = gBaseMs;
    return gLatency;
  }
  // Another format (or output): the last track plays out first, and is over once this opens.
  const bool switching = gKept;
  if (gKept) DrainAndCloseKept();
  gSwitchAtMs = switching ? 0 : -1;
  gBaseMs = 0;
  const int latency = gTarget && gTarget->Open ? gTarget->Open(samplerate, numchannels, bitspersamp, bufferlenms, prebufferms) : -1;
  if (latency < 0) {
    std::lock_guard<std::mutex> e(gErrorLock);
    gOpenFailed = true;
    gSwitchAtMs = -1;
    return latency;
  }
  gOpen = gTarget;
  gRate = samplerate;
  gChannels = numchannels;
  gBits = bitspersamp;
  gLatency = latency;
  return latency;
}

void Close() {
  std::lock_guard<std::mutex> g(gLock);
  const bool keep = gKeepOnClose;
  gKeepOnClose = false;
  if (!gOpen) return;
  if (keep && (gOpen->flags & CDZ_OUT_GAPLESS)) {
    gKept = true;
    return;
  }
  CloseOutput();
}

int Write(const char* buf, int len) {
  std::lock_guard<std::mutex> g(gLock);
  if (!gOpen || gKept) return 0;
  const int r = gOpen->Write(buf, len);
  CheckSwitch();
  return r;
}

int CanWrite() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gOpen || gKept) return 0;
  const int r = gOpen->CanWrite();
  CheckSwitch();
  return r;
}

int IsPlaying() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gOpen) return 0;
  CheckSwitch();
  return gOpen->IsPlaying();
}

int Pause(int pause) {
  std::lock_guard<std::mutex> g(gLock);
  return gOpen && gOpen->Pause ? gOpen->Pause(pause) : 0;
}

void SetVolume(int volume) {
  std::lock_guard<std::mutex> g(gLock);
  if (Out_Module* out = VolumeTarget(); out && out->SetVolume) out->SetVolume(volume);
}

void SetPan(int pan) {
  std::lock_guard<std::mutex> g(gLock);
  if (Out_Module* out = VolumeTarget(); out && out->SetPan) out->SetPan(pan);
}

void Flush(int t) {
  std::lock_guard<std::mutex> g(gLock);
  if (!gOpen || gKept) return;
  gOpen->Flush(t);
  gBaseMs = 0;
  if (gSwitchAtMs >= 0) gSwitchAtMs = 0;  // what the last track left is gone: the new one is heard
  CheckSwitch();
}

int GetOutputTime() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gOpen || gKept) return 0;
  CheckSwitch();
  return static_cast<int>(std::max<int64_t>(0, gOpen->GetOutputTime() - gBaseMs));
}

int GetWrittenTime() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gOpen || gKept) return 0;
  return static_cast<int>(std::max<int64_t>(0, gOpen->GetWrittenTime() - gBaseMs));
}

}  // namespace

namespace OutputProxy {

Out_Module* Module() {
  std::lock_guard<std::mutex> g(gLock);
  if (gModule.abi_version == 0) {
    gModule.abi_version = CDZ_PLUGIN_ABI_VERSION;
    gModule.struct_size = static_cast<int>(sizeof(Out_Module));
    gModule.version = OUT_VER;
    gModule.description = "Cadenzo output";
    gModule.Config = Config;
    gModule.About = About;
    gModule.Init = Init;
    gModule.Quit = Quit;
    gModule.Open = Open;
    gModule.Close = Close;
    gModule.Write = Write;
    gModule.CanWrite = CanWrite;
    gModule.IsPlaying = IsPlaying;
    gModule.Pause = Pause;
    gModule.SetVolume = SetVolume;
    gModule.SetPan = SetPan;
    gModule.Flush = Flush;
    gModule.GetOutputTime = GetOutputTime;
    gModule.GetWrittenTime = GetWrittenTime;
  }
  return &gModule;
}

void SetTarget(Out_Module* output) {
  std::lock_guard<std::mutex> g(gLock);
  gTarget = output;
}

void SetOnSwitchHeard(std::function<void()> callback) {
  std::lock_guard<std::mutex> g(gLock);
  gOnSwitchHeard = std::move(callback);
}

bool CanContinue(int rate, int channels) {
  std::lock_guard<std::mutex> g(gLock);
  return gOpen && !gKept && gOpen == gTarget && (gOpen->flags & CDZ_OUT_GAPLESS) && rate == gRate &&
         channels == gChannels;
}

void KeepOpenOnNextClose() {
  std::lock_guard<std::mutex> g(gLock);
  gKeepOnClose = true;
}

bool HoldsTail() {
  std::lock_guard<std::mutex> g(gLock);
  return gKept;
}

bool TailPlaying() {
  std::lock_guard<std::mutex> g(gLock);
  return gKept && gOpen && gOpen->IsPlaying() != 0;
}

void CloseKept() {
  std::lock_guard<std::mutex> g(gLock);
  gKeepOnClose = false;
  if (gKept) CloseOutput();
}

int OutputClockMs() {
  std::lock_guard<std::mutex> g(gLock);
  return gOpen ? gOpen->GetOutputTime() : 0;
}

int WrittenClockMs() {
  std::lock_guard<std::mutex> g(gLock);
  return gOpen ? gOpen->GetWrittenTime() : 0;
}

void ReportError(const QString& text) {
  std::lock_guard<std::mutex> e(gErrorLock);
  gError = text;
}

bool OpenFailed() {
  std::lock_guard<std::mutex> e(gErrorLock);
  return gOpenFailed;
}

QString LastError() {
  std::lock_guard<std::mutex> e(gErrorLock);
  return gError;
}

}  // namespace OutputProxy
