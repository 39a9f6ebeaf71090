// cadenzo-decoder PLUGIN FILE: runs one input plug-in on one file and streams what it decodes to
// the program (DecoderProtocol.h). A plug-in that crashes or hangs takes this process down,
// never the program, which watches the stream with time-outs.
//
// The plug-in plays into an output of this process: Open gives the format, Write the PCM,
// Flush marks where a seek lands. The plug-in's end-of-track message ends the stream.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "DecoderProtocol.h"
#include "cdz_plugin.h"

namespace {
using namespace cdz_decoder;

std::mutex gOutLock;  // one message at a time on the standard output

void WriteAllOrExit(const unsigned char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDOUT_FILENO, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ::_exit(3);  // the program has gone: nothing left to do
    data += w;
    n -= static_cast<size_t>(w);
  }
}

void SendLocked(char type, const void* payload, uint32_t bytes) {
  unsigned char header[kHeaderBytes];
  header[0] = static_cast<unsigned char>(type);
  PutU32(header + 1, bytes);
  WriteAllOrExit(header, sizeof header);
  if (bytes > 0) WriteAllOrExit(static_cast<const unsigned char*>(payload), bytes);
}

void Send(char type, const void* payload, uint32_t bytes) {
  std::lock_guard<std::mutex> g(gOutLock);
  SendLocked(type, payload, bytes);
}

void SendText(char type, const std::string& text) {
  Send(type, text.data(), static_cast<uint32_t>(std::min<size_t>(text.size(), kMaxTextPayload)));
}

void SendInt(char type, int32_t v) {
  unsigned char p[4];
  PutU32(p, static_cast<uint32_t>(v));
  Send(type, p, 4);
}

// What the plug-in's threads tell the main thread.
std::mutex gStateLock;
std::condition_variable gStateChanged;
bool gOpened = false;     // the output was opened: the format is known
bool gInitSent = false;   // 'I' went out; PCM may follow
bool gEnded = false;      // the plug-in posted the end of the track
int gRate = 0, gChannels = 0, gBits = 0;
std::string gError;       // what the plug-in reported
std::string gFile;
std::atomic<int64_t> gWrittenBytes{0};

int BytesPerMs() {
  std::lock_guard<std::mutex> g(gStateLock);
  return std::max(1, gRate * gChannels * std::max(1, gBits / 8) / 1000);
}

// ---- the host the plug-in sees ----
intptr_t HostSend(cdz_hwnd, unsigned int, uintptr_t, intptr_t) { return 0; }

int HostPost(cdz_hwnd, unsigned int msg, uintptr_t, intptr_t) {
  if (msg == CDZ_WM_ENDOFTRACK) {
    std::lock_guard<std::mutex> g(gStateLock);
    gEnded = true;
    gStateChanged.notify_all();
  }
  return 1;
}

int HostMessageBox(cdz_hwnd, const char* text, const char* caption, unsigned int) {
  std::fprintf(stderr, "cadenzo-decoder: %s: %s\n", caption ? caption : "", text ? text : "");
  return 1;
}

int HostConfigString(const char*, const char*, char* buf, int size) {
  if (buf && size > 0) buf[0] = '\0';
  return -1;
}

int HostPlayingFile(char* buf, int size) {
  if (!buf || size <= 0) return -1;
  const size_t n = std::min(gFile.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, gFile.data(), n);
  buf[n] = '\0';
  return static_cast<int>(gFile.size());
}

void HostReportError(const char* text) {
  std::lock_guard<std::mutex> g(gStateLock);
  if (gError.empty()) gError = text && *text ? text : "the plug-in reported an error";
}

cdz_host gHost = {CDZ_PLUGIN_ABI_VERSION, sizeof(cdz_host), HostSend, HostPost, HostMessageBox,
                  HostConfigString,       HostPlayingFile,  HostReportError};

// ---- the output the plug-in plays into ----
void OutNoop() {}
void OutConfig(cdz_hwnd) {}

int OutOpen(int rate, int channels, int bits, int, int) {
  std::lock_guard<std::mutex> g(gStateLock);
  if (rate <= 0 || channels <= 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return -1;
  gRate = rate;
  gChannels = channels;
  gBits = bits;
  gOpened = true;
  gStateChanged.notify_all();
  return 0;
}

int OutWrite(const char* buf, int len) {
  {
    std::unique_lock<std::mutex> g(gStateLock);
    gStateChanged.wait(g, [] { return gInitSent; });
  }
  if (len <= 0) return 0;
  int frameBytes;
  {
    std::lock_guard<std::mutex> g(gStateLock);
    frameBytes = std::max(1, gChannels * gBits / 8);
  }
  // Messages carry whole frames, so the program never sees a frame cut in two.
  const int most = std::max(frameBytes, static_cast<int>(kMaxDataPayload) / frameBytes * frameBytes);
  std::lock_guard<std::mutex> g(gOutLock);
  for (int done = 0; done < len;) {
    const int n = std::min<int>(len - done, most);
    SendLocked(kMsgData, buf + done, static_cast<uint32_t>(n));
    done += n;
  }
  gWrittenBytes += len;
  return 0;
}

int OutCanWrite() { return 1 << 20; }  // the pipe paces the plug-in: Write waits while it is full
int OutIsPlaying() { return 0; }
int OutPause(int) { return 0; }
void OutSetVolume(int) {}
void OutSetPan(int) {}
void OutFlush(int t) {
  gWrittenBytes = static_cast<int64_t>(t) * BytesPerMs();
  SendInt(kMsgSeekDone, t);
}
int OutWrittenTime() { return static_cast<int>(std::min<int64_t>(gWrittenBytes / BytesPerMs(), INT32_MAX)); }

Out_Module gOut = {
    CDZ_PLUGIN_ABI_VERSION, sizeof(Out_Module), OUT_VER, "cadenzo-decoder stream", 0, nullptr, nullptr,
    OutConfig,  OutConfig,  OutNoop,     OutNoop,      OutOpen,      OutNoop,      OutWrite,     OutCanWrite,
    OutIsPlaying, OutPause, OutSetVolume, OutSetPan,   OutFlush,     OutWrittenTime, OutWrittenTime, &gHost, 0};

// ---- stubs for the visualisation and DSP callbacks ----
void SAVSAInit(int, int) {}
void SAVSADeInit() {}
void SAAddPCMData(const void*, int, int, int, int) {}
int SAGetMode() { return 0; }
void SAAdd(const void*, int, int, int) {}
void VSAAddPCMData(const void*, int, int, int, int) {}
int VSAGetMode(int* a, int* b) {
  if (a) *a = 0;
  if (b) *b = 0;
  return 0;
}
void VSAAdd(const void*, int, int) {}
void VSASetInfo(int, int) {}
int DspIsActive() { return 0; }
int DspDoSamples(short*, int n, int, int, int, int) { return n; }
void SetInfo(int, int, int, int) {}

[[noreturn]] void Fail(const std::string& why, int status) {
  SendText(kMsgFailed, why);
  ::_exit(status);
}

In_Module* LoadPlugin(const char* path) {
  void* lib = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* e = ::dlerror();
    Fail(std::string("the plug-in cannot be loaded: ") + (e ? e : path), 2);
  }
  auto getter = reinterpret_cast<In_Module* (*)()>(::dlsym(lib, "winampGetInModule2"));
  In_Module* m = getter ? getter() : nullptr;
  if (!m) Fail("the library is not an input plug-in", 2);
  if (m->abi_version != CDZ_PLUGIN_ABI_VERSION || m->struct_size < 0 ||
      static_cast<size_t>(m->struct_size) < CDZ_IN_MODULE_BASE_SIZE)
    Fail("the plug-in was built for another interface version", 2);
  if (!m->Play || !m->Stop || !m->UsesOutputPlug) Fail("the plug-in does not decode through an output", 2);
  m->hDllInstance = lib;
  m->hMainWindow = reinterpret_cast<cdz_hwnd>(&gHost);
  m->outMod = &gOut;
  m->host = &gHost;
  m->SAVSAInit = SAVSAInit;
  m->SAVSADeInit = SAVSADeInit;
  m->SAAddPCMData = SAAddPCMData;
  m->SAGetMode = SAGetMode;
  m->SAAdd = SAAdd;
  m->VSAAddPCMData = VSAAddPCMData;
  m->VSAGetMode = VSAGetMode;
  m->VSAAdd = VSAAdd;
  m->VSASetInfo = VSASetInfo;
  m->dsp_isactive = DspIsActive;
  m->dsp_dosamples = DspDoSamples;
  m->SetInfo = SetInfo;
  gOut.hDllInstance = lib;
  gOut.hMainWindow = m->hMainWindow;
  return m;
}

// Reads exactly n bytes of a command; false at the end of the input.
bool ReadCommandBytes(unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(STDIN_FILENO, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void SendInit(In_Module* m) {
  const int length = m->GetLength ? m->GetLength() : 0;
  unsigned char p[kInitPayload];
  {
    std::lock_guard<std::mutex> g(gStateLock);
    PutU32(p, static_cast<uint32_t>(gRate));
    PutU32(p + 4, static_cast<uint32_t>(gChannels));
    PutU32(p + 8, static_cast<uint32_t>(gBits));
  }
  PutU32(p + 12, static_cast<uint32_t>(std::max(length, 0)));
  PutU32(p + 16, m->is_seekable && m->SetOutputTime ? 1 : 0);
  Send(kMsgInit, p, sizeof p);
  std::lock_guard<std::mutex> g(gStateLock);
  gInitSent = true;
  gStateChanged.notify_all();
}

// Plays the file (again, for a seek after the end) and waits until the plug-in has opened its
// output. False when it does not.
bool StartPlaying(In_Module* m) {
  {
    std::lock_guard<std::mutex> g(gStateLock);
    gOpened = gEnded = false;
  }
  if (m->Play(gFile.c_str()) != 0) return false;
  // The plug-in opens its output in Play or soon after on its own thread.
  std::unique_lock<std::mutex> g(gStateLock);
  gStateChanged.wait_for(g, std::chrono::seconds(10), [] { return gOpened || gEnded; });
  return gOpened;
}
}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the program
  if (::getppid() == 1) return 3;
  ::signal(SIGPIPE, SIG_IGN);
  if (argc != 3) {
    std::fprintf(stderr, "usage: cadenzo-decoder PLUGIN FILE\n");
    return 64;
  }
  gFile = argv[2];
  In_Module* m = LoadPlugin(argv[1]);
  if (m->Init) m->Init();
  if (!StartPlaying(m)) {
    m->Stop();
    Fail("the plug-in cannot play the file", 1);
  }
  SendInit(m);

  // After the end the process stays for a seek (a preview window read after the whole file
  // has come through) until the program stops it.
  bool ended = false;
  for (;;) {
    if (!ended) {
      std::unique_lock<std::mutex> g(gStateLock);
      if (gStateChanged.wait_for(g, std::chrono::milliseconds(20), [] { return gEnded; })) {
        const std::string error = gError;
        g.unlock();
        m->Stop();
        if (!error.empty()) Fail(error, 1);
        Send(kMsgEnd, nullptr, 0);
        ended = true;
      }
    }
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&pfd, 1, ended ? 1000 : 0) <= 0) continue;
    unsigned char cmd = 0;
    if (!ReadCommandBytes(&cmd, 1) || cmd == kCmdStop) break;
    if (cmd != kCmdSeek) continue;
    unsigned char p[4];
    if (!ReadCommandBytes(p, 4)) break;
    const int32_t ms = static_cast<int32_t>(GetU32(p));
    if (!m->is_seekable || !m->SetOutputTime || ms < 0) {
      SendInt(kMsgSeekDone, -1);
      continue;
    }
    if (ended) {
      if (!StartPlaying(m)) {
        m->Stop();
        Fail("the plug-in cannot play the file again", 1);
      }
      ended = false;
    }
    m->SetOutputTime(ms);  // the plug-in flushes its output where it lands: 'S' then
  }
  m->Stop();
  return 0;
}
