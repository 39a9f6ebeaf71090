#pragma once
// The inside of TWAPluginEngine, shared by the engine's source files (WAPluginEngine.cpp,
// WAPlugins.cpp, HostWindow.cpp, SampleChain.cpp, Visualizer.cpp). Not for other subsystems.
#include <QHash>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Comps/RWSync.h"
#include "playback/Visualizer.h"
#include "playback/WAPluginEngine.h"

// The services every plug-in receives in its `host` field.
const cdz_host* PluginHost();

// The callbacks the engine installs into every input plug-in's In_Module.
void InstallInputCallbacks(In_Module* module);

struct TWAPluginEngine::TImpl {
  explicit TImpl(TWAPluginEngine* engine) : self(engine) {}

  TWAPluginEngine* self;
  QString pluginFolder;  // with a trailing "/"

  // Main thread only.
  double volume = 128.0;
  double balance = 0.0;
  cdz_hwnd dialogParent = nullptr;
  TWindowProc windowProc;
  std::function<void()> equalizerReset;

  // Playback state. `playing` is written under playLock (write).
  mutable TGTMREWSync playLock;
  bool playing = false;
  std::atomic<TWAInputPlugin*> currentInput{nullptr};
  std::atomic<TWAOutputPlugin*> currentOutput{nullptr};
  // Counts the input plug-in Stop() calls that returned: an end-of-track message posted under an
  // older count belongs to a track that is no longer playing.
  // Process-wide, so that a message an earlier engine's plug-in posted never passes for a later
  // engine's; the destructor moves it on too.
  static inline std::atomic<uint64_t> playGeneration{0};

  // Why the last Play found no output to play through ("" when it did). Main thread.
  QString outputError;
  // A gapless switch: the next track decodes into the output while the last one's end is still
  // being heard; until then length and position are the last track's. Main thread.
  struct THandover {
    bool active = false;
    int lengthMs = 0;      // the last track's length
    int positionMs = 0;    // its position when the next one started
    int clockMs = 0;       // the output's own clock then
  } handover;
  // Polls a kept-open output whose next track did not start, until it has played out.
  std::unique_ptr<QTimer> tailTimer;
  void WatchTail();

  // The file being played, for playing_file (read on any thread).
  mutable std::mutex pathMutex;
  QString playingPath;

  // Stream values, written on the decoding thread (and by Stop and EndOfTrack on the main thread).
  std::atomic<int> bitrate{-1};
  std::atomic<int> sampleRate{-1};
  std::atomic<int> channels{-1};
  static constexpr qint64 NoBitrateChange = INT64_MIN;
  std::atomic<qint64> lastBitrateChange{NoBitrateChange};
  std::function<qint64()> tickSource;  // set on the main thread while nothing plays

  // The sample chain: the gain is atomic, the equalizer hook and ActiveDSP live under dspLock.
  std::atomic<double> gain{1.0};
  mutable TGTMREWSync dspLock;  // re-entrant for its holder
  TEqualizerHook equalizer;     // under dspLock
  std::vector<TWADSPModule*> activeDSP;  // under dspLock
  std::vector<TWADSPModule*> dspModules;  // main thread only

  // The fade out, last step of the chain. The main thread sets lengthMs and silentAtMs before
  // it makes frames 0 (the start) and makes frames -1 to end it; the decoding thread moves
  // frames on and sets silentAtMs, the output's written clock where the silence starts.
  struct TFadeOut {
    std::atomic<int> lengthMs{0};
    std::atomic<int64_t> frames{-1};
    std::atomic<int64_t> silentAtMs{-1};
  } fadeOut;

  // Values config_string answers before the settings file.
  mutable std::mutex overridesMutex;
  QHash<QString, QString> configOverrides;  // key: section + "\n" + key, both in capitals

  // The visualisation.
  mutable TGTMREWSync visLock;
  std::unique_ptr<TVisualizer> visualizer;  // under visLock
  uint64_t visualizerSerial = 0;            // main thread only

  // The loaded plug-ins.
  std::vector<std::unique_ptr<TWAInputPlugin>> inputs;
  std::vector<std::unique_ptr<TWAOutputPlugin>> outputs;
  std::vector<std::unique_ptr<TWAGenPlugin>> generals;
  std::vector<std::unique_ptr<TWAVisPlugin>> visPlugins;
  std::vector<std::unique_ptr<TWADSPPlugin>> dspPlugins;

  // Loading and freeing (WAPlugins.cpp).
  void LoadPlugins();
  void AddUnlistedDSPModules();
  void FreePlugins();

  // Stream value setters (WAPluginEngine.cpp); they raise the notifications on the calling thread.
  void SetBitrate(int value);
  void SetSampleRate(int value);
  void SetChannels(int value);
  qint64 Now() const;

  void ResetEqualizer() const;
  void EmptyVisRing();
  void SetPlayingPath(const QString& path);

  // Visualisation (Visualizer.cpp).
  void StartVisualizer();
  void StopVisualizer(bool wait);
  void FinishVisualizer(uint64_t serial);  // main thread, after the render thread ended
  int VisMode(int* specNch, int* waveNch) const;
  void StoreVisBlock(TVisKind kind, const void* data, int bytes, int nch, int bps, int timestamp);
  void SetVisChannels(int nch);

  // The sample chain (SampleChain.cpp); decoding thread.
  int ProcessSamples(short* samples, int frames, int bps, int nch, int srate, int capacityBytes);
  void FadeSamples(short* samples, int frames, int nch, int srate);
};
