// The format settings: keys and built-in values of the four sets, summaries, and the rules on
// which combinations the MP3 and WMA encoders may be given.
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "cdaudio/FormatSettings.h"
#include "core/IniFile.h"

namespace {
// An absent key turns into the text "<missing>", so a missing key fails the comparison with a
// readable value instead of an empty optional.
QString V(const IniFile& ini, const char* section, const char* key) {
  return ini.Value(QLatin1String(section), QLatin1String(key)).value_or(QStringLiteral("<missing>"));
}
// Builds the expected summary lines from plain literals.
QStringList L(std::initializer_list<const char*> lines) {
  QStringList list;
  for (const char* line : lines) list << QLatin1String(line);
  return list;
}
}  // namespace

TEST(FormatSettings, BuiltInSetsAreWrittenUnderTheirSections) {
  TempHome home;
  IniFile ini(home.file(QStringLiteral("Cadenzo.ini")));
  // Built-in sets are written to an IniFile that was never loaded, so only values from the
  // defaults can appear in it.
  TConversionSettings().WriteTo(ini);
  struct Row {
    const char* section;
    const char* key;
    const char* value;
  };
  // The four sections share key names but not values. For example, MP3VBRQuality is 3 for encoding
  // and ripping, but 9 for the CD cache and the preview.
  const Row rows[] = {
      {"EncodingSettings", "ActiveFormat", "2"},   {"EncodingSettings", "Normalize", "0"},
      {"EncodingSettings", "MP3Mode", "1"},        {"EncodingSettings", "MP3VBRQuality", "3"},
      {"EncodingSettings", "MP3BitRate", "128"},   {"EncodingSettings", "WMABitRate", "128"},
      {"EncodingSettings", "WMASampleRate", "44100"}, {"EncodingSettings", "OGGQuality", "5"},
      {"EncodingSettings", "OGGMaxBitRate", "500"}, {"EncodingSettings", "WAVMode", "2"},
      {"RipSettings", "ActiveFormat", "2"},        {"RipSettings", "MP3VBRQuality", "3"},
      {"CDCacheSettings", "MP3VBRQuality", "9"},   {"CDCacheSettings", "WMABitRate", "128"},
      {"PreviewSettings", "ActiveFormat", "1"},    {"PreviewSettings", "MP3SampleRate", "8000"},
      {"PreviewSettings", "MP3Mode", "3"},         {"PreviewSettings", "MP3ABR", "80"},
      {"PreviewSettings", "MP3BitRate", "32"},     {"PreviewSettings", "MP3VBRQuality", "9"},
      // what the WMA encoder takes nearest to 16000 Hz mono at 16 kbit/s
      {"PreviewSettings", "WMASampleRate", "44100"}, {"PreviewSettings", "WMAMode", "1"},
      {"PreviewSettings", "WMABitRate", "32"},
  };
  for (const Row& r : rows) EXPECT_EQ(V(ini, r.section, r.key), QLatin1String(r.value)) << r.section << "/" << r.key;
  // The preview's built-in WMA values must be a pair the encoder takes, unlike 16000 Hz mono at 16
  // kbit/s, which is refused further down.
  const TWMASettings preview = TConversionSettings().Preview.WMA();
  EXPECT_TRUE(WMACombinationAllowed(preview.WMASampleRate, preview.WMAMode, preview.WMABitRate));
}

TEST(FormatSettings, LoadReadsOnlyPresentKeysAndSurvivesASave) {
  TempHome home;
  const QString path = home.write(QStringLiteral("Cadenzo.ini"),
                                  "[RipSettings]\nActiveFormat=0\nNormalize=1\nMP3BitrateType=2\nMP3ABR=192\n"
                                  "OGGQuality=7.5\nOGGLimitMax=1\nWMAMode=1\nWAVMode=1\n");
  IniFile ini(path);
  // ReadFrom only sees what Load brought in, so the load has to succeed first.
  ASSERT_EQ(ini.Load(), IniFile::LoadResult::Ok);
  TConversionSettings s;
  s.ReadFrom(ini);
  EXPECT_EQ(s.Rip.ActiveFormat, 0);
  EXPECT_TRUE(s.Rip.Normalize);
  // The stored number 2 reads back as mbtAverage.
  EXPECT_EQ(s.Rip.MP3().MP3BitrateType, mbtAverage);
  EXPECT_EQ(s.Rip.MP3().MP3ABR, 192);
  EXPECT_EQ(s.Rip.MP3().MP3VBRQuality, 3);  // missing: the built-in value stays
  // OGGQuality is kept as a floating value, so 7.5 is not rounded.
  EXPECT_DOUBLE_EQ(s.Rip.Ogg().OGGQuality, 7.5);
  EXPECT_TRUE(s.Rip.Ogg().OGGLimitMax);
  EXPECT_EQ(s.Rip.WMA().WMAMode, 1);
  // WMAMode came from the file but WMABitRate did not, so it keeps its built-in 128.
  EXPECT_EQ(s.Rip.WMA().WMABitRate, 128);
  EXPECT_EQ(s.Rip.WAV().WAVMode, 1);
  EXPECT_EQ(s.Preview.ActiveFormat, 1);  // no section: untouched

  // Saved and read into fresh sets, every value comes back.
  s.Preview.Ogg().OGGQuality = -0.3;
  // Values that differ from the built-ins are set in other sections, so the round trip is not
  // checked only against defaults.
  s.CDCache.MP3().MP3MaxBitRate = 256;
  IniFile out(home.file(QStringLiteral("out.ini")));
  s.WriteTo(out);
  TConversionSettings back;
  // Reading the written file into fresh sets, writing again and comparing every key of the first
  // file checks that nothing is lost on a write-read-write cycle. That includes a negative Ogg
  // quality.
  back.ReadFrom(out);
  IniFile again(home.file(QStringLiteral("again.ini")));
  back.WriteTo(again);
  for (const QString& section : out.Sections())
    for (const QString& key : out.ReadSection(section)) EXPECT_EQ(again.Value(section, key), out.Value(section, key)) << key.toStdString();
  EXPECT_DOUBLE_EQ(back.Preview.Ogg().OGGQuality, -0.3);
  EXPECT_EQ(back.CDCache.MP3().MP3MaxBitRate, 256);

  // A copy for a job is its own.
  TFormatSettings copy = s.Rip;
  // Changing the copy must leave s.Rip at 192, so a job can alter its copy without touching the
  // stored settings.
  copy.MP3().MP3ABR = 64;
  EXPECT_EQ(s.Rip.MP3().MP3ABR, 192);
  // ActiveFormat 0, read from the file, picks the MP3 set as the active one.
  EXPECT_EQ(copy.Active()->GetFormatName(), QStringLiteral("MP3"));
}

TEST(FormatSettings, Summaries) {
  TMP3Settings cbr;
  TMP3Settings vbr;
  vbr.MP3BitrateType = mbtVariable;
  vbr.MP3VBRQuality = 2;
  vbr.MP3MaxBitRate = 256;
  vbr.MP3Quality = 8;
  TMP3Settings abr;
  abr.MP3BitrateType = mbtAverage;
  abr.MP3Mode = 3;
  abr.MP3MinBitRate = 64;
  TOggSettings quality;
  quality.OGGQuality = 2.5;
  TOggSettings bitrate;
  bitrate.OGGType = 1;
  bitrate.OGGLimitMin = true;
  TWMASettings wma;
  wma.WMAMode = 1;
  TWAVSettings wav;
  // Each set lists only the lines for its type. A limit left at its built-in value shows as "-",
  // as with the vbr minimum and the abr maximum. An Ogg bitrate set with only LimitMin prints just
  // the minimum. TWMASettings on its own describes a bitrate of 96, while the conversion sets
  // write 128 for WMA.
  const std::pair<const TGenFormatSettings*, QStringList> cases[] = {
      {&cbr, L({"Mode: Joint stereo", "Constant bitrate: 128", "Encoding quality: Normal"})},
      {&vbr, L({"Mode: Joint stereo", "Variable bitrate", "Bitrate quality: 2", "Minimal bitrate: -", "Maximal bitrate: 256",
        "Encoding quality: Extreme"})},
      {&abr, L({"Mode: Mono", "Average bitrate: 128", "Minimal bitrate: 64", "Maximal bitrate: -", "Encoding quality: Normal"})},
      {&quality, L({"Quality: 2.5", "Approx.bitrate: 104 kbs"})},
      {&bitrate, L({"Average bitrate: 128", "Minimal bitrate: 32"})},
      {&wma, L({"Sample rate: 44100Hz", "Bitrate: 96", "Mode: mono"})},
      {&wav, L({"Sample rate: default", "Mode: stereo"})},
  };
  for (const auto& [settings, lines] : cases) EXPECT_EQ(settings->Describe(), lines);
  // Hint lines are joined with CR LF. Preset 3 gives quality, low pass, minimum and maximum
  // bitrates and stereo mode.
  EXPECT_EQ(MP3PresetHint(3), QStringLiteral("Options for this quality setting:\r\nQuality: 2 (0..best, 9..worst)\r\n"
                                             "Low pass frequency: 12000Hz\r\nMinimal bitrate: 32\r\nMaximal bitrate: 160\r\n"
                                             "Stereo mode: Joint Stereo"));
  // Preset 10 names a single bitrate of 320 where preset 3 gives minimum and maximum.
  EXPECT_EQ(MP3PresetHint(10), QStringLiteral("Options for this quality setting:\r\nBitrate: 320\r\nQuality: 2 (0..best, "
                                              "9..worst)\r\nLow pass frequency: 20500Hz\r\nStereo mode: Joint Stereo"));
  // Only the lines after the fifth are compared for preset 4; they add scale and VBR method.
  EXPECT_EQ(MP3PresetHint(4).split(QStringLiteral("\r\n")).mid(5),
            L({"Scale: 0.98", "VBR method: New"}));
}

TEST(FormatSettings, MP3BitrateLimits) {
  struct Case {
    int type, min, max, abr;
    bool valid;
  };
  // A maximum of 0 means no upper limit, and a maximum equal to the minimum is allowed. For
  // average bitrate the ABR must lie within [min, max] and min must not exceed max: 64..112 with
  // ABR 128 fails.
  const Case cases[] = {
      {mbtConstant, 320, 32, 400, true},  // limits do not matter for a constant bitrate
      {mbtVariable, 128, 0, 0, true},     // no maximum
      {mbtVariable, 128, 128, 0, true},
      {mbtVariable, 128, 96, 0, false},
      {mbtAverage, 64, 256, 128, true},
      {mbtAverage, 64, 0, 128, true},
      {mbtAverage, 160, 0, 128, false},   // average below the minimum
      {mbtAverage, 64, 112, 128, false},  // average above the maximum
      {mbtAverage, 128, 96, 128, false},
  };
  for (const Case& c : cases) {
    TMP3Settings s;
    s.MP3BitrateType = c.type;
    s.MP3MinBitRate = c.min;
    s.MP3MaxBitRate = c.max;
    s.MP3ABR = c.abr;
    EXPECT_EQ(ValidateMP3Settings(s), c.valid) << c.type << " " << c.min << " " << c.max << " " << c.abr;
  }
}

TEST(FormatSettings, OggBitrateEstimate) {
  // The estimate is not linear in quality: half a step adds 16 kbit/s between 5 and 5.5, but 90
  // kbit/s between 9 and 9.5.
  const std::pair<double, int> cases[] = {{-1, 45}, {-0.5, 55}, {0, 64}, {2.5, 104}, {5, 160},
                                          {5.5, 176}, {9, 320}, {9.5, 410}, {10, 500}};
  for (const auto& [q, kbps] : cases) EXPECT_EQ(OggApproxBitrate(q), kbps) << q;
}

TEST(FormatSettings, WMACombinationsAndSuggestions) {
  EXPECT_TRUE(WMACombinationAllowed(44100, 2, 128));
  EXPECT_TRUE(WMACombinationAllowed(44100, 1, 32));
  EXPECT_FALSE(WMACombinationAllowed(44100, 1, 48));
  EXPECT_FALSE(WMACombinationAllowed(16000, 1, 16));  // below what the encoder takes
  // At 11025 Hz no bitrate is accepted in stereo, and no rate takes any bitrate below 24 in either
  // mode.
  for (int b : WMABitrates()) EXPECT_FALSE(WMACombinationAllowed(11025, 2, b)) << b;
  for (int r : WMASampleRates())
    for (int b : WMABitrates())
      if (b < 24) {
        EXPECT_FALSE(WMACombinationAllowed(r, 1, b) || WMACombinationAllowed(r, 2, b)) << r << " " << b;
      }

  struct Case {
    int rate, mode, bitrate;
    int sRate, sMode, sBitrate;
  };
  // A suggestion keeps as much of the request as possible. 44100 Hz stereo at 32 only changes the
  // mode to mono. When two bitrates are equally far, the first one in the list wins.
  const Case cases[] = {
      {44100, 2, 32, 44100, 1, 32},   // the other mode takes the pair
      {16000, 1, 16, 44100, 1, 32},   // the only mono pair
      {11025, 2, 10, 22050, 2, 32},   // 2 rate steps + 5 bitrate steps
      {48000, 2, 128, 48000, 2, 96},  // 96 and 160 are one step off: the first wins
      {44100, 2, 22, 44100, 2, 48},
      {32000, 2, 160, 32000, 2, 64},
  };
  for (const Case& c : cases) {
    const auto s = SuggestWMACombination(c.rate, c.mode, c.bitrate);
    // A request with no suggestion would return an empty optional, so this stops the case before
    // dereferencing it.
    ASSERT_TRUE(s) << c.rate << " " << c.mode << " " << c.bitrate;
    EXPECT_EQ(std::tuple(s->sampleRate, s->mode, s->bitrate), std::tuple(c.sRate, c.sMode, c.sBitrate))
        << c.rate << " " << c.mode << " " << c.bitrate;
    // Every suggestion must itself pass the same check the settings dialog relies on.
    EXPECT_TRUE(WMACombinationAllowed(s->sampleRate, s->mode, s->bitrate));
  }
}
