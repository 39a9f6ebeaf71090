#pragma once
// The equalizer setting (18 bands per channel and a preamp, in dB), how it is kept in ini
// files (the settings file and .cze presets, section "Equalizer"), and the unit that hands it
// to the filter and plugs the filter into the player's sample chain.
#include <QString>
#include <array>
#include <functional>

#include "playback/EqualizerFilter.h"

class IniFile;
class TWAPluginEngine;

// The label under a band's slider ("55" … "1.2k" … "19k").
QString EqualizerBandLabel(int band);

constexpr double kEqualizerMaxDb = 20;  // the range a value is kept in: -20..+20 dB
constexpr auto kEqualizerSection = "Equalizer";

struct TEqualizerSetting {
  std::array<double, kEqualizerBands> Left{};   // dB per band
  std::array<double, kEqualizerBands> Right{};  // dB per band
  double LeftPreamp = 0;                        // dB
  double RightPreamp = 0;                       // dB
  bool Enabled = false;  // kept in the settings file's [Equalizer] Enabled, not in presets

  // Reads LeftPreamp, RightPreamp, Left1..Left18 and Right1..Right18 of section: an absent key
  // or one that is not a number reads 0; values are limited to ±kEqualizerMaxDb.
  void LoadEqualizer(const IniFile& ini, const QString& section);
  void SaveEqualizer(IniFile& ini, const QString& section) const;
  bool operator==(const TEqualizerSetting&) const = default;
};

// A preset file (.cze): the setting's bands and preamps in section "Equalizer" (Enabled is not
// part of a preset). Loading fails for a file that cannot be read or has no such section, and
// leaves *s as it was; error says why.
[[nodiscard]] bool LoadEqualizerPreset(const QString& path, TEqualizerSetting* s, QString* error);
[[nodiscard]] bool SaveEqualizerPreset(const QString& path, const TEqualizerSetting& s, QString* error);
constexpr auto kEqualizerPresetExt = "cze";

// The linear factor of every band for each channel, preamp included: 10^(band/20) × 10^(preamp/20).
void EqualizerFactors(const TEqualizerSetting& s, TEqualizerFactors* left, TEqualizerFactors* right);
// Hands the setting's factors to the filter.
void ApplyEqualizer(const TEqualizerSetting& s, TEqualizerFilter& filter);

// The program's one equalizer: the setting, its filter and the filter's place in an engine's
// sample chain. Main thread.
class TEqualizerUnit {
 public:
  TEqualizerUnit() = default;
  ~TEqualizerUnit();
  TEqualizerUnit(const TEqualizerUnit&) = delete;
  TEqualizerUnit& operator=(const TEqualizerUnit&) = delete;

  TEqualizerSetting& Setting() { return setting_; }
  TEqualizerFilter& Filter() { return filter_; }
  // Puts the filter into engine's chain while the setting is enabled (nullptr: leaves the
  // engine it was in). The engine clears the filter's history before every seek and stop.
  void Attach(TWAPluginEngine* engine);
  // Switching on clears the history first; then Enabled := on and the chain follows.
  void SetEnabled(bool on);
  // The setting as it is now becomes what the filter does.
  void Apply() { ApplyEqualizer(setting_, filter_); }

 private:
  void UpdateHook();
  TEqualizerSetting setting_;
  TEqualizerFilter filter_;
  TWAPluginEngine* engine_ = nullptr;
};
