// The equalizer as it is heard: the filter's measured response (flat, one band boosted, left
// and right apart, rates near the top bands), saturation, history clearing, changes while
// playing without clicks and across threads; the setting's ini keys and presets.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "core/IniFile.h"
#include "playback/Equalizer.h"

namespace {
constexpr int kBlock = 576;  // frames per block, as a decoder hands them over

TEqualizerFactors Flat(double f = 1.0) {
  TEqualizerFactors a;
  a.fill(f);
  return a;
}
TEqualizerFactors OneBand(int band, double db) {
  TEqualizerFactors a = Flat();
  a[band] = std::pow(10.0, db / 20.0);
  return a;
}

// Stereo samples: a sine of amplitude amp on the left and right (or silence on the right).
std::vector<short> Sine(double hz, int rate, double seconds, double amp, bool right = true) {
  const int frames = static_cast<int>(rate * seconds);
  std::vector<short> s(static_cast<size_t>(frames) * 2);
  for (int f = 0; f < frames; ++f) {
    const short v = static_cast<short>(std::lrint(amp * std::sin(2 * std::numbers::pi * hz * f / rate)));
    s[2 * f] = v;
    s[2 * f + 1] = right ? v : 0;
  }
  return s;
}

void Process(TEqualizerFilter& eq, std::vector<short>& s, int rate, int channels = 2) {
  const int frames = static_cast<int>(s.size()) / channels;
  for (int at = 0; at < frames; at += kBlock) {
    const int n = std::min(kBlock, frames - at);
    ASSERT_EQ(eq.Samples(s.data() + static_cast<long>(at) * channels, n, 16, channels, rate), n);
  }
}

// RMS of one channel over the second half (past the filter's transient and the crossfade).
double Rms(const std::vector<short>& s, int channel) {
  const size_t frames = s.size() / 2;
  double sum = 0;
  for (size_t f = frames / 2; f < frames; ++f) sum += double(s[2 * f + channel]) * s[2 * f + channel];
  return std::sqrt(sum / double(frames - frames / 2));
}

// The level change in dB the filter makes on a sine of hz, left channel (and right).
double GainDb(const TEqualizerFactors& left, const TEqualizerFactors& right, double hz, int rate, double* rightDb = nullptr) {
  TEqualizerFilter eq;
  eq.SetValues(left, right);
  std::vector<short> s = Sine(hz, rate, 0.5, 3000);
  const std::vector<short> in = s;
  Process(eq, s, rate);
  if (rightDb) *rightDb = 20 * std::log10(Rms(s, 1) / Rms(in, 1));
  return 20 * std::log10(Rms(s, 0) / Rms(in, 0));
}
}  // namespace

TEST(EqualizerFilter, FlatIsIdentityAndPreampIsAPlainGain) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::vector<short> in(44100 * 2);
  for (short& v : in) v = static_cast<short>(any(rng));
  for (const double factor : {1.0, 0.5}) {
    SCOPED_TRACE(factor);
    TEqualizerFilter eq;
    eq.SetValues(Flat(factor), Flat(factor));
    std::vector<short> out = in;
    Process(eq, out, 44100);
    // After the crossfade from "nothing set yet" (20 ms), every sample is the input times the factor.
    for (size_t i = 2 * 2000; i < in.size(); ++i) ASSERT_LE(std::abs(out[i] - in[i] * factor), 1.0) << i;
  }
}

// +12 dB on one band: its centre rises by 12 dB, a sine two octaves away stays within 1 dB; at
// 22.05 kHz and 32 kHz too, including the highest band the rate carries.
TEST(EqualizerFilter, OneBandBoostIsHeardAtItsCentreOnly) {
  struct Case {
    int band, rate, otherBand;
  } cases[] = {{8, 44100, 4},  {8, 44100, 12}, {0, 44100, 4},  {17, 44100, 13}, {4, 48000, 0},
               {15, 22050, 11}, {16, 32000, 12}, {11, 44100, 7}, {13, 44100, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "band " << c.band << " rate " << c.rate);
    const TEqualizerFactors boost = OneBand(c.band, 12);
    EXPECT_NEAR(GainDb(boost, boost, kEqualizerBandHz[c.band], c.rate), 12.0, 0.5);
    EXPECT_LT(std::fabs(GainDb(boost, boost, kEqualizerBandHz[c.otherBand], c.rate)), 1.0);
  }
}

TEST(EqualizerFilter, LeftAndRightAreApart) {
  double right = 0;
  const double left = GainDb(OneBand(9, 9), OneBand(9, -9), 1200, 44100, &right);
  EXPECT_NEAR(left, 9.0, 0.5);
  EXPECT_NEAR(right, -9.0, 0.5);
}

// A band the rate cannot carry is left out; the bands near the top stay stable.
TEST(EqualizerFilter, HighBandsAtLowRatesStayStable) {
  TEqualizerFactors f = Flat();
  f[15] = f[16] = f[17] = 10.0;  // +20 dB at 10k (just below 11.025 kHz), 14k and 19k
  TEqualizerFilter eq;
  eq.SetValues(f, f);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> any(-8000, 8000);
  std::vector<short> s(22050 * 2);
  for (short& v : s) v = static_cast<short>(any(rng));
  Process(eq, s, 22050);
  std::vector<short> silence(22050 * 2, 0);
  Process(eq, silence, 22050);
  // The ringing dies out: the last 100 ms of a second of silence are silent.
  for (size_t i = silence.size() - 2205 * 2; i < silence.size(); ++i) ASSERT_EQ(silence[i], 0) << i;
}

// A full-scale square boosted by 20 dB saturates at the 16-bit limits with its own sign; a
// wrap would turn the loudest samples round.
TEST(EqualizerFilter, LoudOutputSaturates) {
  TEqualizerFactors f = Flat(10.0);
  f[3] = 1.0;  // not flat: the bands run too
  TEqualizerFilter eq;
  eq.SetValues(f, f);
  const int rate = 22050, period = 441;  // 50 Hz
  std::vector<short> s(rate * 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = (i / 2) % period < period / 2 ? 32767 : -32768;
  const std::vector<short> in = s;
  Process(eq, s, rate);
  for (size_t i = rate; i < s.size(); ++i) {
    if ((i / 2) % (period / 2) < period / 4) continue;  // past each edge's ringing
    ASSERT_EQ(s[i], in[i] > 0 ? 32767 : -32768) << i;
  }
}

TEST(EqualizerFilter, ClearBufForgetsTheTail) {
  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear);
    TEqualizerFilter eq;
    eq.SetValues(OneBand(0, 20), OneBand(0, 20));
    std::vector<short> loud = Sine(55, 44100, 0.5, 20000);
    Process(eq, loud, 44100);
    if (clear) eq.ClearBuf();
    std::vector<short> zeros(kBlock * 2, 0);
    Process(eq, zeros, 44100);
    const bool silent = std::all_of(zeros.begin(), zeros.end(), [](short v) { return v == 0; });
    EXPECT_EQ(silent, clear);  // without the clear the 55 Hz bell still rings
  }
}

// Settings changed while a sine plays: no sample-to-sample step larger than the loudest
// sine's own, where switching filters at once would jump.
TEST(EqualizerFilter, ChangesWhilePlayingMakeNoClick) {
  const int rate = 44100;
  const double hz = 1200, amp = 4000;
  TEqualizerFilter eq;
  std::vector<short> s = Sine(hz, rate, 2.0, amp);
  const int frames = static_cast<int>(s.size() / 2);
  for (int at = 0, block = 0; at < frames; at += kBlock, ++block) {
    if (block % 10 == 5) {  // every ~130 ms: +12, −12 and back, with the preamp moving too
      const double db = (block / 10) % 3 == 0 ? 12 : (block / 10) % 3 == 1 ? -12 : 0;
      TEqualizerFactors f = OneBand(9, db);
      for (double& v : f) v *= std::pow(10.0, -db / 40);
      eq.SetValues(f, f);
    }
    const int n = std::min(kBlock, frames - at);
    eq.Samples(s.data() + 2L * at, n, 16, 2, rate);
  }
  // The largest step of a sine of amplitude A is A·2π·f/rate; the loudest here is +6 dB.
  const double bound = 2 * amp * 2 * std::numbers::pi * hz / rate * 1.1;
  int worst = 0;
  for (int f = 1; f < frames; ++f) worst = std::max(worst, std::abs(s[2 * f] - s[2 * f - 2]));
  EXPECT_LT(worst, bound);
}

// Values set and buffers cleared from another thread while the decoding thread runs (run under
// ThreadSanitizer); the output stays a bounded, finite signal.
TEST(EqualizerFilter, ValuesFromAnotherThread) {
  TEqualizerFilter eq;
  std::atomic<bool> done{false};
  std::thread ui([&] {
    for (int i = 0; !done.load(); ++i) {
      eq.SetValues(OneBand(i % 18, (i % 7) * 3.0 - 9), OneBand((i + 5) % 18, 6));
      if (i % 3 == 0) eq.ClearBuf();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<short> s = Sine(440, 44100, 1.0, 8000);
  Process(eq, s, 44100);
  done = true;
  ui.join();
  EXPECT_GT(Rms(s, 0), 1000.0);
}

TEST(EqualizerSetting, KeysPresetsAndFactors) {
  QTemporaryDir dir;
  TEqualizerSetting s;
  for (int i = 0; i < kEqualizerBands; ++i) {
    s.Left[i] = i - 9.5;
    s.Right[i] = 20 - i * 0.25;
  }
  s.LeftPreamp = -3.5;
  s.RightPreamp = 7.25;
  const QString path = dir.filePath(QStringLiteral("rock.cze"));
  QString error;
  ASSERT_TRUE(SaveEqualizerPreset(path, s, &error)) << error.toStdString();
  TEqualizerSetting back;
  back.Enabled = true;  // not part of a preset
  ASSERT_TRUE(LoadEqualizerPreset(path, &back, &error)) << error.toStdString();
  s.Enabled = true;
  EXPECT_EQ(back, s);
  IniFile ini(path);
  ASSERT_EQ(ini.Load(), IniFile::LoadResult::Ok);
  EXPECT_EQ(ini.ReadString(QStringLiteral("Equalizer"), QStringLiteral("Right18"), {}), QStringLiteral("15.75"));

  // Outside input: garbage reads 0, out-of-range values are limited, absent keys read 0.
  QFile f(dir.filePath(QStringLiteral("odd.cze")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[equalizer]\nLeftPreamp=nan\nRightPreamp=1e308\nLeft1=abc\nLeft2=-inf\nLeft3=-35\nRight4=2.5\n");
  f.close();
  TEqualizerSetting odd;
  odd.Left.fill(5);
  ASSERT_TRUE(LoadEqualizerPreset(f.fileName(), &odd, &error));
  EXPECT_EQ(odd.LeftPreamp, 0);
  EXPECT_EQ(odd.RightPreamp, 20);
  EXPECT_EQ(odd.Left[0], 0);
  EXPECT_EQ(odd.Left[1], 0);
  EXPECT_EQ(odd.Left[2], -20);
  EXPECT_EQ(odd.Left[17], 0);
  EXPECT_EQ(odd.Right[3], 2.5);

  // A file that is missing or is no preset leaves the setting as it was.
  const TEqualizerSetting kept = odd;
  EXPECT_FALSE(LoadEqualizerPreset(dir.filePath(QStringLiteral("none.cze")), &odd, &error));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("[Other]\nLeft1=3\n");
  f.close();
  EXPECT_FALSE(LoadEqualizerPreset(f.fileName(), &odd, &error));
  EXPECT_EQ(error, QStringLiteral("no [Equalizer] section"));
  EXPECT_EQ(odd, kept);

  // A band at +12 dB with a -6 dB preamp: 10^0.6 × 10^-0.3.
  TEqualizerSetting g;
  g.Left[4] = 12;
  g.LeftPreamp = -6;
  g.RightPreamp = 6;
  TEqualizerFactors left, right;
  EqualizerFactors(g, &left, &right);
  EXPECT_NEAR(left[4], std::pow(10.0, 0.6) * std::pow(10.0, -0.3), 1e-12);
  EXPECT_NEAR(left[5], std::pow(10.0, -0.3), 1e-12);
  EXPECT_NEAR(right[4], std::pow(10.0, 0.3), 1e-12);
  EXPECT_EQ(EqualizerBandLabel(0), QStringLiteral("55"));
  EXPECT_EQ(EqualizerBandLabel(9), QStringLiteral("1.2k"));
  EXPECT_EQ(EqualizerBandLabel(17), QStringLiteral("19k"));
}
