// Volume analysis on a library: files decoded by the shipped FFmpeg plug-in in the decoder
// helper, measured (EBU R128), the values stored; failures and silence never stored as results;
// the conversion leveled by the measured gain.
#include <gtest/gtest.h>

#include <QDir>
#include <cmath>
#include <cstring>

#include "Comps/DialogService.h"
#include "appcore/AppCore.h"
#include "cdaudio/VolumeAnalysis.h"
#include "core/Settings.h"
#include "formats/TagFixtures.h"
#include "library/DBPlus.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"
#include "support/TestSupport.h"

namespace {
class VolumeAnalysis : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteAll(home.file(QStringLiteral("Cadenzo.ini")),
             "[System]\nWAPluginPath=" + BuiltProgram(QStringLiteral("plugins")).toUtf8() + "\n");
    ASSERT_EQ(core.Start(), QString());
    env.Inputs = {{BuiltProgram(QStringLiteral("plugins/in_ffmpeg.so")), {QStringLiteral("MP3"), QStringLiteral("WAV")}},
                  {QStringLiteral(TEST_DECODER_PLUGIN_DIR "/in_decodefake.so"), {QStringLiteral("FAKE")}}};
    env.Helper = BuiltProgram(QStringLiteral("cadenzo-decoder"));
    env.Timeouts.blockMs = 2000;
    EditSettings([](TSettingsValues& v) {
      v.NormalizeNewOnly = true;
      v.NormalizePreventClipping = true;
    });
  }

  // A 1 kHz stereo sine at level dBFS (peak), 16-bit, without dither.
  QString Sine(const QString& name, double level, double seconds = 10, int rate = 48000) {
    const QString path = home.file(name);
    tagtest::Run(QStringLiteral("sox"), {QStringLiteral("-D"), QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate),
                                         QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"),
                                         path, QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                                         QStringLiteral("1000"), QStringLiteral("vol"), QString::number(level) + QStringLiteral("dB")});
    return path;
  }
  // A library track for path (its record filled by hand when no reader knows the file).
  static TSongRef Stored(const QString& path) {
    TSongRef song = MakeRef<TSongListData>();
    if (LoadSongForPath(path, *song, {}, false, true, false, true) != 0) {
      song->SongPath = path;
      song->SongTitle = QStringLiteral("Fake");
    }
    song->IDMedia = MediaIdOfPath(path, true);
    EXPECT_TRUE(StoreSong(*song));
    return song;
  }
  // The stored peak and gain of a track.
  static std::pair<double, double> Row(const TSongListData& song) {
    auto q = OpenString(QStringLiteral("SELECT MaxSample, NormalizeTrack FROM Songs WHERE ID = ?"), {song.ID});
    return {q->Float(0), q->Float(1)};
  }

  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  TAppCore core{TCoreParts::LibraryTool()};
  TConvertEnvironment env;
};
}  // namespace

TEST_F(VolumeAnalysis, TheEbuReferenceToneMeasuresMinus23Lufs) {
  TTrackLoudness m;
  QString error;
  ASSERT_EQ(MeasureLoudness(Sine(QStringLiteral("tone.wav"), -23), env, {}, &m, &error), erOk) << error.toStdString();
  EXPECT_NEAR(m.Loudness, -23.0, 0.1);
  EXPECT_NEAR(m.Gain, 5.0, 0.1);
  EXPECT_NEAR(m.Peak, std::pow(10.0, -23.0 / 20), 1e-3);
}

TEST_F(VolumeAnalysis, ResultsAreStoredAndAnalysedTracksSkippedUnlessAskedAgain) {
  TSongRef loud = Stored(Sine(QStringLiteral("loud.wav"), -6, 4));
  TSongRef quiet = Stored(Sine(QStringLiteral("quiet.wav"), -30, 4));
  TSongRef third = Stored(Sine(QStringLiteral("third.wav"), -12, 4));
  env.Jobs = 2;
  EXPECT_EQ(AnalyzeTracks({loud.get(), quiet.get(), third.get()}, env), (std::vector<int>{0, 0, 0}));
  const auto [loudPeak, loudGain] = Row(*loud);
  EXPECT_NEAR(loudPeak, std::pow(10.0, -6.0 / 20), 1e-3);
  EXPECT_NEAR(loudGain, 5.0 - 17.0, 0.15);  // 17 dB above the reference tone
  EXPECT_NEAR(Row(*quiet).second, 5.0 + 7.0, 0.15);
  EXPECT_NEAR(Row(*third).second, 5.0 - 11.0, 0.15);
  EXPECT_EQ(loud->NormalizeTrack, loudGain);  // the record took the stored values

  // "Only new tracks": a track with values is left as it is; otherwise it is measured again.
  ASSERT_TRUE(ExecuteString(QStringLiteral("UPDATE Songs SET NormalizeTrack = 1.5 WHERE ID = ?"), {loud->ID}));
  loud->NormalizeTrack = 1.5;
  EXPECT_EQ(AnalyzeTrack(*loud, QString(), env, {}), 0);
  EXPECT_EQ(Row(*loud).second, 1.5);
  EditSettings([](TSettingsValues& v) { v.NormalizeNewOnly = false; });
  EXPECT_EQ(AnalyzeTrack(*loud, QString(), env, {}), 0);
  EXPECT_NEAR(Row(*loud).second, loudGain, 1e-9);
}

TEST_F(VolumeAnalysis, FailuresAndSilenceNeverStoreAResult) {
  // A decoding error half way, a file that is gone: the markers stay, nothing is stored.
  const QString broken = home.file(QStringLiteral("broken.fake"));
  WriteAll(broken, "4000 44100 2 error\n");
  TSongRef failing = Stored(broken);
  const QString gone = Sine(QStringLiteral("gone.wav"), -10, 1);
  TSongRef missing = Stored(gone);
  QFile::remove(gone);
  TraceCapture trace;
  EXPECT_EQ(AnalyzeTracks({failing.get(), missing.get()}, env), (std::vector<int>{-1, -1}));
  for (const TSongRef& s : {failing, missing}) {
    EXPECT_EQ(Row(*s), (std::pair<double, double>{-1.0, -999999.0})) << s->SongPath.toStdString();
    EXPECT_FALSE(IsAnalysed(*s));
  }
  const QString failed = trace.lines().filter(QStringLiteral("Volume analysis of ") + broken).join(u'|');
  EXPECT_TRUE(failed.contains(QStringLiteral("damaged"))) << failed.toStdString();  // the decoder's own error
  // Silence has no loudness: its gain is stored as the marker, never as infinity or NaN.
  const QString silent = home.file(QStringLiteral("silent.wav"));
  tagtest::Run(QStringLiteral("sox"), {QStringLiteral("-D"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                       QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"),
                                       silent, QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("2")});
  TSongRef quiet = Stored(silent);
  EXPECT_EQ(AnalyzeTrack(*quiet, QString(), env, {}), 0);
  EXPECT_EQ(Row(*quiet), (std::pair<double, double>{0.0, -999999.0}));
  auto q = OpenString(QStringLiteral("SELECT COUNT(*) FROM Songs WHERE MaxSample != MaxSample OR ABS(NormalizeTrack) > 1e300"));
  EXPECT_EQ(q->Int(0), 0);
}

TEST_F(VolumeAnalysis, ConversionLevelsByTheGainItMeasuresFirst) {
  TSongRef song = Stored(Sine(QStringLiteral("source.wav"), -23, 3));
  TFormatSettings settings;
  settings.ActiveFormat = fiWAV;
  settings.Normalize = true;
  const std::vector<TConvertOutcome> out = RunConversion({song.get()}, home.file(QStringLiteral("out/%S")), settings, env);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].Result, erOk) << out[0].Error.toStdString();
  EXPECT_NEAR(Row(*song).second, 5.0, 0.1);  // the source was analysed on the way
  TTrackLoudness made;
  QString error;
  ASSERT_EQ(MeasureLoudness(out[0].Target, env, {}, &made, &error), erOk) << error.toStdString();
  EXPECT_NEAR(made.Loudness, -18.0, 0.1);  // brought to the reference
  EXPECT_NEAR(made.Peak, std::pow(10.0, -18.0 / 20), 2e-3);
}
