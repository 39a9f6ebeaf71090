#include "InputPlugin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "FfmpegDecoder.h"

namespace cdz {
namespace {

const char* const kAboutCredit = "\n\nWritten by the Cadenzo developers.";

In_Module gModule{};
InputTexts gTexts{};

// Everything one playing file needs. The main thread owns it between Play and Stop; the decoding
// thread uses the decoder, the buffer and the output while it runs.
std::unique_ptr<PcmDecoder> MakeDecoder() {
  if (gTexts.makeDecoder) return gTexts.makeDecoder();
  return std::make_unique<FfmpegDecoder>();
}

struct Playback {
  std::unique_ptr<PcmDecoder> holder = MakeDecoder();
  PcmDecoder& decoder = *holder;
  alignas(16) uint8_t buffer[kBufferBytes];
  Out_Module* out = nullptr;
  int rate = 0;
  int channels = 0;
  int latency = 0;
  int bitrateKbps = 0;
};

std::unique_ptr<Playback> gPlayback;  // main thread; set while a file is open
std::thread gThread;
std::atomic<bool> gStop{false};
std::atomic<bool> gPaused{false};
int gLengthMs = 0;          // main thread
std::string gLastFile;      // main thread

// Shared by the host's thread and the decoding thread.
std::mutex gLock;
int64_t gSeekRequestMs = -1;   // -1: none
int64_t gPositionFrames = 0;   // start of the next block to decode
int gPositionRate = 0;         // the rate of gPositionFrames

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t FramesToMs(int64_t frames, int rate) { return rate > 0 ? frames * 1000 / rate : 0; }

// Carries out a pending seek. Returns true when the stream moved.
bool HandleSeek(Playback& p) {
  int64_t request;
  {
    std::lock_guard<std::mutex> g(gLock);
    request = gSeekRequestMs;
  }
  if (request < 0) return false;
  const bool moved = p.decoder.Seek(request);
  if (moved) p.out->Flush(static_cast<int>(request));
  std::lock_guard<std::mutex> g(gLock);
  if (moved) gPositionFrames = request * p.rate / 1000;
  // A newer request that came in meanwhile stays for the next round; a refused one is dropped.
  if (gSeekRequestMs == request) gSeekRequestMs = -1;
  return moved;
}

// Hands bytes to the output, in pieces when the output takes less than the whole block.
void WriteAll(Playback& p, const uint8_t* data, int bytes) {
  const int frameBytes = p.channels * 2;
  int done = 0;
  while (done < bytes && !gStop.load()) {
    const int can = p.out->CanWrite();
    const int n = std::min(bytes - done, can) / frameBytes * frameBytes;
    if (n <= 0 || p.out->Write(reinterpret_cast<const char*>(data + done), n) != 0) {
      Sleep(10);
      continue;
    }
    done += n;
  }
}

void DecodeLoop(Playback* pp) {
  Playback& p = *pp;
  In_Module& m = gModule;
  const int frameBytes = p.channels * 2;
  const int blockBytes = kBlockBytes / frameBytes * frameBytes;
  if (m.SAVSAInit) m.SAVSAInit(p.latency, p.rate);
  if (m.VSASetInfo) m.VSASetInfo(p.channels, p.rate);
  if (m.SetInfo) m.SetInfo(p.bitrateKbps > 0 ? p.bitrateKbps : -1, p.rate / 1000, p.channels, 1);
  bool done = false;
  while (!gStop.load()) {
    if (HandleSeek(p)) done = false;  // a seek while draining at the end plays on from there
    if (done) {
      p.out->CanWrite();  // lets outputs that work in CanWrite move on
      if (p.out->IsPlaying() == 0) {
        if (m.host && m.host->post) m.host->post(m.hMainWindow, CDZ_WM_ENDOFTRACK, 0, 0);
        break;
      }
      Sleep(10);
      continue;
    }
    const bool dsp = m.dsp_isactive && m.dsp_isactive() != 0;
    if (p.out->CanWrite() < (dsp ? 2 * kBlockBytes : kBlockBytes)) {
      Sleep(20);
      continue;
    }
    int bytes = p.decoder.Read(p.buffer, blockBytes);
    if (bytes <= 0) {
      // Why the decoder stopped short, for a host that records it (a conversion fails then).
      if (!p.decoder.Error().empty() && m.host && m.host->report_error) m.host->report_error(p.decoder.Error().c_str());
      done = true;  // the host may start the next track now, to follow this one without a gap
      if (m.host && m.host->post) m.host->post(m.hMainWindow, CDZ_WM_DECODED, 0, 0);
      continue;
    }
    int frames = bytes / frameBytes;
    int64_t startFrames;
    {
      std::lock_guard<std::mutex> g(gLock);
      startFrames = gPositionFrames;
      gPositionFrames += frames;
    }
    const int timestamp = static_cast<int>(FramesToMs(startFrames, p.rate));
    if (m.SAAddPCMData) m.SAAddPCMData(p.buffer, bytes, p.channels, 16, timestamp);
    if (m.VSAAddPCMData) m.VSAAddPCMData(p.buffer, bytes, p.channels, 16, timestamp);
    if (m.dsp_isactive && m.dsp_isactive() != 0 && m.dsp_dosamples) {
      frames = m.dsp_dosamples(reinterpret_cast<short*>(p.buffer), frames, 16, p.channels, p.rate, kBufferBytes);
      frames = std::clamp(frames, 0, kBufferBytes / frameBytes);
      bytes = frames * frameBytes;
    }
    WriteAll(p, p.buffer, bytes);
  }
  if (m.SAVSADeInit) m.SAVSADeInit();
}

void StopPlayback() {
  if (gThread.joinable()) {
    gStop.store(true);
    gThread.join();
  }
  if (gPlayback) {
    Out_Module* out = gPlayback->out;
    gPlayback.reset();
    if (out) out->Close();
  }
  std::lock_guard<std::mutex> g(gLock);
  gSeekRequestMs = -1;
}

int StartPlayback(const char* file) {
  StopPlayback();  // the host stops first; this keeps a second Play from leaking the first
  Out_Module* out = gModule.outMod;
  if (file == nullptr || out == nullptr) return 1;
  auto p = std::make_unique<Playback>();
  gStop.store(false);
  const int r = p->decoder.Open(file, &gStop);
  if (r < 0) return r;
  const StreamFormat& f = p->decoder.Format();
  p->out = out;
  p->rate = f.rate;
  p->channels = f.channels;
  p->bitrateKbps = f.bitrateKbps;
  gLengthMs = static_cast<int>(std::min<int64_t>(f.lengthMs, INT32_MAX));
  gPaused.store(false);
  {
    std::lock_guard<std::mutex> g(gLock);
    gPositionFrames = 0;
    gPositionRate = f.rate;
    gSeekRequestMs = -1;
  }
  const int latency = out->Open(f.rate, f.channels, 16, -1, -1);
  if (latency < 0) return 1;  // the decoder goes with p; nothing stays open
  p->latency = latency;
  out->SetVolume(-666);
  gLastFile = file;
  gPlayback = std::move(p);
  try {
    gThread = std::thread(DecodeLoop, gPlayback.get());
  } catch (...) {
    gPlayback.reset();
    out->Close();
    return 1;
  }
  return 0;
}

// Copies the last path part of path into title (title_size bytes with the NUL), cut at a
// UTF-8 character boundary.
void CopyName(const char* path, char* title, int title_size) {
  if (title == nullptr || title_size <= 0) return;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  size_t n = std::strlen(name);
  if (n > static_cast<size_t>(title_size - 1)) {
    n = static_cast<size_t>(title_size - 1);
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(title, name, n);
  title[n] = '\0';
}

// The module's functions. None lets an exception out.
void Config(cdz_hwnd parent) {
  if (gModule.host && gModule.host->message_box)
    gModule.host->message_box(parent, "No configuration.", "Configuration", CDZ_MB_OK);
}

void About(cdz_hwnd parent) {
  if (!gModule.host || !gModule.host->message_box) return;
  try {
    const std::string text = std::string(gTexts.aboutText) + kAboutCredit;
    gModule.host->message_box(parent, text.c_str(), gTexts.aboutTitle, CDZ_MB_OK);
  } catch (...) {
  }
}

void Init() {}

void Quit() {
  try {
    StopPlayback();
  } catch (...) {
  }
}

void GetFileInfo(const char* file, char* title, int title_size, int* length_in_ms) {
  const bool other = file != nullptr && *file != '\0' && gLastFile != file;
  if (length_in_ms) {
    if (!other) {
      *length_in_ms = gLengthMs;
    } else {
      // Another file than the one opened last: its own length (a library scan asks), read from
      // its header; unknown (left as given) when it cannot be opened.
      const std::unique_ptr<PcmDecoder> probe = MakeDecoder();
      if (probe->Open(file, nullptr) == 0 && probe->Format().lengthMs > 0)
        *length_in_ms = static_cast<int>(std::min<int64_t>(probe->Format().lengthMs, INT32_MAX));
    }
  }
  if (file == nullptr || *file == '\0') file = gLastFile.c_str();
  CopyName(file, title, title_size);
}

int InfoBox(const char*, cdz_hwnd) { return 0; }

int IsOurFile(const char* file) { return gTexts.isOurFile && file ? gTexts.isOurFile(file) : 0; }

int Play(const char* file) {
  try {
    return StartPlayback(file);
  } catch (...) {
    try {
      StopPlayback();
    } catch (...) {
    }
    return -1;
  }
}

void Pause() {
  gPaused.store(true);
  if (gPlayback) gPlayback->out->Pause(1);
}

void UnPause() {
  gPaused.store(false);
  if (gPlayback) gPlayback->out->Pause(0);
}

int IsPaused() { return gPaused.load() ? 1 : 0; }

void Stop() {
  try {
    StopPlayback();
  } catch (...) {
  }
}

int GetLength() { return gLengthMs; }

int GetOutputTime() {
  if (!gPlayback) return 0;
  int64_t ms;
  {
    std::lock_guard<std::mutex> g(gLock);
    // While a seek waits for the decoding thread, the position is where it goes.
    if (gSeekRequestMs >= 0) return static_cast<int>(gSeekRequestMs);
    ms = FramesToMs(gPositionFrames, gPositionRate);
  }
  Out_Module* out = gPlayback->out;
  const int64_t t = ms + out->GetOutputTime() - out->GetWrittenTime();
  return static_cast<int>(std::clamp<int64_t>(t, 0, INT32_MAX));
}

void SetOutputTime(int time_in_ms) {
  std::lock_guard<std::mutex> g(gLock);
  gSeekRequestMs = std::max(time_in_ms, 0);
}

void SetVolume(int volume) {
  if (gModule.outMod) gModule.outMod->SetVolume(volume);
}

void SetPan(int pan) {
  if (gModule.outMod) gModule.outMod->SetPan(pan);
}

void EQSet(int, const char*, int) {}

}  // namespace

In_Module* InputModule(const InputTexts& texts) {
  if (gModule.abi_version == 0) {
    gTexts = texts;
    gModule.abi_version = CDZ_PLUGIN_ABI_VERSION;
    gModule.struct_size = static_cast<int>(sizeof(In_Module));
    gModule.version = IN_VER;
    gModule.description = texts.description;
    gModule.FileExtensions = texts.fileExtensions;
    gModule.is_seekable = 1;
    gModule.UsesOutputPlug = 1;
    gModule.Config = Config;
    gModule.About = About;
    gModule.Init = Init;
    gModule.Quit = Quit;
    gModule.GetFileInfo = GetFileInfo;
    gModule.InfoBox = InfoBox;
    gModule.IsOurFile = IsOurFile;
    gModule.Play = Play;
    gModule.Pause = Pause;
    gModule.UnPause = UnPause;
    gModule.IsPaused = IsPaused;
    gModule.Stop = Stop;
    gModule.GetLength = GetLength;
    gModule.GetOutputTime = GetOutputTime;
    gModule.SetOutputTime = SetOutputTime;
    gModule.SetVolume = SetVolume;
    gModule.SetPan = SetPan;
    gModule.EQSet = EQSet;
  }
  return &gModule;
}

}  // namespace cdz
