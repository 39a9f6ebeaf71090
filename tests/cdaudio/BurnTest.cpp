// Burning audio CDs: tracks of mixed formats through the decoder helper into a BIN/CUE image
// that is read back as a disc (table of contents, CD-Text, the ripped samples); the refusals
// before anything is decoded or written; a track that fails to decode, and a cancel, leave no
// image and no temporary file; the command line; a real drive when there is one.
#include <gtest/gtest.h>

#include <QDir>
#include <sys/stat.h>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/Pump.h"
#include "appcore/AppCore.h"
#include "cdaudio/CdBurn.h"
#include "cdaudio/CdRip.h"
#include "cdaudio/CueImageWriter.h"
#include "cdaudio/GenDecode.h"
#include "cdaudio/LibburnDrive.h"
#include "formats/TagFixtures.h"
#include "scanning/CdDisc.h"
#include "scanning/SongStore.h"
#include "support/TestSupport.h"

namespace {
constexpr int kFrame = kCdFrameBytes;

// Rounds up to whole frames. For example, 3 frames plus 1 byte gives 4.
int64_t FramesOf(int64_t bytes) { return (bytes + kFrame - 1) / kFrame; }

// Every sample a source hands out as 16-bit stereo.
QByteArray DecodeAll(TPcmSource& source) {
  // Stereo output is asked for, so mono sources are compared in the same 16-bit stereo layout.
  source.SetOutChannels(2);
  QByteArray pcm;
  int bytes = 0;
  const char* data = nullptr;
  while (source.ReadBlock(bytes, data) == 0 && bytes > 0) pcm.append(data, bytes);
  return pcm;
}

// Each test gets its own home with a settings file, a started core, and a burn environment whose
// temporary folder lies inside the home.
class Burn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings file is written before Start so the core finds the built plugins.
    WriteAll(home.file(QStringLiteral("Cadenzo.ini")),
             "[System]\nWAPluginPath=" + BuiltProgram(QStringLiteral("plugins")).toUtf8() + "\n");
    ASSERT_EQ(core.Start(), QString());
    // Input plugins are mapped by extension. The ffmpeg plugin handles MP3 and WAV, and a
    // test-only decoder handles FAKE files.
    env.Convert.Inputs = {{BuiltProgram(QStringLiteral("plugins/in_ffmpeg.so")), {QStringLiteral("MP3"), QStringLiteral("WAV")}},
                          {QStringLiteral(TEST_DECODER_PLUGIN_DIR "/in_decodefake.so"), {QStringLiteral("FAKE")}}};
    env.Convert.Helper = BuiltProgram(QStringLiteral("cadenzo-decoder"));
    env.Convert.Timeouts.blockMs = 2000;
    // The temporary folder is kept inside the home, so TempFiles sees exactly what a burn leaves
    // behind.
    env.TempDir = home.file(QStringLiteral("tmp"));
    QDir().mkpath(env.TempDir);
  }

  // A sine of `samples` frames at rate with channels, as WAV; its raw samples in *raw.
  QString Tone(const QString& name, int64_t samples, int rate = 44100, int channels = 2, QByteArray* raw = nullptr) {
    const QString path = home.file(name);
    const QStringList synth{QStringLiteral("synth"), QString::number(samples) + u's', QStringLiteral("sine"),
                            QStringLiteral("523"), QStringLiteral("vol"), QStringLiteral("0.5")};
    const QStringList format{QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"), QString::number(channels)};
    // The format options are given both before -n (the input side) and before the output path, so
    // sox neither resamples nor remixes. The -D option turns dithering off.
    tagtest::Run(QStringLiteral("sox"), QStringList{QStringLiteral("-D")} + format + QStringList{QStringLiteral("-n")} + format +
                                            QStringList{QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                                                        QStringLiteral("signed"), path} + synth);
    if (raw) {
      const QString r = path + QStringLiteral(".raw");
      // A headerless copy of the samples is made for byte comparisons, then removed so it does not
      // stay in the home.
      tagtest::Run(QStringLiteral("sox"), QStringList{path, QStringLiteral("-t"), QStringLiteral("raw")} + QStringList{r});
      *raw = ReadAll(r);
      QFile::remove(r);
    }
    return path;
  }
  // A track as the library reads it; a file no reader knows gets its record by hand.
  static TBurnTrack Track(const QString& path, const QString& title = {}, const QString& performer = {}, int ms = 0) {
    TBurnTrack t;
    t.Song = MakeRef<TSongListData>();
    if (LoadSongForPath(path, *t.Song, {}, false, true, false, true) != 0) {
      t.Song->SongPath = path;
      t.Song->SongLength = ms;
    }
    t.Title = title;
    t.Performer = performer;
    return t;
  }
  // Hidden files are listed as well, so a dot-named temporary file also counts as left over.
  QStringList TempFiles() const { return QDir(env.TempDir).entryList(QDir::Files | QDir::Hidden); }
  QStringList ImageFolder() const { return QDir(home.file(QStringLiteral("cd"))).entryList(QDir::Files | QDir::Hidden); }

  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  TAppCore core{TCoreParts::LibraryTool()};
  TBurnEnvironment env;
  // The BIN is written next to this sheet, in the cd folder that ImageFolder lists.
  const QString cue = home.file(QStringLiteral("cd/disc.cue"));
};
}  // namespace

TEST_F(Burn, MixedTracksReadBackAsTheDecodedSourcesInWholeFrames) {
  QByteArray wavPcm, oddPcm;
  const QString wav = Tone(QStringLiteral("a.wav"), 44100 * 2, 44100, 2, &wavPcm);
  const QString odd = Tone(QStringLiteral("odd.wav"), 588 * 70 + 301, 44100, 2, &oddPcm);  // a partial last frame
  // This 2-second mono tone at 22.05 kHz has to be converted to 44.1 kHz stereo by the burn.
  const QString mono = Tone(QStringLiteral("mono.wav"), 22050 * 2, 22050, 1);
  const QString mp3 = home.file(QStringLiteral("b.mp3"));
  // The MP3 is made from a 3-second tone. Its expected samples are whatever the decoder yields,
  // not the tone itself.
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), Tone(QStringLiteral("b.wav"), 44100 * 3), mp3});
  QString error;
  QByteArray mp3Pcm;
  {
    std::unique_ptr<TGenDecode> d = OpenDecoder(mp3, env.Convert, &error);
    ASSERT_TRUE(d) << error.toStdString();
    mp3Pcm = DecodeAll(*d);
  }
  // More than 2 seconds of 16-bit stereo must come out of the decoder: 44100 × 4 bytes × 2.
  ASSERT_GT(mp3Pcm.size(), 44100 * 4 * 2);

  TBurnJob job;
  job.Title = QStringLiteral("Mixed \"Bag\"");
  job.Performer = QStringLiteral("Various");
  job.Tracks = {Track(wav, QStringLiteral("First"), QStringLiteral("Ann")), Track(mp3, QStringLiteral("Say \"hi\"\nagain"), QStringLiteral("Bob")),
                Track(mono, QStringLiteral("Mono"), QStringLiteral("Cy")), Track(odd, QStringLiteral("Odd"), QStringLiteral("Dee"))};
  job.Options.CdText = true;
  job.Options.Mode = bmTestAndBurn;
  int tempMode = -1;  // of the first decoded track while it is there
  TBurnControl control;
  control.progress = [&](const QString&, double) {
    const QStringList temps = TempFiles();
    // On every progress call, the first temporary file is checked and its permission bits are
    // recorded once.
    struct stat st {};
    if (tempMode < 0 && !temps.isEmpty() && ::stat(QFile::encodeName(env.TempDir + u'/' + temps.front()).constData(), &st) == 0)
      tempMode = static_cast<int>(st.st_mode & 0777);
  };
  TCueImageWriter writer(cue);
  const TBurnOutcome out = RunBurn(job, writer, env, control);
  ASSERT_EQ(out.Result, erOk) << out.Error.toStdString();
  // A successful burn removes every decoded temporary file.
  EXPECT_EQ(TempFiles(), QStringList());
  EXPECT_EQ(tempMode, 0600);  // the decoded tracks were in the temporary folder, private
  EXPECT_EQ(ImageFolder(), (QStringList{QStringLiteral("disc.bin"), QStringLiteral("disc.cue")}));

  std::unique_ptr<TCdDisc> disc = TCdDisc::Open(cue, &error);
  ASSERT_TRUE(disc) << error.toStdString();
  ASSERT_EQ(disc->Tracks().size(), 4u);
  EXPECT_EQ(disc->AlbumTitle(), QStringLiteral("Mixed Bag"));
  EXPECT_EQ(disc->AlbumPerformer(), QStringLiteral("Various"));
  EXPECT_EQ(disc->Tracks()[1].Title, QStringLiteral("Say hi again"));
  EXPECT_EQ(disc->Tracks()[3].Performer, QStringLiteral("Dee"));
  // The mono entry is empty because that track is checked on its own below.
  const std::vector<QByteArray> sources{wavPcm, mp3Pcm, QByteArray(), oddPcm};
  TRipOptions straight;
  // Paranoia is off, so the track is read straight and must match the sources byte for byte.
  straight.Paranoia = false;
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TCdTrack& t = disc->Tracks()[i];
    TCdTrackSource reader(*disc, t, straight);
    const QByteArray ripped = DecodeAll(reader);
    if (i == 2) {  // 22.05 kHz mono: twice the samples, both channels the same
      // The source is 44100 mono samples at 22.05 kHz, which is 88200 at 44.1 kHz. At 4 bytes per
      // stereo sample that is 352800 bytes: 22050 × 2 × 2 × 4.
      EXPECT_EQ(t.Sectors, FramesOf(int64_t{22050} * 2 * 2 * 4));
      const auto* s = reinterpret_cast<const int16_t*>(ripped.constData());
      int peak = 0;
      // The samples are walked in left/right pairs. Each pair must be equal, and the largest
      // magnitude is kept.
      for (qsizetype k = 0; k + 1 < ripped.size() / 2; k += 2) {
        ASSERT_EQ(s[k], s[k + 1]) << k;
        peak = std::max(peak, std::abs(int{s[k]}));
      }
      // A tone at volume 0.5 peaks near half of 32768. The margin allows for the rate conversion.
      EXPECT_NEAR(peak, 16384, 600);
      continue;
    }
    EXPECT_EQ(t.Sectors, FramesOf(sources[i].size()));
    ASSERT_EQ(ripped.size(), t.Sectors * kFrame);
    EXPECT_TRUE(ripped.startsWith(sources[i]));
    // Past the source's bytes, only zeros fill the track up to its whole last frame.
    EXPECT_EQ(ripped.mid(sources[i].size()), QByteArray(ripped.size() - sources[i].size(), '\0'));  // silence after
  }
}

TEST_F(Burn, RefusalsComeBeforeAnythingIsDecodedOrWritten) {
  const QString wav = Tone(QStringLiteral("a.wav"), 44100 * 3);  // 225 frames
  struct Case {
    const char* name;
    int64_t capacity;
    int64_t tempFree, imageFree;
    bool existing;
    const char* says;
  };
  // Each case sets one limit, and the other two stay at -1. A disc with room for only 200 frames
  // past the pregap cannot hold two 225-frame tracks.
  const Case cases[] = {
      {"disc too small", kCdPregapFrames + 200, -1, -1, false, "but the disc holds only 0:05"},
      {"temporary folder full", kCd80MinFrames, 100000, -1, false, "has 0.0 MB free, but the decoded tracks need 1.1 MB"},
      {"image folder full", kCd80MinFrames, -1, 1000000, false, "has 0.9 MB free, but the image needs 1.1 MB"},
      {"image exists", kCd80MinFrames, -1, -1, true, "already exists; it was kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The image folder is cleared between cases. Only the last case puts a file of its own there.
    QDir(home.file(QStringLiteral("cd"))).removeRecursively();
    if (c.existing) {
      QDir().mkpath(home.file(QStringLiteral("cd")));
      WriteAll(home.file(QStringLiteral("cd/disc.bin")), "mine");
    }
    // The lambdas capture the case by reference. They are used only during this iteration's
    // RunBurn.
    env.FreeBytes = [&c](const QString&) { return c.tempFree; };
    TCueImageWriter writer(cue, false, c.capacity);
    writer.FreeBytes = [&c](const QString&) { return c.imageFree; };
    TBurnJob job;
    job.Tracks = {Track(wav), Track(wav)};
    bool decoded = false;
    TBurnControl control;
    // A progress fraction above zero would mean decoding had begun. Each refusal has to come
    // before that.
    control.progress = [&](const QString&, double f) { decoded = decoded || f > 0; };
    const TBurnOutcome out = RunBurn(job, writer, env, control);
    EXPECT_EQ(out.Result, erFailed);
    EXPECT_TRUE(out.Error.contains(QLatin1String(c.says))) << out.Error.toStdString();
    EXPECT_FALSE(decoded);
    EXPECT_EQ(TempFiles(), QStringList());
    EXPECT_EQ(ImageFolder(), c.existing ? QStringList{QStringLiteral("disc.bin")} : QStringList());
  }
  // The file that was already there keeps its contents.
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("cd/disc.bin"))), "mine");
}

TEST_F(Burn, ATrackThatFailsToDecodeStopsTheJobBeforeWriting) {
  const QString broken = home.file(QStringLiteral("broken.fake"));
  // This is input for the fake decoder. The test expects decoding it to fail.
  WriteAll(broken, "3000 44100 2 error\n");
  const QString wav = Tone(QStringLiteral("a.wav"), 44100 * 2);
  TBurnJob job;
  // The broken file is the second of three tracks, so the job has to stop before the third and
  // before writing.
  job.Tracks = {Track(wav), Track(broken, {}, {}, 3000), Track(wav)};
  TCueImageWriter writer(cue);
  const TBurnOutcome out = RunBurn(job, writer, env, {});
  EXPECT_EQ(out.Result, erFailed);
  EXPECT_TRUE(out.Error.startsWith(QStringLiteral("Problem while decoding file ") + broken + QStringLiteral(", burning terminated.")))
      << out.Error.toStdString();
  EXPECT_TRUE(out.Error.contains(QStringLiteral("damaged"))) << out.Error.toStdString();  // the decoder's own words
  // Spoilt is false because nothing was written when the job stopped.
  EXPECT_FALSE(out.Spoilt);
  EXPECT_EQ(TempFiles(), QStringList());
  EXPECT_EQ(ImageFolder(), QStringList());
}

TEST_F(Burn, CancelWhilePreparingLeavesNothing) {
  const QString wav = Tone(QStringLiteral("a.wav"), 44100 * 4);
  TBurnJob job;
  job.Tracks = {Track(wav), Track(wav), Track(wav)};
  int tempsDuring = 0;
  TBurnControl control;
  bool stop = false;
  control.progress = [&](const QString& text, double) {
    tempsDuring = std::max(tempsDuring, static_cast<int>(TempFiles().size()));
    // Cancellation is requested as soon as the second track's preparation is reported. `cancelled`
    // returns that flag when polled.
    stop = stop || text.startsWith(QStringLiteral("Preparing track 2 of 3"));
  };
  control.cancelled = [&] { return stop; };
  TCueImageWriter writer(cue);
  const TBurnOutcome out = RunBurn(job, writer, env, control);
  EXPECT_EQ(out.Result, erCancelled);
  EXPECT_GE(tempsDuring, 1);
  EXPECT_EQ(TempFiles(), QStringList());
  EXPECT_EQ(ImageFolder(), QStringList());
}

TEST_F(Burn, AJobOnAWorkerTellsItsOutcome) {
  const QString wav = Tone(QStringLiteral("a.wav"), 44100);
  TBurnJob job;
  // The missing file's length is given by hand, so the job reaches decoding and fails there.
  job.Tracks = {Track(wav), Track(home.file(QStringLiteral("gone.wav")), {}, {}, 1000)};
  std::vector<TBurnOutcome> outcomes;
  auto finished = [&outcomes](const TBurnOutcome& o) { outcomes.push_back(o); };
  ASSERT_TRUE(StartBurn(job, std::make_unique<TCueImageWriter>(cue), env, finished));
  // The pump waits until the outcome has arrived and the worker thread has ended.
  ASSERT_TRUE(PumpUntil([&] { return outcomes.size() == 1 && TThreadsManager::Instance().ThreadsRunning() == 0; }));
  EXPECT_EQ(outcomes[0].Result, erFailed);
  // Without the missing track, the same job should succeed.
  job.Tracks.pop_back();
  ASSERT_TRUE(StartBurn(job, std::make_unique<TCueImageWriter>(cue), env, finished));
  ASSERT_TRUE(PumpUntil([&] { return outcomes.size() == 2 && TThreadsManager::Instance().ThreadsRunning() == 0; }));
  EXPECT_EQ(outcomes[1].Result, erOk) << outcomes[1].Error.toStdString();
  // Each finished job reports through one dialog, so two jobs give two messages.
  ASSERT_EQ(dialogs->asked.size(), 2u);
  EXPECT_TRUE(dialogs->asked[0].text.startsWith(QStringLiteral("Problem while decoding file "))) << dialogs->asked[0].text.toStdString();
  EXPECT_EQ(dialogs->asked[1].text, QStringLiteral("Burning was successfully finished."));
  EXPECT_EQ(TempFiles(), QStringList());
  // An empty job is refused at once, with a third dialog message.
  EXPECT_FALSE(StartBurn({}, std::make_unique<TCueImageWriter>(cue), env));  // nothing selected: said, and nothing started
  EXPECT_EQ(dialogs->asked.back().text, QStringLiteral("Please select songs to be burnt."));
}

TEST(CueSheet, TagTextIsQuotedCleanAndBounded) {
  // Quotes are removed, a CR LF pair and a tab each become one space, the control character is
  // dropped, and the ends are trimmed.
  EXPECT_EQ(CueQuoted(QStringLiteral("  A \"b\"\r\nc\td\x01 ")), QStringLiteral("\"A b c d\""));
  EXPECT_EQ(CueQuoted(QString(100, u'x')), u'"' + QString(80, u'x') + u'"');
  // The emoji takes two UTF-16 units after 79 characters, so it would pass 80 and is dropped
  // whole.
  EXPECT_EQ(CueQuoted(QString(79, u'x') + QStringLiteral("\U0001F600")), u'"' + QString(79, u'x') + u'"');  // no half character
  // 75 frames make a second, so 61 seconds and 7 frames print as 01:01:07.
  EXPECT_EQ(CueTime(75 * 61 + 7), QStringLiteral("01:01:07"));
}

TEST_F(Burn, CommandLineBurnsAnImage) {
  // The settings file points the command line's temporary folder at the fixture's, so TempFiles
  // checks what it leaves.
  WriteAll(home.file(QStringLiteral("Cadenzo.ini")), "[System]\nWAPluginPath=" + BuiltProgram(QStringLiteral("plugins")).toUtf8() +
                                                         "\nTempDir=" + env.TempDir.toUtf8() + "/\n");
  const QString wav = Tone(QStringLiteral("a.wav"), 44100 * 2);
  const QString mp3 = home.file(QStringLiteral("b.mp3"));
  // The MP3's title and artist tags are read back below as track 2's CD-Text.
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("Tagged"), QStringLiteral("--ta"),
                                        QStringLiteral("Singer"), Tone(QStringLiteral("b.wav"), 44100 * 2), mp3});
  const QStringList base{QStringLiteral("--home"), home.path(), QStringLiteral("burn"), QStringLiteral("--image"), cue};
  TCliResult r = RunCli(base + QStringList{QStringLiteral("--cd-text"), QStringLiteral("--level"), wav, mp3});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("Preparing track 2 of 2"))) << r.out.toStdString();
  QString error;
  std::unique_ptr<TCdDisc> disc = TCdDisc::Open(cue, &error);
  ASSERT_TRUE(disc) << error.toStdString();
  ASSERT_EQ(disc->Tracks().size(), 2u);
  EXPECT_EQ(disc->Tracks()[1].Title, QStringLiteral("Tagged"));
  EXPECT_EQ(disc->Tracks()[1].Performer, QStringLiteral("Singer"));
  EXPECT_EQ(TempFiles(), QStringList());

  // Without --replace, a run that would overwrite the existing image is refused.
  r = RunCli(base + QStringList{wav});  // the image exists now
  EXPECT_NE(r.code, 0);
  EXPECT_TRUE(r.err.contains(QStringLiteral("already exists"))) << r.err.toStdString();
  // With --replace and a missing input, the run fails and names the missing file.
  r = RunCli(base + QStringList{QStringLiteral("--replace"), home.file(QStringLiteral("missing.wav"))});
  EXPECT_NE(r.code, 0);
  EXPECT_TRUE(r.err.contains(QStringLiteral("missing.wav"))) << r.err.toStdString();
  EXPECT_TRUE(TCdDisc::Open(cue, &error));  // a failed run keeps the image there was
}

TEST(BurnDrive, ALibburnFileDriveIsRefusedAsNoCd) {
  TempHome home;
  // libburn's pseudo-drive on a file: the whole way to the medium check, without hardware.
  TLibburnDrive drive(QStringLiteral("stdio:") + home.file(QStringLiteral("fake.iso")));
  QString error;
  EXPECT_LT(drive.CapacityFrames(&error), 0);
  EXPECT_FALSE(error.isEmpty());
}

TEST(BurnDrive, ARealDriveReportsItsDisc) {
  QString error;
  const std::vector<TBurnDrive> drives = ScanBurnDrives(&error);
  // Without a CD writer, the test is skipped and reports any scan error.
  if (drives.empty()) GTEST_SKIP() << "burn_drive_scan found no CD writer" << (error.isEmpty() ? "" : ": ") << error.toStdString();
  // Only looked at, never written: the disc's room, or why it cannot be written.
  auto dialogs = ScriptedDialogs::Install();
  dialogs->answer(101);  // "Con&tinue" on a written CD-RW
  TLibburnDrive drive(drives.front().Address);
  const int64_t capacity = drive.CapacityFrames(&error);
  EXPECT_TRUE(capacity > 0 || !error.isEmpty());
  // The text is for the drive's last listed speed, or a fixed value when it lists none. It only
  // has to be non-empty.
  EXPECT_FALSE(BurnSpeedText(drives.front().Speeds.empty() ? 1764 : drives.front().Speeds.back()).isEmpty());
}
