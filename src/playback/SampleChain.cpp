// The sample chain every decoded block passes (gain, equalizer, active DSP modules, fade
// out), the callbacks input plug-ins call on their decoding thread, and the DSP module list.
#include <QFileInfo>
#include <algorithm>
#include <cassert>
#include <cmath>

#include "Comps/Trace.h"
#include "core/IniFile.h"
#include "playback/Normalization.h"
#include "playback/OutputProxy.h"
#include "playback/WAPluginEngineImpl.h"

namespace {
void DspTrace(const QString& text) { Trace(TraceCat::Player, text); }

// Returns the engine's private part, or null when no engine instance exists; every callback below
// checks for null, so a plug-in calling without an engine gets a neutral answer.
TWAPluginEngine::TImpl* Engine() {
  TWAPluginEngine* e = TWAPluginEngine::Instance();
  return e ? e->Impl() : nullptr;
}

// ---- callbacks of input plug-ins (decoding thread) ----

void CbSetInfo(int bitrate, int srate, int stereo, int synched) {
  (void)synched;
  TWAPluginEngine::TImpl* d = Engine();
  if (!d) return;
  // The rate arrives divided by 1000 and is scaled back, so 44 becomes 44000. A negative value in
  // any of the three arguments leaves that setting unchanged.
  if (srate >= 0) d->SetSampleRate(srate * 1000);
  if (bitrate >= 0) d->SetBitrate(bitrate);
  if (stereo >= 0) d->SetChannels(stereo);
}
// Answers 1 whenever an engine exists, whether or not any DSP module is active, because the chain
// also applies gain, equalizer and fade out.
int CbDspIsActive() { return Engine() ? 1 : 0; }
int CbDspDoSamples(short* samples, int numsamples, int bps, int nch, int srate, int capacityBytes) {
  TWAPluginEngine::TImpl* d = Engine();
  // Without an engine the block passes unchanged and its frame count is returned as given.
  if (!d) return numsamples;
  return d->ProcessSamples(samples, numsamples, bps, nch, srate, capacityBytes);
}
// The spectrum-analyser calls are accepted and ignored; visualization data arrives only through
// the VSA calls below.
void CbSAVSAInit(int, int) {}
void CbSAVSADeInit() {}
void CbSAAddPCMData(const void*, int, int, int, int) {}
int CbSAGetMode() { return Engine() ? 1 : 0; }
void CbSAAdd(const void*, int, int, int) {}
void CbVSAAddPCMData(const void* data, int bytes, int nch, int bps, int timestamp) {
  // bps comes in bits and is stored as bytes per sample, so 16 becomes 2. Raw blocks are converted
  // into spectrum and waveform data only when the visualizer reads them.
  if (TWAPluginEngine::TImpl* d = Engine()) d->StoreVisBlock(TVisKind::Raw, data, bytes, nch, bps / 8, timestamp);
}
int CbVSAGetMode(int* specNch, int* waveNch) {
  TWAPluginEngine::TImpl* d = Engine();
  return d ? d->VisMode(specNch, waveNch) : 0;
}
void CbVSAAdd(const void* data, int bytes, int timestamp) {
  // Ready blocks already hold spectrum and waveform data, so the channel count and the sample size
  // are fixed at 2 and 2.
  if (TWAPluginEngine::TImpl* d = Engine()) d->StoreVisBlock(TVisKind::Ready, data, bytes, 2, 2, timestamp);
}
void CbVSASetInfo(int nch, int srate) {
  (void)srate;
  if (TWAPluginEngine::TImpl* d = Engine()) d->SetVisChannels(nch);
}
}  // namespace

// Has to run on each input module before it decodes, because the engine receives samples and
// stream info only through these pointers.
void InstallInputCallbacks(In_Module* m) {
  m->SetInfo = CbSetInfo;
  m->dsp_isactive = CbDspIsActive;
  m->dsp_dosamples = CbDspDoSamples;
  m->SAVSAInit = CbSAVSAInit;
  m->SAVSADeInit = CbSAVSADeInit;
  m->SAAddPCMData = CbSAAddPCMData;
  m->SAGetMode = CbSAGetMode;
  m->SAAdd = CbSAAdd;
  m->VSASetInfo = CbVSASetInfo;
  m->VSAAddPCMData = CbVSAAddPCMData;
  m->VSAGetMode = CbVSAGetMode;
  m->VSAAdd = CbVSAAdd;
}

// Order of stages: gain on every sample, then, under the read lock, the equalizer and each active
// module in list order, then the fade. Each stage's frame count feeds the next, and the result is
// the count the caller should use. A null buffer or a zero frame or channel count returns frames
// untouched.
int TWAPluginEngine::TImpl::ProcessSamples(short* samples, int frames, int bps, int nch, int srate,
                                           int capacityBytes) {
  if (!samples || frames <= 0 || nch <= 0) return frames;
  ApplyLevelingGain(samples, static_cast<long>(frames) * nch, gain.load(std::memory_order_relaxed));
  {
    // The read lock keeps the module list and the equalizer hook stable while they run; the main
    // thread changes them only under the write lock.
    TReadLock lock(dspLock);
    if (equalizer) frames = equalizer(samples, frames, bps, nch, srate, capacityBytes);
    // Capacity is counted in 2-byte samples: 8192 bytes with 2 channels allow 2048 frames. With no
    // capacity given, the frame count after the equalizer is the limit.
    const int maxFrames = capacityBytes > 0 ? capacityBytes / (nch * 2) : frames;
    for (TWADSPModule* m : activeDSP) {
      winampDSPModule* mod = m->Module;
      if (!mod || !mod->ModifySamples) continue;
      const int n = mod->ModifySamples(mod, samples, frames, bps, nch, srate, capacityBytes);
      // A module may not claim more than the buffer holds, nor fewer than nothing.
      frames = std::clamp(n, 0, std::max(maxFrames, 0));
    }
  }
  // Runs outside the lock, because it reads only the atomic fade state.
  FadeSamples(samples, frames, nch, srate);
  return frames;
}

// The fade out comes last, so that no module adds sound after it. Frame p of the fade has the
// gain (n − p) / n, n being the fade's length in frames: full level at its start, exactly 0 from
// frame n on, never below.
void TWAPluginEngine::TImpl::FadeSamples(short* samples, int frames, int nch, int srate) {
  // A negative count means no fade is running; otherwise it is the number of frames already faded,
  // so consecutive blocks continue one ramp.
  int64_t done = fadeOut.frames.load();
  if (done < 0 || frames <= 0) return;
  const int rate = srate > 0 ? srate : 44100;
  // Example: 2000 ms at 44100 Hz gives n = 88200. A zero length still gives n = 1, so only frame 0
  // keeps its level and everything after it is silent.
  const int64_t n = std::max<int64_t>(1, int64_t{fadeOut.lengthMs.load()} * rate / 1000);
  for (int f = 0; f < frames; ++f) {
    const int64_t p = done + f;
    short* frame = samples + static_cast<long>(f) * nch;
    if (p >= n) {
      std::fill(frame, frame + nch, short{0});
      continue;
    }
    const double g = static_cast<double>(n - p) / static_cast<double>(n);
    for (int c = 0; c < nch; ++c) frame[c] = static_cast<short>(std::lrint(frame[c] * g));
  }
  // Where the silence starts on the output's clock (whole ms, rounded up), so the player stops
  // once it is heard.
  if (done + frames >= n && fadeOut.silentAtMs.load() < 0) {
    // The frames left before silence, in ms rounded up: with n = 88200 and done = 88000, 200
    // frames give (200000 + 44099) / 44100 = 5 ms. silentAtMs is set once per fade, by the block
    // that reaches frame n.
    const int64_t ahead = (std::max<int64_t>(n - done, 0) * 1000 + rate - 1) / rate;
    fadeOut.silentAtMs = OutputProxy::WrittenClockMs() + 1 + ahead;
  }
  // Ended or started again meanwhile: that fade's count stays as it is.
  fadeOut.frames.compare_exchange_strong(done, done + frames);
}

// ---- the DSP module list (main thread) ----

void TWAPluginEngine::SetDSPModules(const std::vector<TWADSPModule*>& list) {
  // Modules that leave the list get Quit. The active list is then rebuilt in the given order,
  // skipping null entries and duplicates, and Init runs on every entry kept, including those that
  // were already active.
  DspTrace(QStringLiteral("DSP - Going to update DSP module list."));
  {
    TWriteLock lock(d_->dspLock);
    for (TWADSPModule* m : d_->activeDSP) {
      if (std::find(list.begin(), list.end(), m) != list.end()) continue;
      DspTrace(QStringLiteral("DSP - Going to remove module ") + m->Description());
      m->Quit();
    }
    d_->activeDSP.clear();
    for (TWADSPModule* m : list) {
      if (!m || std::find(d_->activeDSP.begin(), d_->activeDSP.end(), m) != d_->activeDSP.end()) continue;
      m->Init();
      d_->activeDSP.push_back(m);
    }
  }
  DspTrace(QStringLiteral("DSP - Module list updated."));
}

// Copies the list under the read lock, so the caller gets a snapshot that later changes do not
// touch.
void TWAPluginEngine::GetActiveDSP(std::vector<TWADSPModule*>& list) const {
  TReadLock lock(d_->dspLock);
  list = d_->activeDSP;
}

bool TWAPluginEngine::IsDSPActive(TWADSPModule* module) const {
  DspTrace(QStringLiteral("DSP - Check if module is active."));
  TReadLock lock(d_->dspLock);
  return std::find(d_->activeDSP.begin(), d_->activeDSP.end(), module) != d_->activeDSP.end();
}

// Builds the new list from a copy of the active one, appending the module when switching it on and
// removing it when switching it off, and hands that list to SetDSPModules. A newly activated
// module is then moved to its place in the user's order.
void TWAPluginEngine::SetDSPModuleActive(TWADSPModule* module, bool on) {
  if (!module) return;
  DspTrace(QStringLiteral("DSP - Going to set module ") + module->Description() + QLatin1Char(' ') +
           (on ? QStringLiteral("Active") : QStringLiteral("Inactive")));
  {
    TWriteLock lock(d_->dspLock);
    std::vector<TWADSPModule*> copy = d_->activeDSP;
    const auto it = std::find(copy.begin(), copy.end(), module);
    if (on && it == copy.end()) copy.push_back(module);
    if (!on && it != copy.end()) copy.erase(it);
    SetDSPModules(copy);
    if (on) AdjustDSPOrder();
  }
  DspTrace(QStringLiteral("DSP - SetDSPModuleActive finished."));
}

// Reorders the active modules to follow dspModules. Active modules missing from dspModules drop
// out of the list and get Quit.
void TWAPluginEngine::AdjustDSPOrder() {
  DspTrace(QStringLiteral("DSP - AdjustDSPModulesOrder started."));
  {
    TWriteLock lock(d_->dspLock);
    std::vector<TWADSPModule*> ordered;
    for (TWADSPModule* m : d_->dspModules)
      if (std::find(d_->activeDSP.begin(), d_->activeDSP.end(), m) != d_->activeDSP.end()) ordered.push_back(m);
    SetDSPModules(ordered);
  }
  DspTrace(QStringLiteral("DSP - AdjustDSPModulesOrder finished."));
}

void TWAPluginEngine::GetDSPOrder(std::vector<TWADSPModule*>& list) const { list = d_->dspModules; }

// Replacing the order re-sorts the active modules at once.
void TWAPluginEngine::SetDSPOrder(const std::vector<TWADSPModule*>& list) {
  d_->dspModules = list;
  AdjustDSPOrder();
}

// Reads entries 1 to DSPCount, which are 1-based as SaveSettings writes them. Each entry names a
// plug-in file, matched case-insensitively against the file names of the loaded plug-ins, and a
// module index. The first plug-in that matches decides, and a module that is null or already
// listed is skipped. Only entries marked active are switched on; every module not named is then
// appended, inactive.
void TWAPluginEngine::LoadSettings(const IniFile& ini, const QString& section) {
  d_->dspModules.clear();
  std::vector<TWADSPModule*> toActivate;
  const int count = ini.ReadInteger(section, QStringLiteral("DSPCount"), 0);
  for (int n = 1; n <= count; ++n) {
    const QString name = ini.ReadString(section, QStringLiteral("DSP%1Plugin").arg(n), QString());
    const int index = ini.ReadInteger(section, QStringLiteral("DSP%1Index").arg(n), 0);
    const bool active = ini.ReadBool(section, QStringLiteral("DSP%1Active").arg(n), false);
    for (const auto& p : d_->dspPlugins) {
      if (QFileInfo(p->Path).fileName().compare(name, Qt::CaseInsensitive) != 0) continue;
      TWADSPModule* m = p->GetModule(index);
      if (m && std::find(d_->dspModules.begin(), d_->dspModules.end(), m) == d_->dspModules.end()) {
        d_->dspModules.push_back(m);
        if (active) toActivate.push_back(m);
      }
      break;
    }
  }
  SetDSPModules(toActivate);
  d_->AddUnlistedDSPModules();
}

// Every module of every DSP plug-in that the user's order does not list yet goes to its end, in
// plug-in order (at start, so modules can be activated before any settings were read).
void TWAPluginEngine::TImpl::AddUnlistedDSPModules() {
  for (const auto& p : dspPlugins)
    for (int i = 0; i < p->ModuleCount; ++i)
      if (TWADSPModule* m = p->GetModule(i); m && std::find(dspModules.begin(), dspModules.end(), m) == dspModules.end())
        dspModules.push_back(m);
}

// Writes dspModules in order with 1-based keys, so LoadSettings restores both the order and which
// modules are active.
void TWAPluginEngine::SaveSettings(IniFile& ini, const QString& section) const {
  ini.WriteInteger(section, QStringLiteral("DSPCount"), static_cast<int>(d_->dspModules.size()));
  int n = 0;
  for (TWADSPModule* m : d_->dspModules) {
    ++n;
    ini.WriteString(section, QStringLiteral("DSP%1Plugin").arg(n), QFileInfo(m->Plugin->Path).fileName());
    ini.WriteInteger(section, QStringLiteral("DSP%1Index").arg(n), m->Index);
    ini.WriteBool(section, QStringLiteral("DSP%1Active").arg(n), IsDSPActive(m));
  }
}

// Stored atomically; the decoding thread picks up the new gain with its next block.
void TWAPluginEngine::SetGain(double g) { d_->gain = g; }

void TWAPluginEngine::StartFadeOut(int ms, int64_t fromFrame) {
  TImpl::TFadeOut& f = d_->fadeOut;
  // frames goes to -1 first, so the decoding thread sees no fade while the length and the silence
  // mark are reset. Storing the start frame last begins the fade with those values.
  f.frames = -1;
  f.silentAtMs = -1;
  f.lengthMs = std::max(ms, 0);
  f.frames = std::max<int64_t>(fromFrame, 0);
}

void TWAPluginEngine::CancelFadeOut() {
  d_->fadeOut.frames = -1;
  d_->fadeOut.silentAtMs = -1;
}

bool TWAPluginEngine::IsFadingOut() const { return d_->fadeOut.frames.load() >= 0; }
int64_t TWAPluginEngine::FadeOutFrames() const { return d_->fadeOut.frames.load(); }
bool TWAPluginEngine::FadeOutSilent() const { return IsFadingOut() && d_->fadeOut.silentAtMs.load() >= 0; }

// True once the output clock has reached the silence mark set by FadeSamples, that is, once the
// faded tail has been heard.
bool TWAPluginEngine::FadeOutHeard() const {
  const int64_t at = d_->fadeOut.silentAtMs.load();
  return IsFadingOut() && at >= 0 && OutputProxy::OutputClockMs() >= at;
}

// Taken under the write lock because ProcessSamples calls the hook under the read lock on the
// decoding thread.
void TWAPluginEngine::SetEqualizerHook(TEqualizerHook hook) {
  TWriteLock lock(d_->dspLock);
  d_->equalizer = std::move(hook);
}

void TWAPluginEngine::SetEqualizerResetHook(std::function<void()> hook) { d_->equalizerReset = std::move(hook); }
