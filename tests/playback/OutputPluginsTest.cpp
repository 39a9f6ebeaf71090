// The output plug-ins: out_disk's WAV files, out_pulse without a server, out_alsa on ALSA's null
// device.
#include <QDir>
#include <QFileInfo>
#include <cstdlib>

#include "PluginHarness.h"
#include "support/TestSupport.h"

using namespace plugtest;

namespace {

uint32_t Le32(const QByteArray& b, int at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

// Checks a 16-bit PCM WAV written by out_disk and returns its data.
QByteArray WavData(const QString& path, int rate, int channels) {
  const QByteArray b = ReadAll(path);
  if (b.size() < 44) {
    ADD_FAILURE() << path.toStdString() << " is too short";
    return {};
  }
  EXPECT_EQ(b.left(4), QByteArray("RIFF"));
  EXPECT_EQ(b.mid(8, 8), QByteArray("WAVEfmt "));
  EXPECT_EQ(Le32(b, 4), static_cast<uint32_t>(b.size() - 8));
  EXPECT_EQ(Le32(b, 24), static_cast<uint32_t>(rate));
  EXPECT_EQ(static_cast<uint8_t>(b[22]), channels);
  EXPECT_EQ(static_cast<uint8_t>(b[34]), 16);
  EXPECT_EQ(b.mid(36, 4), QByteArray("data"));
  EXPECT_EQ(Le32(b, 40), static_cast<uint32_t>(b.size() - 44));
  return b.mid(44);
}

using OutputPlugin = PluginTest;

// Each play writes the decoded track into a new file named after the playing file.
TEST_F(OutputPlugin, DiskWritesOneWavPerTrackWithoutReplacingOne) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("new/folder"));
  {
    std::lock_guard<std::mutex> g(Host().m);
    Host().config["Player/DiskOutputFolder"] = folder.toStdString();
    Host().playingFile = "/music/some album/tone.wav";
  }
  const QByteArray pcm = FfmpegPcm(Fixtures().wav);
  In_Module* in = Input("in_ffmpeg.so");
  Out_Module* disk = Output("out_disk.so");
  ASSERT_NE(disk, nullptr);
  for (const char* name : {"tone.wav", "tone (2).wav", "tone (3).wav"}) {
    SCOPED_TRACE(name);
    const int ends = Host().EndMessages();
    ASSERT_EQ(Play(in, disk, Fixtures().wav), 0);
    ASSERT_TRUE(WaitFor([ends] { return Host().EndMessages() > ends; }));
    EXPECT_EQ(in->GetOutputTime(), 3000);
    in->Stop();
    EXPECT_TRUE(WavData(folder + QLatin1Char('/') + QString::fromUtf8(name), 44100, 2) == pcm);
  }
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
}

// Until Close the header claims no data, so a crash never leaves it claiming more than the file
// holds; the default folder is "Cadenzo disk output" in the music folder.
TEST_F(OutputPlugin, DiskHeaderClaimsDataOnlyOnceWritten) {
  QTemporaryDir music;
  const QByteArray oldMusic = qgetenv("XDG_MUSIC_DIR");
  qputenv("XDG_MUSIC_DIR", music.path().toUtf8());
  Out_Module* disk = Output("out_disk.so");
  ASSERT_EQ(disk->Open(8000, 1, 16, -1, -1), 0);  // nothing plays: named "Cadenzo"
  const QString path = music.filePath(QStringLiteral("Cadenzo disk output/Cadenzo.wav"));
  const QByteArray block(1000, '\x11');
  for (int i = 0; i < 80; ++i) ASSERT_EQ(disk->Write(block.constData(), block.size()), 0);
  EXPECT_EQ(disk->GetWrittenTime(), 5000);
  EXPECT_EQ(disk->IsPlaying(), 0);
  const QByteArray open = ReadAll(path);
  ASSERT_GE(open.size(), 44);
  EXPECT_EQ(Le32(open, 40), 0u);
  disk->Flush(1000);
  EXPECT_EQ(disk->GetOutputTime(), 1000);
  disk->Close();
  EXPECT_EQ(WavData(path, 8000, 1), block.repeated(80));
  if (oldMusic.isNull())
    qunsetenv("XDG_MUSIC_DIR");
  else
    qputenv("XDG_MUSIC_DIR", oldMusic);
}

// Without a reachable server Open fails at once, and the closed module answers safely.
TEST_F(OutputPlugin, PulseFailsQuicklyWithoutServer) {
  QTemporaryDir dir;
  qputenv("PULSE_SERVER", "unix:" + dir.filePath(QStringLiteral("no-such-socket")).toUtf8());
  Out_Module* pulse = Output("out_pulse.so");
  ASSERT_NE(pulse, nullptr);
  const int64_t start = NowNs();
  EXPECT_LT(pulse->Open(44100, 2, 16, -1, -1), 0);
  EXPECT_LT(NowNs() - start, 3'500'000'000);
  {
    std::lock_guard<std::mutex> g(Host().m);
    ASSERT_EQ(Host().errors.size(), 1u);
    EXPECT_EQ(Host().errors[0].rfind("cannot connect to the PulseAudio server (", 0), 0u) << Host().errors[0];
  }
  EXPECT_EQ(pulse->CanWrite(), 0);
  EXPECT_EQ(pulse->IsPlaying(), 0);
  pulse->SetVolume(100);
  pulse->Close();
  // An input whose output cannot open fails to play.
  EXPECT_EQ(Play(Input("in_ffmpeg.so"), pulse, Fixtures().wav), 1);
  qunsetenv("PULSE_SERVER");
}

// A track plays through ALSA (here its null device) to the end message.
TEST_F(OutputPlugin, AlsaPlaysATrackToItsEnd) {
  QTemporaryDir dir;
  const QString conf = dir.filePath(QStringLiteral("asound.conf"));
  QFile f(conf);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("pcm.!default { type null }\n");
  f.close();
  qputenv("ALSA_CONFIG_PATH", conf.toUtf8());
  Out_Module* alsa = Output("out_alsa.so");
  ASSERT_NE(alsa, nullptr);
  In_Module* in = Input("in_ffmpeg.so");
  ASSERT_EQ(Play(in, alsa, Fixtures().wav), 0);
  ASSERT_TRUE(WaitFor([] { return Host().EndMessages() > 0; }));
  EXPECT_NEAR(in->GetOutputTime(), 3000, 600);
  in->Stop();
  EXPECT_EQ(alsa->CanWrite(), 0);  // closed
  qunsetenv("ALSA_CONFIG_PATH");
}

}  // namespace
