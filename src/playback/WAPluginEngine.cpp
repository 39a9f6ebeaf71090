// TWAPluginEngine: start-up and shut-down, playing and stopping, volume, seeking, the stream
// values and the questions other subsystems ask about input plug-ins.
#include "core/FileNames.h"
#include "playback/WAPluginEngine.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/Trace.h"
#include "core/Settings.h"
#include "library/ArtistsManage.h"
#include "library/SongData.h"
#include "playback/HostWindow.h"
#include "playback/OutputProxy.h"
#include "playback/WAPluginEngineImpl.h"

namespace {
// Process-wide pointer to the live engine. The constructor sets it and the destructor clears it,
// so a main-thread callback posted from the decoding thread finds nullptr once the engine is gone.
std::atomic<TWAPluginEngine*> gEngine{nullptr};

void PTrace(const QString& text) { Trace(TraceCat::Player, text); }
void PTrace(const char* text) { Trace(TraceCat::Player, text); }

QString FileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

const char* const kChooseOutput =
    "Choose another output in Play > Plug-ins... (the setting OutputPlugin in the [Player] section of "
    "Cadenzo.ini).";

// why is the output's own reason, replaced by a generic phrase when it is empty. For example, an
// empty why and Path "…/out_a.so" give "No sound output: the output could not open. The output
// plug-in is out_a.so. " followed by the shared hint.
QString OutputFailureText(const TWAOutputPlugin& out, QString why) {
  if (why.isEmpty()) why = QStringLiteral("the output could not open");
  return QStringLiteral("No sound output: %1. The output plug-in is %2. ").arg(why, FileNameOf(out.Path)) +
         QLatin1String(kChooseOutput);
}

// Used when no loaded output matched the configured name, so it quotes the setting rather than a
// path.
QString NoOutputText() {
  return QStringLiteral("No sound output: the output plug-in \"%1\" is not in the plug-in folder. ")
             .arg(Settings()->OutputPlugin) +
         QLatin1String(kChooseOutput);
}
}  // namespace

TWAPluginEngine* TWAPluginEngine::Instance() { return gEngine.load(); }

// The plug-ins are loaded before the output is selected by name, because SelectOutputByName
// searches only the loaded outputs.
TWAPluginEngine::TWAPluginEngine(const QString& pluginFolder) : d_(std::make_unique<TImpl>(this)) {
  gEngine = this;
  d_->pluginFolder = pluginFolder;
  // For example, "/opt/plugins" becomes "/opt/plugins/", so file names can be appended directly.
  // An empty folder stays empty.
  if (!d_->pluginFolder.isEmpty() && !d_->pluginFolder.endsWith(QLatin1Char('/'))) d_->pluginFolder += QLatin1Char('/');
  d_->dialogParent = SimWindow();
  d_->LoadPlugins();
  d_->AddUnlistedDSPModules();
  SelectOutputByName(Settings()->OutputPlugin);
  // Reported on the decoding thread; a switch of a track stopped meanwhile is dropped.
  OutputProxy::SetOnSwitchHeard([] {
    // The generation is read on the decoding thread when the switch is heard. The main-thread
    // lambda compares it again, so a stop or play in between makes the report stale.
    const uint64_t generation = TImpl::playGeneration.load();
    PostToMainThread([generation] {
      TWAPluginEngine* engine = Instance();
      // The report is dropped if the engine is destroyed, if playGeneration has moved on, or if
      // the handover was already cleared by Stop or by EndOfTrack of a very short track.
      if (!engine || generation != TImpl::playGeneration.load() || !engine->d_->handover.active) return;
      engine->d_->handover = {};
      PTrace("Next track is being heard.");
      if (engine->OnTrackSwitched) engine->OnTrackSwitched();
    });
  });
}

// Playback stops first, then the proxy is detached and the visualiser's thread is awaited. The
// plug-ins are unloaded only after that. Moving playGeneration on makes every message still queued
// for this engine stale.
TWAPluginEngine::~TWAPluginEngine() {
  Stop();
  OutputProxy::SetOnSwitchHeard(nullptr);
  OutputProxy::SetTarget(nullptr);
  d_->StopVisualizer(true);
  d_->FreePlugins();
  gEngine = nullptr;
  ++TImpl::playGeneration;
}

// ---- stream values ----------------------------------------------------------------------

qint64 TWAPluginEngine::TImpl::Now() const { return tickSource ? tickSource() : TickCount(); }

// Lets at most one known bitrate through per 100 ms. For example, 128 at t=0 is taken, 192 at t=40
// is dropped and the value stays 128, and 192 at t=120 is taken. Equal values return before the
// clock is read.
void TWAPluginEngine::TImpl::SetBitrate(int value) {
  if (bitrate.load() == value) return;
  // Unknown (-1) is taken at once and does not start the 100 ms window: the first value of
  // the next track is never held back by the reset of the previous one.
  if (value >= 0) {
    const qint64 now = Now();
    const qint64 last = lastBitrateChange.load();
    // NoBitrateChange means nothing was taken since Play or Stop, so the first known value passes
    // at once.
    if (last != NoBitrateChange && now - last < 100) return;
    lastBitrateChange = now;
  }
  bitrate = value;
  if (self->OnBitrateChanged) self->OnBitrateChanged();
}

void TWAPluginEngine::TImpl::SetSampleRate(int value) {
  if (sampleRate.load() == value) return;
  // A reported rate of 0 is stored as 44100; -1 (unknown) is stored as given.
  sampleRate = value == 0 ? 44100 : value;
  if (self->OnSampleRateChanged) self->OnSampleRateChanged();
}

void TWAPluginEngine::TImpl::SetChannels(int value) {
  if (channels.load() == value) return;
  channels = value;
  if (self->OnChannelsChanged) self->OnChannelsChanged();
}

int TWAPluginEngine::Bitrate() const { return d_->bitrate.load(); }
int TWAPluginEngine::SampleRate() const { return d_->sampleRate.load(); }
int TWAPluginEngine::Channels() const { return d_->channels.load(); }
void TWAPluginEngine::SetTickSource(std::function<qint64()> source) { d_->tickSource = std::move(source); }

// ---- helpers ----------------------------------------------------------------------------

void TWAPluginEngine::TImpl::ResetEqualizer() const {
  // Only the presence of the equalizer is read under dspLock. The reset hook runs after the lock
  // is released, and not at all when the equalizer is off.
  bool on = false;
  {
    TReadLock lock(dspLock);
    on = static_cast<bool>(equalizer);
  }
  if (on && equalizerReset) equalizerReset();
}

void TWAPluginEngine::TImpl::SetPlayingPath(const QString& path) {
  // playingPath is a QString read from any thread, hence the mutex.
  std::lock_guard<std::mutex> lock(pathMutex);
  playingPath = path;
}

QString TWAPluginEngine::PlayingPath() const {
  std::lock_guard<std::mutex> lock(d_->pathMutex);
  return d_->playingPath;
}

// ---- playing ----------------------------------------------------------------------------

int TWAPluginEngine::Play(const QString& path) {
  PTrace(QStringLiteral("Going to play file: ") + path);
  // The stream values are reset directly rather than through the setters, so no notifications
  // fire. Clearing lastBitrateChange lets the new track's first bitrate through at once.
  d_->bitrate = -1;
  d_->sampleRate = -1;
  d_->channels = -1;
  d_->lastBitrateChange = TImpl::NoBitrateChange;
  d_->outputError.clear();
  // Input plug-ins are tried in load order; the first accepting plug-in whose Play succeeds wins.
  // A failed Play moves on to the next accepting plug-in, unless the output itself failed to open.
  for (const auto& p : d_->inputs) {
    if (!p->Accepts(path)) continue;
    PTrace(QStringLiteral("Plugin ") + p->Path + QStringLiteral(" can play ") + path);
    // The old input stops before currentInput changes, and playing is cleared under playLock, so
    // IsPlaying reads false while the new plug-in starts.
    if (TWAInputPlugin* current = d_->currentInput.load()) current->StopPlayback();
    {
      TWriteLock lock(d_->playLock);
      d_->playing = false;
    }
    d_->currentInput = p.get();
    TWAOutputPlugin* out = d_->currentOutput.load();
    if (!out) {  // nothing can play without an output
      d_->outputError = NoOutputText();
      PTrace(d_->outputError);
      break;
    }
    OutputProxy::SetTarget(out->Module);
    // The input plug-in's outMod is the proxy's module, which SetTarget has just aimed at the
    // selected output.
    p->Module->outMod = OutputProxy::Module();
    // ApplyVolume acts on currentInput, so it must come after the new plug-in is stored.
    ApplyVolume();
    PTrace("Going to start playback.");
    PTrace("Really starting the playback.");
    // Set before Play so that a playing_file query during start-up already sees the path; it is
    // cleared again if Play fails.
    d_->SetPlayingPath(path);
    // A module without a Play entry counts as a failure, so the loop tries the next plug-in.
    const int failed = p->Module->Play ? p->Module->Play(EncodePath(path).constData()) : 1;
    if (failed) {
      d_->currentInput = nullptr;
      d_->SetPlayingPath(QString());
      if (OutputProxy::OpenFailed()) {  // no other input plug-in would fare better
        d_->outputError = OutputFailureText(*out, OutputProxy::LastError());
        PTrace(d_->outputError);
        break;
      }
      continue;
    }
    TWriteLock lock(d_->playLock);
    d_->playing = true;
    break;
  }
  return 0;
}

QString TWAPluginEngine::OutputError() const { return d_->outputError; }

bool TWAPluginEngine::PlayGapless(const QString& path, int rate, int channels) {
  TWAInputPlugin* current = d_->currentInput.load();
  // Before Play replaces the input, the old track's length, its position and the output clock are
  // recorded, so that LengthMs and PositionFraction can go on describing what is still heard.
  if (!current || !IsPlaying() || d_->handover.active || !OutputProxy::CanContinue(rate, channels)) return false;
  if (std::none_of(d_->inputs.begin(), d_->inputs.end(), [&](const auto& p) { return p->Accepts(path); }))
    return false;
  TImpl::THandover h;
  h.active = true;
  h.lengthMs = LengthMs();
  h.positionMs = current->Module->GetOutputTime ? current->Module->GetOutputTime() : 0;
  h.clockMs = OutputProxy::OutputClockMs();
  PTrace("Going to play the next track without a gap.");
  const bool paused = IsPaused();
  // The close that Play causes when it stops the current input leaves the output open with its
  // buffered tail.
  OutputProxy::KeepOpenOnNextClose();
  Play(path);  // stops the current input; the output keeps what it holds and plays on
  if (IsPlaying()) {
    d_->handover = h;
    if (paused) SetPaused(true);  // the output stays paused: so does the track that follows
  } else if (OutputProxy::HoldsTail()) {
    d_->WatchTail();  // the last track plays out and then ends as usual
  }
  return true;
}

bool TWAPluginEngine::SwitchPending() const { return d_->handover.active; }

// The timer is created once and reused. Every 20 ms it checks whether the kept output still plays;
// once it has stopped, it closes the output and raises OnEndOfTrack once.
void TWAPluginEngine::TImpl::WatchTail() {
  if (!tailTimer) {
    tailTimer = std::make_unique<QTimer>();
    tailTimer->setInterval(20);
    QObject::connect(tailTimer.get(), &QTimer::timeout, [this] {
      if (OutputProxy::TailPlaying()) return;
      tailTimer->stop();
      OutputProxy::CloseKept();
      PTrace("Track has ended.");
      if (self->OnEndOfTrack) self->OnEndOfTrack();
    });
  }
  tailTimer->start();
}

void TWAPluginEngine::Stop() {
  d_->lastBitrateChange = TImpl::NoBitrateChange;
  // The handover and the tail timer are cleared first, so that neither can report after the stop.
  // Unlike Play, this method resets the stream values through the setters, so listeners are
  // notified of the change to -1.
  d_->handover = {};
  if (d_->tailTimer) d_->tailTimer->stop();
  if (TWAInputPlugin* current = d_->currentInput.load()) {
    current->StopPlayback();
    d_->currentInput = nullptr;
  }
  OutputProxy::CloseKept();
  {
    TWriteLock lock(d_->playLock);
    d_->playing = false;
  }
  d_->SetPlayingPath(QString());
  d_->SetBitrate(-1);
  d_->SetSampleRate(-1);
  d_->SetChannels(-1);
  CancelFadeOut();
}

void TWAPluginEngine::EndOfTrack() {
  // A track too short to be heard before it ended: the switch to it comes first.
  if (d_->handover.active) {
    d_->handover = {};
    if (OnTrackSwitched) OnTrackSwitched();
  }
  PTrace("Track has ended.");
  {
    // playing is cleared even when there is no current input, but OnEndOfTrack fires only when an
    // input was playing.
    TWriteLock lock(d_->playLock);
    d_->playing = false;
  }
  TWAInputPlugin* current = d_->currentInput.load();
  if (!current) return;
  current->StopPlayback();
  d_->currentInput = nullptr;
  d_->SetPlayingPath(QString());
  d_->SetBitrate(-1);
  d_->SetSampleRate(-1);
  d_->SetChannels(-1);
  if (OnEndOfTrack) OnEndOfTrack();
}

bool TWAPluginEngine::IsPlaying() const {
  TReadLock lock(d_->playLock);
  return d_->playing;
}

bool TWAPluginEngine::IsPaused() const {
  TWAInputPlugin* p = d_->currentInput.load();
  // A module without IsPaused never reports a pause, so TogglePause on it always calls Pause.
  return p && p->Module->IsPaused && p->Module->IsPaused() != 0;
}

void TWAPluginEngine::SetPaused(bool on) {
  TWAInputPlugin* p = d_->currentInput.load();
  if (!p) return;
  if (on && p->Module->Pause) p->Module->Pause();
  if (!on && p->Module->UnPause) p->Module->UnPause();
}

void TWAPluginEngine::TogglePause() { SetPaused(!IsPaused()); }

// ---- volume, position -------------------------------------------------------------------

void TWAPluginEngine::SetVolume(double v) {
  d_->volume = std::clamp(v, 0.0, 1.0);
  ApplyVolume();
}

void TWAPluginEngine::SetBalance(double b) {
  d_->balance = std::clamp(b, -1.0, 1.0);
  ApplyVolume();
}

double TWAPluginEngine::Volume() const { return d_->volume; }
double TWAPluginEngine::Balance() const { return d_->balance; }

void TWAPluginEngine::ApplyVolume() {
  TWAInputPlugin* p = d_->currentInput.load();
  if (!p) return;
  // Volume 0..1 maps to 0..255 and balance -1..1 maps to -127..127. For example, 0.5 gives
  // lround(127.5)=128, and a balance of -0.25 gives -32.
  const long volume = std::clamp(std::lround(d_->volume * 255), 0L, 255L);
  const long pan = std::clamp(std::lround(d_->balance * 127), -127L, 127L);
  if (p->Module->SetVolume) p->Module->SetVolume(static_cast<int>(volume));
  if (p->Module->SetPan) p->Module->SetPan(static_cast<int>(pan));
}

int TWAPluginEngine::LengthMs() const {
  if (d_->handover.active) return d_->handover.lengthMs;
  TWAInputPlugin* p = d_->currentInput.load();
  return p && p->Module->GetLength ? p->Module->GetLength() : 0;
}

double TWAPluginEngine::PositionFraction() const {
  // During a handover the position is extrapolated from the output clock. For example, positionMs
  // 178000, clockMs 5000, a clock of 6500 now and lengthMs 180000 give 179500/180000 ≈ 0.997. The
  // result is clamped so it never passes 1.
  if (const TImpl::THandover& h = d_->handover; h.active) {
    if (h.lengthMs <= 0) return 0;
    const int ms = h.positionMs + OutputProxy::OutputClockMs() - h.clockMs;
    return static_cast<double>(std::clamp(ms, 0, h.lengthMs)) / h.lengthMs;
  }
  TWAInputPlugin* p = d_->currentInput.load();
  if (!p || !p->Module->GetLength || !p->Module->GetOutputTime) return 0;
  const int length = p->Module->GetLength();
  if (length == 0) return 0;
  // Outside a handover the fraction comes unclamped from the plug-in.
  return static_cast<double>(p->Module->GetOutputTime()) / length;
}

void TWAPluginEngine::SeekFraction(double f) {
  TWAInputPlugin* p = d_->currentInput.load();
  if (!p) return;
  const int length = p->Module->GetLength ? p->Module->GetLength() : 0;
  // f above 1 seeks to the end; a negative f or NaN seeks to 0. For example, 0.25 of 200000 ms
  // gives 50000.
  int ms = 0;
  if (f > 1)
    ms = length;
  else if (f >= 0)
    ms = static_cast<int>(std::lround(f * length));
  // The equalizer buffers and the visualisation ring are emptied before the jump, so that neither
  // carries sound from before it.
  d_->ResetEqualizer();
  d_->EmptyVisRing();
  if (p->Module->SetOutputTime) p->Module->SetOutputTime(ms);
}

// ---- outputs ----------------------------------------------------------------------------

void TWAPluginEngine::SelectOutput(TWAOutputPlugin* plugin) {
  // Selecting the current output again does nothing. nullptr clears the selection without touching
  // the setting. Any other choice saves its file name as OutputPlugin.
  if (d_->currentOutput.load() == plugin) return;
  d_->currentOutput = plugin;
  if (!plugin) return;
  const QString name = FileNameOf(plugin->Path);
  EditSettings([&](TSettingsValues& s) { s.OutputPlugin = name; });
}

void TWAPluginEngine::SelectOutputByName(const QString& fileName) {
  // File names are compared case-insensitively. With no match the selection is left unchanged, and
  // Play then reports NoOutputText if no output is selected.
  for (const auto& p : d_->outputs)
    if (FileNameOf(p->Path).compare(fileName, Qt::CaseInsensitive) == 0) {
      SelectOutput(p.get());
      return;
    }
}

TWAOutputPlugin* TWAPluginEngine::CurrentOutput() const { return d_->currentOutput.load(); }
TWAInputPlugin* TWAPluginEngine::CurrentInput() const { return d_->currentInput.load(); }

// ---- inputs for other subsystems --------------------------------------------------------

TWAInputPlugin* TWAPluginEngine::FindInputFor(const QString& path) const {
  for (const auto& p : d_->inputs)
    if (p->Accepts(path) && p->Module->UsesOutputPlug) return p.get();
  return nullptr;
}

std::vector<TWAPluginEngine::TInputChoice> TWAPluginEngine::DecodingInputs() const {
  std::vector<TInputChoice> result;
  for (const auto& p : d_->inputs)
    if (p->Module->UsesOutputPlug) result.push_back({p->Path, p->Extensions});
  return result;
}

int TWAPluginEngine::ReadInfo(TSongListData& song) {
  // Only the first accepting plug-in is used, even if it lacks GetFileInfo. SongLength changes
  // only when the plug-in writes a length of 0 or more.
  for (const auto& p : d_->inputs) {
    if (!p->Accepts(song.SongPath)) continue;
    char title[500] = {};
    int length = -1;
    if (p->Module->GetFileInfo) p->Module->GetFileInfo(EncodePath(song.SongPath).constData(), title, sizeof title, &length);
    // Forces a terminator in case the plug-in filled the whole buffer.
    title[sizeof title - 1] = '\0';
    if (length >= 0) song.SongLength = length;
    const QString text = QString::fromUtf8(title);
    if (!text.isEmpty()) {
      // The split is at the first " - ": "Band - Song - Live" gives the artist "Band" and the
      // title "Song - Live".
      const int sep = text.indexOf(QLatin1String(" - "));
      if (sep >= 0) {
        song.Artist = text.left(sep);
        song.IDArtist = FindOrCreateArtist(song.Artist, false);
        song.SongTitle = text.mid(sep + 3);
      } else {
        song.SongTitle = text;
      }
    }
    return 0;
  }
  return -1;
}

QStringList TWAPluginEngine::CollectExtensions() const {
  QStringList result;
  for (const auto& p : d_->inputs)
    for (const QString& e : p->Extensions) {
      // Extensions keep the order of their first appearance; "mp3" and "MP3" give a single entry.
      const QString upper = e.toUpper();
      if (!result.contains(upper)) result.append(upper);
    }
  return result;
}

// ---- visualisation ----------------------------------------------------------------------

void TWAPluginEngine::SetVisActive(bool on) {
  // Stopping here passes false to StopVisualizer, unlike the destructor, which passes true.
  if (on)
    d_->StartVisualizer();
  else
    d_->StopVisualizer(false);
}

bool TWAPluginEngine::IsVisActive() const {
  TReadLock lock(d_->visLock);
  // A visualiser whose termination was requested already counts as inactive, even while its thread
  // is still running.
  return d_->visualizer && !d_->visualizer->TerminateRequested.load();
}

// ---- the plug-in lists ------------------------------------------------------------------

const std::vector<std::unique_ptr<TWAInputPlugin>>& TWAPluginEngine::InputPlugins() const { return d_->inputs; }
const std::vector<std::unique_ptr<TWAOutputPlugin>>& TWAPluginEngine::OutputPlugins() const { return d_->outputs; }
const std::vector<std::unique_ptr<TWAGenPlugin>>& TWAPluginEngine::GeneralPlugins() const { return d_->generals; }
const std::vector<std::unique_ptr<TWAVisPlugin>>& TWAPluginEngine::VisPlugins() const { return d_->visPlugins; }
const std::vector<std::unique_ptr<TWADSPPlugin>>& TWAPluginEngine::DSPPlugins() const { return d_->dspPlugins; }
QString TWAPluginEngine::PluginFolder() const { return d_->pluginFolder; }
