// The Now Playing list and its rules (next, shuffle rounds, index bookkeeping, the skip chain,
// list files), whole tracks played through the real engine and plug-ins, and the stops with a
// fade and after the current track.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "Comps/Pump.h"
#include "core/Settings.h"
#include "formats/ReadSong.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "out_null_record.h"
#include "playback/FullPlayer.h"
#include "playback/Normalization.h"
#include "playback/PlayerCommands.h"
#include "playback/WAPluginEngine.h"
#include "scanning/ScanSetting.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"

namespace {

QString PluginDir() { return BuiltProgram(QStringLiteral("plugins")); }

// 16-bit samples of raw PCM.
std::vector<int16_t> Samples(const QByteArray& pcm) {
  std::vector<int16_t> out(size_t(pcm.size()) / 2);
  std::memcpy(out.data(), pcm.constData(), out.size() * 2);
  return out;
}

// Holds the decoding thread in the block that reaches `at` frames until it is opened, through
// the equalizer's hook, which every block passes before the fade: a fade started meanwhile
// begins with that block's first frame (heldAt).
struct TDecodeGate {
  std::atomic<int64_t> passed{0}, heldAt{-1};
  std::atomic<bool> open{false};
  static std::shared_ptr<TDecodeGate> Install(TWAPluginEngine& engine, int64_t at) {
    auto gate = std::make_shared<TDecodeGate>();
    engine.SetEqualizerHook([gate, at](short*, int frames, int, int, int, int) {
      if (gate->heldAt.load() < 0 && gate->passed.load() >= at) {
        gate->heldAt = gate->passed.load();
        for (int i = 0; i < 20000 && !gate->open.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      gate->passed += frames;
      return frames;
    });
    return gate;
  }
};

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    dialogs = ScriptedDialogs::Install();
  }
  void TearDown() override {
    player.reset();
    // Workers that finished their job may still be on their way out (tracing as they go).
    EXPECT_TRUE(PumpUntil([] { return !TThreadsManager::Instance().ExistsThread(); }));
    SetLibraryConnection(nullptr);
  }
  // A player whose engine has no plug-ins at all: nothing can play.
  TFullPlayer& Silent() {
    QDir().mkpath(home.file(QStringLiteral("noplugins")));
    player = std::make_unique<TFullPlayer>(home.file(QStringLiteral("noplugins")));
    return *player;
  }
  // A player over the shipped plug-ins, writing to the given output.
  TFullPlayer& Real(const QString& output) {
    EditSettings([&](TSettingsValues& v) { v.OutputPlugin = output; });
    player = std::make_unique<TFullPlayer>(PluginDir());
    return *player;
  }
  void AddPaths(TFullPlayer& p, const QStringList& paths) {
    for (const QString& path : paths) p.AddFile(path);
    p.WaitForScan();
  }
  // The questions asked so far (a plug-in that did not load says why).
  std::string Asked() const {
    std::string out;
    for (const TDialogRequest& r : dialogs->asked) out += r.text.toStdString() + "\n";
    return out;
  }
  QStringList Paths(const TFullPlayer& p) const {
    QStringList out;
    for (int i = 0; i < p.Count(); ++i) out << p.Song(i)->SongPath;
    return out;
  }
  QString Tone(const QString& name, double seconds, int rate = 44100, int channels = 2) {
    const QString path = home.file(name);
    RunTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                                    QString::number(channels), QStringLiteral("-b"), QStringLiteral("16"), path,
                                    QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                                    QStringLiteral("440")});
    return path;
  }

  TempHome home;
  TraceCapture trace;
  std::shared_ptr<ScriptedDialogs> dialogs;
  std::unique_ptr<TFullPlayer> player;
};

TEST_F(PlayerTest, NextFollowsTheContinuousRuleWithoutShuffle) {
  struct Case {
    int count, current;
    bool continuous;
    bool result;
    int after;
  } cases[] = {
      {3, 0, false, true, 1}, {3, 2, false, false, 2}, {3, 2, true, true, 0},
      {3, -1, false, true, 0}, {1, 0, true, true, 0},  {0, -1, true, false, -1},
  };
  for (const Case& c : cases) {
    TFullPlayer& p = Silent();
    for (int i = 0; i < c.count; ++i) p.AddFile(QStringLiteral("/none/%1.mp3").arg(i));
    p.CurrentIndex = c.current;
    p.Continuous = c.continuous;
    EXPECT_EQ(p.Next(), c.result) << c.count << " " << c.current << " " << c.continuous;
    EXPECT_EQ(p.CurrentIndex, c.after) << c.count << " " << c.current << " " << c.continuous;
    p.WaitForScan();
  }
}

TEST_F(PlayerTest, ShuffleRoundsPlayEveryEntryOnceThenRepeatOnlyWhenContinuous) {
  TFullPlayer& p = Silent();
  AddPaths(p, {QStringLiteral("/none/a.mp3"), QStringLiteral("/none/b.mp3"), QStringLiteral("/none/c.mp3")});
  p.SetShuffle(true);
  p.Continuous = true;
  for (int round = 0; round < 4; ++round) {
    std::set<int> seen;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(p.Next());
      seen.insert(p.CurrentIndex);
    }
    EXPECT_EQ(seen.size(), 3u) << "round " << round;
  }
  p.Continuous = false;
  p.StopAndReset();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(p.Next());
  EXPECT_FALSE(p.Next());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(p.Entry(i)->Played);  // a failed Next starts a new round
}

TEST_F(PlayerTest, MovesAndInsertsKeepTheCurrentEntry) {
  TFullPlayer& p = Silent();
  QStringList names;
  for (int i = 0; i < 8; ++i) names << QStringLiteral("/none/%1.mp3").arg(i);
  AddPaths(p, names);
  struct MoveCase {
    int from, to, current, after;
  } moves[] = {{2, 5, 4, 3}, {5, 2, 3, 4}, {4, 1, 4, 1}, {1, 6, 0, 0}};
  for (const MoveCase& m : moves) {
    p.CurrentIndex = m.current;
    p.Move(m.from, m.to);
    EXPECT_EQ(p.CurrentIndex, m.after) << m.from << "->" << m.to;
  }

  struct InsertCase {
    int at, after;
  } inserts[] = {{1, 7}, {4, 7}, {5, 4}};
  for (const InsertCase& c : inserts) {
    p.CurrentIndex = 4;
    const TSongRefs three = SongRecords({QStringLiteral("/none/new0.mp3"), QStringLiteral("/none/new1.mp3"), QStringLiteral("/none/new2.mp3")});
    ASSERT_TRUE(p.AddSongs(Borrow(three), false, false, false, c.at));
    EXPECT_EQ(p.CurrentIndex, c.after) << "insert at " << c.at;
    EXPECT_EQ(p.Song(c.at)->SongPath, QStringLiteral("/none/new0.mp3"));
    EXPECT_EQ(p.Song(c.at + 2)->SongPath, QStringLiteral("/none/new2.mp3"));
  }

  TPlaylistEntry* current = p.Entry(3);
  p.CurrentIndex = 3;
  p.Randomize();
  EXPECT_EQ(p.Entry(p.CurrentIndex), current);
  p.WaitForScan();
}

TEST_F(PlayerTest, AListInsertedInTheMiddleLandsWhereItWasInserted) {
  TFullPlayer& p = Silent();
  AddPaths(p, {QStringLiteral("/none/p.mp3"), QStringLiteral("/none/q.mp3")});
  const QString list = home.write(QStringLiteral("inner.m3u"), "/none/x.mp3\n/none/y.mp3\n");
  const TSongRefs songs = SongRecords({QStringLiteral("/none/a.mp3"), list, QStringLiteral("/none/b.mp3")});
  ASSERT_TRUE(p.AddSongs(Borrow(songs), false, false, false, 1));
  EXPECT_EQ(Paths(p), (QStringList{QStringLiteral("/none/p.mp3"), QStringLiteral("/none/a.mp3"), QStringLiteral("/none/x.mp3"),
                                   QStringLiteral("/none/y.mp3"), QStringLiteral("/none/b.mp3"), QStringLiteral("/none/q.mp3")}));
  p.WaitForScan();
}

TEST_F(PlayerTest, ALongListOfMissingFilesIsSkippedOnceRoundWithoutRecursion) {
  for (bool continuous : {false, true}) {
    TFullPlayer& p = Silent();
    p.Continuous = continuous;
    QStringList paths;
    for (int i = 0; i < 10000; ++i) paths << QStringLiteral("/none/%1.mp3").arg(i);
    const TSongRefs songs = SongRecords(paths);
    ASSERT_TRUE(p.AddSongs(Borrow(songs), true, false, false, -1));  // replaces the list and starts playing
    EXPECT_FALSE(p.IsPlaying());
    int inaccessible = 0;
    for (int i = 0; i < p.Count(); ++i) {
      inaccessible += !p.IsAccessible(i);
      EXPECT_FALSE(p.Entry(i)->Skipping);
    }
    EXPECT_EQ(inaccessible, 10000) << continuous;
    EXPECT_TRUE(p.Song(9999)->StatusFlags & sfUnplayable);
    p.WaitForScan();
  }
}

TEST_F(PlayerTest, TheListFileKeepsLibraryIdsAcrossCommentsAndRoundTrips) {
  TFullPlayer& p = Silent();
  const QString list = home.write(QStringLiteral("np.m3u"),
                                  "#EXTM3U\n#CADENZO_ID:123\n# a comment\n/none/one.mp3\nrel/two.mp3\n");
  p.LoadPlaylistFile(list, true);
  ASSERT_EQ(p.Count(), 2);
  EXPECT_EQ(p.Entry(0)->LibraryId, 123);
  EXPECT_EQ(p.Entry(1)->LibraryId, -1);
  EXPECT_EQ(p.Song(1)->SongPath, home.file(QStringLiteral("rel/two.mp3")));
  EXPECT_EQ(p.Song(0)->SongTitle, QStringLiteral("one"));
  p.WaitForScan();

  const QString saved = home.file(QStringLiteral("Cadenzo.m3u"));
  ASSERT_TRUE(p.SaveToFile(saved));
  TFullPlayer& again = Silent();
  again.LoadPlaylistFile(saved, true);
  EXPECT_EQ(Paths(again), (QStringList{QStringLiteral("/none/one.mp3"), home.file(QStringLiteral("rel/two.mp3"))}));
  again.LoadPlaylistFile(home.file(QStringLiteral("missing.m3u")), true);  // ignored
  EXPECT_EQ(again.Count(), 0);
  again.WaitForScan();
}

TEST_F(PlayerTest, LooseEntriesAreCompletedFromTheLibrary) {
  const QString wav = Tone(QStringLiteral("known.wav"), 0.5);
  TFullPlayer& p = Silent();
  AddPaths(p, {wav});
  ASSERT_EQ(p.Count(), 1);
  EXPECT_EQ(p.Song(0)->SongLength, 500);  // read from the file by the refresh
  EXPECT_EQ(p.Song(0)->SongTitle, QStringLiteral("known"));  // untagged: the file's name stays
  EXPECT_TRUE(p.IsAccessible(0));
}

// Plug-ins ask what they take for Winamp's main window; the player answers.
TEST_F(PlayerTest, TheSimulatedWindowAnswersFromThePlayer) {
  const QString three = Tone(QStringLiteral("three.wav"), 180, 8000, 1);
  TFullPlayer& p = Real(QStringLiteral("out_null.so"));
  TWAPluginEngine& e = *p.Engine();
  const TSongRef song = SongRecord(three);
  song->Artist = QStringLiteral("Artist");
  song->SongTitle = QStringLiteral("Title");
  p.AddSong(song.get());
  p.AddFile(QStringLiteral("/none/b.mp3"));
  const auto request = [&](intptr_t id, uintptr_t arg = 0) { return e.SendToWindow(CDZ_WM_USER, arg, id); };
  EXPECT_EQ(request(CDZ_IPC_GETVERSION), 39387);
  EXPECT_EQ(request(CDZ_IPC_GETLISTLENGTH), 2);
  EXPECT_EQ(request(CDZ_IPC_ISPLAYING), 0);
  EXPECT_EQ(request(CDZ_IPC_STARTPLAY), 0);
  ASSERT_TRUE(p.IsPlaying()) << Asked();
  EXPECT_EQ(request(CDZ_IPC_ISPLAYING), 1);
  EXPECT_EQ(request(CDZ_IPC_GETOUTPUTTIME, 1), 180);
  EXPECT_EQ(request(CDZ_IPC_GETLISTPOS), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(request(CDZ_IPC_GETPLAYLISTTITLE, 0)), "Artist - Title");
  EXPECT_STREQ(reinterpret_cast<const char*>(request(CDZ_IPC_GETPLAYLISTFILE, 1)), "/none/b.mp3");
  EXPECT_EQ(request(CDZ_IPC_GETPLAYLISTFILE, 2), 0);
  request(CDZ_IPC_SETVOLUME, 51);
  EXPECT_NEAR(p.GetVolume(), 0.2, 1e-9);
  request(CDZ_IPC_SETPANNING, 64);
  EXPECT_NEAR(p.GetBalance(), -0.5, 1e-9);
  // The skins folder goes into the plug-in's buffer only as far as its size allows.
  EditSettings([](TSettingsValues& v) { v.WASkinPath = QStringLiteral("/a/long/skins/folder/"); });
  char small[8];
  std::memset(small, 'x', sizeof small);
  cdz_text_buffer buffer{small, 6};
  request(CDZ_IPC_GETSKIN, reinterpret_cast<uintptr_t>(&buffer));
  EXPECT_STREQ(small, "/a/lo");
  EXPECT_EQ(small[6], 'x');
  e.SendToWindow(CDZ_WM_COMMAND, 40023, 0);
  EXPECT_TRUE(p.Shuffle);
  e.SendToWindow(CDZ_WM_COMMAND, 40047, 0);
  EXPECT_FALSE(p.IsPlaying());
  p.SetEngineActive(false);
  EXPECT_EQ(TWAPluginEngine::Instance(), nullptr);
  p.WaitForScan();
}

// Files no reader knows get their title (and artist) and length from the input plug-ins, also
// when a scanning worker asks; their types join the scanner's list.
TEST_F(PlayerTest, InputPluginsReadFilesNoReaderKnows) {
  const QString aiff = home.file(QStringLiteral("Band - Song.aiff"));
  RunTool(QStringLiteral("sox"), {Tone(QStringLiteral("x.wav"), 0.5), aiff});
  Real(QStringLiteral("out_null.so"));
  EXPECT_TRUE(KnownScanExtensions().contains(QStringLiteral("AIFF")));
  TSongRef song = SongRecord(aiff);
  std::atomic<int> result{1};
  std::thread worker([&] { result = ReadSongFromFile(*song, {}, false, false, false); });
  PumpUntil([&] { return result != 1; });
  worker.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(song->Artist, QStringLiteral("Band"));
  EXPECT_EQ(song->SongTitle, QStringLiteral("Song.aiff"));
  EXPECT_GT(song->IDArtist, 0);
  EXPECT_EQ(song->SongLength, 500);  // its own length, not the last played file's
  song.reset();
  player.reset();
  EXPECT_EQ(ReadSongFromFile(*SongRecord(aiff), {}, false, false, false), -1);  // no engine, no reader
}

// Whole tracks through the real engine, the input plug-ins and the disk output, nothing in the
// sample chain: every track of the list is played to its end, one after the other, and comes
// out exactly as FFmpeg decodes the file.
TEST_F(PlayerTest, AListPlaysToTheEndThroughThePlugIns) {
  const QString a = Tone(QStringLiteral("a.wav"), 1.0);
  const QString b = Tone(QStringLiteral("b.wav"), 0.7, 22050, 1);
  const QString c = home.file(QStringLiteral("c.mp3"));
  RunTool(QStringLiteral("lame"), {QStringLiteral("--quiet"), a, c});
  const QString d = home.file(QStringLiteral("d.flac"));
  RunTool(QStringLiteral("sox"), {b, d});
  const QString out = home.file(QStringLiteral("disk"));
  QDir().mkpath(out);
  TFullPlayer& p = Real(QStringLiteral("out_disk.so"));
  p.Engine()->SetConfigOverride(QStringLiteral("Player"), QStringLiteral("DiskOutputFolder"), out);
  p.SetVolume(1.0);
  int ended = 0;
  QObject::connect(&p, &TFullPlayer::OnTrackEnded, [&] { ++ended; });
  ASSERT_TRUE(p.AddSongs(Borrow(SongRecords({a, b, c, d})), true, false, false, -1));
  ASSERT_TRUE(p.IsPlaying()) << Asked();
  ASSERT_TRUE(PumpUntil([&] { return ended == 4 && !p.IsPlaying(); }, 60000));
  EXPECT_EQ(p.CurrentIndex, 3);  // stays on the last entry
  for (const QString& path : {a, b, c, d}) {
    const QString written = out + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral(".wav");
    const QByteArray data = ReadAll(written).mid(44);  // a plain 16-bit PCM WAV header
    const QByteArray expected = FfmpegPcm(path);
    ASSERT_FALSE(expected.isEmpty()) << path.toStdString();
    EXPECT_TRUE(data == expected) << path.toStdString() << ": " << data.size() << " bytes, FFmpeg " << expected.size();
  }
}

// Leveling: the gain from the stored peak and gain, and what is heard scaled by it.
TEST(Leveling, GainFromPeakAndStoredGain) {
  struct Case {
    double m, g;
    bool preventClipping;
    double gain;
  };
  const Case cases[] = {
      {0.5, 9.0, true, 2.0},                      // the peak would pass full scale: held at 1/m
      {0.5, 9.0, false, std::pow(10.0, 0.45)},    // ≈ 2.818
      {0.9, -6.0206, true, 0.5},  {0.9, -6.0206, false, 0.5},
      {-1.0, 3.0, true, 1.0},     {0.5, -999999.0, true, 1.0},  // not analysed
      {0.0, 3.0, false, 1.0},                     // silence
      {0.5, 50.0, false, 1.0},    {0.5, NAN, false, 1.0}, {INFINITY, 3.0, false, 1.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(LevelingGain(c.m, c.g, c.preventClipping), c.gain, 1e-3) << c.m << " " << c.g << " " << c.preventClipping;
  EXPECT_EQ(TrackGain(nullptr), 1.0);
}

TEST_F(PlayerTest, LevelingScalesWhatIsHeardByTheTrackGainAndOffRestoresIt) {
  const QString a = Tone(QStringLiteral("a.wav"), 0.5);
  const QString out = home.file(QStringLiteral("disk"));
  QDir().mkpath(out);
  TFullPlayer& p = Real(QStringLiteral("out_disk.so"));
  InstallLeveling(p);
  p.Engine()->SetConfigOverride(QStringLiteral("Player"), QStringLiteral("DiskOutputFolder"), out);
  p.SetVolume(1.0);
  int ended = 0;
  QObject::connect(&p, &TFullPlayer::OnTrackEnded, [&] { ++ended; });
  TSongRefs songs = SongRecords({a});
  songs[0]->MaxSample = 0.9;
  songs[0]->NormalizeTrack = -6.0206;  // a factor of 0.5
  const double gain = LevelingGain(0.9, -6.0206, true);
  ASSERT_NEAR(gain, 0.5, 1e-4);
  const std::vector<int16_t> source = Samples(FfmpegPcm(a));
  for (const bool on : {true, false}) {
    const QString written = out + (on ? QStringLiteral("/a.wav") : QStringLiteral("/a (2).wav"));  // never overwritten
    p.SetNormalize(on);
    ended = 0;
    ASSERT_TRUE(p.AddSongs(Borrow(songs), true, false, false, -1));
    ASSERT_TRUE(PumpUntil([&] { return ended == 1 && !p.IsPlaying(); }, 30000));
    const std::vector<int16_t> heard = Samples(ReadAll(written).mid(44));
    ASSERT_EQ(heard.size(), source.size());
    size_t wrong = 0;
    for (size_t i = 0; i < source.size(); ++i)
      if (heard[i] != (on ? static_cast<int16_t>(std::lrint(source[i] * gain)) : source[i])) ++wrong;
    EXPECT_EQ(wrong, 0u) << "leveling " << on;
    p.Clear();
  }
}

// The shipped MP3 input and the null output under the real host, with and without a DSP module
// that doubles every block: the output never gets more than one block (two when doubled), and
// the end of the track comes once, after the output has drained.
TEST_F(PlayerTest, BlocksThroughTheHostStayWithinTheirSize) {
  const QString wav = Tone(QStringLiteral("m.wav"), 2.0);
  const QString mp3 = home.file(QStringLiteral("m.mp3"));
  RunTool(QStringLiteral("lame"), {QStringLiteral("--quiet"), wav, mp3});
  const qint64 pcm = FfmpegPcm(mp3).size();
  const QString folder = home.file(QStringLiteral("plugins"));
  QDir().mkpath(folder);
  for (const QString& name : {QStringLiteral("in_cdzmp3.so"), QStringLiteral("out_null.so")})
    ASSERT_TRUE(QFile::link(PluginDir() + QLatin1Char('/') + name, folder + QLatin1Char('/') + name));
  ASSERT_TRUE(QFile::link(QStringLiteral(TEST_PLAYER_PLUGIN_DIR "/dsp_fake.so"), folder + QStringLiteral("/dsp_fake.so")));
  EditSettings([](TSettingsValues& v) { v.OutputPlugin = QStringLiteral("out_null.so"); });
  TWAPluginEngine engine(folder);
  engine.SetConfigOverride(QStringLiteral("Player"), QStringLiteral("NullDrainMs"), QStringLiteral("150"));
  ASSERT_EQ(engine.OutputPlugins().size(), 1u);
  auto record = reinterpret_cast<cdz_out_null_get_record_fn>(dlsym(engine.OutputPlugins()[0]->Library, "cdz_out_null_get_record"));
  auto reset = reinterpret_cast<cdz_out_null_reset_fn>(dlsym(engine.OutputPlugins()[0]->Library, "cdz_out_null_reset"));
  ASSERT_TRUE(record && reset);
  int ends = 0;
  qint64 endNs = 0;
  engine.OnEndOfTrack = [&] {
    ++ends;
    endNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  ASSERT_EQ(engine.DSPPlugins().size(), 1u);
  TWADSPModule* doubler = engine.DSPPlugins()[0]->GetModule(0);
  for (const bool doubled : {false, true}) {
    engine.SetDSPModuleActive(doubler, doubled);
    reset();
    ends = 0;
    engine.Play(mp3);
    ASSERT_TRUE(engine.IsPlaying()) << Asked();
    ASSERT_TRUE(PumpUntil([&] { return ends > 0; }));
    PumpFor(200);
    const cdz_out_null_record r = *record();
    EXPECT_EQ(ends, 1);
    EXPECT_LE(r.largest_write, doubled ? 4608 : 2304);
    EXPECT_GT(r.largest_write, doubled ? 2304 : 0);
    EXPECT_EQ(r.total_bytes, doubled ? 2 * pcm : pcm);
    EXPECT_NE(r.drained_ns, 0);
    EXPECT_LE(r.drained_ns, endNs);  // the end came only after the output drained
    EXPECT_GE(r.drained_ns - r.last_write_ns, 150LL * 1000 * 1000);
  }
}

// Stop with fade, measured on what the disk output writes: the sound before the command is
// untouched, then falls linearly to exactly 0 over three seconds (held while paused), and stays
// silent until playback stops; the track does not end, the volume is as it was, and a second
// Stop with fade while fading changes nothing.
TEST_F(PlayerTest, StopWithFadeRampsTheWrittenSoundToSilenceThenStops) {
  const QString tone = Tone(QStringLiteral("tone.wav"), 8.0);
  const QString out = home.file(QStringLiteral("disk"));
  QDir().mkpath(out);
  TFullPlayer& p = Real(QStringLiteral("out_disk.so"));
  p.Engine()->SetConfigOverride(QStringLiteral("Player"), QStringLiteral("DiskOutputFolder"), out);
  p.SetVolume(0.7);
  int ended = 0;
  QObject::connect(&p, &TFullPlayer::OnTrackEnded, [&] { ++ended; });
  const auto gate = TDecodeGate::Install(*p.Engine(), 44100);
  AddPaths(p, {tone});
  p.Play();
  ASSERT_TRUE(p.IsPlaying()) << Asked();
  ASSERT_TRUE(PumpUntil([&] { return gate->heldAt.load() >= 0; }));
  p.FadeStop();
  ASSERT_TRUE(p.IsFadingOut());
  p.FadeStop();
  p.TogglePause();
  gate->open = true;
  PumpFor(300);
  EXPECT_TRUE(p.IsPlaying() && p.IsPaused() && p.IsFadingOut()) << "a pause holds the fade";
  p.TogglePause();
  ASSERT_TRUE(PumpUntil([&] { return !p.IsPlaying(); }));
  EXPECT_FALSE(p.IsFadingOut());
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(p.CurrentIndex, 0);
  EXPECT_DOUBLE_EQ(p.GetVolume(), 0.7);
  EXPECT_EQ(trace.lines().count(QStringLiteral("Player: Going to fade out and stop.")), 1);
  EXPECT_TRUE(trace.contains(QStringLiteral("Player: Faded out.")));

  const std::vector<int16_t> written = Samples(ReadAll(out + QStringLiteral("/tone.wav")).mid(44));
  const std::vector<int16_t> source = Samples(FfmpegPcm(tone));
  const size_t from = 2 * size_t(gate->heldAt.load()), n = 44100 * kFadeStopMs / 1000;  // stereo
  ASSERT_GE(written.size(), from + 2 * n);
  EXPECT_TRUE(std::equal(written.begin(), written.begin() + long(from), source.begin()));
  for (size_t i = 0; i < 2 * n; ++i)
    ASSERT_NEAR(written[from + i], source[from + i] * double(n - i / 2) / n, 0.5) << "frame " << i / 2 << " of the fade";
  for (size_t i = from + 2 * n; i < written.size(); ++i) ASSERT_EQ(written[i], 0) << "after the fade, sample " << i;
  // The peak of every 100 ms of the fade is below the one before.
  int last = INT_MAX;
  for (size_t w = from; w + 8820 <= from + 2 * n; w += 8820) {
    int peak = 0;
    for (size_t i = w; i < w + 8820; ++i) peak = std::max(peak, std::abs(int(written[i])));
    EXPECT_LT(peak, last) << "window at " << (w - from) / 88.2 << " ms";
    last = peak;
  }
}

// A track the user starts ends the fade, whether it comes next or is played now: it is written
// in full. With nothing heard (stopped or paused) Stop with fade stops at once.
TEST_F(PlayerTest, AFadeEndsWithATrackTheUserStartsAndNeedsSomethingHeard) {
  const QString a = Tone(QStringLiteral("a.wav"), 4.0), b = Tone(QStringLiteral("b.wav"), 0.5, 22050, 1);
  TFullPlayer& p = Real(QStringLiteral("out_disk.so"));
  for (const bool playNow : {false, true}) {
    const QString out = home.file(QStringLiteral("disk%1").arg(playNow));
    QDir().mkpath(out);
    p.Engine()->SetConfigOverride(QStringLiteral("Player"), QStringLiteral("DiskOutputFolder"), out);
    const auto gate = TDecodeGate::Install(*p.Engine(), 0);
    p.Clear();
    AddPaths(p, {a, b});
    p.Play();
    ASSERT_TRUE(PumpUntil([&] { return gate->heldAt.load() >= 0; }));
    p.FadeStop();
    gate->open = true;
    if (playNow) {
      TSongRef song = MakeRef<TSongListData>();
      song->SongPath = b;
      ASSERT_TRUE(p.AddSongs({song.get()}, true, false, false, -1));
    } else {
      p.Next();
    }
    EXPECT_FALSE(p.IsFadingOut()) << playNow;
    ASSERT_TRUE(PumpUntil([&] { return !p.IsPlaying(); }));
    EXPECT_EQ(p.CurrentSong()->SongPath, b);
    EXPECT_TRUE(ReadAll(out + QStringLiteral("/b.wav")).mid(44) == FfmpegPcm(b)) << playNow;
  }

  for (const bool paused : {false, true}) {
    p.SetCurrentIndex(0);
    if (paused) {
      p.Play();
      p.TogglePause();
      ASSERT_TRUE(p.IsPaused());
    }
    p.FadeStop();
    EXPECT_FALSE(p.IsPlaying()) << paused;
    EXPECT_FALSE(p.IsFadingOut()) << paused;
  }
}

// Stop after the current track, on two tracks written by the disk output: chosen twice it is
// off again and both play; chosen once, the first track is written whole, the second never
// starts, the first stays current and the choice is spent. A stop clears it.
TEST_F(PlayerTest, StopAfterCurrentEndsAtTheTrackBoundary) {
  const QString a = Tone(QStringLiteral("a.wav"), 1.0), b = Tone(QStringLiteral("b.wav"), 0.7, 22050, 1);
  TFullPlayer& p = Real(QStringLiteral("out_disk.so"));
  std::vector<bool> changes;
  QObject::connect(&p, &TFullPlayer::OnStopAfterCurrentChanged, [&](bool on) { changes.push_back(on); });
  int ended = 0;
  QObject::connect(&p, &TFullPlayer::OnTrackEnded, [&] { ++ended; });
  AddPaths(p, {a, b});
  for (const int times : {2, 1}) {
    const QString out = home.file(QStringLiteral("disk%1").arg(times));
    QDir().mkpath(out);
    p.Engine()->SetConfigOverride(QStringLiteral("Player"), QStringLiteral("DiskOutputFolder"), out);
    for (int i = 0; i < times; ++i) EXPECT_EQ(DispatchPlayerCommand(p, pcStopAfterCurrent), 1);
    EXPECT_EQ(p.StopAfterCurrent(), times == 1);
    ended = 0;
    p.SetCurrentIndex(0);
    p.Play();
    ASSERT_TRUE(p.IsPlaying()) << Asked();
    ASSERT_TRUE(PumpUntil([&] { return !p.IsPlaying() && ended == (times == 1 ? 1 : 2); }));
    PumpFor(100);
    EXPECT_FALSE(p.IsPlaying());
    EXPECT_EQ(p.CurrentIndex, times == 1 ? 0 : 1);
    EXPECT_FALSE(p.StopAfterCurrent());
    EXPECT_TRUE(ReadAll(out + QStringLiteral("/a.wav")).mid(44) == FfmpegPcm(a)) << times;
    EXPECT_EQ(QFile::exists(out + QStringLiteral("/b.wav")), times == 2) << times;
  }
  EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
  EXPECT_TRUE(trace.contains(QStringLiteral("Player: Stopping after the current track.")));

  p.SetStopAfterCurrent(true);
  p.StopAndReset();
  EXPECT_FALSE(p.StopAfterCurrent());
}

}  // namespace
