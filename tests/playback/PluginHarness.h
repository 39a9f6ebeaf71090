/*
 * Hosts the player plug-ins inside a test process. One process-wide HostState receives every call
 * a plug-in makes through cdz_host, and one Capture records every call made into the capturing
 * output. Both are function-local statics reached from captureless lambdas, which is what lets
 * those lambdas stand as plain function pointers in the plug-in structs. Input and Output look up
 * a module's getter through a cached dlopen handle and fill its host fields and callbacks only
 * while its host field is still empty. PluginTest clears both singletons before each test, and
 * Play attaches the output before starting the module and remembers it so TearDown can stop it.
 */
#pragma once
// A tiny host for the built player plug-ins (TEST_PLUGIN_DIR): loads them with dlopen, fills the
// host services and callbacks, records posted messages, and offers a capturing output module
// whose pace the test controls. Fixtures are made by sox, lame and ffmpeg.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <time.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cdz_plugin.h"
#include "support/TestSupport.h"
#include "out_null_record.h"

namespace plugtest {

// Monotonic time in nanoseconds, used to stamp each posted message. For example, tv_sec 2 and
// tv_nsec 5 give 2000000005.
inline int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Polls pred every 5 ms for up to ms; returns its last answer.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    // The predicate is asked once more after the deadline, so a condition that turns true during
    // the last sleep still counts as met.
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline QByteArray Run(const QString& program, const QStringList& args) { return RunTool(program, args); }

// ---- the host ----
struct Posted {
  cdz_hwnd wnd;
  unsigned msg;
  int64_t ns;
};

// Every host-service lambda writes here, from whatever thread the plug-in calls on. The mutex m
// guards the vectors, the map and the string. dspActive is atomic because dsp_isactive reads it
// without taking the lock.
struct HostState {
  std::mutex m;
  std::vector<Posted> posted;
  std::map<std::string, std::string> config;  // "Section/Key" -> value
  std::string playingFile;
  std::vector<std::string> boxes;  // "caption|text"
  std::vector<std::string> errors;  // what plug-ins reported through report_error
  std::atomic<bool> dspActive{false};

  // Counts end-of-track posts under the lock, so the test thread can poll it while a plug-in
  // thread is still posting.
  int EndMessages() {
    std::lock_guard<std::mutex> g(m);
    return static_cast<int>(std::count_if(posted.begin(), posted.end(),
                                          [](const Posted& p) { return p.msg == CDZ_WM_ENDOFTRACK; }));
  }
  // Config is cleared as well, so a test must set its config entries after SetUp has run.
  void Reset() {
    std::lock_guard<std::mutex> g(m);
    posted.clear();
    config.clear();
    playingFile.clear();
    boxes.clear();
    errors.clear();
    dspActive = false;
  }
};

// Captureless lambdas cannot hold a reference, so they reach the shared state through this static
// instead.
inline HostState& Host() {
  static HostState h;
  return h;
}

// A fixed non-null value handed to modules as hMainWindow. The harness only stores it and never
// dereferences it.
inline const cdz_window* const kMainWindow = reinterpret_cast<cdz_window*>(0x1000);

// Copies at most size-1 bytes and then a terminator, but returns the full length so a caller can
// see truncation. For example, "abcdef" with size 4 leaves "abc" and returns 6. With size 0
// nothing is written.
inline int CopyOut(const std::string& s, char* buf, int size) {
  if (size > 0) {
    const size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
  }
  return static_cast<int>(s.size());
}

inline const cdz_host* HostServices() {
  // The initializers follow cdz_host's member order: ABI version, struct size, then the callbacks.
  // The send callback always answers 0, and post and message box always answer 1.
  static const cdz_host h = {
      CDZ_PLUGIN_ABI_VERSION,
      static_cast<int>(sizeof(cdz_host)),
      [](cdz_hwnd, unsigned, uintptr_t, intptr_t) -> intptr_t { return 0; },
      [](cdz_hwnd wnd, unsigned msg, uintptr_t, intptr_t) -> int {
        std::lock_guard<std::mutex> g(Host().m);
        Host().posted.push_back({wnd, msg, NowNs()});
        return 1;
      },
      [](cdz_hwnd, const char* text, const char* caption, unsigned) -> int {
        std::lock_guard<std::mutex> g(Host().m);
        Host().boxes.push_back(std::string(caption) + "|" + text);
        return 1;
      },
      [](const char* section, const char* key, char* buf, int size) -> int {
        std::lock_guard<std::mutex> g(Host().m);
        const auto it = Host().config.find(std::string(section) + "/" + key);
        if (it == Host().config.end()) {
          // On a miss, an empty string is still written, so buf is terminated (when size > 0)
          // before -1 is returned.
          CopyOut({}, buf, size);
          return -1;
        }
        return CopyOut(it->second, buf, size);
      },
      [](char* buf, int size) -> int {
        std::lock_guard<std::mutex> g(Host().m);
        // With no playing file, -1 is returned and buf is left untouched.
        if (Host().playingFile.empty()) return -1;
        return CopyOut(Host().playingFile, buf, size);
      },
      [](const char* text) {
        std::lock_guard<std::mutex> g(Host().m);
        Host().errors.push_back(text);
      },
  };
  return &h;
}

// Doubles every frame in place, as a DSP module that stretches time would.
inline int DoubleFrames(short* samples, int frames, int, int nch, int, int capacity) {
  // The check treats capacity as bytes: frames × 2 (doubled) × nch × 2 bytes per short. For
  // example, 576 stereo frames need 4608 bytes. When the doubled block does not fit, the block is
  // returned unchanged.
  if (frames * 2 * nch * 2 > capacity) {
    ADD_FAILURE() << "the block does not fit twice in the buffer";
    return frames;
  }
  // The loop walks backwards because frame i is copied to 2i and 2i+1, both at or after i, so no
  // source frame is overwritten before it is read. For example, [a,b] with nch 1 becomes
  // [a,a,b,b].
  for (int i = frames - 1; i >= 0; --i) {
    std::memmove(samples + 2 * i * nch, samples + i * nch, sizeof(short) * nch);
    std::memmove(samples + (2 * i + 1) * nch, samples + i * nch, sizeof(short) * nch);
  }
  return frames * 2;
}

// ---- loading ----
inline void* Library(const std::string& file) {
  // One handle per file name, kept for the whole program and never closed. Each plug-in is
  // therefore loaded at most once, and its statics live across tests.
  static std::map<std::string, void*> libs;
  auto& lib = libs[file];
  if (lib == nullptr) {
    // RTLD_NOW makes an unresolved symbol fail here at load time. RTLD_LOCAL keeps one plug-in's
    // symbols from binding to another's.
    lib = dlopen((std::string(TEST_PLUGIN_DIR) + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(lib, nullptr) << dlerror();
  }
  return lib;
}

template <typename T>
T Symbol(const std::string& file, const char* name) {
  void* lib = Library(file);
  // A library that failed to load yields a null symbol, which Input and Output then return as
  // null.
  return lib ? reinterpret_cast<T>(dlsym(lib, name)) : nullptr;
}

// The input module of file, filled as the host fills it (once).
inline In_Module* Input(const std::string& file) {
  auto get = Symbol<In_Module* (*)()>(file, "winampGetInModule2");
  if (get == nullptr) return nullptr;
  In_Module* m = get();
  // An empty host field marks a module not yet filled. hMainWindow and host are set before Init so
  // that Init can already use the host services.
  if (m->host == nullptr) {
    m->hMainWindow = const_cast<cdz_hwnd>(kMainWindow);
    m->host = HostServices();
    m->Init();
    // The visualization callbacks do nothing, so a plug-in can call them unconditionally.
    m->SAVSAInit = [](int, int) {};
    m->SAVSADeInit = [] {};
    m->SAAddPCMData = [](const void*, int, int, int, int) {};
    m->SAGetMode = [] { return 0; };
    m->SAAdd = [](const void*, int, int, int) {};
    m->VSAAddPCMData = [](const void*, int, int, int, int) {};
    m->VSAGetMode = [](int*, int*) { return 0; };
    m->VSAAdd = [](const void*, int, int) {};
    m->VSASetInfo = [](int, int) {};
    // Tests toggle dspActive to send blocks through DoubleFrames.
    m->dsp_isactive = [] { return Host().dspActive.load() ? 1 : 0; };
    m->dsp_dosamples = DoubleFrames;
    m->SetInfo = [](int, int, int, int) {};
  }
  return m;
}

inline Out_Module* Output(const std::string& file) {
  auto get = Symbol<Out_Module* (*)()>(file, "winampGetOutModule");
  if (get == nullptr) return nullptr;
  Out_Module* m = get();
  if (m->host == nullptr) {
    m->hMainWindow = const_cast<cdz_hwnd>(kMainWindow);
    m->host = HostServices();
    m->Init();
  }
  return m;
}

// ---- an output that keeps what it is given ----
struct Capture {
  std::mutex m;
  QByteArray data;
  bool keepData = true;
  int openResult = 0;
  // CanWrite answers budget − total, clamped to 0…canWriteCap. For example, budget 10000 with
  // total 9000 gives 1000, and a total past the budget gives 0.
  int64_t budget = INT64_MAX;  // bytes it takes in all before CanWrite answers 0
  int canWriteCap = 1 << 20;
  bool holdPlaying = false;    // IsPlaying answers 1 while set
  int opens = 0, closes = 0, writes = 0, largestWrite = 0, isPlayingCalls = 0;
  int rate = 0, channels = 0, bits = 0;
  int64_t total = 0, sinceFlush = 0;
  int flushMs = 0;
  std::vector<std::pair<int64_t, int>> flushes;  // (offset in data, t)

  // Assumes 2 bytes per sample whatever bits says. At 44100 Hz stereo that is 176400 bytes/s, so
  // 88200 bytes after a flush at 1000 ms give 1500. Before Open, rate is 0 and only flushMs is
  // returned.
  int WrittenMs() {
    const int64_t bps = static_cast<int64_t>(rate) * channels * 2;
    return bps ? static_cast<int>(flushMs + sinceFlush * 1000 / bps) : flushMs;
  }
  void Reset() {
    std::lock_guard<std::mutex> g(m);
    data.clear();
    keepData = true;
    openResult = 0;
    budget = INT64_MAX;
    canWriteCap = 1 << 20;
    holdPlaying = false;
    opens = closes = writes = largestWrite = isPlayingCalls = 0;
    rate = channels = bits = 0;
    total = sinceFlush = 0;
    flushMs = 0;
    flushes.clear();
  }
};

inline Capture& Cap() {
  static Capture c;
  return c;
}

inline Out_Module* CaptureOutput() {
  // Out_Module{} zero-fills every member that is not set below.
  static Out_Module o = [] {
    Out_Module m{};
    m.abi_version = CDZ_PLUGIN_ABI_VERSION;
    m.struct_size = static_cast<int>(sizeof(Out_Module));
    m.version = OUT_VER;
    m.description = "capture";
    m.Open = [](int rate, int ch, int bits, int, int) {
      std::lock_guard<std::mutex> g(Cap().m);
      Cap().opens++;
      Cap().rate = rate;
      Cap().channels = ch;
      Cap().bits = bits;
      // openResult lets a test decide what Open reports.
      return Cap().openResult;
    };
    m.Close = [] {
      std::lock_guard<std::mutex> g(Cap().m);
      Cap().closes++;
    };
    m.Write = [](const char* buf, int len) {
      std::lock_guard<std::mutex> g(Cap().m);
      Capture& c = Cap();
      c.writes++;
      c.largestWrite = std::max(c.largestWrite, len);
      // With keepData off, writes are still counted but not stored.
      if (c.keepData) c.data.append(buf, len);
      c.total += len;
      c.sinceFlush += len;
      return 0;
    };
    m.CanWrite = [] {
      std::lock_guard<std::mutex> g(Cap().m);
      const int64_t left = Cap().budget - Cap().total;
      return static_cast<int>(std::clamp<int64_t>(left, 0, Cap().canWriteCap));
    };
    m.IsPlaying = [] {
      std::lock_guard<std::mutex> g(Cap().m);
      Cap().isPlayingCalls++;
      return Cap().holdPlaying ? 1 : 0;
    };
    m.Pause = [](int) { return 0; };
    m.SetVolume = [](int) {};
    m.SetPan = [](int) {};
    m.Flush = [](int t) {
      std::lock_guard<std::mutex> g(Cap().m);
      // The offset is the stored data size, so it stops advancing while keepData is off. Flush
      // then restarts the clock at t.
      Cap().flushes.push_back({Cap().data.size(), t});
      Cap().flushMs = t;
      Cap().sinceFlush = 0;
    };
    m.GetOutputTime = [] {
      std::lock_guard<std::mutex> g(Cap().m);
      return Cap().WrittenMs();
    };
    m.GetWrittenTime = [] {
      std::lock_guard<std::mutex> g(Cap().m);
      // Written time and output time give the same value, so no playback delay is modelled.
      return Cap().WrittenMs();
    };
    return m;
  }();
  return &o;
}

// Fixtures, made once per test program.
struct Media {
  QTemporaryDir dir;
  QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
  QString wav, mp3, flac24, oggMono, aiff, wma;
};

inline const Media& Fixtures() {
  // Allocated with new and never deleted, so the temporary directory and its files outlive every
  // test.
  static Media* media = [] {
    auto* m = new Media;
    const auto sox = [](const QStringList& args) { Run(QStringLiteral("sox"), args); };
    m->wav = m->path("tone.wav");
    sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2"),
         QStringLiteral("-b"), QStringLiteral("16"), m->wav, QStringLiteral("synth"), QStringLiteral("3"),
         QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("sine"), QStringLiteral("660")});
    // The MP3, AIFF and WMA files are all converted from tone.wav, which must therefore be made
    // first.
    m->mp3 = m->path("tone.mp3");
    Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"), m->wav, m->mp3});
    m->flac24 = m->path("tone24.flac");
    sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("2"),
         QStringLiteral("-b"), QStringLiteral("24"), m->flac24, QStringLiteral("synth"), QStringLiteral("2"),
         QStringLiteral("sine"), QStringLiteral("300"), QStringLiteral("sine"), QStringLiteral("500")});
    m->oggMono = m->path("mono.ogg");
    sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"), QStringLiteral("1"),
         m->oggMono, QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("1000")});
    m->aiff = m->path("tone.aiff");
    sox({m->wav, m->aiff});
    m->wma = m->path("tone.wma");
    Run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), m->wav,
                                   QStringLiteral("-c:a"), QStringLiteral("wmav2"), m->wma});
    return m;
  }();
  return *media;
}

// Resets the host and the capture before each test, stops the plug-in after it.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Host().Reset();
    Cap().Reset();
  }
  void TearDown() override {
    // Every module passed to Play is stopped, once per Play call, in order.
    for (In_Module* m : started_) m->Stop();
  }
  // Plays file with module through out; records it for TearDown.
  int Play(In_Module* m, Out_Module* out, const QString& file) {
    // outMod must be set before Play, which starts writing through it.
    m->outMod = out;
    started_.push_back(m);
    // The UTF-8 buffer lives only until the end of this statement, so the pointer is valid only
    // during the call.
    return m->Play(file.toUtf8().constData());
  }
  std::vector<In_Module*> started_;
};

}  // namespace plugtest
