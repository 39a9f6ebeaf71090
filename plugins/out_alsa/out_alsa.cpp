// out_alsa: sound through ALSA's "default" device, opened non-blocking with a buffer of about
// 300 ms. The device starts once a period is written (and by hand when the buffer is full
// before that), so a writer that waits for room never waits for a start that waits for it.
// CanWrite answers the room in the device buffer, Write never blocks (what the device cannot
// take at once waits in a small pending buffer, bounded by the device buffer), volume and
// balance scale the samples as they are written. A device that cannot pause is stopped and
// given back what it had not played on resume. A device that fails while playing swallows the
// rest, so a track still comes to its end.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "OutputModule.h"
#include "WrittenClock.h"
#include "PluginExport.h"
#include "cdz_plugin.h"

namespace {

constexpr unsigned kBufferUs = 300000;
constexpr int kTriggerBytes = 2 * 2304;  // less room than a block with DSP: start the device now

Out_Module gModule{};
std::mutex gLock;  // the decoding thread writes, the host's thread asks the times and sets the volume
snd_pcm_t* gPcm = nullptr;
bool gBroken = false;  // the device failed: take everything and play nothing
bool gCanPause = false;
int gChannels = 0;
int gFrameBytes = 0;
size_t gPendingMax = 0;
std::vector<char> gPending;  // written by the input, not yet taken by the device
std::vector<char> gHistory;  // the last bytes the device took (a buffer's worth), for pausing without pause
cdz::WrittenClock gClock;
int gPaused = 0;
int gVolume = 255;  // kept across tracks
int gPan = 0;

// Gives the pending bytes to the device as far as it takes them.
void Pump() {
  if (!gPcm || gBroken) {
    gPending.clear();
    return;
  }
  size_t done = 0;
  for (int tries = 0; done < gPending.size() && tries < 4; ++tries) {
    const snd_pcm_uframes_t frames = (gPending.size() - done) / gFrameBytes;
    const snd_pcm_sframes_t n = snd_pcm_writei(gPcm, gPending.data() + done, frames);
    if (n == -EAGAIN) break;
    if (n < 0) {
      if (snd_pcm_recover(gPcm, static_cast<int>(n), 1) < 0) {
        gBroken = true;
        gPending.clear();
        return;
      }
      continue;
    }
    done += static_cast<size_t>(n) * gFrameBytes;
  }
  if (!gCanPause && done > 0) {
    gHistory.insert(gHistory.end(), gPending.begin(), gPending.begin() + static_cast<std::ptrdiff_t>(done));
    if (gHistory.size() > gPendingMax)
      gHistory.erase(gHistory.begin(), gHistory.end() - static_cast<std::ptrdiff_t>(gPendingMax));
  }
  gPending.erase(gPending.begin(), gPending.begin() + static_cast<std::ptrdiff_t>(done));
}

// Frames written to the device and not heard yet.
snd_pcm_sframes_t Delay() {
  snd_pcm_sframes_t d = 0;
  if (!gPcm || gBroken || snd_pcm_delay(gPcm, &d) < 0 || d < 0) return 0;
  return d;
}

// Appends len bytes scaled by the volume and balance.
void AppendScaled(const char* buf, int len) {
  const size_t at = gPending.size();
  gPending.resize(at + static_cast<size_t>(len));
  char* out = gPending.data() + at;
  std::memcpy(out, buf, static_cast<size_t>(len));
  if (gVolume >= 255 && gPan == 0) return;
  int gain[2] = {gVolume, gVolume};  // out of 255
  if (gChannels == 2 && gPan > 0) gain[0] = gVolume * (128 - gPan) / 128;
  if (gChannels == 2 && gPan < 0) gain[1] = gVolume * (128 + gPan) / 128;
  const int samples = len / 2;
  for (int i = 0; i < samples; ++i) {
    int16_t s;
    std::memcpy(&s, out + 2 * i, 2);
    const int g = gChannels == 2 ? gain[i % 2] : gVolume;
    s = static_cast<int16_t>(s * g / 255);
    std::memcpy(out + 2 * i, &s, 2);
  }
}

void CloseDevice() {
  if (gPcm) snd_pcm_close(gPcm);
  gPcm = nullptr;
  gBroken = false;
  std::vector<char>().swap(gPending);
  std::vector<char>().swap(gHistory);
}

void ReportError(const std::string& text) {
  if (CDZ_HAS_FIELD(gModule.host, cdz_host, report_error) && gModule.host->report_error)
    gModule.host->report_error(text.c_str());
}

// Lets the device start once a period is queued instead of the whole buffer.
int StartEarly(snd_pcm_uframes_t period) {
  snd_pcm_sw_params_t* sw = nullptr;
  int r = snd_pcm_sw_params_malloc(&sw);
  if (r < 0) return r;
  r = snd_pcm_sw_params_current(gPcm, sw);
  if (r >= 0) r = snd_pcm_sw_params_set_start_threshold(gPcm, sw, period);
  if (r >= 0) r = snd_pcm_sw_params_set_avail_min(gPcm, sw, period);
  if (r >= 0) r = snd_pcm_sw_params(gPcm, sw);
  snd_pcm_sw_params_free(sw);
  return r;
}

// Pauses a device that cannot pause: stops it and queues what it had not played yet again.
void PauseByStopping() {
  const size_t unplayed = std::min(gHistory.size(), static_cast<size_t>(Delay()) * gFrameBytes);
  gPending.insert(gPending.begin(), gHistory.end() - static_cast<std::ptrdiff_t>(unplayed), gHistory.end());
  gHistory.clear();
  snd_pcm_drop(gPcm);
  snd_pcm_prepare(gPcm);
}

void Config(cdz_hwnd) {}
void About(cdz_hwnd parent) {
  if (gModule.host && gModule.host->message_box)
    gModule.host->message_box(parent, "ALSA Output (part of Cadenzo)", "About Cadenzo ALSA Output", CDZ_MB_OK);
}
void Init() {}
void Quit() {
  std::lock_guard<std::mutex> g(gLock);
  CloseDevice();
}

int Open(int samplerate, int numchannels, int bitspersamp, int, int) {
  std::lock_guard<std::mutex> g(gLock);
  CloseDevice();
  if (bitspersamp != 16 || samplerate <= 0 || numchannels <= 0 || numchannels > 64) return -1;
  int r = snd_pcm_open(&gPcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (r < 0) {
    gPcm = nullptr;
    ReportError(std::string("cannot open the ALSA device \"default\" (") + snd_strerror(r) + ")");
    return -1;
  }
  snd_pcm_uframes_t buffer = 0, period = 0;
  r = snd_pcm_set_params(gPcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(numchannels),
                         static_cast<unsigned>(samplerate), 1, kBufferUs);
  if (r >= 0) r = snd_pcm_get_params(gPcm, &buffer, &period);
  if (r >= 0 && (buffer == 0 || period == 0)) r = -EINVAL;
  if (r >= 0) r = StartEarly(period);
  if (r < 0) {
    ReportError("the ALSA device \"default\" cannot play " + std::to_string(samplerate) + " Hz with " +
                std::to_string(numchannels) + " channels (" + snd_strerror(r) + ")");
    CloseDevice();
    return -1;
  }
  snd_pcm_hw_params_t* hw = nullptr;
  gCanPause = snd_pcm_hw_params_malloc(&hw) == 0 && snd_pcm_hw_params_current(gPcm, hw) == 0 &&
              snd_pcm_hw_params_can_pause(hw) == 1;
  snd_pcm_hw_params_free(hw);
  gChannels = numchannels;
  gFrameBytes = numchannels * 2;
  gPendingMax = static_cast<size_t>(buffer) * gFrameBytes;
  gPending.reserve(gPendingMax);
  if (!gCanPause) gHistory.reserve(gPendingMax + kTriggerBytes);
  gClock.Open(static_cast<int64_t>(samplerate) * gFrameBytes);
  gPaused = 0;
  return static_cast<int>(static_cast<int64_t>(buffer) * 1000 / samplerate);
}

void Close() {
  std::lock_guard<std::mutex> g(gLock);
  CloseDevice();
}

int Write(const char* buf, int len) {
  std::lock_guard<std::mutex> g(gLock);
  if (!gPcm || len <= 0) return 0;
  Pump();
  if (!gBroken) {
    if (gPending.size() + static_cast<size_t>(len) > gPendingMax) return 1;  // more than CanWrite allowed
    AppendScaled(buf, len / gFrameBytes * gFrameBytes);
    Pump();
  }
  gClock.Add(len);
  return 0;
}

int CanWrite() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gPcm) return 0;
  if (gBroken) return 1 << 16;
  if (gPaused) return 0;
  Pump();
  snd_pcm_sframes_t avail = snd_pcm_avail_update(gPcm);
  if (avail < 0) {
    if (snd_pcm_recover(gPcm, static_cast<int>(avail), 1) < 0) {
      gBroken = true;
      return 1 << 16;
    }
    avail = snd_pcm_avail_update(gPcm);
    if (avail < 0) return 0;
  }
  const int64_t room = static_cast<int64_t>(avail) * gFrameBytes - static_cast<int64_t>(gPending.size());
  // A full buffer that has not started (less than the start threshold fits): start it now.
  if (room < kTriggerBytes && snd_pcm_state(gPcm) == SND_PCM_STATE_PREPARED && Delay() > 0) snd_pcm_start(gPcm);
  return static_cast<int>(std::clamp<int64_t>(room, 0, 1 << 20));
}

int IsPlaying() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gPcm || gBroken) return 0;
  Pump();
  if (!gPending.empty() || gPaused) return 1;
  switch (snd_pcm_state(gPcm)) {
    case SND_PCM_STATE_PREPARED:  // less than the start threshold was written: start it now
      if (Delay() <= 0) return 0;
      if (snd_pcm_start(gPcm) < 0) return 0;
      return 1;
    case SND_PCM_STATE_RUNNING:
    case SND_PCM_STATE_DRAINING:
      return Delay() > 0 ? 1 : 0;
    case SND_PCM_STATE_PAUSED:
      return 1;
    default:  // an underrun after the last sample: everything has played
      return 0;
  }
}

int Pause(int pause) {
  std::lock_guard<std::mutex> g(gLock);
  const int was = gPaused;
  gPaused = pause ? 1 : 0;
  if (gPcm && !gBroken && was != gPaused) {
    if (gCanPause)
      snd_pcm_pause(gPcm, gPaused);
    else if (gPaused)
      PauseByStopping();
  }
  return was;
}

void SetVolume(int volume) {
  std::lock_guard<std::mutex> g(gLock);
  if (volume != -666) gVolume = std::clamp(volume, 0, 255);
}

void SetPan(int pan) {
  std::lock_guard<std::mutex> g(gLock);
  gPan = std::clamp(pan, -128, 128);
}

void Flush(int t) {
  std::lock_guard<std::mutex> g(gLock);
  gClock.Flush(t);
  gPending.clear();
  gHistory.clear();
  if (gPcm && !gBroken) {
    snd_pcm_drop(gPcm);
    snd_pcm_prepare(gPcm);
  }
}

int GetOutputTime() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gPcm || gClock.bytesPerSecond <= 0) return gClock.flushMs;
  const int64_t queued = Delay() * gFrameBytes + static_cast<int64_t>(gPending.size());
  return static_cast<int>(std::max<int64_t>(gClock.flushMs, gClock.Ms() - queued * 1000 / gClock.bytesPerSecond));
}

int GetWrittenTime() {
  std::lock_guard<std::mutex> g(gLock);
  return gClock.Ms();
}

}  // namespace

CDZ_OUTPUT_MODULE_GETTER_FLAGS(gModule, "Cadenzo ALSA Output v1.0", 0x414c, CDZ_OUT_GAPLESS)
