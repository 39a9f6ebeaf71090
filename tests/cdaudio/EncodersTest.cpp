// The four encoders: a generated sweep through each format and back through the ffmpeg
// command line (length, rate, channels, fidelity), and the ways a job ends early: a source that
// fails, a cancel, a full disk.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <functional>

#include "cdaudio/SweepSource.h"
#include "support/TestSupport.h"
#include "cdaudio/Encoders.h"

namespace {
TEncodeResult Encode(int format, TPcmSource& source, const QString& target, const TFormatSettings& s,
                     const TEncodeControl& control, QString* error) {
  switch (format) {
    case fiMP3: return EncodeMP3(source, target, s.MP3(), control, error);
    case fiOGG: return EncodeOgg(source, target, s.Ogg(), control, error);
    case fiWMA: return EncodeWMA(source, target, s.WMA(), control, error);
    default: return EncodeWAV(source, target, s.WAV(), control, error);
  }
}

QString Extension(int format) { return TFormatSettings().Format(format).GetExtension(); }

struct TProbe {
  int rate = 0, channels = 0;
};
TProbe Probe(const QString& file) {
  const QList<QByteArray> fields =
      RunTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                          QStringLiteral("stream=sample_rate,channels"), QStringLiteral("-of"),
                                          QStringLiteral("csv=p=0"), file})
          .trimmed()
          .split(',');
  if (fields.size() != 2) return {};
  return {fields[0].toInt(), fields[1].toInt()};
}

std::vector<int16_t> Samples(const QByteArray& pcm) {
  std::vector<int16_t> s(pcm.size() / 2);
  memcpy(s.data(), pcm.constData(), s.size() * 2);
  return s;
}

// The offset of decoded against ref (in frames) where the first channel matches best.
int BestLag(const std::vector<int16_t>& ref, const std::vector<int16_t>& decoded, int channels) {
  const int64_t frames = static_cast<int64_t>(std::min(ref.size(), decoded.size())) / channels;
  const int64_t from = frames / 3, window = 8192;
  int best = 0;
  double bestSum = -1e300;
  for (int lag = -2500; lag <= 2500; ++lag) {
    if (from + lag < 0 || from + lag + window > frames) continue;
    double sum = 0;
    for (int64_t i = from; i < from + window; ++i) sum += double(ref[i * channels]) * decoded[(i + lag) * channels];
    if (sum > bestSum) bestSum = sum, best = lag;
  }
  return best;
}

// Signal-to-noise ratio in dB of decoded against ref, shifted by lag frames, edges left out.
double Snr(const std::vector<int16_t>& ref, const std::vector<int16_t>& decoded, int channels, int lag) {
  const int64_t frames = static_cast<int64_t>(std::min(ref.size(), decoded.size())) / channels;
  double signal = 0, noise = 0;
  for (int64_t i = 4096; i + 4096 < frames; ++i) {
    if (i + lag < 0 || i + lag >= frames) continue;
    for (int c = 0; c < channels; ++c) {
      const double a = ref[i * channels + c], d = decoded[(i + lag) * channels + c] - a;
      signal += a * a;
      noise += d * d;
    }
  }
  return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

struct RoundTrip {
  const char* name;
  int format;
  std::function<void(TFormatSettings&)> set;
  int sourceChannels, rate, channels;
  int64_t lengthSlack;  // decoded frames may exceed the source's by this much (WMA: the last frame's padding)
  double snrFloor;      // dB against the source; 0: not compared (resampled)
};

class EncoderRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(EncoderRoundTrip, DecodesBackToTheSource) {
  const RoundTrip& c = GetParam();
  TempHome home;
  TSweepSource source(44100, c.sourceChannels, 10000);
  TFormatSettings settings;
  c.set(settings);
  const QString target = home.file(QStringLiteral("out.") + Extension(c.format));
  std::vector<double> progress;
  TEncodeControl control;
  control.progress = [&](double f) { progress.push_back(f); };
  QString error;
  ASSERT_EQ(Encode(c.format, source, target, settings, control, &error), erOk) << error.toStdString();
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GT(progress.back(), 0.95);
  EXPECT_LE(progress.back(), 1.0);

  const TProbe probe = Probe(target);
  EXPECT_EQ(probe.rate, c.rate);
  EXPECT_EQ(probe.channels, c.channels);
  const std::vector<int16_t> decoded = Samples(FfmpegPcm(target));
  const std::vector<int16_t> ref = source.Output();  // as handed out: remixed like the file
  const int64_t expected = source.Frames() * c.rate / 44100;
  const int64_t got = static_cast<int64_t>(decoded.size()) / std::max(1, c.channels);
  EXPECT_GE(got, expected);
  EXPECT_LE(got - expected, c.lengthSlack) << "decoded " << got << " frames of " << expected;
  if (c.snrFloor > 0) {
    ASSERT_EQ(source.Channels(), c.channels);
    const int lag = BestLag(ref, decoded, c.channels);
    const double snr = Snr(ref, decoded, c.channels, lag);
    EXPECT_GE(snr, c.snrFloor) << "lag " << lag;
    EXPECT_EQ(lag, 0);  // no codec delay left in the decoded audio
    if (c.format == fiWAV) {
      EXPECT_EQ(decoded, ref);
    }
  }
}

const RoundTrip kRoundTrips[] = {
    {"Mp3Cbr128", fiMP3, [](TFormatSettings&) {}, 2, 44100, 2, 0, 20},
    {"Mp3VbrQ2", fiMP3,
     [](TFormatSettings& s) {
       s.MP3().MP3BitrateType = mbtVariable;
       s.MP3().MP3VBRQuality = 2;
     },
     2, 44100, 2, 0, 40},
    {"Mp3Abr96MonoMode", fiMP3,
     [](TFormatSettings& s) {
       s.MP3().MP3BitrateType = mbtAverage;
       s.MP3().MP3ABR = 96;
       s.MP3().MP3Mode = 3;
     },
     2, 44100, 1, 0, 20},
    {"Mp3To22050", fiMP3, [](TFormatSettings& s) { s.MP3().MP3SampleRate = 22050; }, 2, 22050, 2, 0, 0},
    {"OggQuality5", fiOGG, [](TFormatSettings&) {}, 2, 44100, 2, 0, 30},
    {"OggManagedBitrateMono", fiOGG,
     [](TFormatSettings& s) {
       s.Ogg().OGGType = 1;
       s.Ogg().OGGBitRate = 96;
       s.Ogg().OGGLimitMin = s.Ogg().OGGLimitMax = true;
       s.Ogg().OGGMinBitRate = 64;
       s.Ogg().OGGMaxBitRate = 128;
       s.Ogg().OGGChannels = 1;
     },
     2, 44100, 1, 0, 30},
    {"OggMonoSourceToStereo", fiOGG, [](TFormatSettings& s) { s.Ogg().OGGChannels = 2; }, 1, 44100, 2, 0, 30},
    {"Wma128", fiWMA, [](TFormatSettings& s) { s.WMA().WMABitRate = 128; }, 2, 44100, 2, 2048, 35},
    {"WmaMono32", fiWMA,
     [](TFormatSettings& s) {
       s.WMA().WMAMode = 1;
       s.WMA().WMABitRate = 32;
     },
     2, 44100, 1, 2048, 0},
    {"Wma22050", fiWMA,
     [](TFormatSettings& s) {
       s.WMA().WMASampleRate = 22050;
       s.WMA().WMABitRate = 32;
     },
     1, 22050, 2, 2048, 0},
    {"WavStereo", fiWAV, [](TFormatSettings&) {}, 2, 44100, 2, 0, 100},
    {"WavMono", fiWAV, [](TFormatSettings& s) { s.WAV().WAVMode = 1; }, 2, 44100, 1, 0, 100},
};
INSTANTIATE_TEST_SUITE_P(Formats, EncoderRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& test) { return std::string(test.param.name); });

// A job that ends early leaves no file, whatever the format.
TEST(Encoders, EndingEarlyLeavesNoFile) {
  TempHome home;
  const QString small = home.file(QStringLiteral("small"));
  QDir().mkpath(small);
  TestMount disk(small, TestMount::Tmpfs("64k"));
  for (int format : {fiMP3, fiWMA, fiOGG, fiWAV}) {
    SCOPED_TRACE(Extension(format).toStdString());
    const TFormatSettings settings;
    QString error;
    {  // the source fails to decode half way: a failure, not a shorter file
      TSweepSource source(44100, 2, 10000);
      source.failAfterBlocks = 20;
      const QString target = home.file(QStringLiteral("failed.") + Extension(format));
      EXPECT_EQ(Encode(format, source, target, settings, {}, &error), erFailed);
      EXPECT_EQ(error, QStringLiteral("Problem while decoding file sweep"));
      EXPECT_FALSE(QFile::exists(target));
    }
    {  // cancelled after a few blocks
      TSweepSource source(44100, 2, 10000);
      int asked = 0;
      TEncodeControl control;
      control.cancelled = [&] { return ++asked > 5; };
      const QString target = home.file(QStringLiteral("cancelled.") + Extension(format));
      EXPECT_EQ(Encode(format, source, target, settings, control, &error), erCancelled);
      EXPECT_FALSE(QFile::exists(target));
    }
    if (disk.Mounted()) {  // the disk fills up (the sweep compresses well: half a minute of it)
      TSweepSource source(44100, 2, 30000);
      const QString target = small + QStringLiteral("/full.") + Extension(format);
      EXPECT_EQ(Encode(format, source, target, settings, {}, &error), erFailed);
      EXPECT_TRUE(error.contains(QStringLiteral("the disk is full"))) << error.toStdString();
      EXPECT_FALSE(QFile::exists(target));
    }
  }
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here: the full disk was not tried";
}

// A source of unknown length still gets a progress that stays below 1 (10584000 samples
// stand for the whole).
TEST(Encoders, ProgressOfASourceWithoutLength) {
  TempHome home;
  for (int format : {fiMP3, fiWMA, fiOGG, fiWAV}) {
    TSweepSource source(44100, 2, 10000);
    source.lengthKnown = false;
    double last = -1;
    TEncodeControl control;
    control.progress = [&](double f) { last = f; };
    QString error;
    ASSERT_EQ(Encode(format, source, home.file(QStringLiteral("x.") + Extension(format)), TFormatSettings(), control, &error),
              erOk);
    EXPECT_NEAR(last, 441000.0 * 2 / 10584000, 0.01) << Extension(format).toStdString();
  }
}

// The channel mode in the MP3 frames: presets that force joint stereo, mono sources and mono
// mode.
TEST(Encoders, MP3ChannelMode) {
  TempHome home;
  struct Case {
    int sourceChannels, mode, preset;
    int headerMode;  // the frame header's channel mode: 0 stereo, 1 joint stereo, 3 mono
  };
  const Case cases[] = {
      {2, 0, 0, 0}, {2, 0, 6, 1},  {2, 0, 10, 1}, {2, 2, 5, 0},
      {2, 3, 0, 3}, {2, 3, 4, 1},  // a preset's joint stereo wins over mono mode
      {1, 1, 6, 3}, {1, 0, 0, 3},
  };
  for (const Case& c : cases) {
    TSweepSource source(44100, c.sourceChannels, 1000);
    TMP3Settings s;
    s.MP3Mode = c.mode;
    s.MP3Quality = c.preset;
    const QString target = home.file(QStringLiteral("mode.mp3"));
    QString error;
    ASSERT_EQ(EncodeMP3(source, target, s, {}, &error), erOk);
    const QByteArray bytes = ReadAll(target);
    ASSERT_GT(bytes.size(), 4);
    ASSERT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);  // the info frame comes first
    EXPECT_EQ(static_cast<uint8_t>(bytes[3]) >> 6, c.headerMode) << c.sourceChannels << " " << c.mode << " " << c.preset;
    EXPECT_EQ(source.Channels(), c.headerMode == 3 ? 1 : 2);
  }
}

// A WMA window: moved back to end with the track, or the whole track when the track is shorter.
TEST(Encoders, WMAWindow) {
  TempHome home;
  struct Case {
    int64_t trackMs, startMs, lengthMs;
    std::vector<int64_t> seeks;
    int64_t encodedMs;
  };
  const Case cases[] = {
      {60000, 50000, 20000, {40000}, 20000},
      {60000, 10000, 20000, {10000}, 20000},
      {60000, 0, 5000, {}, 5000},
      {15000, 50000, 20000, {}, 15000},
  };
  TWMASettings s;
  s.WMASampleRate = 22050;
  s.WMABitRate = 32;
  for (const Case& c : cases) {
    TSweepSource source(22050, 1, c.trackMs);
    const QString target = home.file(QStringLiteral("window.wma"));
    QString error;
    ASSERT_EQ(EncodeWMA(source, target, s, {}, &error, c.lengthMs, c.startMs), erOk);
    EXPECT_EQ(source.seeks, c.seeks);
    const int64_t frames = static_cast<int64_t>(FfmpegPcm(target).size()) / 4;
    EXPECT_GE(frames, c.encodedMs * 22050 / 1000);
    EXPECT_LE(frames, c.encodedMs * 22050 / 1000 + 1024) << c.startMs << " " << c.lengthMs;
  }
}

// Settings an encoder cannot take are refused before any file is made.
TEST(Encoders, RefusedSettings) {
  TempHome home;
  TSweepSource source(44100, 2, 1000);
  TWMASettings wma;
  wma.WMASampleRate = 16000;
  wma.WMAMode = 1;
  wma.WMABitRate = 16;
  TOggSettings ogg;
  ogg.OGGType = 1;
  ogg.OGGBitRate = 2000;
  QString error;
  EXPECT_EQ(EncodeWMA(source, home.file(QStringLiteral("a.wma")), wma, {}, &error), erInitFailed);
  EXPECT_TRUE(error.startsWith(QStringLiteral("The WMA encoder cannot encode 16000 Hz mono at 16 kbit/s"))) << error.toStdString();
  EXPECT_EQ(EncodeOgg(source, home.file(QStringLiteral("a.ogg")), ogg, {}, &error), erInitFailed);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(QDir(home.path()).entryList(QDir::Files).isEmpty());
}
}  // namespace
