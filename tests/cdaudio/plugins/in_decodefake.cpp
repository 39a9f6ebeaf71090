// A test input plug-in for the decoder helper. The file it "plays" is a line of text:
//   MS RATE CHANNELS [crash|hang|error|noopen]
// It writes MS milliseconds of PCM where frame i holds (i % 20000) in every channel, the
// channel number added (so a remix can be checked), then posts the end of the track. "crash"
// dies after about half the track, "hang" stops writing there and never ends, "error" reports a
// decoding error there and ends, "noopen" fails in Play.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cdz_plugin.h"

namespace {
In_Module gModule;
std::thread gThread;
std::atomic<bool> gStop{false};
std::atomic<int64_t> gSeek{-1};
int gMs = 0, gRate = 0, gChannels = 0;
std::string gMode;

void Decode() {
  Out_Module* out = gModule.outMod;
  const int64_t frames = static_cast<int64_t>(gMs) * gRate / 1000;
  std::vector<short> block(static_cast<size_t>(1024 * gChannels));
  int64_t i = 0;
  while (!gStop && i < frames) {
    const int64_t seek = gSeek.exchange(-1);
    if (seek >= 0) {
      i = seek * gRate / 1000;
      out->Flush(static_cast<int>(seek));
    }
    if (i >= frames / 2) {
      if (gMode == "crash") std::abort();
      if (gMode == "hang") {
        while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
      }
      if (gMode == "error") {
        gModule.host->report_error("the fake stream is damaged");
        break;
      }
    }
    const int n = static_cast<int>(std::min<int64_t>(1024, frames - i));
    for (int f = 0; f < n; ++f)
      for (int c = 0; c < gChannels; ++c) block[static_cast<size_t>(f * gChannels + c)] = static_cast<short>((i + f) % 20000 + c);
    while (!gStop && out->CanWrite() < n * gChannels * 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    out->Write(reinterpret_cast<const char*>(block.data()), n * gChannels * 2);
    i += n;
  }
  if (!gStop) gModule.host->post(gModule.hMainWindow, CDZ_WM_ENDOFTRACK, 0, 0);
}

int Play(const char* file) {
  FILE* f = std::fopen(file, "r");
  if (!f) return 1;
  char mode[32] = {};
  const int got = std::fscanf(f, "%d %d %d %31s", &gMs, &gRate, &gChannels, mode);
  std::fclose(f);
  if (got < 3) return 1;
  gMode = mode;
  if (gMode == "noopen") return 1;
  if (gModule.outMod->Open(gRate, gChannels, 16, -1, -1) < 0) return 1;
  gStop = false;
  gThread = std::thread(Decode);
  return 0;
}

void Stop() {
  gStop = true;
  if (gThread.joinable()) gThread.join();
  gModule.outMod->Close();
}

int GetLength() { return gMs; }
void SetOutputTime(int ms) { gSeek = ms; }
int IsOurFile(const char*) { return 0; }
}  // namespace

extern "C" __attribute__((visibility("default"))) In_Module* winampGetInModule2() {
  gModule.abi_version = CDZ_PLUGIN_ABI_VERSION;
  gModule.struct_size = sizeof(In_Module);
  gModule.version = IN_VER;
  gModule.description = "decoder test input";
  gModule.FileExtensions = "FAKE\0Fake audio (*.FAKE)\0";
  gModule.is_seekable = 1;
  gModule.UsesOutputPlug = 1;
  gModule.IsOurFile = IsOurFile;
  gModule.Play = Play;
  gModule.Stop = Stop;
  gModule.GetLength = GetLength;
  gModule.SetOutputTime = SetOutputTime;
  return &gModule;
}
