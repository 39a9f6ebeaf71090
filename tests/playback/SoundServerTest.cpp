// Playback through a real sound server (tests/support/with-pulse starts a private PulseAudio
// with a null sink): the player and the shipped plug-ins play through out_pulse and through
// out_alsa (ALSA's PulseAudio plug-in) in real time, and the sink's monitor, recorded, holds
// the source. Pause, seek, the end of a track, gapless switches, play counting under a stalled
// server, and what a missing server looks like.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <climits>
#include <cmath>

#include "Comps/Pump.h"
#include "core/Settings.h"
#include "library/SongData.h"
#include "playback/FullPlayer.h"
#include "playback/PlayCounter.h"
#include "playback/WAPluginEngine.h"
#include "support/LibraryFixture.h"
#include "support/SinkRecorder.h"
#include "support/TestSupport.h"

namespace {

using sound::SinkRecorder;
constexpr int kRate = SinkRecorder::kRate;

int64_t MsSince(int64_t ns) { return (sound::SteadyNs() - ns) / 1'000'000; }

// Events and main-thread calls both run while waiting.
bool Wait(const std::function<bool()>& done, int boundMs = 15000) {
  return PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        return done();
      },
      boundMs);
}
void WaitFor(int ms) {
  const int64_t start = sound::SteadyNs();
  Wait([&] { return MsSince(start) >= ms; });
}

class SoundServer : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_NE(qgetenv("PULSE_SERVER"), QByteArray()) << "run under tests/support/with-pulse";
    qputenv("ALSA_CONFIG_PATH", qgetenv("CADENZO_TEST_ALSA_CONF"));
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    dialogs = ScriptedDialogs::Install();
  }
  void TearDown() override {
    player.reset();
    EXPECT_TRUE(PumpUntil([] { return !TThreadsManager::Instance().ExistsThread(); }));
    SetLibraryConnection(nullptr);
  }

  TFullPlayer& Player(const char* output) {
    EditSettings([&](TSettingsValues& v) { v.OutputPlugin = QString::fromLatin1(output); });
    player = std::make_unique<TFullPlayer>(BuiltProgram(QStringLiteral("plugins")));
    player->SetVolume(1.0);
    QObject::connect(player.get(), &TFullPlayer::OnTrackEnded, [this] { endNs.push_back(sound::SteadyNs()); });
    QObject::connect(player.get(), &TFullPlayer::OnTrackStarted, [this](TSongListData*) {
      if (player->IsPlaying()) startNs.push_back(sound::SteadyNs());
    });
    QObject::connect(player.get(), &TFullPlayer::OnOutputFailed, [this](const QString& text) { failures << text; });
    return *player;
  }
  void Add(TFullPlayer& p, const QStringList& paths) {
    for (const QString& path : paths) p.AddFile(path);
    p.WaitForScan();
  }
  // A sweep, so that the recording matches it at one place only.
  QString Sweep(const QString& name, const char* seconds, const char* range = "200-3000") {
    const QString path = home.file(name);
    const QString wav = name.endsWith(QStringLiteral(".mp3")) ? path + QStringLiteral(".wav") : path;
    RunTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                    QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav,
                                    QStringLiteral("synth"), QLatin1String(seconds), QStringLiteral("sine"),
                                    QLatin1String(range), QStringLiteral("vol"), QStringLiteral("0.5")});
    if (wav != path) RunTool(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("192"), wav, path});
    return path;
  }
  bool Ended(size_t n) { return Wait([&] { return endNs.size() >= n; }); }
  // One tone of `seconds` cut in two after 1.5 s, so that the halves follow each other in phase.
  std::pair<QString, QString> CutTone(const char* seconds) {
    const QString whole = home.file(QStringLiteral("whole.wav"));
    RunTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                    QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), whole,
                                    QStringLiteral("synth"), QLatin1String(seconds), QStringLiteral("sine"),
                                    QStringLiteral("441"), QStringLiteral("vol"), QStringLiteral("0.5")});
    const QString a = home.file(QStringLiteral("a.wav")), b = home.file(QStringLiteral("b.wav"));
    RunTool(QStringLiteral("sox"), {whole, a, QStringLiteral("trim"), QStringLiteral("0s"), QStringLiteral("66150s")});
    RunTool(QStringLiteral("sox"), {whole, b, QStringLiteral("trim"), QStringLiteral("66150s")});
    return {a, b};
  }

  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs;
  std::unique_ptr<TFullPlayer> player;
  std::vector<int64_t> endNs, startNs;
  QStringList failures;
};

INSTANTIATE_TEST_SUITE_P(Outputs, SoundServer, ::testing::Values("out_pulse.so", "out_alsa.so"));

// A 3-second MP3 plays in 3 seconds, its end comes once, the position moves with what is heard,
// and the sink's monitor holds what FFmpeg decodes from the file, at its level.
TEST_P(SoundServer, ATrackPlaysInRealTimeAndIsHeardAsItIs) {
  const QString mp3 = Sweep(QStringLiteral("sweep.mp3"), "3");
  SinkRecorder rec;
  ASSERT_TRUE(rec.Start()) << rec.error();
  TFullPlayer& p = Player(GetParam());
  Add(p, {mp3});
  const int64_t start = sound::SteadyNs();
  p.Play();
  ASSERT_TRUE(p.IsPlaying()) << failures.join(u'\n').toStdString();
  WaitFor(1500);
  EXPECT_NEAR(p.PositionMs(), 1500, 250);
  ASSERT_TRUE(Ended(1));
  EXPECT_NEAR((endNs[0] - start) / 1e6, 3000, 300);
  std::printf("play: %.0f ms to the end\n", (endNs[0] - start) / 1e6);
  WaitFor(300);
  EXPECT_EQ(endNs.size(), 1u);
  EXPECT_FALSE(p.IsPlaying());
  rec.Stop();

  const std::vector<int16_t> heard = rec.Samples();
  const std::vector<int16_t> source = sound::Left(FfmpegPcm(mp3));
  const size_t onset = sound::FirstSound(heard, rec.FrameAt(start));
  ASSERT_LT(onset, heard.size()) << "nothing was heard";
  EXPECT_LT((rec.FrameNs(onset) - start) / 1e6, 300);
  std::printf("play: first sound %.0f ms, end of sound %.0f ms after Play\n", (rec.FrameNs(onset) - start) / 1e6,
              (rec.FrameNs(sound::EndOfSound(heard)) - start) / 1e6);
  size_t at = 0;
  EXPECT_GT(sound::BestMatch(source, heard, onset, 1200, &at), 0.99);
  const double level = 20 * std::log10(sound::Rms(heard, at, source.size()) / sound::Rms(source, 0, source.size()));
  EXPECT_NEAR(level, 0, 0.5);
}

// Pausing for a second stretches the play by a second of silence; a seek to 2 s ends the track
// about a second later.
TEST_P(SoundServer, PauseStretchesThePlayAndASeekShortensIt) {
  const QString wav = Sweep(QStringLiteral("sweep.wav"), "3");
  SinkRecorder rec;
  ASSERT_TRUE(rec.Start()) << rec.error();
  TFullPlayer& p = Player(GetParam());
  Add(p, {wav});
  const int64_t start = sound::SteadyNs();
  p.Play();
  ASSERT_TRUE(p.IsPlaying()) << failures.join(u'\n').toStdString();
  WaitFor(1000);
  p.TogglePause();
  const int64_t paused = sound::SteadyNs();
  const int position = p.PositionMs();
  WaitFor(1000);
  EXPECT_TRUE(p.IsPaused());
  EXPECT_NEAR(p.PositionMs(), position, 30);
  p.TogglePause();
  ASSERT_TRUE(Ended(1));
  EXPECT_NEAR((endNs[0] - start) / 1e6, 4000, 300);
  const std::vector<int16_t> heard = rec.Samples();
  // Silent from shortly after the pause until shortly before the resume.
  const size_t from = rec.FrameAt(paused + 100'000'000), to = rec.FrameAt(paused + 900'000'000);
  EXPECT_GE(sound::LongestSilence(heard, from, to), to - from);

  p.Play();
  ASSERT_TRUE(p.IsPlaying());
  WaitFor(300);
  const int64_t seek = sound::SteadyNs();
  p.SeekMs(2000);
  WaitFor(150);
  EXPECT_NEAR(p.PositionMs(), 2100, 150);
  ASSERT_TRUE(Ended(2));
  EXPECT_NEAR((endNs[1] - seek) / 1e6, 1000, 400);
  WaitFor(200);
  rec.Stop();
  std::printf("seek: %.0f ms to the end; end of sound %.0f ms after it\n", (endNs[1] - seek) / 1e6,
              (rec.FrameNs(sound::EndOfSound(rec.Samples())) - seek) / 1e6);
}

// Two tracks cut from one tone follow each other without a gap, each ending once, and the
// second becomes current when it is heard.
TEST_P(SoundServer, ConsecutiveTracksOfOneFormatFollowWithoutAGap) {
  const auto [a, b] = CutTone("3");
  SinkRecorder rec;
  ASSERT_TRUE(rec.Start()) << rec.error();
  TFullPlayer& p = Player(GetParam());
  Add(p, {a, b});
  int currentAtSecondStart = -1;
  QObject::connect(&p, &TFullPlayer::OnTrackStarted, [&](TSongListData*) {
    if (startNs.size() == 2) currentAtSecondStart = p.CurrentIndex;
  });
  const int64_t start = sound::SteadyNs();
  p.Play();
  ASSERT_TRUE(p.IsPlaying()) << failures.join(u'\n').toStdString();
  ASSERT_TRUE(Ended(2));
  EXPECT_NEAR((endNs[1] - start) / 1e6, 3000, 300);
  ASSERT_EQ(startNs.size(), 2u);
  EXPECT_EQ(currentAtSecondStart, 1);
  EXPECT_NEAR((startNs[1] - start) / 1e6, 1500, 200);  // the switch comes when it is heard
  WaitFor(300);
  EXPECT_EQ(endNs.size(), 2u);
  rec.Stop();
  const std::vector<int16_t> heard = rec.Samples();
  const size_t onset = sound::FirstSound(heard, rec.FrameAt(start));
  const size_t end = sound::EndOfSound(heard);
  ASSERT_GT(end, onset);
  EXPECT_NEAR(double(end - onset) / kRate, 3.0, 0.01);
  // A 441 Hz tone crosses zero every 50 frames; a gap would be a longer silence.
  EXPECT_LE(sound::LongestSilence(heard, onset, end), 5u) << "frames of silence between the tracks";
}

// Stop after the current track, where the next track would follow without a gap: it is not
// started, only the first track is heard, and that one stays current. Chosen once the next one
// already plays into the output, playback stops as soon as that one is heard.
TEST_P(SoundServer, StopAfterCurrentEndsAGaplessTrackAtItsEnd) {
  const auto [a, b] = CutTone("3");
  SinkRecorder rec;
  ASSERT_TRUE(rec.Start()) << rec.error();
  TFullPlayer& p = Player(GetParam());
  Add(p, {a, b});
  for (const bool late : {false, true}) {
    endNs.clear();
    startNs.clear();
    p.SetCurrentIndex(0);
    if (!late) p.SetStopAfterCurrent(true);
    const int64_t start = sound::SteadyNs();
    p.Play();
    ASSERT_TRUE(p.IsPlaying()) << failures.join(u'\n').toStdString();
    if (late) {
      ASSERT_TRUE(Wait([&] { return p.Engine()->SwitchPending(); }));
      p.SetStopAfterCurrent(true);
    }
    ASSERT_TRUE(Wait([&] { return !p.IsPlaying(); }));
    WaitFor(300);
    EXPECT_EQ(endNs.size(), 1u) << late;
    EXPECT_EQ(startNs.size(), 1u) << late;
    EXPECT_EQ(p.CurrentIndex, 0) << late;
    EXPECT_FALSE(p.StopAfterCurrent()) << late;
    const std::vector<int16_t> heard = rec.Samples();
    const size_t onset = sound::FirstSound(heard, rec.FrameAt(start)), end = sound::EndOfSound(heard);
    ASSERT_GT(end, onset);
    EXPECT_NEAR(double(end - onset) / kRate, 1.5, late ? 0.15 : 0.01) << late;
    std::printf("stop after the track (%s): %.3f s heard\n", late ? "chosen late" : "chosen before", double(end - onset) / kRate);
  }
}

// Stop with fade across a gapless switch: the fade runs on into the next track, which becomes
// current; the level falls without a gap to silence three seconds of sound after the fade
// began (the output's buffer after the command), and playback stops there.
TEST_P(SoundServer, AFadeRunsOnAcrossAGaplessSwitchThenStops) {
  const auto [a, b] = CutTone("4.5");
  SinkRecorder rec;
  ASSERT_TRUE(rec.Start()) << rec.error();
  TFullPlayer& p = Player(GetParam());
  Add(p, {a, b});
  const int64_t start = sound::SteadyNs();
  p.Play();
  ASSERT_TRUE(p.IsPlaying()) << failures.join(u'\n').toStdString();
  WaitFor(700);
  const int64_t fade = sound::SteadyNs();
  p.FadeStop();
  ASSERT_TRUE(p.IsFadingOut());
  ASSERT_TRUE(Wait([&] { return !p.IsPlaying(); }));
  EXPECT_FALSE(p.IsFadingOut());
  EXPECT_EQ(p.CurrentIndex, 1);
  EXPECT_EQ(endNs.size(), 1u);
  EXPECT_DOUBLE_EQ(p.GetVolume(), 1.0);
  WaitFor(300);
  rec.Stop();

  const std::vector<int16_t> heard = rec.Samples();
  const size_t onset = sound::FirstSound(heard, rec.FrameAt(start)), end = sound::EndOfSound(heard);
  const size_t fadeAt = rec.FrameAt(fade);
  ASSERT_GT(end, fadeAt);
  const double fadeSeconds = double(end - fadeAt) / kRate;
  std::printf("fade: %.3f s from the command to silence\n", fadeSeconds);
  EXPECT_GT(fadeSeconds, 2.9);
  EXPECT_LT(fadeSeconds, 3.6);
  EXPECT_LE(sound::LongestSilence(heard, onset, end - kRate / 5), 5u) << "frames of silence";
  // From the output's buffer after the command on, every 100 ms peaks below the last.
  int last = INT_MAX;
  for (size_t w = fadeAt + kRate / 2; w + kRate / 10 <= end; w += kRate / 10) {
    int peak = 0;
    for (size_t i = w; i < w + kRate / 10; ++i) peak = std::max(peak, std::abs(int(heard[i])));
    EXPECT_LT(peak, last) << "at " << double(w - fadeAt) / kRate << " s";
    last = peak;
  }
}

// The volume and the balance shape what is heard, while it plays.
TEST_P(SoundServer, VolumeAndBalanceShapeWhatIsHeard) {
  const QString wav = Sweep(QStringLiteral("tone.wav"), "3", "440");
  SinkRecorder rec;
  ASSERT_TRUE(rec.Start()) << rec.error();
  TFullPlayer& p = Player(GetParam());
  Add(p, {wav});
  p.Play();
  ASSERT_TRUE(p.IsPlaying()) << failures.join(u'\n').toStdString();
  // The level of each channel over 200 ms from 500 ms after a change (the output's buffer
  // may still hold what was written before it).
  const auto levels = [&](const std::function<void()>& change) {
    change();
    WaitFor(500);
    const int64_t from = sound::SteadyNs();
    WaitFor(200);
    const size_t a = rec.FrameAt(from), n = kRate / 5;
    return std::make_pair(sound::Rms(rec.Samples(), a, n), sound::Rms(rec.RightSamples(), a, n));
  };
  const auto dB = [](double v, double ref) { return 20 * std::log10(std::max(v, 1.0) / ref); };
  const auto full = levels([] {});
  ASSERT_GT(full.first, 1000);
  const auto half = levels([&] { p.SetVolume(0.5); });
  EXPECT_LT(dB(half.first, full.first), -3);
  EXPECT_NEAR(dB(half.second, half.first), 0, 0.5);
  const auto left = levels([&] {
    p.SetVolume(1.0);
    p.SetBalance(-1.0);
  });
  EXPECT_NEAR(dB(left.first, full.first), 0, 1);
  EXPECT_LT(dB(left.second, full.second), -30);
  p.StopAndReset();
}

// A track shorter than what the output holds ends before it is heard as the current one: the
// tracks still become current in order and each ends once.
TEST_P(SoundServer, AShortTrackBetweenTwoEndsOnceInItsTurn) {
  const QString a = Sweep(QStringLiteral("a.wav"), "1"), shortOne = Sweep(QStringLiteral("short.wav"), "0.2"),
                b = Sweep(QStringLiteral("b.wav"), "1");
  SinkRecorder rec;  // a sink that is recorded plays in small pieces, as a sound card does
  ASSERT_TRUE(rec.Start()) << rec.error();
  TFullPlayer& p = Player(GetParam());
  Add(p, {a, shortOne, b});
  std::vector<int> started;
  QObject::connect(&p, &TFullPlayer::OnTrackStarted, [&](TSongListData*) { started.push_back(p.CurrentIndex); });
  const int64_t start = sound::SteadyNs();
  p.Play();
  ASSERT_TRUE(p.IsPlaying()) << failures.join(u'\n').toStdString();
  ASSERT_TRUE(Ended(3));
  EXPECT_NEAR((endNs[2] - start) / 1e6, 2200, 300);
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
  WaitFor(300);
  EXPECT_EQ(endNs.size(), 3u);
  EXPECT_FALSE(p.IsPlaying());
}

// A sound device that stops taking audio (the sink suspended) holds the output: no position,
// no play counted; once it goes on, the play counts.
TEST(SoundServerStall, AStalledOutputCountsNoPlay) {
  TempHome home;
  ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
  auto dialogs = ScriptedDialogs::Install();
  const QString wav = home.file(QStringLiteral("tone.wav"));
  RunTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                  QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav,
                                  QStringLiteral("synth"), QStringLiteral("3"), QStringLiteral("sine"), QStringLiteral("440")});
  const QString sink = qEnvironmentVariable("CADENZO_TEST_SINK");
  const auto suspend = [&](bool on) {
    RunTool(QStringLiteral("pactl"), {QStringLiteral("suspend-sink"), sink, on ? QStringLiteral("1") : QStringLiteral("0")});
  };
  EditSettings([&](TSettingsValues& v) { v.OutputPlugin = QStringLiteral("out_pulse.so"); });
  {
    TFullPlayer p(BuiltProgram(QStringLiteral("plugins")));
    const TSongRef song = MakeRef<TSongListData>();
    song->SongPath = wav;
    song->ID = 5;
    song->SongLength = 3000;
    ASSERT_TRUE(p.AddSongs({song.get()}, true, false, false, -1));
    ASSERT_TRUE(p.IsPlaying());
    TPlayCounter counter;
    int recorded = 0;
    counter.RecordPlay = [&](int) { return ++recorded > 0; };
    suspend(true);
    for (int i = 0; i < 10; ++i) {  // 2.5 s of ticks
      WaitFor(250);
      counter.Tick(p, 250);
    }
    const int stalledAt = p.PositionMs();
    EXPECT_LT(stalledAt, 600);  // what the output had taken, at most
    EXPECT_EQ(recorded, 0);
    suspend(false);
    for (int i = 0; i < 12 && recorded == 0; ++i) {
      WaitFor(250);
      counter.Tick(p, 250);
    }
    EXPECT_EQ(recorded, 1);
    EXPECT_GT(p.PositionMs(), stalledAt + 500);
    p.StopAndReset();
  }
  suspend(false);
  EXPECT_TRUE(PumpUntil([] { return !TThreadsManager::Instance().ExistsThread(); }));
  SetLibraryConnection(nullptr);
}

// Without a server the player says why, names the output and the setting, leaves the list as
// it was, and the command line fails with that text.
TEST(SoundServerMissing, NoServerSaysSoAndPlaysNothing) {
  TempHome home;
  const QString wav = home.file(QStringLiteral("tone.wav"));
  RunTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                  QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav,
                                  QStringLiteral("synth"), QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("440")});
  const QByteArray server = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", "unix:" + home.file(QStringLiteral("no-such-socket")).toUtf8());
  {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    auto dialogs = ScriptedDialogs::Install();
    EditSettings([&](TSettingsValues& v) { v.OutputPlugin = QStringLiteral("out_pulse.so"); });
    TFullPlayer p(BuiltProgram(QStringLiteral("plugins")));
    QStringList failures;
    QObject::connect(&p, &TFullPlayer::OnOutputFailed, [&](const QString& text) { failures << text; });
    p.AddFile(wav);
    p.AddFile(wav);
    p.WaitForScan();
    p.Play();
    EXPECT_FALSE(p.IsPlaying());
    ASSERT_EQ(failures.size(), 1);  // not once per entry: nothing else is tried
    EXPECT_TRUE(failures[0].startsWith(QStringLiteral("No sound output: cannot connect to the PulseAudio server (")))
        << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("out_pulse.so"))) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("OutputPlugin"))) << failures[0].toStdString();
    EXPECT_TRUE(p.IsAccessible(0) && p.IsAccessible(1));
    EXPECT_EQ(p.CurrentIndex, 0);
    SetLibraryConnection(nullptr);
  }
  // ALSA's default device, sent to the same missing server.
  const QByteArray alsa = qgetenv("ALSA_CONFIG_PATH");
  qputenv("ALSA_CONFIG_PATH", home.write(QStringLiteral("asound.conf"),
                                         "pcm.!default { type pulse server \"unix:" +
                                             home.file(QStringLiteral("no-such-socket")).toUtf8() + "\" }\n")
                                  .toUtf8());
  for (const char* output : {"out_pulse", "out_alsa"}) {
    SCOPED_TRACE(output);
    const TCliResult r = RunCli({QStringLiteral("--home"), home.path(), QStringLiteral("play"), QStringLiteral("--output"),
                                 QLatin1String(output), wav});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("No sound output: "))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(output) + QStringLiteral(".so"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("no plug-in plays"))) << r.err.toStdString();
  }
  qputenv("PULSE_SERVER", server);
  qputenv("ALSA_CONFIG_PATH", alsa);
}

// The command line plays a 3-second file through the server in 3 seconds.
TEST(SoundServerCli, PlaysInRealTime) {
  TempHome home;
  const QString wav = home.file(QStringLiteral("tone.wav"));
  RunTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                  QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav,
                                  QStringLiteral("synth"), QStringLiteral("3"), QStringLiteral("sine"), QStringLiteral("440")});
  const QString mp3 = home.file(QStringLiteral("tone.mp3"));
  RunTool(QStringLiteral("lame"), {QStringLiteral("--quiet"), wav, mp3});
  const int64_t start = sound::SteadyNs();
  const TCliResult r = RunCli({QStringLiteral("--home"), home.path(), QStringLiteral("play"), QStringLiteral("--output"),
                               QStringLiteral("out_pulse"), mp3});
  const double seconds = MsSince(start) / 1000.0;
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("  played 0:03."))) << r.out.toStdString();
  EXPECT_GT(seconds, 2.9);
  // Not at half speed; the program's own start and end are included, and a sanitizer build on a
  // loaded machine can spend more than a second on them.
  EXPECT_LT(seconds, 6.0);
}

// A track of an audio-CD image (sox's raw samples under a CUE sheet) is heard through the
// server in its own time, read by the CD reader plug-in.
TEST(SoundServerCli, ACdTrackPlaysInRealTime) {
  TempHome home;
  const QString raw = home.file(QStringLiteral("disc.bin"));
  RunTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                  QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                                  QStringLiteral("signed"), QStringLiteral("-t"), QStringLiteral("raw"), raw,
                                  QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("440")});
  const QString cue = home.write(QStringLiteral("disc.cue"), "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  const int64_t start = sound::SteadyNs();
  const TCliResult r = RunCli({QStringLiteral("--home"), home.path(), QStringLiteral("play"), QStringLiteral("--output"),
                               QStringLiteral("out_pulse"), cue + QStringLiteral("/Track01.cda")});
  const double seconds = MsSince(start) / 1000.0;
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("in_cdreader.so"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("  played 0:02."))) << r.out.toStdString();
  EXPECT_GT(seconds, 1.9);
  EXPECT_LT(seconds, 5.0);
}

}  // namespace
