// The plug-in engine with test plug-ins: loading, choosing the input, playing and stopping, the
// end-of-track message, the stream values, the sample chain, the DSP settings, the
// visualisation feed and the host services.
#include <QDir>
#include <QFile>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Comps/MainThread.h"
#include "Comps/Pump.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "library/SongData.h"
#include "playback/Visualizer.h"
#include "playback/WAPluginEngine.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"

namespace {
// Folder of the built test plug-ins, set at build time; Add copies from it into the per-test
// folder, so each test's copy is loaded as a library of its own.
const QString PoolDir = QStringLiteral(TEST_PLAYER_PLUGIN_DIR);

// A plug-in folder in a fresh home: copies of the built test plug-ins under the given names
// (a copy is a library of its own, with its own state).
class EngineTest : public ::testing::Test {
 protected:
  // Each test starts from default settings with the output plug-in set to out_fake.so; that is how
  // the engine picks its current output, and a name missing from the folder leaves it with none.
  // Scripted dialogs record error and message boxes instead of showing them.
  void SetUp() override {
    ResetSettings();
    EditSettings([](TSettingsValues& s) { s.OutputPlugin = QStringLiteral("out_fake.so"); });
    folder = home.file(QStringLiteral("plugins"));
    QDir().mkpath(folder);
    dialogs = ScriptedDialogs::Install();
  }
  // The engine is destroyed first, while the dialog service and the settings it may use on
  // shut-down are still in place; only then are they cleared.
  void TearDown() override {
    engine.reset();
    SetDialogService(nullptr);
    ResetSettings();
  }

  // name = the file name in the folder, from = the built plug-in (without ".so").
  void Add(const QString& name, const QString& from) {
    // An ASSERT inside a void helper only leaves the helper, and the streamed name tells which
    // copy failed.
    ASSERT_TRUE(QFile::copy(PoolDir + QLatin1Char('/') + from + QStringLiteral(".so"), folder + QLatin1Char('/') + name))
        << name.toStdString();
  }
  // A file that is not a library: skipped when its name is not a plug-in name, reported as an
  // error when it is.
  void AddText(const QString& name) { WriteAll(folder + QLatin1Char('/') + name, "not a library"); }
  // Loading happens in the engine's constructor, so every test adds its files before calling Start
  // and checks the result right after.
  void Start() { engine = std::make_unique<TWAPluginEngine>(folder); }

  // Matches on "/" plus the file name, so "in_a.so" cannot match a longer name such as "xin_a.so";
  // null when no loaded input has that file name.
  TWAInputPlugin* Input(const QString& fileName) const {
    for (const auto& p : engine->InputPlugins())
      if (p->Path.endsWith(QLatin1Char('/') + fileName)) return p.get();
    return nullptr;
  }
  // Reads the test plug-in's own call log through its exported fake_log, in two calls: the first
  // with no buffer returns the length, the second fills a buffer one byte longer for the NUL,
  // which is then cut off. A library without the export yields "<no log>".
  static std::string Log(void* library) {
    auto fn = reinterpret_cast<int (*)(char*, int)>(::dlsym(library, "fake_log"));
    if (!fn) return "<no log>";
    std::string s(static_cast<size_t>(fn(nullptr, 0)) + 1, '\0');
    fn(s.data(), static_cast<int>(s.size()));
    s.resize(s.size() - 1);
    return s;
  }
  // Steers a test plug-in through its exported fake_set, for example "play_result" (what its Play
  // answers) or "blocks" (how many blocks it plays before it posts the end message).
  static void Set(void* library, const char* key, int value) {
    auto fn = reinterpret_cast<void (*)(const char*, int)>(::dlsym(library, "fake_set"));
    ASSERT_NE(fn, nullptr);
    fn(key, value);
  }
  static QStringList FileNames(const QStringList& paths) {
    QStringList names;
    // lastIndexOf gives -1 for a path with no slash, so mid(0) keeps the whole string.
    for (const QString& p : paths) names << p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    return names;
  }
  // File names of the loaded inputs, in the engine's own order.
  QStringList InputNames() const {
    QStringList paths;
    for (const auto& p : engine->InputPlugins()) paths << p->Path;
    return FileNames(paths);
  }

  TempHome home;
  TraceCapture trace;
  QString folder;
  std::shared_ptr<ScriptedDialogs> dialogs;
  // Declared last, so even without TearDown it is destroyed before the temporary home that holds
  // its plug-in folder.
  std::unique_ptr<TWAPluginEngine> engine;
};

// A "\n" is put before the log so its first line can match too, and the line must be followed by
// "\n", so only whole lines match: in "Init\nPlay a\n", "Play a" is found but "Play" is not.
bool Contains(const std::string& log, const std::string& line) {
  return ("\n" + log).find("\n" + line + "\n") != std::string::npos;
}

// ---- loading ----------------------------------------------------------------------------

TEST_F(EngineTest, LoadsByKindWithTheCdReaderFirstAndIgnoresOtherNames) {
  Add(QStringLiteral("in_a.so"), QStringLiteral("in_fake"));
  Add(QStringLiteral("in_x.SO"), QStringLiteral("in_fake"));
  Add(QStringLiteral("IN_Y.so"), QStringLiteral("in_fake"));
  Add(QStringLiteral("In_CdReader.So"), QStringLiteral("in_fake"));
  Add(QStringLiteral("out_fake.so"), QStringLiteral("out_fake"));
  Add(QStringLiteral("gen_fake.so"), QStringLiteral("gen_fake"));
  Add(QStringLiteral("vis_fake.so"), QStringLiteral("vis_fake"));
  Add(QStringLiteral("dsp_fake.so"), QStringLiteral("dsp_fake"));
  // Each of the next four files is named outside the "kind_" pattern with a ".so" extension, so
  // none of them may be loaded or reported.
  Add(QStringLiteral("infake.so"), QStringLiteral("in_fake"));     // no "_"
  Add(QStringLiteral("in_other.dll"), QStringLiteral("in_fake"));  // another extension
  Add(QStringLiteral("foo_bar.so"), QStringLiteral("in_fake"));    // no known kind
  AddText(QStringLiteral("readme.txt"));
  Start();

  // Kind and extension are matched ignoring case; the CD reader copy is put first although "in_a"
  // sorts before it, and the rest follow in case-insensitive name order (a, x, Y).
  EXPECT_EQ(InputNames(), (QStringList{QStringLiteral("In_CdReader.So"), QStringLiteral("in_a.so"),
                                       QStringLiteral("in_x.SO"), QStringLiteral("IN_Y.so")}));
  ASSERT_EQ(engine->OutputPlugins().size(), 1u);
  EXPECT_EQ(engine->CurrentOutput(), engine->OutputPlugins()[0].get());
  ASSERT_EQ(engine->GeneralPlugins().size(), 1u);
  ASSERT_EQ(engine->VisPlugins().size(), 1u);
  // The single visualisation module is counted but none is selected yet (-1).
  EXPECT_EQ(engine->VisPlugins()[0]->ModuleCount, 1);
  EXPECT_EQ(engine->VisPlugins()[0]->SelectedIndex, -1);
  ASSERT_EQ(engine->DSPPlugins().size(), 1u);
  // The test DSP plug-in offers three modules; later tests use index 0 (Doubler) and index 2.
  EXPECT_EQ(engine->DSPPlugins()[0]->ModuleCount, 3);
  // No dialog at all means every file with a plug-in name loaded without an error.
  EXPECT_TRUE(dialogs->asked.empty());

  // The host's fields and callbacks are filled in, and the extensions read.
  TWAInputPlugin* in = engine->InputPlugins()[1].get();
  EXPECT_EQ(in->Module->hMainWindow, engine->MainWindow());
  EXPECT_EQ(in->Module->hDllInstance, in->Library);
  ASSERT_NE(in->Module->host, nullptr);
  EXPECT_EQ(in->Module->host->abi_version, CDZ_PLUGIN_ABI_VERSION);
  EXPECT_NE(in->Module->dsp_dosamples, nullptr);
  EXPECT_NE(in->Module->VSAAddPCMData, nullptr);
  // The engine has called the plug-in's Init once the host fields above were filled in.
  EXPECT_TRUE(Contains(Log(in->Library), "Init"));
  // Extensions keep the plug-in's own order and case, duplicates included; ExtensionNames is
  // indexed by the same positions, so entry 1 carries the description of the TONE/TON2 pair and
  // entry 3 that of FAKE.
  EXPECT_EQ(in->Extensions, (QStringList{QStringLiteral("TONE"), QStringLiteral("TON2"), QStringLiteral("tone"),
                                         QStringLiteral("FAKE")}));
  EXPECT_EQ(in->ExtensionNames.value(1), QStringLiteral("Tone file (*.TONE;*.TON2)"));
  EXPECT_EQ(in->ExtensionNames.value(3), QStringLiteral("Fake file"));
  // Across all four inputs each extension appears once, compared without case: "tone" is dropped
  // as a repeat of "TONE".
  EXPECT_EQ(engine->CollectExtensions(), (QStringList{QStringLiteral("TONE"), QStringLiteral("TON2"), QStringLiteral("FAKE")}));
  EXPECT_TRUE(in->Accepts(QStringLiteral("/music/a.Tone")));
  EXPECT_TRUE(in->Accepts(QStringLiteral("/music/claimed-by-fake.xyz")));  // IsOurFile
  // ".tone" here belongs to the folder, not to the file name, so the file has no extension to
  // match.
  EXPECT_FALSE(in->Accepts(QStringLiteral("/music.tone/noextension")));
  // All four copies accept ".fake"; the first one in engine order, the CD reader, wins.
  EXPECT_EQ(engine->FindInputFor(QStringLiteral("a.fake")), engine->InputPlugins()[0].get());
  EXPECT_EQ(engine->FindInputFor(QStringLiteral("a.mp3")), nullptr);
  EXPECT_TRUE(Contains(Log(engine->GeneralPlugins()[0]->Library), "init"));

  // Shut-down quits general, output and input plug-ins in this order, and unloads inputs and outputs.
  trace.clear();
  engine.reset();
  const QStringList lines = trace.lines();
  // Index of the first trace line with that prefix and ending in that file name, or -1 when there
  // is none.
  const auto at = [&](const QString& prefix, const QString& name) {
    for (int i = 0; i < lines.size(); ++i)
      if (lines[i].startsWith(prefix) && lines[i].endsWith(name)) return i;
    return -1;
  };
  const int gen = at(QStringLiteral("Going to quit general plugin "), QStringLiteral("gen_fake.so"));
  const int out = at(QStringLiteral("Going to quit output plugin "), QStringLiteral("out_fake.so"));
  const int input = at(QStringLiteral("Going to quit input plugin "), QStringLiteral("In_CdReader.So"));
  const int unload = at(QStringLiteral("Going to unload "), QStringLiteral("In_CdReader.So"));
  // Only gen needs a check against -1: the later GT checks against it already prove the others
  // were found.
  EXPECT_GE(gen, 0);
  EXPECT_GT(out, gen);
  EXPECT_GT(input, out);
  // The unload line comes right after the quit line for the same input, with nothing between them.
  EXPECT_EQ(unload, input + 1);
}

TEST_F(EngineTest, AFileThatCannotBeLoadedIsReportedAndLoadingGoesOn) {
  // Each of the next four files fails in its own way (a missing entry export, an older ABI, not a
  // library, a structure too small); each is reported and skipped while the others still load.
  Add(QStringLiteral("in_noget.so"), QStringLiteral("in_noget"));
  Add(QStringLiteral("in_old.so"), QStringLiteral("in_oldabi"));
  AddText(QStringLiteral("in_text.so"));
  Add(QStringLiteral("in_tiny.so"), QStringLiteral("in_small"));
  Add(QStringLiteral("in_zgood.so"), QStringLiteral("in_newer"));  // a later minor version loads
  Add(QStringLiteral("out_fake.so"), QStringLiteral("out_fake"));
  Start();

  EXPECT_EQ(InputNames(), QStringList{QStringLiteral("in_zgood.so")});
  // Four reports, one per failing file, in folder order; in_zgood.so loads without one.
  ASSERT_EQ(dialogs->asked.size(), 4u);
  const QString prefix = QStringLiteral("Problem with openning WinAmp plugin ");
  EXPECT_TRUE(dialogs->asked[0].text.startsWith(prefix + QStringLiteral("in_noget.so. ")));
  EXPECT_TRUE(dialogs->asked[0].text.contains(QStringLiteral("winampGetInModule2")));
  EXPECT_TRUE(dialogs->asked[1].text.startsWith(prefix + QStringLiteral("in_old.so. ")));
  EXPECT_TRUE(dialogs->asked[2].text.startsWith(prefix + QStringLiteral("in_text.so. ")));
  EXPECT_TRUE(dialogs->asked[3].text.startsWith(prefix + QStringLiteral("in_tiny.so. The plug-in's structure is 16 bytes")))
      << dialogs->asked[3].text.toStdString();
  // Every report is an error box with a single OK button.
  for (const TDialogRequest& r : dialogs->asked) {
    EXPECT_EQ(r.kind, mtError);
    EXPECT_EQ(r.buttons, Btn(mbOK));
  }
}

// ---- playing ----------------------------------------------------------------------------

TEST_F(EngineTest, PlayFallsBackToTheNextInputAndStopResets) {
  Add(QStringLiteral("in_a.so"), QStringLiteral("in_fake"));
  Add(QStringLiteral("in_b.so"), QStringLiteral("in_fake"));
  Add(QStringLiteral("out_fake.so"), QStringLiteral("out_fake"));
  Start();
  TWAInputPlugin* a = Input(QStringLiteral("in_a.so"));
  TWAInputPlugin* b = Input(QStringLiteral("in_b.so"));
  ASSERT_TRUE(a && b);
  // A nonzero play_result makes a's Play fail, so the engine must go on to b; blocks -1 keeps b
  // from posting the end message by itself.
  Set(a->Library, "play_result", 1);
  Set(b->Library, "blocks", -1);
  const QString path = home.file(QStringLiteral("song.tone"));

  // The starting volume is 128.0; the volume is otherwise taken as 0..1 and mapped to 0..255, so
  // 128.0 is clamped and reaches the plug-in as 255.
  EXPECT_EQ(engine->Volume(), 128.0);
  EXPECT_EQ(engine->Play(path), 0);
  EXPECT_TRUE(engine->IsPlaying());
  EXPECT_EQ(engine->CurrentInput(), b);
  EXPECT_TRUE(Contains(Log(a->Library), "Play " + path.toStdString()));
  EXPECT_TRUE(Contains(Log(b->Library), "Play " + path.toStdString()));
  EXPECT_TRUE(Contains(Log(b->Library), "SetVolume 255"));  // the initial volume lies above the range
  EXPECT_TRUE(trace.contains(QStringLiteral("Plugin ") + a->Path + QStringLiteral(" can play ") + path));
  EXPECT_TRUE(trace.contains(QStringLiteral("Plugin ") + b->Path + QStringLiteral(" can play ") + path));
  EXPECT_TRUE(trace.contains(QStringLiteral("Really starting the playback.")));
  EXPECT_EQ(engine->PlayingPath(), path);
  // playing_file returns the full UTF-8 byte length of the path but writes at most size-1 bytes
  // plus a NUL: with 8 bytes of room, the first 7 bytes of the path.
  char buf[8];
  EXPECT_EQ(b->Module->host->playing_file(buf, sizeof buf), path.toUtf8().size());
  EXPECT_EQ(QByteArray(buf), path.toUtf8().left(7));

  // 0.5 of 255 is 127.5, which reaches the plug-in as 128; a balance of -2 lies below -1 and is
  // clamped to the far left, -127.
  engine->SetVolume(0.5);
  engine->SetBalance(-2);
  EXPECT_TRUE(Contains(Log(b->Library), "SetVolume 128"));
  EXPECT_TRUE(Contains(Log(b->Library), "SetPan -127"));
  // The fake track is 180000 ms long: half gives 90000, and a fraction of 2 is held at the end,
  // 180000.
  engine->SeekFraction(0.5);
  engine->SeekFraction(2);
  EXPECT_TRUE(Contains(Log(b->Library), "SetOutputTime 90000"));
  EXPECT_TRUE(Contains(Log(b->Library), "SetOutputTime 180000"));
  // The plug-in reports its sample rate as 44 (kHz) from its playing thread, so the value is only
  // seen after the main thread has pumped its events.
  ASSERT_TRUE(PumpUntil([&] { return engine->SampleRate() == 44000; }));

  int rateChanges = 0;
  // Stop resets the sample rate from 44000 to -1 and must announce that change exactly once.
  engine->OnSampleRateChanged = [&] { ++rateChanges; };
  engine->Stop();
  EXPECT_FALSE(engine->IsPlaying());
  EXPECT_EQ(engine->CurrentInput(), nullptr);
  EXPECT_TRUE(trace.contains(QStringLiteral("Going to stop playback in dll: ") + b->Path));
  EXPECT_TRUE(Contains(Log(b->Library), "Stop"));
  EXPECT_EQ(engine->SampleRate(), -1);
  EXPECT_EQ(rateChanges, 1);
  EXPECT_EQ(engine->PlayingPath(), QString());
  // With nothing playing, playing_file answers -1.
  EXPECT_EQ(b->Module->host->playing_file(buf, sizeof buf), -1);

  // Nothing accepts the file: the engine stays idle.
  engine->Play(home.file(QStringLiteral("song.mp3")));
  EXPECT_FALSE(engine->IsPlaying());
  EXPECT_EQ(engine->CurrentInput(), nullptr);
}

TEST_F(EngineTest, WithoutAnOutputTheInputIsChosenButNothingPlays) {
  Add(QStringLiteral("in_a.so"), QStringLiteral("in_fake"));
  // The output named in the settings is not in the folder, so the engine has no output at all.
  EditSettings([](TSettingsValues& s) { s.OutputPlugin = QStringLiteral("out_gone.so"); });
  Start();
  engine->Play(QStringLiteral("x.tone"));
  EXPECT_EQ(engine->CurrentInput(), Input(QStringLiteral("in_a.so")));
  EXPECT_FALSE(engine->IsPlaying());
  // The input is chosen, but its Play is never called without an output.
  EXPECT_FALSE(Contains(Log(Input(QStringLiteral("in_a.so"))->Library), "Play x.tone"));
}

TEST_F(EngineTest, EndOfTrackEndsTheTrackOnceAndAStoppedTracksMessageIsDropped) {
  Add(QStringLiteral("in_a.so"), QStringLiteral("in_fake"));
  Add(QStringLiteral("out_fake.so"), QStringLiteral("out_fake"));
  Start();
  TWAInputPlugin* a = Input(QStringLiteral("in_a.so"));
  int ended = 0;
  engine->OnEndOfTrack = [&] { ++ended; };
  std::vector<unsigned> procMessages;
  // The window procedure sees each message the host delivers; only the end-of-track message may
  // arrive here.
  engine->SetWindowProc([&](unsigned msg, uintptr_t, intptr_t) {
    procMessages.push_back(msg);
    return intptr_t{0};
  });

  // The plug-in plays four blocks and posts the end message itself.
  Set(a->Library, "blocks", 4);
  engine->Play(QStringLiteral("one.tone"));
  ASSERT_TRUE(PumpUntil([&] { return ended == 1; }));
  // Ending the track clears the same state as Stop: nothing plays, no input is current and the
  // bitrate is unknown.
  EXPECT_FALSE(engine->IsPlaying());
  EXPECT_EQ(engine->CurrentInput(), nullptr);
  EXPECT_EQ(engine->Bitrate(), -1);
  EXPECT_TRUE(trace.contains(QStringLiteral("Winamp sim - End of track message.")));
  EXPECT_TRUE(trace.contains(QStringLiteral("Track has ended.")));
  EXPECT_EQ(procMessages, std::vector<unsigned>{CDZ_WM_ENDOFTRACK});

  // A second end message finds no track.
  a->Module->host->send(engine->MainWindow(), CDZ_WM_ENDOFTRACK, 0, 0);
  EXPECT_EQ(ended, 1);

  // An end message posted while track two played, delivered after track three started, is dropped.
  Set(a->Library, "blocks", -1);
  engine->Play(QStringLiteral("two.tone"));
  // post returns 1 once the message is queued; it is queued while track two plays and only
  // delivered by the pump after track three has started.
  EXPECT_EQ(a->Module->host->post(engine->MainWindow(), CDZ_WM_ENDOFTRACK, 0, 0), 1);
  engine->Stop();
  engine->Play(QStringLiteral("three.tone"));
  // Pumping delivers the stale message; track three must keep playing.
  PumpFor(100);
  EXPECT_TRUE(engine->IsPlaying());
  EXPECT_EQ(ended, 1);

  // One posted for the track that plays ends it.
  EXPECT_EQ(a->Module->host->post(engine->SimWindow(), CDZ_WM_ENDOFTRACK, 0, 0), 1);
  ASSERT_TRUE(PumpUntil([&] { return ended == 2; }));
  EXPECT_FALSE(engine->IsPlaying());
}

// ---- the window and the host services ---------------------------------------------------

TEST_F(EngineTest, MessagesReachTheProcedureOnTheMainThread) {
  Add(QStringLiteral("in_a.so"), QStringLiteral("in_fake"));
  Start();
  // The host services are reached through any input's module.
  const cdz_host* host = Input(QStringLiteral("in_a.so"))->Module->host;
  std::atomic<bool> onMain{false};
  // The procedure records whether it runs on the main thread and answers msg+wparam+lparam, so the
  // reply proves that it ran with the values the worker sent.
  engine->SetWindowProc([&](unsigned msg, uintptr_t wparam, intptr_t lparam) {
    onMain = IsMainThread();
    return static_cast<intptr_t>(msg + wparam + static_cast<uintptr_t>(lparam));
  });
  // -1 marks "no answer yet"; the real answer is CDZ_WM_USER+101.
  std::atomic<intptr_t> answer{-1};
  // send from the worker blocks until the main thread's pump has run the procedure, so the test
  // pumps until the answer appears and only then joins.
  std::thread worker([&] { answer = host->send(engine->MainWindow(), CDZ_WM_USER, 1, 100); });
  ASSERT_TRUE(PumpUntil([&] { return answer.load() != -1; }));
  worker.join();
  EXPECT_EQ(answer.load(), CDZ_WM_USER + 1 + 100);
  EXPECT_TRUE(onMain.load());

  // An address that belongs to no engine window: send and post both answer 0.
  cdz_window* stranger = reinterpret_cast<cdz_window*>(&answer);
  EXPECT_EQ(host->send(stranger, CDZ_WM_USER, 0, 0), 0);
  EXPECT_EQ(host->post(stranger, CDZ_WM_USER, 0, 0), 0);

  // config_string: overrides first, then the settings file; cut at a character boundary.
  std::unique_ptr<IniFile> ini = OpenSettingsFile();
  ASSERT_TRUE(ini);
  ini->WriteString(QStringLiteral("out_disk"), QStringLiteral("Folder"), QStringLiteral("/from/file"));
  ini->WriteString(QStringLiteral("out_disk"), QStringLiteral("Name"), QStringLiteral("Mot\u00F6rhead"));
  ASSERT_TRUE(ini->Save());
  char buf[64];
  // Section and key are found without regard to case, and the return value is the value's length
  // in bytes: "/from/file" is 10.
  EXPECT_EQ(host->config_string("OUT_DISK", "folder", buf, sizeof buf), 10);
  EXPECT_STREQ(buf, "/from/file");
  // An override given to the engine wins over the settings file.
  engine->SetConfigOverride(QStringLiteral("out_disk"), QStringLiteral("Folder"), QStringLiteral("/given"));
  EXPECT_EQ(host->config_string("out_disk", "Folder", buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "/given");
  // "Motörhead" is 10 UTF-8 bytes because ö takes 2. Five bytes of room leave 4 for text, which
  // would split the ö, so only "Mot" is written; the return value is still the full 10.
  EXPECT_EQ(host->config_string("out_disk", "Name", buf, 5), 10);  // "Motö" would need 5 bytes and the NUL
  EXPECT_STREQ(buf, "Mot");
  // A missing key answers -1 and leaves an empty string in the buffer.
  EXPECT_EQ(host->config_string("out_disk", "Missing", buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "");

  // The box goes through the dialog service; the information icon becomes an information dialog.
  EXPECT_EQ(host->message_box(engine->MainWindow(), "Hello", "Caption", CDZ_MB_ICONINFORMATION), mrOk);
  ASSERT_EQ(dialogs->asked.size(), 1u);
  EXPECT_EQ(dialogs->asked[0].text, QStringLiteral("Hello"));
  EXPECT_EQ(dialogs->asked[0].kind, mtInformation);
}

TEST_F(EngineTest, WithoutAnEngineEveryCallbackAnswersNothing) {
  Add(QStringLiteral("in_a.so"), QStringLiteral("in_fake"));
  Start();
  // The module is copied while the engine is alive; its function pointers lead into the host
  // itself, so they can still be called after the engine is gone.
  const In_Module callbacks = *Input(QStringLiteral("in_a.so"))->Module;  // the host's functions stay valid
  const cdz_hwnd main = engine->MainWindow();
  engine.reset();
  // Destroying the engine clears the static instance the callbacks look up.
  ASSERT_EQ(TWAPluginEngine::Instance(), nullptr);

  const cdz_host* host = callbacks.host;
  EXPECT_EQ(host->send(main, CDZ_WM_USER, 0, 0), 0);
  EXPECT_EQ(host->post(main, CDZ_WM_ENDOFTRACK, 0, 0), 0);
  EXPECT_EQ(host->message_box(main, "x", "y", 0), 0);
  char buf[16] = "unchanged";
  EXPECT_EQ(host->playing_file(buf, sizeof buf), -1);
  // Every callback answers a neutral value without an engine: 0 for the modes, -1 for the playing
  // file.
  EXPECT_EQ(callbacks.dsp_isactive(), 0);
  EXPECT_EQ(callbacks.SAGetMode(), 0);
  int specNch = -1, waveNch = -1;
  EXPECT_EQ(callbacks.VSAGetMode(&specNch, &waveNch), 0);
  short samples[4] = {1, 2, 3, 4};
  // The samples come back untouched and the frame count (2) is returned unchanged.
  EXPECT_EQ(callbacks.dsp_dosamples(samples, 2, 16, 2, 44100, sizeof samples), 2);
  EXPECT_EQ(samples[3], 4);
  // These return nothing; they must simply do nothing, and no dialog may appear.
  callbacks.SetInfo(128, 44, 2, 0);
  callbacks.VSAAddPCMData(samples, sizeof samples, 2, 16, 0);
  EXPECT_TRUE(dialogs->asked.empty());
}

// ---- stream values ----------------------------------------------------------------------

TEST_F(EngineTest, StreamValuesFromSetInfo) {
  Add(QStringLiteral("in_a.so"), QStringLiteral("in_fake"));
  Start();
  qint64 now = 1000;
  // An injected clock so the bitrate throttle can be driven in exact milliseconds.
  engine->SetTickSource([&] { return now; });
  int bitrates = 0, rates = 0, channels = 0;
  engine->OnBitrateChanged = [&] { ++bitrates; };
  engine->OnSampleRateChanged = [&] { ++rates; };
  engine->OnChannelsChanged = [&] { ++channels; };
  const In_Module& m = *Input(QStringLiteral("in_a.so"))->Module;

  // SetInfo takes bitrate, sample rate in kHz, channels and a flag; a sample rate of 0 is read as
  // 44100.
  m.SetInfo(128, 0, 2, 0);
  EXPECT_EQ(engine->SampleRate(), 44100);  // 0 stands for 44100
  EXPECT_EQ(engine->Bitrate(), 128);
  EXPECT_EQ(engine->Channels(), 2);
  // -1 in any field keeps the current value, and no change callback fires for it.
  m.SetInfo(-1, -1, -1, 0);  // leaves everything
  EXPECT_EQ(engine->SampleRate(), 44100);
  EXPECT_EQ(engine->Bitrate(), 128);
  EXPECT_EQ(engine->Channels(), 2);
  m.SetInfo(-1, 48, 1, 0);
  EXPECT_EQ(engine->SampleRate(), 48000);
  EXPECT_EQ(engine->Channels(), 1);
  // Two rate changes (unknown→44100, 44100→48000) and two channel changes (unknown→2, 2→1).
  EXPECT_EQ(rates, 2);
  EXPECT_EQ(channels, 2);

  now += 50;
  // A new bitrate within a short time of the last accepted change (here at 1000) is ignored; at
  // 1110 the gap of 110 ms is enough.
  m.SetInfo(192, -1, -1, 0);  // 50 ms after the last accepted change: not shown
  EXPECT_EQ(engine->Bitrate(), 128);
  now += 60;
  m.SetInfo(256, -1, -1, 0);
  EXPECT_EQ(engine->Bitrate(), 256);
  m.SetInfo(256, -1, -1, 0);  // unchanged
  // Only accepted, different values fire: 128 and 256; the ignored 192 and the repeated 256 do
  // not.
  EXPECT_EQ(bitrates, 2);

  // Stop makes them unknown, and the next track's first bitrate shows at once.
  engine->Stop();
  EXPECT_EQ(engine->Bitrate(), -1);
  EXPECT_EQ(engine->SampleRate(), -1);
  EXPECT_EQ(engine->Channels(), -1);
  // The clock still reads 1110, 0 ms after the last change, yet after Stop the first bitrate is
  // taken at once.
  m.SetInfo(320, -1, -1, 0);
  EXPECT_EQ(engine->Bitrate(), 320);
}

// ---- the sample chain -------------------------------------------------------------------

TEST_F(EngineTest, GainIsAppliedRoundedAndSaturated) {
  Add(QStringLiteral("in_a.so"), QStringLiteral("in_fake"));
  Start();
  const In_Module& m = *Input(QStringLiteral("in_a.so"))->Module;
  // Arguments to dsp_dosamples: 2 frames, 16 bits, 2 channels, the rate, and the buffer capacity
  // in bytes.
  struct Case {
    double gain;
    std::vector<short> in, out;
  };
  // Gains within 0.005 of 1 leave samples as they are (1000 stays 1000, not 1004). Halves round
  // away from zero (3*0.5 = 1.5 → 2, -3 → -2), and results are held to the 16-bit range (20000*2 →
  // 32767, while -16384*2 = -32768 fits exactly).
  const Case cases[] = {
      {1.004, {1000, -1000, 32767, -32768}, {1000, -1000, 32767, -32768}},
      {0.996, {1000, -1000, 32767, -32768}, {1000, -1000, 32767, -32768}},
      {0.5, {1000, -1000, 3, -3}, {500, -500, 2, -2}},
      {2.0, {20000, -20000, 100, -16384}, {32767, -32768, 200, -32768}},
  };
  for (const Case& c : cases) {
    engine->SetGain(c.gain);
    std::vector<short> s = c.in;
    EXPECT_EQ(m.dsp_dosamples(s.data(), 2, 16, 2, 44100, static_cast<int>(s.size() * 2)), 2);
    EXPECT_EQ(s, c.out) << "gain " << c.gain;
  }
}

// The fade out over blocks of uneven sizes: linear from full level, exactly 0 from its length
// on and never below, after the equalizer (which here makes all the sound: the chain is given
// silence), held across the fade's restart from a frame, gone after a cancel or a stop.
TEST_F(EngineTest, TheFadeOutFallsLinearlyToExactlyZeroAfterTheWholeChain) {
  Add(QStringLiteral("in_a.so"), QStringLiteral("in_fake"));
  Start();
  const In_Module& m = *Input(QStringLiteral("in_a.so"))->Module;
  constexpr short kLeft = 30001, kRight = -20000;
  // The hook fills the silent buffer with a constant stereo pair, so any sound after the chain
  // comes from the equalizer stage and the fade can only have acted after it; the loop steps by 2
  // because the chain runs stereo here.
  engine->SetEqualizerHook([](short* s, int frames, int, int nch, int, int) {
    for (int i = 0; i < frames * nch; i += 2) {
      s[i] = kLeft;
      s[i + 1] = kRight;
    }
    return frames;
  });
  // Runs blocks of the given frame counts; the frames that came out, left and right.
  const auto run = [&](std::initializer_list<int> blocks) {
    std::vector<short> out;
    for (int frames : blocks) {
      std::vector<short> s(size_t(frames) * 2, 0);
      EXPECT_EQ(m.dsp_dosamples(s.data(), frames, 16, 2, 44100, int(s.size() * 2)), frames);
      out.insert(out.end(), s.begin(), s.end());
    }
    return out;
  };
  constexpr int n = 441;  // 10 ms at 44.1 kHz
  engine->StartFadeOut(10);
  EXPECT_TRUE(engine->IsFadingOut());
  EXPECT_FALSE(engine->FadeOutSilent());
  // Blocks of uneven sizes that add up to 600 frames, crossing the 441-frame fade length inside
  // the 250-frame block.
  const std::vector<short> out = run({100, 37, 250, 53, 1, 159});
  ASSERT_EQ(out.size(), 600u * 2);
  for (int p = 0; p < 600; ++p) {
    // Frame p gets the gain (441-p)/441: frame 0 is at full level, frame 440 at 1/441 (30001/441 ≈
    // 68), and every frame from 441 on is exactly 0.
    const double g = p < n ? double(n - p) / n : 0;
    EXPECT_NEAR(out[size_t(2 * p)], kLeft * g, 0.5) << p;
    EXPECT_NEAR(out[size_t(2 * p + 1)], kRight * g, 0.5) << p;
    if (p >= n) {
      ASSERT_TRUE(out[size_t(2 * p)] == 0 && out[size_t(2 * p + 1)] == 0) << p;
    }
  }
  EXPECT_EQ(out[0], kLeft);
  EXPECT_NE(out[size_t(2 * (n - 1))], 0);  // the ramp's last step is the first 0
  // The fade counts every frame it has processed, silent ones included.
  EXPECT_EQ(engine->FadeOutFrames(), 600);
  EXPECT_TRUE(engine->FadeOutSilent());

  // Started again from a frame, it goes on from there.
  engine->StartFadeOut(10, 400);
  EXPECT_FALSE(engine->FadeOutSilent());
  const std::vector<short> on = run({2});
  EXPECT_NEAR(on[0], kLeft * 41.0 / n, 0.5);
  EXPECT_NEAR(on[2], kLeft * 40.0 / n, 0.5);

  // Cancel and Stop must both end the fade and bring back full level.
  for (const bool byStop : {false, true}) {
    if (byStop)
      engine->Stop();
    else
      engine->CancelFadeOut();
    EXPECT_FALSE(engine->IsFadingOut());
    EXPECT_EQ(run({3}), (std::vector<short>{kLeft, kRight, kLeft, kRight, kLeft, kRight}));
    // Restarting at frame 441 begins already silent, so the next pass checks that a silent fade is
    // also undone.
    engine->StartFadeOut(10, n);
  }
}

TEST_F(EngineTest, EqualizerAndDspModulesRunInOrderWithinTheBuffer) {
  Add(QStringLiteral("in_a.so"), QStringLiteral("in_fake"));
  Add(QStringLiteral("dsp_fake.so"), QStringLiteral("dsp_fake"));
  Start();
  const In_Module& m = *Input(QStringLiteral("in_a.so"))->Module;
  TWADSPPlugin* dsp = engine->DSPPlugins()[0].get();
  // Module 0 doubles the frame count; module 2 answers with a negative count.
  TWADSPModule* doubler = dsp->GetModule(0);
  TWADSPModule* broken = dsp->GetModule(2);
  ASSERT_TRUE(doubler && broken);
  EXPECT_EQ(dsp->GetModule(3), nullptr);
  EXPECT_EQ(doubler->Description(), QStringLiteral("Doubler"));

  std::vector<int> eqSeen;
  engine->SetEqualizerHook([&](short*, int frames, int, int, int, int capacity) {
    eqSeen = {frames, capacity};
    return frames;
  });
  engine->SetDSPModules({doubler});
  EXPECT_TRUE(engine->IsDSPActive(doubler));
  // Making a module active initialises it.
  EXPECT_TRUE(Contains(Log(dsp->Library), "Init Doubler"));

  // 2304 shorts hold 1152 stereo frames, and the capacity passed is 4608 bytes.
  std::vector<short> buf(576 * 2 * 2, 7);  // room for 1152 stereo frames
  EXPECT_EQ(m.dsp_dosamples(buf.data(), 576, 16, 2, 44100, 576 * 2 * 2 * 2), 1152);
  // The equalizer sees the original 576 frames, so it runs before the DSP module doubles them to
  // 1152.
  EXPECT_EQ(eqSeen, (std::vector<int>{576, 4608}));
  // A module claiming more frames than the buffer holds is held to the buffer.
  EXPECT_EQ(m.dsp_dosamples(buf.data(), 576, 16, 2, 44100, 576 * 2 * 2), 576);
  EXPECT_EQ(m.dsp_dosamples(buf.data(), 400, 16, 2, 44100, 576 * 2 * 2), 576);
  // A module answering less than nothing leaves no frames.
  engine->SetDSPModules({doubler, broken});
  // The negative answer of the second module turns the whole block into 0 frames, even after
  // Doubler.
  EXPECT_EQ(m.dsp_dosamples(buf.data(), 100, 16, 2, 44100, 576 * 2 * 2), 0);

  // Taking Doubler out of the active set quits it and clears its Initialised flag.
  engine->SetDSPModules({broken});
  EXPECT_TRUE(Contains(Log(dsp->Library), "Quit Doubler"));
  EXPECT_FALSE(doubler->Initialised);
  EXPECT_TRUE(trace.contains(QStringLiteral("DSP - Going to remove module Doubler")));
}

TEST_F(EngineTest, DspSettingsRestoreOrderAndActiveSet) {
  Add(QStringLiteral("dsp_a.so"), QStringLiteral("dsp_fake"));
  Add(QStringLiteral("DSP_b.so"), QStringLiteral("dsp_fake"));
  IniFile ini(home.file(QStringLiteral("dsp.ini")));
  const QString section = QStringLiteral("Player");
  // Names each module as plug-in file name, "#", module index.
  const auto describe = [](const std::vector<TWADSPModule*>& list) {
    QStringList out;
    for (TWADSPModule* m : list) out << m->Plugin->Path.section(QLatin1Char('/'), -1) + QLatin1Char('#') + QString::number(m->Index);
    return out;
  };

  Start();
  // Plug-ins are ordered by name without case, so dsp_a.so comes before DSP_b.so.
  engine->LoadSettings(ini, section);  // nothing stored: every module, in plug-in order, none active
  std::vector<TWADSPModule*> order;
  engine->GetDSPOrder(order);
  EXPECT_EQ(describe(order).join(QLatin1Char(' ')),
            QStringLiteral("dsp_a.so#0 dsp_a.so#1 dsp_a.so#2 DSP_b.so#0 DSP_b.so#1 DSP_b.so#2"));
  // After reversing, index 0 is DSP_b.so#2, 1 is DSP_b.so#1 and 4 is dsp_a.so#1.
  std::reverse(order.begin(), order.end());
  engine->SetDSPOrder(order);
  engine->SetDSPModuleActive(order[4], true);  // dsp_a.so#1
  engine->SetDSPModuleActive(order[1], true);  // DSP_b.so#1
  // Switched on and then off again, order[0] must end up inactive.
  engine->SetDSPModuleActive(order[0], true);
  engine->SetDSPModuleActive(order[0], false);
  std::vector<TWADSPModule*> active;
  engine->GetActiveDSP(active);
  // Active modules are listed in the chain order, not in the order they were switched on.
  EXPECT_EQ(describe(active), (QStringList{QStringLiteral("DSP_b.so#1"), QStringLiteral("dsp_a.so#1")}));
  engine->SaveSettings(ini, section);
  // Every module is stored, active or not: 2 plug-ins × 3 modules.
  EXPECT_EQ(ini.ReadInteger(section, QStringLiteral("DSPCount"), 0), 6);
  engine.reset();

  Start();
  engine->LoadSettings(ini, section);
  engine->GetDSPOrder(order);
  EXPECT_EQ(describe(order).join(QLatin1Char(' ')),
            QStringLiteral("DSP_b.so#2 DSP_b.so#1 DSP_b.so#0 dsp_a.so#2 dsp_a.so#1 dsp_a.so#0"));
  engine->GetActiveDSP(active);
  EXPECT_EQ(describe(active), (QStringList{QStringLiteral("DSP_b.so#1"), QStringLiteral("dsp_a.so#1")}));
  // Modules restored as active are initialised again on load.
  EXPECT_TRUE(active[0]->Initialised);
  engine.reset();

  // A plug-in taken out of the folder takes its modules with it.
  ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/DSP_b.so")));
  Start();
  engine->LoadSettings(ini, section);
  engine->GetDSPOrder(order);
  // The remaining modules keep their stored order, and only their active state is kept.
  EXPECT_EQ(describe(order).join(QLatin1Char(' ')), QStringLiteral("dsp_a.so#2 dsp_a.so#1 dsp_a.so#0"));
  engine->GetActiveDSP(active);
  EXPECT_EQ(describe(active), QStringList{QStringLiteral("dsp_a.so#1")});
}

// ---- visualisation ----------------------------------------------------------------------

TEST(VisBlockTest, RawBlocksAreReadWithinTheirBytes) {
  // ConvertRawVisBlock takes the bytes, their count, the channels and the bytes per sample; the
  // vis values come from each sample's high byte.
  winampVisModule m{};
  // A mono block of 1152 bytes holds 576 samples: both channels show each one.
  std::vector<uint8_t> mono(1152);
  // Little-endian 16-bit samples: byte 2k+1 is the high byte of sample k, so the vis value of
  // sample 575 is 575 % 256 = 63.
  for (int k = 0; k < 576; ++k) mono[2 * k + 1] = static_cast<uint8_t>(k);
  ConvertRawVisBlock(mono.data(), static_cast<int>(mono.size()), 1, 2, &m);
  EXPECT_EQ(m.spectrumNch, 2);
  EXPECT_EQ(m.waveformData[0][575], 575 % 256);
  EXPECT_EQ(m.waveformData[1][575], 575 % 256);
  EXPECT_EQ(m.spectrumData[1][300], 300 % 256);

  // A short stereo block: the frames it does not hold are silence.
  std::vector<uint8_t> stereo(400, 0x11);  // 100 frames
  ConvertRawVisBlock(stereo.data(), static_cast<int>(stereo.size()), 2, 2, &m);
  EXPECT_EQ(m.waveformData[0][99], 0x11);
  EXPECT_EQ(m.waveformData[1][99], 0x11);
  EXPECT_EQ(m.waveformData[0][100], 0);
  EXPECT_EQ(m.spectrumData[1][575], 0);

  // 8-bit samples are unsigned: 0x80 is silence.
  std::vector<uint8_t> bytes8(576, 0x80);
  ConvertRawVisBlock(bytes8.data(), static_cast<int>(bytes8.size()), 1, 1, &m);
  EXPECT_EQ(m.waveformData[0][10], 0);
}

TEST_F(EngineTest, VisualisationRendersTheStoredBlockAndQuits) {
  Add(QStringLiteral("in_a.so"), QStringLiteral("in_fake"));
  Add(QStringLiteral("out_fake.so"), QStringLiteral("out_fake"));
  Add(QStringLiteral("vis_fake.so"), QStringLiteral("vis_fake"));
  Start();
  const In_Module& m = *Input(QStringLiteral("in_a.so"))->Module;
  TWAVisPlugin* vis = engine->VisPlugins()[0].get();
  int specNch = 0, waveNch = 0;
  // Before a visualisation runs, the mode reports 0.
  EXPECT_EQ(m.VSAGetMode(&specNch, &waveNch), 0);

  engine->SetVisActive(true);
  ASSERT_TRUE(engine->IsVisActive());
  // Starting the module calls its Init with the rate and the channels, 44100 and 2.
  EXPECT_TRUE(Contains(Log(vis->Library), "Init 44100 2"));
  EXPECT_EQ(vis->Module->hwndParent, engine->MainWindow());
  EXPECT_EQ(m.VSAGetMode(&specNch, &waveNch), 1);
  EXPECT_EQ(specNch, 2);
  EXPECT_EQ(waveNch, 2);

  // A mono block exactly as long as its bytes (the address sanitizer watches its end).
  std::unique_ptr<short[]> block(new short[576]);
  // The high byte of sample k is k % 100, so waveform[x][99] is 99 and spectrum[1][575] is 75.
  for (int k = 0; k < 576; ++k) block[k] = static_cast<short>((k % 100) << 8);
  m.VSAAddPCMData(block.get(), 576 * 2, 1, 16, 0);
  block.reset();
  auto snapshot = reinterpret_cast<int (*)(unsigned char*, unsigned char*)>(::dlsym(vis->Library, "fake_snapshot"));
  ASSERT_NE(snapshot, nullptr);
  unsigned char spectrum[2][576], waveform[2][576];
  // Rendering happens on the visualisation thread; pump until the plug-in's snapshot shows the
  // mono block copied into channel 1.
  ASSERT_TRUE(PumpUntil([&] { return snapshot(spectrum[0], waveform[0]) > 0 && waveform[1][99] == 99; }));
  EXPECT_EQ(waveform[0][99], 99);
  EXPECT_EQ(spectrum[1][575], 575 % 100);
  EXPECT_TRUE(trace.contains(QStringLiteral("Going to render Visualization.")));

  // Stopping is asynchronous: the thread finishes and Quit is called later, so the test pumps
  // until the plug-in logs Quit.
  engine->SetVisActive(false);
  ASSERT_TRUE(PumpUntil([&] { return Contains(Log(vis->Library), "Quit"); }));
  EXPECT_FALSE(engine->IsVisActive());
  EXPECT_EQ(m.VSAGetMode(&specNch, &waveNch), 0);
  EXPECT_TRUE(trace.contains(QStringLiteral("Visualization thread finished.")));
  EXPECT_TRUE(trace.contains(QStringLiteral("Going to call Visualization Quit.")));

  // Started again and left running, it is stopped with the engine.
  engine->SetVisActive(true);
  ASSERT_TRUE(engine->IsVisActive());
  // Destroying the engine must stop a visualisation still running without help from the test.
  engine.reset();
}

// ---- track information ------------------------------------------------------------------

TEST_F(EngineTest, ReadInfoSplitsArtistAndTitle) {
  // ReadInfo looks up artists in the library, so a library database must be open first.
  ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
  Add(QStringLiteral("in_a.so"), QStringLiteral("in_fake"));
  Start();
  const TSongRef song = MakeRef<TSongListData>();
  song->SongPath = QStringLiteral("/music/x.fake");
  EXPECT_EQ(engine->ReadInfo(*song), 0);
  EXPECT_EQ(song->Artist, QStringLiteral("Artist X"));
  EXPECT_EQ(song->SongTitle, QStringLiteral("Song Y"));
  // The artist id is the one the library holds for the name in lower case, and it is a real row
  // (above 0).
  EXPECT_EQ(song->IDArtist, FindOrCreateArtist(QStringLiteral("artist x"), false));
  EXPECT_GT(song->IDArtist, 0);
  EXPECT_EQ(song->SongLength, 180000);
  song->SongPath = QStringLiteral("/music/x.mp3");
  // No input accepts ".mp3", so ReadInfo answers -1.
  EXPECT_EQ(engine->ReadInfo(*song), -1);
  // The engine is destroyed before the library connection is cleared.
  engine.reset();
  SetLibraryConnection(nullptr);
}
}  // namespace
