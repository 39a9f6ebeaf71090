// The decoder helper process and the front end over it, with a test input plug-in whose output
// is known sample by sample, and with the shipped FFmpeg plug-in on real files.
#include <gtest/gtest.h>
#include <cstring>

#include <QElapsedTimer>
#include <QFile>

#include "cdaudio/DecoderProcess.h"
#include "cdaudio/GenDecode.h"
#include "support/TestSupport.h"

namespace {
// The plug-in path is fixed when the tests are built, so the fake plug-in must sit in that build
// directory; no search path is consulted.
const QString kFakePlugin = QStringLiteral(TEST_DECODER_PLUGIN_DIR "/in_decodefake.so");

// Writes the line as the whole content of a ".fake" file in the temporary home. In these tests the
// line reads as length in ms, sample rate, channels and an optional fault word (crash, hang,
// error, noopen).
QString FakeFile(const TempHome& home, const QString& name, const QByteArray& line) {
  const QString path = home.path() + u'/' + name + QStringLiteral(".fake");
  WriteAll(path, line);
  return path;
}

// Starts the built helper program with the fake plug-in. On failure it records a non-fatal failure
// with the helper's error and returns null, so each caller still needs ASSERT_TRUE to stop. The
// default timeouts apply unless a test passes its own.
std::unique_ptr<TWinAmpDecode> OpenFake(const QString& file, TWinAmpDecode::TTimeouts t = {}) {
  auto d = std::make_unique<TWinAmpDecode>();
  if (!d->Open(BuiltProgram(QStringLiteral("cadenzo-decoder")), kFakePlugin, file, t)) {
    ADD_FAILURE() << d->Error().toStdString();
    return nullptr;
  }
  return d;
}

// Everything the source hands out, as 16-bit samples; fails the test on a read error.
std::vector<int16_t> ReadAllSamples(TPcmSource& s) {
  std::vector<int16_t> out;
  for (;;) {
    int bytes = 0;
    const char* data = nullptr;
    // A nonzero result is a read error. A zero result with zero bytes is the end of the stream, so
    // the two checks must stay in this order.
    if (s.ReadBlock(bytes, data) != 0) {
      ADD_FAILURE() << s.Error().toStdString();
      break;
    }
    if (bytes == 0) break;
    // Every block must hold whole frames: two bytes per sample times the channel count, so 4 bytes
    // per frame for stereo.
    EXPECT_EQ(bytes % (2 * s.Channels()), 0);
    // The data is read as 16-bit samples, so a block of n bytes adds n / 2 entries.
    const auto* p = reinterpret_cast<const int16_t*>(data);
    out.insert(out.end(), p, p + bytes / 2);
  }
  return out;
}
}  // namespace

TEST(DecoderProcess, StreamsEveryFrameAndTheFormat) {
  TempHome home;
  // 1000 ms at 8000 Hz gives 8000 frames of 2 channels, 16000 samples in all.
  auto d = OpenFake(FakeFile(home, QStringLiteral("a"), "1000 8000 2"));
  ASSERT_TRUE(d);
  // The format is checked on the decoder itself, because the move into the front end below leaves
  // d empty.
  EXPECT_EQ(d->SampleRate(), 8000);
  EXPECT_EQ(d->Channels(), 2);
  EXPECT_EQ(d->BitsPerSample(), 16);
  EXPECT_EQ(d->LengthMs(), 1000);
  TGenDecode front(std::move(d), QStringLiteral("a.fake"));
  const std::vector<int16_t> s = ReadAllSamples(front);
  ASSERT_EQ(s.size(), 8000u * 2);
  // The fake plug-in's left channel counts frames modulo 20000, and its right channel is one
  // higher. With 8000 frames the count never wraps here.
  for (size_t f = 0; f < 8000; ++f) {
    ASSERT_EQ(s[2 * f], static_cast<int16_t>(f % 20000)) << f;
    ASSERT_EQ(s[2 * f + 1], static_cast<int16_t>(f % 20000 + 1)) << f;
  }
}

TEST(DecoderProcess, FrontEndRemixesAndLevelsWithinSixteenBits) {
  TempHome home;
  // Each case feeds 500 ms at 8000 Hz (4000 frames) through the front end and gives the expected
  // sample for every frame and output channel.
  struct Case {
    const char* line;
    int outChannels;
    double gain;
    int16_t (*expect)(int64_t frame, int channel);
  } cases[] = {
      // stereo to mono: the mean of the two, cut toward zero
      {"500 8000 2", 1, 1.0, [](int64_t f, int) { return static_cast<int16_t>((2 * (f % 20000) + 1) / 2); }},
      // mono doubled
      {"500 8000 1", 2, 1.0, [](int64_t f, int) { return static_cast<int16_t>(f % 20000); }},
      // a gain that takes samples past 16 bits holds them at the limit
      {"500 8000 1", -1, 2.0, [](int64_t f, int) { return static_cast<int16_t>(std::min<int64_t>(2 * (f % 20000), 32767)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto d = OpenFake(FakeFile(home, QStringLiteral("remix"), c.line));
    ASSERT_TRUE(d);
    TGenDecode front(std::move(d), QStringLiteral("remix.fake"));
    // Remix and gain are set before the first read, so they apply to every block.
    front.SetOutChannels(c.outChannels);
    front.SetGain(c.gain);
    // The buffer is 1152 frames of 16-bit samples at the output channel count.
    front.SetBufferSize(1152 * 2 * front.Channels());
    const std::vector<int16_t> s = ReadAllSamples(front);
    // front.Channels() reports the count after the remix, so the size is 4000 frames times the
    // output channels. For the mono-to-stereo case that is 8000 samples.
    ASSERT_EQ(s.size(), 4000u * front.Channels());
    for (size_t i = 0; i < s.size(); ++i) {
      // The interleaved index splits into frame and channel. For example, with stereo output i = 7
      // is frame 3, channel 1.
      const int64_t frame = static_cast<int64_t>(i) / front.Channels();
      ASSERT_EQ(s[i], c.expect(frame, static_cast<int>(i % front.Channels()))) << i;
    }
  }
}

TEST(DecoderProcess, SeekDropsWhatCameBeforeIt) {
  TempHome home;
  // 4000 ms of mono at 8000 Hz is 32000 frames, so the pattern wraps at frame 20000.
  auto d = OpenFake(FakeFile(home, QStringLiteral("seek"), "4000 8000 1"));
  ASSERT_TRUE(d);
  int bytes = 0;
  const char* data = nullptr;
  // One block is read before the seek, so the decoder already holds audio from the start that the
  // seek has to discard.
  ASSERT_EQ(d->ReadBlock(bytes, data), 0);
  ASSERT_TRUE(d->Seek(3000));
  ASSERT_EQ(d->ReadBlock(bytes, data), 0);
  ASSERT_GT(bytes, 0);
  // 3000 ms at 8000 Hz is frame 24000. After the wrap at 20000 the first sample after the seek
  // must be 4000.
  EXPECT_EQ(reinterpret_cast<const int16_t*>(data)[0], 24000 % 20000);
}

TEST(DecoderProcess, PluginFaultsFailTheDecodeAndNotTheProgram) {
  TempHome home;
  TWinAmpDecode::TTimeouts quick;
  // A short block timeout makes the hang case end in about 1.5 s instead of waiting for the
  // default.
  quick.blockMs = 1500;
  for (const char* mode : {"crash", "hang", "error"}) {
    SCOPED_TRACE(mode);
    QElapsedTimer timer;
    timer.start();
    auto d = OpenFake(FakeFile(home, QString::fromLatin1(mode), QByteArray("2000 8000 2 ") + mode), quick);
    ASSERT_TRUE(d);
    TGenDecode front(std::move(d), QStringLiteral("faulty.fake"));
    int r = 0, bytes = 0;
    const char* data = nullptr;
    // Reads until an error or the end of data. A fault must show up as -1, not as a stream that
    // just ends early.
    while ((r = front.ReadBlock(bytes, data)) == 0 && bytes > 0) {
    }
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(front.Error().startsWith(QStringLiteral("Problem while decoding file faulty.fake"))) << front.Error().toStdString();
    // Each fault word maps to the phrase the error must contain: a damaged file, a crashed helper
    // or one that stopped answering.
    const char* why = std::strcmp(mode, "error") == 0 ? "damaged" : std::strcmp(mode, "crash") == 0 ? "crashed" : "stopped answering";
    EXPECT_TRUE(front.Error().contains(QLatin1String(why))) << front.Error().toStdString();
    EXPECT_LT(timer.elapsed(), 10000);  // a hung plug-in is given up on, and its process killed
  }
}

TEST(DecoderProcess, OpenFailuresSayWhy) {
  TempHome home;
  TWinAmpDecode d1;
  // Three separate causes: the plug-in refuses the file, the plug-in file does not exist, and the
  // helper program does not exist. Only the first two have a fixed wording.
  EXPECT_FALSE(d1.Open(BuiltProgram(QStringLiteral("cadenzo-decoder")), kFakePlugin, FakeFile(home, QStringLiteral("n"), "100 8000 2 noopen")));
  EXPECT_TRUE(d1.Error().contains(QStringLiteral("cannot play"))) << d1.Error().toStdString();
  TWinAmpDecode d2;
  EXPECT_FALSE(d2.Open(BuiltProgram(QStringLiteral("cadenzo-decoder")), home.path() + QStringLiteral("/none.so"), FakeFile(home, QStringLiteral("m"), "100 8000 2")));
  EXPECT_TRUE(d2.Error().contains(QStringLiteral("cannot be loaded"))) << d2.Error().toStdString();
  TWinAmpDecode d3;
  EXPECT_FALSE(d3.Open(home.path() + QStringLiteral("/no-helper"), kFakePlugin, FakeFile(home, QStringLiteral("o"), "100 8000 2")));
  EXPECT_FALSE(d3.Error().isEmpty());
}

TEST(DecoderProcess, RealFileThroughTheShippedPlugin) {
  TempHome home;
  const QString wav = home.path() + QStringLiteral("/tone.wav");
  // sox makes 2 s of a 440 Hz sine, stereo, 16-bit at 44100 Hz, and lame turns it into the MP3
  // that is then decoded.
  ASSERT_TRUE(RunToolOk(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                                QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav,
                                                QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("440")}));
  const QString mp3 = home.path() + QStringLiteral("/tone.mp3");
  ASSERT_TRUE(RunToolOk(QStringLiteral("lame"), {QStringLiteral("--quiet"), wav, mp3}));
  auto d = std::make_unique<TWinAmpDecode>();
  ASSERT_TRUE(d->Open(BuiltProgram(QStringLiteral("cadenzo-decoder")), BuiltProgram(QStringLiteral("plugins/in_ffmpeg.so")), mp3))
      << d->Error().toStdString();
  EXPECT_EQ(d->SampleRate(), 44100);
  TGenDecode front(std::move(d), mp3);
  const std::vector<int16_t> s = ReadAllSamples(front);
  // The same samples as the ffmpeg command line decodes.
  const QByteArray reference = FfmpegPcm(mp3);
  // s counts 16-bit samples and the reference counts bytes, hence the factor of 2.
  ASSERT_EQ(s.size() * 2, static_cast<size_t>(reference.size()));
  // The comparison is byte for byte, so any difference in length handling or sample values from
  // the ffmpeg decode fails it.
  EXPECT_EQ(0, std::memcmp(s.data(), reference.constData(), static_cast<size_t>(reference.size())));
}
