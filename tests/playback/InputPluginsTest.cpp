// The FFmpeg input plug-ins (in_cdzmp3, in_cdzwma, in_ffmpeg) driven through their C interface:
// decoded bytes, block sizes, the end-of-track message, seeking, the position and failures.
#include "PluginHarness.h"

using namespace plugtest;

namespace {

struct DecodeCase {
  const char* plugin;
  QString Media::*file;
  int rate;
  int channels;
};

class InputDecodes : public PluginTest, public ::testing::WithParamInterface<DecodeCase> {};

// Every format decodes to the bytes the ffmpeg command line gives, in blocks of at most 2304
// bytes, with one end message once everything is written.
TEST_P(InputDecodes, SameBytesAsFfmpegInSmallBlocks) {
  const DecodeCase& c = GetParam();
  const QString file = Fixtures().*c.file;
  const QByteArray expected = FfmpegPcm(file);
  ASSERT_FALSE(expected.isEmpty());
  In_Module* in = Input(c.plugin);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(Play(in, CaptureOutput(), file), 0);
  ASSERT_TRUE(WaitFor([] { return Host().EndMessages() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Host().EndMessages(), 1);
  {
    std::lock_guard<std::mutex> g(Host().m);
    EXPECT_EQ(Host().posted.front().wnd, kMainWindow);
  }
  std::lock_guard<std::mutex> g(Cap().m);
  EXPECT_EQ(Cap().rate, c.rate);
  EXPECT_EQ(Cap().channels, c.channels);
  EXPECT_EQ(Cap().bits, 16);
  EXPECT_LE(Cap().largestWrite, 2304);
  EXPECT_EQ(Cap().data.size(), expected.size());
  EXPECT_TRUE(Cap().data == expected) << "decoded bytes differ from ffmpeg's";
  const int64_t ms = static_cast<int64_t>(expected.size()) / (2 * c.channels) * 1000 / c.rate;
  EXPECT_NEAR(in->GetLength(), ms, 60);
}

INSTANTIATE_TEST_SUITE_P(Formats, InputDecodes,
                         ::testing::Values(DecodeCase{"in_ffmpeg.so", &Media::wav, 44100, 2},
                                           DecodeCase{"in_cdzmp3.so", &Media::mp3, 44100, 2},
                                           DecodeCase{"in_ffmpeg.so", &Media::flac24, 48000, 2},
                                           DecodeCase{"in_ffmpeg.so", &Media::oggMono, 22050, 1},
                                           DecodeCase{"in_ffmpeg.so", &Media::aiff, 44100, 2},
                                           DecodeCase{"in_cdzwma.so", &Media::wma, 44100, 2}));

using InputPlugin = PluginTest;

TEST_F(InputPlugin, ModulesDescribeThemselves) {
  struct Expect {
    const char* plugin;
    const char* description;
    const char* extensions;
    const char* about;
  };
  const Expect cases[] = {
      {"in_cdzmp3.so", "Cadenzo MP3 Player v1.1", "MP3", "About Cadenzo MP3 Player|Direct Show MP3 Player (part of Cadenzo)"},
      {"in_cdzwma.so", "Cadenzo Windows Media Audio Player v1.1", "WMA",
       "About Cadenzo WMA Player|Windows Media Audio Player (part of Cadenzo)"},
      {"in_ffmpeg.so", "Cadenzo FFmpeg Player v1.0", "OGG;OGA", "About Cadenzo FFmpeg Player|FFmpeg Player (part of Cadenzo)"},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.plugin);
    In_Module* in = Input(e.plugin);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->abi_version, CDZ_PLUGIN_ABI_VERSION);
    EXPECT_EQ(in->version, IN_VER);
    EXPECT_STREQ(in->description, e.description);
    EXPECT_STREQ(in->FileExtensions, e.extensions);
    EXPECT_EQ(in->is_seekable, 1);
    EXPECT_EQ(in->UsesOutputPlug, 1);
    EXPECT_EQ(in->IsOurFile("/any/file.mp3"), 0);
    in->About(nullptr);
    in->Config(nullptr);
    std::lock_guard<std::mutex> g(Host().m);
    ASSERT_EQ(Host().boxes.size(), 2u);
    EXPECT_EQ(Host().boxes[0].rfind(e.about, 0), 0u) << Host().boxes[0];
    EXPECT_EQ(Host().boxes[1], "Configuration|No configuration.");
    Host().boxes.clear();
  }
  // The pairs end with an empty string: the ffmpeg plug-in names thirteen groups.
  const char* p = Input("in_ffmpeg.so")->FileExtensions;
  int strings = 0;
  while (*p) {
    p += std::strlen(p) + 1;
    ++strings;
  }
  EXPECT_EQ(strings, 26);
}

// With a DSP module active the thread waits for room for two blocks, and the doubled block
// reaches the output whole.
TEST_F(InputPlugin, DspBlocksDoubleAndWaitForRoom) {
  const QByteArray pcm = FfmpegPcm(Fixtures().wav);
  Host().dspActive = true;
  {
    std::lock_guard<std::mutex> g(Cap().m);
    Cap().canWriteCap = 4000;  // room for one plain block, not for a doubled one
  }
  In_Module* in = Input("in_ffmpeg.so");
  ASSERT_EQ(Play(in, CaptureOutput(), Fixtures().wav), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  {
    std::lock_guard<std::mutex> g(Cap().m);
    EXPECT_EQ(Cap().writes, 0);
    Cap().canWriteCap = 1 << 20;
  }
  ASSERT_TRUE(WaitFor([] { return Host().EndMessages() > 0; }));
  QByteArray doubled;
  for (int i = 0; i < pcm.size(); i += 4) doubled += pcm.mid(i, 4) + pcm.mid(i, 4);
  std::lock_guard<std::mutex> g(Cap().m);
  EXPECT_LE(Cap().largestWrite, 4608);
  EXPECT_GT(Cap().largestWrite, 2304);
  EXPECT_TRUE(Cap().data == doubled);
}

// The end message waits until the output has played out (out_null's drain time), and comes once.
TEST_F(InputPlugin, EndOfTrackOnceAfterTheOutputDrained) {
  using GetRecord = cdz_out_null_get_record_fn;
  auto record = Symbol<GetRecord>("out_null.so", "cdz_out_null_get_record");
  auto reset = Symbol<cdz_out_null_reset_fn>("out_null.so", "cdz_out_null_reset");
  ASSERT_TRUE(record && reset);
  reset();
  {
    std::lock_guard<std::mutex> g(Host().m);
    Host().config["Player/NullDrainMs"] = "300";
  }
  In_Module* in = Input("in_cdzmp3.so");
  ASSERT_EQ(Play(in, Output("out_null.so"), Fixtures().mp3), 0);
  ASSERT_TRUE(WaitFor([] { return Host().EndMessages() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Host().EndMessages(), 1);
  const cdz_out_null_record r = *record();
  int64_t posted;
  {
    std::lock_guard<std::mutex> g(Host().m);
    posted = Host().posted.back().ns;
  }
  EXPECT_GE(r.drained_ns - r.last_write_ns, 300'000'000);
  EXPECT_GE(posted, r.drained_ns);
  EXPECT_EQ(r.opens, 1);
  EXPECT_LE(r.largest_write, 2304);
  EXPECT_EQ(r.samplerate, 44100);
  in->Stop();
  EXPECT_EQ(record()->closes, 1);
}

// A seek mid-track flushes the output at the new time, goes on with the samples from there, and
// the position follows; the position is the target while the seek waits.
// Positions count from the first sample heard (a WMA stream starts at its encoder's delay).
// WMA (ASF) timestamps are whole milliseconds, so a lossy file's seek may land up to a
// millisecond off.
TEST_F(InputPlugin, SeekMidTrackContinuesFromTheTarget) {
  const struct {
    const char* plugin;
    QString file;
    int slackFrames;
  } cases[] = {{"in_ffmpeg.so", Fixtures().wav, 0}, {"in_cdzwma.so", Fixtures().wma, 64}, {"in_cdzmp3.so", Fixtures().mp3, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    Host().Reset();
    Cap().Reset();
    const QByteArray pcm = FfmpegPcm(c.file);
    Cap().budget = 44100 * 4;  // the output takes one second, then stalls
    In_Module* in = Input(c.plugin);
    ASSERT_EQ(Play(in, CaptureOutput(), c.file), 0);
    ASSERT_TRUE(WaitFor([] {
      std::lock_guard<std::mutex> g(Cap().m);
      return Cap().total + 2304 > Cap().budget;
    }));
    EXPECT_NEAR(in->GetOutputTime(), 1000, 14);
    in->SetOutputTime(2000);
    EXPECT_EQ(in->GetOutputTime(), 2000);
    {
      std::lock_guard<std::mutex> g(Cap().m);
      Cap().budget = Cap().total + 44100 * 2;  // half a second more
    }
    ASSERT_TRUE(WaitFor([] {
      std::lock_guard<std::mutex> g(Cap().m);
      return !Cap().flushes.empty() && Cap().total + 2304 > Cap().budget;
    }));
    EXPECT_NEAR(in->GetOutputTime(), 2500, 14);
    {
      std::lock_guard<std::mutex> g(Cap().m);
      ASSERT_EQ(Cap().flushes.size(), 1u);
      EXPECT_EQ(Cap().flushes[0].second, 2000);
      Cap().budget = INT64_MAX;
    }
    ASSERT_TRUE(WaitFor([] { return Host().EndMessages() > 0; }));
    in->Stop();
    std::lock_guard<std::mutex> g(Cap().m);
    const QByteArray after = Cap().data.mid(Cap().flushes[0].first);
    const qsizetype target = 2 * 44100 * 4;
    if (c.slackFrames == 0) {
      EXPECT_TRUE(after == pcm.mid(target)) << "after the seek: " << after.size() << " bytes";
    } else {
      // A lossy decoder's first frame after a jump lacks the overlap of the frame before it:
      // compare from the second frame (2048 samples) on.
      const qsizetype skip = 4096 * 4;
      const qsizetype at = pcm.indexOf(after.mid(skip, 8192), target + skip - c.slackFrames * 4) - skip;
      EXPECT_LE(std::abs(at - target), c.slackFrames * 4) << "landed at byte " << at;
      EXPECT_TRUE(after.mid(skip) == pcm.mid(at + skip, after.size() - skip));
    }
  }
}

// A seek that arrives while the output drains the end plays on from there, and the position
// after 5 minutes is exactly frames / rate (no rounding per block).
TEST_F(InputPlugin, SeekWhileDrainingPlaysOnAndPositionDoesNotDrift) {
  const QString longWav = Fixtures().path("five-minutes.wav");
  plugtest::Run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                              QStringLiteral("2"), longWav, QStringLiteral("synth"), QStringLiteral("300"),
                              QStringLiteral("sine"), QStringLiteral("440")});
  Cap().keepData = false;
  Cap().holdPlaying = true;
  In_Module* in = Input("in_ffmpeg.so");
  ASSERT_EQ(Play(in, CaptureOutput(), longWav), 0);
  ASSERT_TRUE(WaitFor([] {
    std::lock_guard<std::mutex> g(Cap().m);
    return Cap().isPlayingCalls > 0;
  }));
  EXPECT_EQ(in->GetOutputTime(), 300000);
  EXPECT_EQ(in->GetLength(), 300000);
  in->SetOutputTime(299000);
  ASSERT_TRUE(WaitFor([] {
    std::lock_guard<std::mutex> g(Cap().m);
    return !Cap().flushes.empty() && Cap().sinceFlush == 44100 * 4;
  }));
  EXPECT_EQ(Host().EndMessages(), 0);
  EXPECT_EQ(in->GetOutputTime(), 300000);
  {
    std::lock_guard<std::mutex> g(Cap().m);
    Cap().holdPlaying = false;
  }
  ASSERT_TRUE(WaitFor([] { return Host().EndMessages() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Host().EndMessages(), 1);
  QFile::remove(longWav);
}

TEST_F(InputPlugin, FileInfoNamesTheLastPathPart) {
  In_Module* in = Input("in_ffmpeg.so");
  ASSERT_EQ(Play(in, CaptureOutput(), Fixtures().wav), 0);
  char title[64];
  int length = -1;
  in->GetFileInfo("", title, sizeof title, &length);
  EXPECT_STREQ(title, "tone.wav");
  EXPECT_EQ(length, 3000);
  in->Stop();
  length = -1;
  in->GetFileInfo(nullptr, title, sizeof title, &length);  // the file played last
  EXPECT_STREQ(title, "tone.wav");
  EXPECT_EQ(length, 3000);
  in->GetFileInfo("/music/other name.mp3", title, 8, nullptr);
  EXPECT_STREQ(title, "other n");
  in->GetFileInfo("/music/\xC3\xA9\xC3\xA9.mp3", title, 4, &length);  // cut before a split character
  EXPECT_STREQ(title, "\xC3\xA9");
  EXPECT_EQ(length, 3000);  // a file that cannot be opened leaves the length as it was
  // Another file than the one played last gets its own length, not the played one's.
  length = -1;
  in->GetFileInfo(Fixtures().flac24.toUtf8().constData(), title, sizeof title, &length);
  EXPECT_STREQ(title, "tone24.flac");
  EXPECT_EQ(length, 2000);
  in->GetFileInfo("no-folder.ogg", title, sizeof title, nullptr);
  EXPECT_STREQ(title, "no-folder.ogg");
}

// Files FFmpeg cannot play and an output that does not open fail Play and leave nothing open
// (the sanitizer's leak check covers what stays allocated).
TEST_F(InputPlugin, FailedPlayLeavesNothing) {
  QTemporaryDir dir;
  const QString garbage = dir.filePath(QStringLiteral("garbage.mp3"));
  QByteArray noise(20000, '\0');
  for (int i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
  QFile f(garbage);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(noise);
  f.close();
  // A WAV header that says 0 Hz.
  QByteArray zeroRate("RIFF\x24\x10\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\0\0\0\0\0\0\0\0\x04\0\x10\0data\0\x10\0\0", 44);
  zeroRate += QByteArray(4096, '\x01');
  const QString zero = dir.filePath(QStringLiteral("zero.wav"));
  QFile z(zero);
  ASSERT_TRUE(z.open(QIODevice::WriteOnly));
  z.write(zeroRate);
  z.close();

  In_Module* in = Input("in_cdzmp3.so");
  for (const QString& file : {dir.filePath(QStringLiteral("missing.mp3")), garbage, zero}) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_LT(Play(in, CaptureOutput(), file), 0);
  }
  {
    std::lock_guard<std::mutex> g(Cap().m);
    EXPECT_EQ(Cap().opens, 0);
    Cap().openResult = -1;  // no sound device
  }
  EXPECT_EQ(Play(in, CaptureOutput(), Fixtures().mp3), 1);
  EXPECT_EQ(in->GetOutputTime(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Host().EndMessages(), 0);
  std::lock_guard<std::mutex> g(Cap().m);
  EXPECT_EQ(Cap().opens, 1);
  EXPECT_EQ(Cap().writes, 0);
}

}  // namespace
