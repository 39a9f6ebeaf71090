// out_pulse: sound through a PulseAudio server (PipeWire's Pulse server too), with the
// asynchronous API on a threaded main loop. The server holds the write buffer (about 400 ms).
// Playback starts as soon as a short pre-buffer is written, and is triggered by hand when the
// buffer is full before it started, so a writer that waits for room never waits for a start
// that waits for it. CanWrite answers the room in the buffer, Write never blocks, IsPlaying asks
// the server to drain and answers 0 once it has played everything. Open gives up after a few
// seconds, or at once when no server is reachable, and tells the host why.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "OutputModule.h"
#include "PluginExport.h"
#include "WrittenClock.h"
#include "cdz_plugin.h"

namespace {

constexpr int kBufferMs = 400;     // what the server keeps queued
constexpr int kPrebufferMs = 40;   // written before the stream starts by itself
constexpr int kTriggerBytes = 2 * 2304;  // less room than a block with DSP: start it now
constexpr auto kConnectTimeout = std::chrono::seconds(3);

Out_Module gModule{};
std::mutex gLock;  // guards what follows; the main loop's own lock is taken inside it
pa_threaded_mainloop* gLoop = nullptr;
pa_context* gContext = nullptr;
pa_stream* gStream = nullptr;
pa_operation* gDrain = nullptr;
// Set by the main loop's callbacks, read under the main loop's lock.
bool gDrained = false;
std::chrono::steady_clock::time_point gHeardAt;  // once drained: when the device has played it all
bool gStarted = false;  // playing, not waiting for the pre-buffer
pa_sample_spec gSpec{};
cdz::WrittenClock gClock;
int gPaused = 0;
int gVolume = 255;  // kept across tracks
int gPan = 0;

struct LoopLock {
  LoopLock() { pa_threaded_mainloop_lock(gLoop); }
  ~LoopLock() { pa_threaded_mainloop_unlock(gLoop); }
};

void Forget(pa_operation* op) {
  if (op) pa_operation_unref(op);
}

void ReportError(const std::string& text) {
  if (CDZ_HAS_FIELD(gModule.host, cdz_host, report_error) && gModule.host->report_error)
    gModule.host->report_error(text.c_str());
}

std::string ContextError() { return gContext ? pa_strerror(pa_context_errno(gContext)) : "out of memory"; }

pa_cvolume Volume() {
  pa_cvolume v;
  const pa_volume_t base = static_cast<pa_volume_t>(static_cast<uint64_t>(PA_VOLUME_NORM) * std::clamp(gVolume, 0, 255) / 255);
  pa_cvolume_set(&v, gSpec.channels ? gSpec.channels : 1, base);
  if (gSpec.channels == 2) {
    const int pan = std::clamp(gPan, -128, 128);
    if (pan > 0) v.values[0] = static_cast<pa_volume_t>(static_cast<uint64_t>(base) * (128 - pan) / 128);
    if (pan < 0) v.values[1] = static_cast<pa_volume_t>(static_cast<uint64_t>(base) * (128 + pan) / 128);
  }
  return v;
}

void ApplyVolume() {
  if (!gStream || pa_stream_get_state(gStream) != PA_STREAM_READY) return;
  LoopLock l;
  const pa_cvolume v = Volume();
  Forget(pa_context_set_sink_input_volume(gContext, pa_stream_get_index(gStream), &v, nullptr, nullptr));
}

void CancelDrain() {
  if (gDrain) {
    pa_operation_cancel(gDrain);
    pa_operation_unref(gDrain);
    gDrain = nullptr;
  }
  gDrained = false;
}

void Disconnect() {
  if (gLoop) {
    {
      LoopLock l;
      CancelDrain();
      if (gStream) {
        pa_stream_set_started_callback(gStream, nullptr, nullptr);
        pa_stream_set_underflow_callback(gStream, nullptr, nullptr);
        pa_stream_disconnect(gStream);
        pa_stream_unref(gStream);
        gStream = nullptr;
      }
      if (gContext) pa_context_disconnect(gContext);
    }
    pa_threaded_mainloop_stop(gLoop);
    if (gContext) pa_context_unref(gContext);
    gContext = nullptr;
    pa_threaded_mainloop_free(gLoop);
    gLoop = nullptr;
  }
  gStarted = false;
}

// Waits (with the main loop locked) until ready() or failed(), at most until the deadline.
template <typename Ready, typename Failed>
bool WaitUntil(Ready ready, Failed failed, std::chrono::steady_clock::time_point deadline) {
  while (!ready()) {
    if (failed() || std::chrono::steady_clock::now() > deadline) return false;
    pa_threaded_mainloop_unlock(gLoop);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    pa_threaded_mainloop_lock(gLoop);
  }
  return true;
}

// Connects to the server and opens a playback stream; on failure reports why.
bool Connect(int rate, int channels) {
  gLoop = pa_threaded_mainloop_new();
  if (gLoop) gContext = pa_context_new(pa_threaded_mainloop_get_api(gLoop), "Cadenzo");
  if (!gLoop || !gContext || pa_threaded_mainloop_start(gLoop) < 0) {
    ReportError("cannot start the PulseAudio client");
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
  LoopLock l;
  const auto contextFailed = [] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(gContext)); };
  if (pa_context_connect(gContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      !WaitUntil([] { return pa_context_get_state(gContext) == PA_CONTEXT_READY; }, contextFailed, deadline)) {
    ReportError(contextFailed() ? "cannot connect to the PulseAudio server (" + ContextError() + ")"
                                : std::string("cannot connect to the PulseAudio server (no answer within 3 s)"));
    return false;
  }
  gSpec.format = PA_SAMPLE_S16LE;
  gSpec.rate = static_cast<uint32_t>(rate);
  gSpec.channels = static_cast<uint8_t>(channels);
  pa_channel_map map;
  if (!pa_sample_spec_valid(&gSpec) || !pa_channel_map_init_extend(&map, gSpec.channels, PA_CHANNEL_MAP_WAVEEX)) {
    ReportError("the PulseAudio server cannot play " + std::to_string(rate) + " Hz with " + std::to_string(channels) +
                " channels");
    return false;
  }
  gStream = pa_stream_new(gContext, "Cadenzo playback", &gSpec, &map);
  if (!gStream) {
    ReportError("the PulseAudio server refused the stream (" + ContextError() + ")");
    return false;
  }
  pa_stream_set_started_callback(
      gStream, [](pa_stream*, void*) { gStarted = true; }, nullptr);
  pa_stream_set_underflow_callback(
      gStream, [](pa_stream*, void*) { gStarted = false; }, nullptr);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kBufferMs * PA_USEC_PER_MSEC, &gSpec));
  attr.prebuf = static_cast<uint32_t>(pa_usec_to_bytes(kPrebufferMs * PA_USEC_PER_MSEC, &gSpec));
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  const pa_cvolume volume = Volume();
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                    PA_STREAM_AUTO_TIMING_UPDATE);
  const auto streamFailed = [] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(gStream)); };
  if (pa_stream_connect_playback(gStream, nullptr, &attr, flags, &volume, nullptr) < 0 ||
      !WaitUntil([] { return pa_stream_get_state(gStream) == PA_STREAM_READY; }, streamFailed, deadline)) {
    ReportError("the PulseAudio server refused the stream (" + ContextError() + ")");
    return false;
  }
  return true;
}

bool StreamBroken() { return !gStream || pa_stream_get_state(gStream) != PA_STREAM_READY; }

// The drain answers once the server has taken the last sample; the device still holds what its
// latency says, and has played it all after that long.
void Drained(pa_stream* stream, int, void*) {
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream, &latency, &negative) < 0 || negative) latency = 0;
  latency = std::min<pa_usec_t>(latency, static_cast<pa_usec_t>(kBufferMs) * PA_USEC_PER_MSEC);
  gHeardAt = std::chrono::steady_clock::now() + std::chrono::microseconds(latency);
  gDrained = true;
}

void Config(cdz_hwnd) {}
void About(cdz_hwnd parent) {
  if (gModule.host && gModule.host->message_box)
    gModule.host->message_box(parent, "PulseAudio Output (part of Cadenzo)", "About Cadenzo PulseAudio Output", CDZ_MB_OK);
}
void Init() {}
void Quit() {
  std::lock_guard<std::mutex> g(gLock);
  Disconnect();
}

int Open(int samplerate, int numchannels, int bitspersamp, int, int) {
  std::lock_guard<std::mutex> g(gLock);
  Disconnect();
  if (bitspersamp != 16 || samplerate <= 0 || numchannels <= 0 || numchannels > static_cast<int>(PA_CHANNELS_MAX)) {
    ReportError("cannot play " + std::to_string(bitspersamp) + "-bit samples with " + std::to_string(numchannels) +
                " channels");
    return -1;
  }
  if (!Connect(samplerate, numchannels)) {
    Disconnect();
    return -1;
  }
  gClock.Open(static_cast<int64_t>(pa_bytes_per_second(&gSpec)));
  gPaused = 0;
  return kBufferMs;
}

void Close() {
  std::lock_guard<std::mutex> g(gLock);
  Disconnect();
}

int Write(const char* buf, int len) {
  std::lock_guard<std::mutex> g(gLock);
  if (!gLoop || len <= 0) return 0;
  LoopLock l;
  CancelDrain();
  if (!StreamBroken()) pa_stream_write(gStream, buf, static_cast<size_t>(len), nullptr, 0, PA_SEEK_RELATIVE);
  gClock.Add(len);  // a lost server swallows the rest, so playback still comes to its end
  return 0;
}

int CanWrite() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gLoop) return 0;
  LoopLock l;
  if (StreamBroken()) return 1 << 16;
  const size_t n = pa_stream_writable_size(gStream);
  if (n == static_cast<size_t>(-1)) return 1 << 16;
  // A full buffer that has not started (a pre-buffer larger than the room a writer waits for,
  // or a stream stopped by an underrun): start it, or the writer would wait forever.
  if (n < static_cast<size_t>(kTriggerBytes) && !gStarted && !gPaused) Forget(pa_stream_trigger(gStream, nullptr, nullptr));
  return static_cast<int>(std::min<size_t>(n, 1 << 20));
}

int IsPlaying() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gLoop) return 0;
  LoopLock l;
  if (StreamBroken()) return 0;
  if (!gDrain && !gDrained) {  // plays out the end even when it is shorter than the pre-buffer
    gDrain = pa_stream_drain(gStream, Drained, nullptr);
    if (!gDrain) return 0;
  }
  return gDrained && std::chrono::steady_clock::now() >= gHeardAt ? 0 : 1;
}

int Pause(int pause) {
  std::lock_guard<std::mutex> g(gLock);
  const int was = gPaused;
  gPaused = pause ? 1 : 0;
  if (gLoop) {
    LoopLock l;
    if (!StreamBroken()) Forget(pa_stream_cork(gStream, gPaused, nullptr, nullptr));
  }
  return was;
}

void SetVolume(int volume) {
  std::lock_guard<std::mutex> g(gLock);
  if (volume != -666) gVolume = std::clamp(volume, 0, 255);
  if (gLoop) ApplyVolume();
}

void SetPan(int pan) {
  std::lock_guard<std::mutex> g(gLock);
  gPan = std::clamp(pan, -128, 128);
  if (gLoop) ApplyVolume();
}

void Flush(int t) {
  std::lock_guard<std::mutex> g(gLock);
  gClock.Flush(t);
  if (!gLoop) return;
  LoopLock l;
  CancelDrain();
  gStarted = false;  // the emptied buffer fills its pre-buffer again
  if (!StreamBroken()) Forget(pa_stream_flush(gStream, nullptr, nullptr));
}

int GetOutputTime() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gLoop) return gClock.flushMs;
  LoopLock l;
  const int written = gClock.Ms();
  if (StreamBroken()) return written;
  pa_usec_t latency = 0;
  int negative = 0;
  // Before the server's first timing report nothing has been heard.
  if (pa_stream_get_latency(gStream, &latency, &negative) < 0) return gClock.flushMs;
  const int64_t ms = negative ? 0 : static_cast<int64_t>(latency / 1000);
  return static_cast<int>(std::clamp<int64_t>(written - ms, gClock.flushMs, written));
}

int GetWrittenTime() {
  std::lock_guard<std::mutex> g(gLock);
  return gClock.Ms();
}

}  // namespace

CDZ_OUTPUT_MODULE_GETTER_FLAGS(gModule, "Cadenzo PulseAudio Output v1.0", 0x5041, CDZ_OUT_GAPLESS)
