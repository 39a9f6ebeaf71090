/*
 * Holds the settings of the MP3, WMA, Ogg Vorbis and WAV outputs, reads and writes their keys in a
 * shared ini section, turns them into summary lines and decides which WMA rate, mode and bitrate
 * triples may be offered. A format loads only when its section exists, so a missing section keeps
 * the values the constructors set. TFormatSettings owns one object per format through base
 * pointers, copies them with Clone and passes load and save on to each of them in one section.
 * TConversionSettings fills four such sets with their starting values and gives each its own
 * section name.
 */
#include "cdaudio/FormatSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/IniFile.h"
#include "library/SongFormat.h"

namespace {
QString Num(int n) { return QString::number(n); }
QString Kbps(int kbps) { return FormatBitrate(kbps * 1000); }  // 0 reads "-"

// The current value is passed as the fallback, so a key absent from the section leaves the field
// unchanged.
void ReadInt(const IniFile& ini, const QString& section, const char* key, int& value) {
  value = ini.ReadInteger(section, QLatin1String(key), value);
}
void ReadFlag(const IniFile& ini, const QString& section, const char* key, bool& value) {
  value = ini.ReadBool(section, QLatin1String(key), value);
}
void WriteInt(IniFile& ini, const QString& section, const char* key, int value) {
  ini.WriteInteger(section, QLatin1String(key), value);
}

// Only 1 reads as mono; any other value, such as 0 or an out-of-range mode, reads as stereo.
QString ModeLine(int mode) { return mode == 1 ? QStringLiteral("Mode: mono") : QStringLiteral("Mode: stereo"); }
// A rate of 0 reads "default"; other rates print with no space before the unit, so 44100 gives
// "Sample rate: 44100Hz".
QString RateLine(int hz) {
  return QStringLiteral("Sample rate: ") + (hz == 0 ? QStringLiteral("default") : Num(hz) + QStringLiteral("Hz"));
}

// LAME's presets as the hint lines of the preset box describe them.
constexpr TMP3Preset kPresets[kMP3PresetCount] = {
    {"Normal", 5, 0, 0, 0, false, 0, 0, 0},
    {"Low", 9, 0, 0, 0, false, 0, 0, 0},
    {"High", 2, 0, 0, 0, false, 0, 0, 0},
    {"Voice", 2, 12000, 32, 160, true, 0, 0, 0},
    {"R3Mix", 2, 19500, 96, 0, true, 0.98f, 2, 0},
    {"Very High", 0, 0, 0, 0, false, 0, 0, 0},
    {"Standard", 2, 19000, 128, 0, true, 0, 1, 0},
    {"Fast Standard", 2, 19000, 128, 0, true, 0, 2, 0},
    {"Extreme", 2, 19500, 128, 0, true, 0, 1, 0},
    {"Fast Extreme", 2, 19500, 128, 0, true, 0, 2, 0},
    {"Insane", 2, 20500, 0, 0, true, 0, 0, 320},
};

// The combinations the WMA encoder (FFmpeg's wmav2) takes, per sample rate, as bitrates in
// kbit/s. wmav2 opens at any offered rate and either mode from 24 kbit/s up and refuses less;
// of those, only the pairs of the classic WMA profiles are offered, so 8000, 11025 and 16000 Hz
// have none and mono is only 44100 Hz at 32 kbit/s.
struct TWMARateRow {
  int rate;
  std::array<int, 6> mono, stereo;  // 0 ends a list
};
// Unused slots of each list are zero and WMACombinationAllowed skips zeros, so an empty list, as
// for 8000 Hz, refuses every bitrate in that mode.
constexpr TWMARateRow kWMATable[] = {
    {8000, {}, {}},
    {11025, {}, {}},
    {16000, {}, {}},
    {22050, {}, {32}},
    {32000, {}, {32, 36, 40, 44, 48, 64}},
    {44100, {32}, {48, 64, 80, 96, 128, 160}},
    {48000, {}, {96, 160}},
};

// Linear scan for the entry closest to value; only a strictly smaller distance replaces best, so
// on a tie the earlier index wins. Example: for WMASampleRates and 20000, 16000 is 4000 away and
// 22050 is 2050 away, giving index 3.
template <size_t N>
int NearestIndex(const std::array<int, N>& values, int value) {
  int best = 0;
  for (size_t i = 1; i < N; ++i)
    if (std::abs(values[i] - value) < std::abs(values[best] - value)) best = static_cast<int>(i);
  return best;
}
}  // namespace

// ---- MP3 ----

QStringList TMP3Settings::Describe() const {
  // MP3ModeName gives an empty name outside 0..3, so such a mode shows as "Mode: " with nothing
  // after it.
  QStringList lines{QStringLiteral("Mode: ") + MP3ModeName(MP3Mode)};
  // Shared by the variable and average branches; a limit of 0 goes through Kbps and shows as "-".
  const QStringList limits{QStringLiteral("Minimal bitrate: ") + Kbps(MP3MinBitRate),
                           QStringLiteral("Maximal bitrate: ") + Kbps(MP3MaxBitRate)};
  if (MP3BitrateType == mbtVariable) {
    lines << QStringLiteral("Variable bitrate") << QStringLiteral("Bitrate quality: ") + Num(MP3VBRQuality) << limits;
  } else if (MP3BitrateType == mbtAverage) {
    lines << QStringLiteral("Average bitrate: ") + Num(MP3ABR) << limits;
  } else {
    // Any type other than variable or average, out-of-range values included, is described as
    // constant bitrate.
    lines << QStringLiteral("Constant bitrate: ") + Num(MP3BitRate);
  }
  lines << QStringLiteral("Encoding quality: ") + MP3PresetName(MP3Quality);
  return lines;
}

void TMP3Settings::LoadFrom(const IniFile& ini, const QString& section) {
  if (!ini.SectionExists(section)) return;
  ReadInt(ini, section, "MP3SampleRate", MP3SampleRate);
  ReadInt(ini, section, "MP3BitRate", MP3BitRate);
  ReadInt(ini, section, "MP3MinBitRate", MP3MinBitRate);
  ReadInt(ini, section, "MP3MaxBitRate", MP3MaxBitRate);
  ReadInt(ini, section, "MP3Mode", MP3Mode);
  ReadInt(ini, section, "MP3Quality", MP3Quality);
  ReadInt(ini, section, "MP3BitrateType", MP3BitrateType);
  ReadInt(ini, section, "MP3VBRQuality", MP3VBRQuality);
  ReadInt(ini, section, "MP3ABR", MP3ABR);
}

void TMP3Settings::SaveTo(IniFile& ini, const QString& section) const {
  WriteInt(ini, section, "MP3SampleRate", MP3SampleRate);
  WriteInt(ini, section, "MP3BitRate", MP3BitRate);
  WriteInt(ini, section, "MP3MinBitRate", MP3MinBitRate);
  WriteInt(ini, section, "MP3MaxBitRate", MP3MaxBitRate);
  WriteInt(ini, section, "MP3Mode", MP3Mode);
  WriteInt(ini, section, "MP3Quality", MP3Quality);
  WriteInt(ini, section, "MP3BitrateType", MP3BitrateType);
  WriteInt(ini, section, "MP3VBRQuality", MP3VBRQuality);
  WriteInt(ini, section, "MP3ABR", MP3ABR);
}

// A maximum of 0 means no ceiling, so it never counts as below the minimum. Example, average: min
// 64, ABR 128, max 96 passes the first two tests but fails because 96 < 128. Constant and unknown
// types always pass.
bool ValidateMP3Settings(const TMP3Settings& s) {
  const bool maxBelowMin = s.MP3MaxBitRate > 0 && s.MP3MaxBitRate < s.MP3MinBitRate;
  switch (s.MP3BitrateType) {
    case mbtVariable:
      return !maxBelowMin;
    case mbtAverage:
      return !maxBelowMin && s.MP3ABR >= s.MP3MinBitRate && !(s.MP3MaxBitRate > 0 && s.MP3MaxBitRate < s.MP3ABR);
    default:
      return true;
  }
}

// An index outside 0..10 falls back to preset 0, so the table is never read out of bounds.
const TMP3Preset& MP3Preset(int preset) { return kPresets[preset >= 0 && preset < kMP3PresetCount ? preset : 0]; }

QString MP3PresetName(int preset) { return QLatin1String(MP3Preset(preset).name); }

// Indices outside the table give an empty string; MP3BitrateTypeName works the same way.
QString MP3ModeName(int mode) {
  static const char* const names[] = {"Stereo", "Joint stereo", "Dual channel", "Mono"};
  return mode >= 0 && mode < 4 ? QLatin1String(names[mode]) : QString();
}

QString MP3BitrateTypeName(int type) {
  static const char* const names[] = {"CBR (Constant)", "VBR (Variable)", "ABR (Average)"};
  return type >= 0 && type < 3 ? QLatin1String(names[type]) : QString();
}

// Only non-zero effects get a line, quality always does. Example "Voice": quality 2, low pass
// 12000Hz, minimal 32, maximal 160 and Joint Stereo; bitrate, scale and VBR method are 0 and left
// out. Lines are joined with CRLF.
QString MP3PresetHint(int preset) {
  const TMP3Preset& p = MP3Preset(preset);
  QStringList lines;
  if (p.bitrate) lines << QStringLiteral("Bitrate: ") + Num(p.bitrate);
  lines << QStringLiteral("Quality: ") + Num(p.quality) + QStringLiteral(" (0..best, 9..worst)");
  if (p.lowpassHz) lines << QStringLiteral("Low pass frequency: ") + Num(p.lowpassHz) + QStringLiteral("Hz");
  if (p.minBitrate) lines << QStringLiteral("Minimal bitrate: ") + Num(p.minBitrate);
  if (p.maxBitrate) lines << QStringLiteral("Maximal bitrate: ") + Num(p.maxBitrate);
  if (p.jointStereo) lines << QStringLiteral("Stereo mode: Joint Stereo");
  if (p.scale > 0) lines << QStringLiteral("Scale: ") + QString::number(p.scale, 'f', 2);
  if (p.vbrMethod) lines << QStringLiteral("VBR method: ") + (p.vbrMethod == 1 ? QStringLiteral("Old") : QStringLiteral("New"));
  return QStringLiteral("Options for this quality setting:\r\n") + lines.join(QStringLiteral("\r\n"));
}

const std::array<int, 24>& MP3Bitrates() {
  static const std::array<int, 24> rates{8,   16,  24,  32,  40,  48,  56,  64,  80,  96,  112, 128,
                                         144, 160, 176, 192, 224, 256, 288, 320, 352, 384, 416, 448};
  return rates;
}

// ---- Ogg Vorbis ----

QStringList TOggSettings::Describe() const {
  // Type 1 is bitrate management, with min and max lines only when their limit flags are on; any
  // other type is described by quality.
  if (OGGType == 1) {
    QStringList lines{QStringLiteral("Average bitrate: ") + Num(OGGBitRate)};
    if (OGGLimitMin) lines << QStringLiteral("Minimal bitrate: ") + Num(OGGMinBitRate);
    if (OGGLimitMax) lines << QStringLiteral("Maximal bitrate: ") + Num(OGGMaxBitRate);
    return lines;
  }
  // Example: the default quality 5.0 shows as "Quality: 5.0" and "Approx.bitrate: 160 kbs".
  return {QStringLiteral("Quality: ") + QString::number(OGGQuality, 'f', 1),
          QStringLiteral("Approx.bitrate: %1 kbs").arg(OggApproxBitrate(OGGQuality))};
}

void TOggSettings::LoadFrom(const IniFile& ini, const QString& section) {
  if (!ini.SectionExists(section)) return;
  ReadInt(ini, section, "OGGBitRate", OGGBitRate);
  ReadInt(ini, section, "OGGMinBitRate", OGGMinBitRate);
  ReadInt(ini, section, "OGGMaxBitRate", OGGMaxBitRate);
  // The quality is stored as text and parsed; an absent key or text that does not parse keeps the
  // current quality.
  if (const auto text = ini.Value(section, QStringLiteral("OGGQuality")))
    if (const auto q = IniFile::ParseFloat(*text)) OGGQuality = *q;
  ReadInt(ini, section, "OGGType", OGGType);
  ReadFlag(ini, section, "OGGLimitMin", OGGLimitMin);
  ReadFlag(ini, section, "OGGLimitMax", OGGLimitMax);
  ReadInt(ini, section, "OGGChannels", OGGChannels);
}

void TOggSettings::SaveTo(IniFile& ini, const QString& section) const {
  WriteInt(ini, section, "OGGBitRate", OGGBitRate);
  WriteInt(ini, section, "OGGMinBitRate", OGGMinBitRate);
  WriteInt(ini, section, "OGGMaxBitRate", OGGMaxBitRate);
  ini.WriteString(section, QStringLiteral("OGGQuality"), IniFile::FormatFloat(OGGQuality));
  WriteInt(ini, section, "OGGType", OGGType);
  ini.WriteBool(section, QStringLiteral("OGGLimitMin"), OGGLimitMin);
  ini.WriteBool(section, QStringLiteral("OGGLimitMax"), OGGLimitMax);
  WriteInt(ini, section, "OGGChannels", OGGChannels);
}

int OggApproxBitrate(double quality) {
  // kbit/s at the qualities -1, 0, 1, ..., 10, and once more 500 past the end.
  static constexpr int table[] = {45, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500, 500};
  // Clamping keeps i within -1..10, so table[i + 2] stays inside the 13 entries.
  const double q = std::clamp(quality, -1.0, 10.0);
  // Adding 1 before truncating makes this a floor for negative qualities too: -0.5 gives
  // trunc(0.5) - 1 = -1, where trunc(-0.5) would give 0.
  const int i = static_cast<int>(std::trunc(q + 1)) - 1;
  // table[i + 1] holds quality i, so the two neighbours are blended by the fraction: 2.5 gives 0.5
  // * 96 + 0.5 * 112 = 104. At 10 the padding entry gets weight 0, giving 500.
  const double value = (i - q + 1) * table[i + 1] + (q - i) * table[i + 2];
  return static_cast<int>(std::lround(value));
}

// ---- WMA ----

QStringList TWMASettings::Describe() const {
  return {RateLine(WMASampleRate), QStringLiteral("Bitrate: ") + Num(WMABitRate), ModeLine(WMAMode)};
}

void TWMASettings::LoadFrom(const IniFile& ini, const QString& section) {
  if (!ini.SectionExists(section)) return;
  ReadInt(ini, section, "WMASampleRate", WMASampleRate);
  ReadInt(ini, section, "WMABitRate", WMABitRate);
  ReadInt(ini, section, "WMAMode", WMAMode);
}

void TWMASettings::SaveTo(IniFile& ini, const QString& section) const {
  WriteInt(ini, section, "WMASampleRate", WMASampleRate);
  WriteInt(ini, section, "WMABitRate", WMABitRate);
  WriteInt(ini, section, "WMAMode", WMAMode);
}

const std::array<int, 7>& WMASampleRates() {
  static const std::array<int, 7> rates{8000, 11025, 16000, 22050, 32000, 44100, 48000};
  return rates;
}

// Bitrates 5 to 22 appear in no row of kWMATable, so WMACombinationAllowed refuses them at every
// rate.
const std::array<int, 18>& WMABitrates() {
  static const std::array<int, 18> rates{5, 6, 8, 10, 12, 16, 20, 22, 32, 36, 40, 44, 48, 64, 80, 96, 128, 160};
  return rates;
}

// A mode other than 1 or 2 is refused outright, and a rate missing from the table matches no row.
// Example: 44100 mono 32 is allowed, 44100 mono 48 is not.
bool WMACombinationAllowed(int sampleRate, int mode, int bitrate) {
  if (mode != 1 && mode != 2) return false;
  for (const TWMARateRow& row : kWMATable) {
    if (row.rate != sampleRate) continue;
    for (int b : mode == 1 ? row.mono : row.stereo)
      if (b != 0 && b == bitrate) return true;
  }
  return false;
}

std::optional<TWMACombination> SuggestWMACombination(int sampleRate, int mode, int bitrate) {
  // Any mode other than 1, an invalid one included, tries mono here; an invalid mode then finds no
  // pair in the loop and gives none.
  const int other = mode == 1 ? 2 : 1;
  if (WMACombinationAllowed(sampleRate, other, bitrate)) return TWMACombination{sampleRate, other, bitrate};
  const int rateIndex = NearestIndex(WMASampleRates(), sampleRate);
  const int bitrateIndex = NearestIndex(WMABitrates(), bitrate);
  std::optional<TWMACombination> best;
  int bestDistance = 0;
  for (int r = 0; r < static_cast<int>(WMASampleRates().size()); ++r) {
    for (int b = 0; b < static_cast<int>(WMABitrates().size()); ++b) {
      if (!WMACombinationAllowed(WMASampleRates()[r], mode, WMABitrates()[b])) continue;
      // Distances count list positions, a rate step weighing 20 and a bitrate step 1. Example,
      // 16000 Hz stereo 16 kbit/s: rate index 2, bitrate index 5; 22050/32 scores 20 + 3 = 23 and
      // 32000/32 scores 40 + 3 = 43, so 22050 Hz at 32 wins.
      const int distance = 20 * std::abs(r - rateIndex) + std::abs(b - bitrateIndex);
      if (!best || distance < bestDistance) {
        best = TWMACombination{WMASampleRates()[r], mode, WMABitrates()[b]};
        bestDistance = distance;
      }
    }
  }
  return best;
}

// ---- WAV ----

QStringList TWAVSettings::Describe() const { return {RateLine(WAVSampleRate), ModeLine(WAVMode)}; }

void TWAVSettings::LoadFrom(const IniFile& ini, const QString& section) {
  if (!ini.SectionExists(section)) return;
  ReadInt(ini, section, "WAVSampleRate", WAVSampleRate);
  ReadInt(ini, section, "WAVMode", WAVMode);
}

void TWAVSettings::SaveTo(IniFile& ini, const QString& section) const {
  WriteInt(ini, section, "WAVSampleRate", WAVSampleRate);
  WriteInt(ini, section, "WAVMode", WAVMode);
}

// ---- TFormatSettings ----

TFormatSettings::TFormatSettings()
    : formats_{std::make_unique<TMP3Settings>(), std::make_unique<TWMASettings>(), std::make_unique<TOggSettings>(),
               std::make_unique<TWAVSettings>()} {}

// Clone copies each format through its own virtual override, so the new set shares no format
// objects with other.
TFormatSettings::TFormatSettings(const TFormatSettings& other)
    : ActiveFormat(other.ActiveFormat), Normalize(other.Normalize) {
  for (int i = 0; i < fiCount; ++i) formats_[i] = other.formats_[i]->Clone();
}

TFormatSettings& TFormatSettings::operator=(const TFormatSettings& other) {
  // Builds a whole copy first and then move-assigns it, so *this changes only after every Clone
  // has succeeded.
  if (this != &other) *this = TFormatSettings(other);
  return *this;
}

// ActiveFormat is read from the ini without a range check, so an out-of-range value gives nullptr
// here.
TGenFormatSettings* TFormatSettings::Active() {
  return ActiveFormat >= 0 && ActiveFormat < fiCount ? formats_[ActiveFormat].get() : nullptr;
}

// These two keys are read whether or not the section exists, falling back to the current values;
// the formats skip an absent section themselves.
void TFormatSettings::LoadFrom(const IniFile& ini, const QString& section) {
  Normalize = ini.ReadBool(section, QStringLiteral("Normalize"), Normalize);
  ActiveFormat = ini.ReadInteger(section, QStringLiteral("ActiveFormat"), ActiveFormat);
  for (auto& format : formats_) format->LoadFrom(ini, section);
}

void TFormatSettings::SaveTo(IniFile& ini, const QString& section) const {
  ini.WriteBool(section, QStringLiteral("Normalize"), Normalize);
  ini.WriteInteger(section, QStringLiteral("ActiveFormat"), ActiveFormat);
  for (const auto& format : formats_) format->SaveTo(ini, section);
}

// ---- TConversionSettings ----

TConversionSettings::TConversionSettings() {
  // The three sets get the same values, except the MP3 VBR quality, which is 9 for CDCache and 3
  // for the others.
  for (TFormatSettings* s : {&Encoding, &Rip, &CDCache}) {
    s->ActiveFormat = fiOGG;
    TMP3Settings& mp3 = s->MP3();
    mp3.MP3SampleRate = 0;
    mp3.MP3Mode = 1;
    mp3.MP3BitrateType = mbtConstant;
    mp3.MP3ABR = 128;
    mp3.MP3VBRQuality = s == &CDCache ? 9 : 3;
    mp3.MP3BitRate = 128;
    s->WMA().WMASampleRate = 44100;
    s->WMA().WMAMode = 2;
    s->WMA().WMABitRate = 128;
  }
  // Previews use WMA by default; their MP3 values are 8000 Hz, mode 3 (mono) and 32 kbit/s
  // constant.
  Preview.ActiveFormat = fiWMA;
  TMP3Settings& mp3 = Preview.MP3();
  mp3.MP3SampleRate = 8000;
  mp3.MP3Mode = 3;
  mp3.MP3BitrateType = mbtConstant;
  mp3.MP3ABR = 80;
  mp3.MP3VBRQuality = 9;
  mp3.MP3BitRate = 32;
  // Previews were 16000 Hz mono at 16 kbit/s, which the WMA encoder refuses (it needs 24
  // kbit/s or more). The choice: the combination the WMA dialog suggests for it, the only
  // allowed mono one (SuggestWMACombination).
  Preview.WMA().WMASampleRate = 44100;
  Preview.WMA().WMAMode = 1;
  Preview.WMA().WMABitRate = 32;
}

// A set whose section is missing keeps the constructor's values, since each format skips an absent
// section and the two shared keys fall back to their current values.
void TConversionSettings::ReadFrom(const IniFile& ini) {
  Encoding.LoadFrom(ini, QStringLiteral("EncodingSettings"));
  Rip.LoadFrom(ini, QStringLiteral("RipSettings"));
  Preview.LoadFrom(ini, QStringLiteral("PreviewSettings"));
  CDCache.LoadFrom(ini, QStringLiteral("CDCacheSettings"));
}

void TConversionSettings::WriteTo(IniFile& ini) const {
  Encoding.SaveTo(ini, QStringLiteral("EncodingSettings"));
  Rip.SaveTo(ini, QStringLiteral("RipSettings"));
  Preview.SaveTo(ini, QStringLiteral("PreviewSettings"));
  CDCache.SaveTo(ini, QStringLiteral("CDCacheSettings"));
}
