#pragma once
// The settings of the four output formats (MP3, WMA, Ogg Vorbis, WAV), their keys in the
// settings file, their summaries, the rules on which combinations may be used, and the four
// sets of them the program keeps (conversion, ripping, previews, Virtual CD copies).
//
// Threads: plain values; a job takes a copy (TFormatSettings is copyable).
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>

class IniFile;

class TGenFormatSettings {
 public:
  virtual ~TGenFormatSettings() = default;
  // Lower-case file extension ("mp3").
  virtual QString GetExtension() const { return {}; }
  // Name in the format list ("MP3").
  virtual QString GetFormatName() const { return QStringLiteral("Unknown format"); }
  // Lines of the settings summary.
  virtual QStringList Describe() const { return {}; }
  // Reads only when the section exists; a missing key keeps the current value.
  virtual void LoadFrom(const IniFile& ini, const QString& section) { (void)ini, (void)section; }
  virtual void SaveTo(IniFile& ini, const QString& section) const { (void)ini, (void)section; }
  virtual std::unique_ptr<TGenFormatSettings> Clone() const = 0;
};

// ---- MP3 (LAME) ----

enum TMP3BitrateType { mbtConstant = 0, mbtVariable = 1, mbtAverage = 2 };

class TMP3Settings : public TGenFormatSettings {
 public:
  int MP3SampleRate = 0;  // Hz; 0: as the source
  int MP3BitRate = 128;   // kbit/s, constant bitrate
  int MP3MinBitRate = 0;  // kbit/s (VBR and ABR)
  int MP3MaxBitRate = 0;  // kbit/s; 0: none
  int MP3Mode = 1;        // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  int MP3Quality = 0;     // preset 0..10 (MP3PresetName)
  int MP3BitrateType = mbtConstant;
  int MP3VBRQuality = 5;  // 0 best .. 9
  int MP3ABR = 128;       // kbit/s

  QString GetExtension() const override { return QStringLiteral("mp3"); }
  QString GetFormatName() const override { return QStringLiteral("MP3"); }
  QStringList Describe() const override;
  void LoadFrom(const IniFile& ini, const QString& section) override;
  void SaveTo(IniFile& ini, const QString& section) const override;
  std::unique_ptr<TGenFormatSettings> Clone() const override { return std::make_unique<TMP3Settings>(*this); }
};

// False for the bitrate limits that contradict each other or the average bitrate.
bool ValidateMP3Settings(const TMP3Settings& s);

// What a preset sets in the encoder ("Can override some other settings!"); 0 / empty: left alone.
struct TMP3Preset {
  const char* name;
  int quality;       // LAME's algorithm quality 0 (best) .. 9
  int lowpassHz;
  int minBitrate;    // kbit/s
  int maxBitrate;    // kbit/s
  bool jointStereo;  // forces joint stereo (a stereo source)
  float scale;       // 0: none
  int vbrMethod;     // 0 none, 1 "Old", 2 "New"
  int bitrate;       // kbit/s constant bitrate; 0: none
};
constexpr int kMP3PresetCount = 11;
const TMP3Preset& MP3Preset(int preset);  // out of range: "Normal"
QString MP3PresetName(int preset);
QString MP3ModeName(int mode);            // "Stereo", "Joint stereo", "Dual channel", "Mono"
QString MP3BitrateTypeName(int type);     // "CBR (Constant)", ...
// The preset box's hint: "Options for this quality setting:" and one line per effect.
QString MP3PresetHint(int preset);
// The bitrates the dialog offers (kbit/s).
const std::array<int, 24>& MP3Bitrates();

// ---- Ogg Vorbis ----

class TOggSettings : public TGenFormatSettings {
 public:
  int OGGBitRate = 128;     // kbit/s nominal
  int OGGMinBitRate = 32;   // kbit/s, when OGGLimitMin
  int OGGMaxBitRate = 500;  // kbit/s, when OGGLimitMax
  double OGGQuality = 5.0;  // -1 .. 10
  int OGGType = 0;          // 0 by quality, 1 by bitrate
  bool OGGLimitMin = false;
  bool OGGLimitMax = false;
  int OGGChannels = 0;  // 0 as the source, 1 mono, 2 stereo

  QString GetExtension() const override { return QStringLiteral("ogg"); }
  QString GetFormatName() const override { return QStringLiteral("OGG"); }
  QStringList Describe() const override;
  void LoadFrom(const IniFile& ini, const QString& section) override;
  void SaveTo(IniFile& ini, const QString& section) const override;
  std::unique_ptr<TGenFormatSettings> Clone() const override { return std::make_unique<TOggSettings>(*this); }
};

// Approximate bitrate in kbit/s of a Vorbis quality (-1 .. 10).
int OggApproxBitrate(double quality);

// ---- WMA (FFmpeg wmav2) ----

class TWMASettings : public TGenFormatSettings {
 public:
  int WMASampleRate = 44100;  // Hz
  int WMABitRate = 96;        // kbit/s
  int WMAMode = 2;            // 1 mono, 2 stereo

  QString GetExtension() const override { return QStringLiteral("wma"); }
  QString GetFormatName() const override { return QStringLiteral("WMA"); }
  QStringList Describe() const override;
  void LoadFrom(const IniFile& ini, const QString& section) override;
  void SaveTo(IniFile& ini, const QString& section) const override;
  std::unique_ptr<TGenFormatSettings> Clone() const override { return std::make_unique<TWMASettings>(*this); }
};

// The values the WMA dialog offers.
const std::array<int, 7>& WMASampleRates();
const std::array<int, 18>& WMABitrates();
// Whether the encoder takes this sample rate, mode (1, 2) and bitrate (kbit/s).
bool WMACombinationAllowed(int sampleRate, int mode, int bitrate);
// The allowed combination to offer instead of a refused one: the same rate and bitrate in the
// other mode when that is allowed, else the nearest allowed rate and bitrate in the same mode
// (20 per step of rate, 1 per step of bitrate; the first of equals in rate-then-bitrate order).
// None when the mode has no allowed pair.
struct TWMACombination {
  int sampleRate, mode, bitrate;
};
std::optional<TWMACombination> SuggestWMACombination(int sampleRate, int mode, int bitrate);

// ---- WAV ----

class TWAVSettings : public TGenFormatSettings {
 public:
  int WAVSampleRate = 0;  // shown as "default"; not applied
  int WAVMode = 2;        // 1 mono, 2 stereo

  QString GetExtension() const override { return QStringLiteral("wav"); }
  QString GetFormatName() const override { return QStringLiteral("WAV"); }
  QStringList Describe() const override;
  void LoadFrom(const IniFile& ini, const QString& section) override;
  void SaveTo(IniFile& ini, const QString& section) const override;
  std::unique_ptr<TGenFormatSettings> Clone() const override { return std::make_unique<TWAVSettings>(*this); }
};

// ---- the four together ----

enum TFormatIndex { fiMP3 = 0, fiWMA = 1, fiOGG = 2, fiWAV = 3, fiCount = 4 };

class TFormatSettings {
 public:
  TFormatSettings();
  TFormatSettings(const TFormatSettings& other);
  TFormatSettings& operator=(const TFormatSettings& other);
  TFormatSettings(TFormatSettings&&) noexcept = default;
  TFormatSettings& operator=(TFormatSettings&&) noexcept = default;

  int ActiveFormat = fiMP3;
  bool Normalize = false;

  TGenFormatSettings& Format(int index) { return *formats_.at(index); }
  const TGenFormatSettings& Format(int index) const { return *formats_.at(index); }
  // The settings of ActiveFormat; none when it is out of range.
  TGenFormatSettings* Active();
  TMP3Settings& MP3() { return static_cast<TMP3Settings&>(*formats_[fiMP3]); }
  TWMASettings& WMA() { return static_cast<TWMASettings&>(*formats_[fiWMA]); }
  TOggSettings& Ogg() { return static_cast<TOggSettings&>(*formats_[fiOGG]); }
  TWAVSettings& WAV() { return static_cast<TWAVSettings&>(*formats_[fiWAV]); }
  const TMP3Settings& MP3() const { return static_cast<const TMP3Settings&>(*formats_[fiMP3]); }
  const TWMASettings& WMA() const { return static_cast<const TWMASettings&>(*formats_[fiWMA]); }
  const TOggSettings& Ogg() const { return static_cast<const TOggSettings&>(*formats_[fiOGG]); }
  const TWAVSettings& WAV() const { return static_cast<const TWAVSettings&>(*formats_[fiWAV]); }

  // "Normalize" and "ActiveFormat", then each format's keys, all in one section.
  void LoadFrom(const IniFile& ini, const QString& section);
  void SaveTo(IniFile& ini, const QString& section) const;

 private:
  std::array<std::unique_ptr<TGenFormatSettings>, fiCount> formats_;
};

// The program's four sets of format settings with their built-in values.
class TConversionSettings {
 public:
  TConversionSettings();
  TFormatSettings Encoding;  // "EncodingSettings": conversion
  TFormatSettings Rip;       // "RipSettings": ripping
  TFormatSettings Preview;   // "PreviewSettings": previews
  TFormatSettings CDCache;   // "CDCacheSettings": Virtual CD copies

  void ReadFrom(const IniFile& ini);
  void WriteTo(IniFile& ini) const;
};
