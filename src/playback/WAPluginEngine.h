#pragma once
// TWAPluginEngine: the host of the player plug-ins (plugins/sdk/cdz_plugin.h). It loads the
// in_/out_/dsp_/vis_/gen_ shared objects of one folder, chooses the input plug-in for a file,
// connects it to the selected output, runs every decoded block through the gain, the equalizer
// hook and the active DSP modules, feeds the visualisation, and answers the messages plug-ins
// send to the window they take for the main window.
//
// Threads: every operation runs on the main thread unless it says otherwise. The notifications
// OnBitrateChanged, OnSampleRateChanged and OnChannelsChanged are raised on the input
// plug-in's decoding thread; OnEndOfTrack on the main thread.
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cdz_plugin.h"

class IniFile;
class TSongListData;
class TWAPluginEngine;

// What every loaded plug-in holds: its engine, its shared object and the object's path.
class TWAPluginLibrary {
 public:
  TWAPluginEngine* Engine = nullptr;
  void* Library = nullptr;
  QString Path;
};

class TWAInputPlugin : public TWAPluginLibrary {
 public:
  In_Module* Module = nullptr;
  QStringList Extensions;      // one extension per item, as the plug-in wrote it
  QStringList ExtensionNames;  // the description of the group each extension came from

  QString Description() const;
  void About();
  void Configure();  // then re-reads the extensions
  bool Accepts(const QString& path) const;
  // Whether the extension of path is one of extensions ("MP3", or "MP3;MP2" groups).
  static bool ExtensionListed(const QStringList& extensions, const QString& path);
  void StopPlayback();
  void ReadExtensions();
};

class TWAOutputPlugin : public TWAPluginLibrary {
 public:
  Out_Module* Module = nullptr;
  QString Description() const;
  void About();
  void Configure();
};

class TWAGenPlugin : public TWAPluginLibrary {
 public:
  winampGeneralPurposePlugin* Module = nullptr;
  QString Description() const;
  void Configure();
};

class TWADSPPlugin;

class TWADSPModule {
 public:
  int Index = 0;
  winampDSPModule* Module = nullptr;
  bool Initialised = false;
  TWADSPPlugin* Plugin = nullptr;
  QString Description() const;
  void Configure();
  bool Init();  // true on success; a failing Init still counts as initialised
  void Quit();
};

class TWADSPPlugin : public TWAPluginLibrary {
 public:
  winampDSPHeader* Header = nullptr;
  int ModuleCount = 0;
  std::vector<std::unique_ptr<TWADSPModule>> Modules;  // ModuleCount slots, filled on demand
  QString Description() const;
  TWADSPModule* GetModule(int index);
};

class TWAVisPlugin : public TWAPluginLibrary {
 public:
  winampVisHeader* Header = nullptr;
  winampVisModule* Module = nullptr;  // the selected module
  int ModuleCount = 0;
  int SelectedIndex = -1;
  bool Initialised = false;
};

// The window procedure of the simulated main window: (message, wparam, lparam) → answer.
using TWindowProc = std::function<intptr_t(unsigned msg, uintptr_t wparam, intptr_t lparam)>;
// The equalizer's hook in the sample chain: (samples, frames, bps, nch, srate, capacity bytes)
// → frames. Called on the decoding thread.
using TEqualizerHook = std::function<int(short* samples, int frames, int bps, int nch, int srate, int capacityBytes)>;

class TWAPluginEngine {
 public:
  // Loads the plug-ins of folder and selects the output named by the setting OutputPlugin.
  explicit TWAPluginEngine(const QString& pluginFolder);
  ~TWAPluginEngine();
  TWAPluginEngine(const TWAPluginEngine&) = delete;
  TWAPluginEngine& operator=(const TWAPluginEngine&) = delete;

  // The engine of the process, or nullptr.
  static TWAPluginEngine* Instance();

  // Playback.
  int Play(const QString& path);  // always 0; IsPlaying tells whether it started
  // Why the last Play could not start for want of an output (the output's own words, its
  // file name and the setting that chooses it); empty when the output was not the problem.
  QString OutputError() const;
  // Starts path while the current track's end is still in the output, so it follows without a
  // gap: only when the output can stay open for rate and channels (the format the caller
  // expects of path). False when it could not be tried; otherwise IsPlaying tells whether the
  // next track started. OnTrackSwitched comes once its first sample is heard; until then
  // LengthMs and PositionFraction are the last track's.
  bool PlayGapless(const QString& path, int rate, int channels);
  bool SwitchPending() const;
  void Stop();
  bool IsPlaying() const;
  bool IsPaused() const;
  void SetPaused(bool on);
  void TogglePause();
  void SetVolume(double v);
  void SetBalance(double b);
  double Volume() const;
  double Balance() const;
  void ApplyVolume();
  int LengthMs() const;
  double PositionFraction() const;
  void SeekFraction(double f);
  void SetGain(double g);
  // Fading out (SampleChain.cpp). From the next decoded block on, what leaves the sample chain
  // (after the gain, the equalizer and the DSP modules) falls linearly, frame by frame, from
  // full level to silence over ms of sound, fromFrame frames into the fade, and then stays
  // silent. It counts decoded frames: a pause holds it, and it runs on into whatever the
  // decoding thread plays next (a gapless switch) until Stop or CancelFadeOut.
  void StartFadeOut(int ms, int64_t fromFrame = 0);
  void CancelFadeOut();
  bool IsFadingOut() const;
  // Frames through the fade so far (counting on in the silence after it); -1 when none runs.
  int64_t FadeOutFrames() const;
  // The fade has reached silence in the decoded samples; Heard: and the output has played them.
  bool FadeOutSilent() const;
  bool FadeOutHeard() const;
  QString PlayingPath() const;  // the file Play was last given while playing; empty when idle

  // Stream values, -1 when unknown. Thread-safe.
  int Bitrate() const;
  int SampleRate() const;
  int Channels() const;

  // Outputs.
  void SelectOutput(TWAOutputPlugin* plugin);
  void SelectOutputByName(const QString& fileName);
  TWAOutputPlugin* CurrentOutput() const;
  TWAInputPlugin* CurrentInput() const;

  // Inputs for other subsystems.
  TWAInputPlugin* FindInputFor(const QString& path) const;  // the first accepting plug-in that uses an output
  // The input plug-ins that decode through an output, in the order FindInputFor tries them:
  // what another thread or process needs to choose one by extension.
  struct TInputChoice {
    QString Path;
    QStringList Extensions;
  };
  std::vector<TInputChoice> DecodingInputs() const;
  // Length and title (split at " - " into artist and title) from the first accepting input
  // plug-in; 0 when one accepted the file, -1 otherwise.
  int ReadInfo(TSongListData& song);
  // The extensions of every input plug-in, in capitals, without duplicates.
  QStringList CollectExtensions() const;

  // Visualisation.
  void SetVisActive(bool on);
  bool IsVisActive() const;

  // DSP modules.
  void SetDSPModules(const std::vector<TWADSPModule*>& list);
  void GetActiveDSP(std::vector<TWADSPModule*>& list) const;
  bool IsDSPActive(TWADSPModule* module) const;
  void SetDSPModuleActive(TWADSPModule* module, bool on);
  void AdjustDSPOrder();
  void GetDSPOrder(std::vector<TWADSPModule*>& list) const;
  void SetDSPOrder(const std::vector<TWADSPModule*>& list);
  void LoadSettings(const IniFile& ini, const QString& section);
  void SaveSettings(IniFile& ini, const QString& section) const;

  // End of the current track (the end-of-track message reached the window).
  void EndOfTrack();

  // The simulated main window. Messages plug-ins send or post to MainWindow()/SimWindow() reach
  // the installed procedure on the main thread; the end-of-track message (1026) of a track that
  // was stopped meanwhile is dropped. Without a procedure every message answers 0 except 1026,
  // which runs EndOfTrack.
  void SetWindowProc(TWindowProc proc);
  cdz_hwnd MainWindow() const;
  cdz_hwnd SimWindow() const;
  cdz_hwnd DialogParent() const;
  void SetDialogParent(cdz_hwnd parent);
  // Delivers a message to the window procedure as a plug-in's send would (main thread).
  intptr_t SendToWindow(unsigned msg, uintptr_t wparam, intptr_t lparam);

  void SetEqualizerHook(TEqualizerHook hook);  // nullptr: equalizer off
  void SetEqualizerResetHook(std::function<void()> hook);  // clears the equalizer's buffers

  // Values a plug-in reads through config_string that are not in the settings file (for
  // example the disk output's folder given on the command line). Main thread, before Play.
  void SetConfigOverride(const QString& section, const QString& key, const QString& value);

  // The monotonic millisecond clock of the bitrate throttle (TickCount when empty). Main
  // thread, while nothing plays; tests step it by hand.
  void SetTickSource(std::function<qint64()> source);

  // Notifications.
  std::function<void()> OnEndOfTrack;
  // Main thread: the input plug-in has decoded the whole track (the output still plays it).
  std::function<void()> OnTrackDecoded;
  // Main thread: after PlayGapless, the new track is being heard (the last one has ended).
  std::function<void()> OnTrackSwitched;
  std::function<void()> OnBitrateChanged;
  std::function<void()> OnSampleRateChanged;
  std::function<void()> OnChannelsChanged;

  // The loaded plug-ins, in load order.
  const std::vector<std::unique_ptr<TWAInputPlugin>>& InputPlugins() const;
  const std::vector<std::unique_ptr<TWAOutputPlugin>>& OutputPlugins() const;
  const std::vector<std::unique_ptr<TWAGenPlugin>>& GeneralPlugins() const;
  const std::vector<std::unique_ptr<TWAVisPlugin>>& VisPlugins() const;
  const std::vector<std::unique_ptr<TWADSPPlugin>>& DSPPlugins() const;
  QString PluginFolder() const;

  struct TImpl;
  TImpl* Impl() const { return d_.get(); }  // for the engine's own source files

 private:
  std::unique_ptr<TImpl> d_;
};
