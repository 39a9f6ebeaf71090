/*
 * Converts the equalizer setting to and from ini sections and preset files, and turns its dB
 * values into linear factors for the filter. TEqualizerUnit keeps one engine pointer. Attach moves
 * both hooks from the old engine to the new one, and UpdateHook installs or removes the sample
 * hook to match Enabled, so it runs after either of them changes.
 */
#include "playback/Equalizer.h"

#include <algorithm>
#include <cmath>

#include "core/IniFile.h"
#include "playback/WAPluginEngine.h"

QString EqualizerBandLabel(int band) {
  if (band < 0 || band >= kEqualizerBands) return {};
  const int hz = kEqualizerBandHz[band];
  if (hz < 1000) return QString::number(hz);
  // Example: 1200 Hz gives 1.2 with two significant digits, so "1.2k"; 19000 gives "19k".
  return QString::number(hz / 1000.0, 'g', 2) + u'k';
}

namespace {
double ReadDb(const IniFile& ini, const QString& section, const QString& key) {
  const std::optional<QString> text = ini.Value(section, key);
  if (!text) return 0;
  const std::optional<double> v = IniFile::ParseFloat(*text);
  // Out-of-range numbers are clamped, not rejected: 35 reads as 20.
  return v ? std::clamp(*v, -kEqualizerMaxDb, kEqualizerMaxDb) : 0;
}
// Keys count from 1: band 0 of "Left" is Left1.
QString BandKey(const char* side, int band) { return QLatin1String(side) + QString::number(band + 1); }
}  // namespace

void TEqualizerSetting::LoadEqualizer(const IniFile& ini, const QString& section) {
  LeftPreamp = ReadDb(ini, section, QStringLiteral("LeftPreamp"));
  RightPreamp = ReadDb(ini, section, QStringLiteral("RightPreamp"));
  for (int i = 0; i < kEqualizerBands; ++i) {
    Left[i] = ReadDb(ini, section, BandKey("Left", i));
    Right[i] = ReadDb(ini, section, BandKey("Right", i));
  }
}

void TEqualizerSetting::SaveEqualizer(IniFile& ini, const QString& section) const {
  ini.WriteString(section, QStringLiteral("LeftPreamp"), IniFile::FormatFloat(LeftPreamp));
  ini.WriteString(section, QStringLiteral("RightPreamp"), IniFile::FormatFloat(RightPreamp));
  for (int i = 0; i < kEqualizerBands; ++i) {
    ini.WriteString(section, BandKey("Left", i), IniFile::FormatFloat(Left[i]));
    ini.WriteString(section, BandKey("Right", i), IniFile::FormatFloat(Right[i]));
  }
}

bool LoadEqualizerPreset(const QString& path, TEqualizerSetting* s, QString* error) {
  IniFile ini(path);
  const IniFile::LoadResult r = ini.Load();
  const QString section = QLatin1String(kEqualizerSection);
  // error is written without a null check, so it must point somewhere on every call; s is touched
  // only on success.
  if (r == IniFile::LoadResult::Missing)
    *error = QStringLiteral("no such file");
  else if (r != IniFile::LoadResult::Ok)
    *error = ini.ErrorString();
  else if (!ini.SectionExists(section))
    *error = QStringLiteral("no [Equalizer] section");
  else {
    s->LoadEqualizer(ini, section);
    return true;
  }
  return false;
}

bool SaveEqualizerPreset(const QString& path, const TEqualizerSetting& s, QString* error) {
  IniFile ini(path);  // a new file: a preset holds nothing else
  s.SaveEqualizer(ini, QLatin1String(kEqualizerSection));
  if (ini.Save()) return true;
  *error = ini.ErrorString();
  return false;
}

void EqualizerFactors(const TEqualizerSetting& s, TEqualizerFactors* left, TEqualizerFactors* right) {
  // Example: +6 dB gives about 2.0, -20 dB gives 0.1, and 0 dB gives 1.
  const auto factor = [](double db) { return std::pow(10.0, db / 20.0); };
  const double lp = factor(s.LeftPreamp), rp = factor(s.RightPreamp);
  for (int i = 0; i < kEqualizerBands; ++i) {
    (*left)[i] = factor(s.Left[i]) * lp;
    (*right)[i] = factor(s.Right[i]) * rp;
  }
}

void ApplyEqualizer(const TEqualizerSetting& s, TEqualizerFilter& filter) {
  TEqualizerFactors left, right;
  EqualizerFactors(s, &left, &right);
  filter.SetValues(left, right);
}

// Detaching unhooks the engine, so it keeps no lambdas that point into this object's filter.
TEqualizerUnit::~TEqualizerUnit() { Attach(nullptr); }

void TEqualizerUnit::Attach(TWAPluginEngine* engine) {
  if (engine_ == engine) return;
  if (engine_) {
    // The old engine loses both hooks before the pointer is replaced.
    engine_->SetEqualizerHook(nullptr);
    engine_->SetEqualizerResetHook({});
  }
  engine_ = engine;
  // The reset hook is set whether or not the setting is enabled, so seeks clear the history even
  // while the equalizer is off.
  if (engine_) engine_->SetEqualizerResetHook([f = &filter_] { f->ClearBuf(); });
  UpdateHook();
}

void TEqualizerUnit::SetEnabled(bool on) {
  // History from before switching off is dropped, so old filter state does not leak into the first
  // block.
  if (on) filter_.ClearBuf();
  setting_.Enabled = on;
  UpdateHook();
}

void TEqualizerUnit::UpdateHook() {
  if (!engine_) return;
  if (!setting_.Enabled) {
    engine_->SetEqualizerHook(nullptr);
    return;
  }
  // The lambda holds only the filter's address; the trailing int argument is ignored.
  engine_->SetEqualizerHook([f = &filter_](short* samples, int frames, int bps, int nch, int srate, int) {
    return f->Samples(samples, frames, bps, nch, srate);
  });
}
