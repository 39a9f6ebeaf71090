// Audio CDs in the library, with disc images made at test time standing in for drives: the
// tracks a scan stores, the medium keyed by the disc id (the same disc anywhere is one medium),
// the image remembered as a drive by the next start, and a rip of the library's tracks.
#include <gtest/gtest.h>

#include <QDir>

#include "appcore/AppCore.h"
#include "Comps/GenThread.h"
#include "Comps/Pump.h"
#include "cdaudio/CDDBUtils.h"
#include "cdaudio/Conversion.h"
#include "core/Settings.h"
#include "formats/ReadSong.h"
#include "library/DBPlus.h"
#include "library/SongRows.h"
#include "scanning/CDTitleFile.h"
#include "scanning/CdDisc.h"
#include "scanning/VolumeKeys.h"
#include "scanning/FolderScanner.h"
#include "scanning/MediaManage.h"
#include "scanning/ScanSetting.h"
#include "tests/cdaudio/CdImage.h"

namespace {
// Each test starts from a fresh temporary home with a disc image of two audio tracks and one data
// track, then a started core. The members are destroyed in reverse order, so the core goes before
// the image and the home it lives in.
class AudioCdLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // MakeImage writes its raw tones, disc.bin and disc.cue straight into this folder, so the
    // folder has to exist first.
    QDir().mkpath(home.file(QStringLiteral("discs")));
    // The audio tracks last 1.2 s and 1.6 s and are numbered from 1. Because the 1-second data
    // track follows audio, MakeImage puts the 11,400-sector session gap before it. The album and
    // performer become the medium label "Band - Record".
    image = cdtest::MakeImage(home.file(QStringLiteral("discs")),
                              {cdtest::Audio(1.2, QStringLiteral("Opening")), cdtest::Audio(1.6, QStringLiteral("Closing")), cdtest::Data(1)},
                              1, QStringLiteral("Record"), QStringLiteral("Band"));
    core = std::make_unique<TAppCore>(TCoreParts::LibraryTool());
    // Start returns an empty string on success. A fatal failure here keeps the test body from
    // running against a core that did not start.
    ASSERT_EQ(core->Start(), QString());
  }
  // Scans one path with default settings and returns only the new items counted by this call.
  // Because the counters are reset first, scanning a disc the library already knows returns 0.
  static int Scan(const QString& path) {
    TScanSetting setting;
    const QStringList list{path};
    ResetScanCounters();
    ScanFolders(&list, setting);
    return static_cast<int>(ScanCounters().New);
  }
  // Returns the first column of the first row, which is the value of a COUNT(*) query.
  static qint64 Count(const QString& sql) { return OpenString(sql)->Int(0); }

  TempHome home;
  // Scripted dialogs stand in for user answers for the whole life of the fixture.
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  cdtest::TImage image;
  // Held by pointer so a test can destroy it and build a new one to act as the next start.
  std::unique_ptr<TAppCore> core;
};
}  // namespace

TEST_F(AudioCdLibrary, ScannedDiscIsOneMediumWhereverItIs) {
  EXPECT_EQ(Scan(image.cue), 2);  // the audio tracks; the data track is no song
  QString error;
  // The id is computed from the image itself and compared with what the scan stored for the
  // medium.
  const uint32_t id = TCdDisc::Open(image.cue, &error)->FreedbId();
  auto medium = OpenString(QStringLiteral("SELECT IDMedia, ShowLabel, CDDBId, IsAudioCD, VolumeKey FROM Medias WHERE IsAudioCD = 1"));
  ASSERT_FALSE(medium->Eof());
  const int media = static_cast<int>(medium->Int(0));
  EXPECT_EQ(medium->Str(1), QStringLiteral("Band - Record"));
  EXPECT_EQ(static_cast<uint32_t>(medium->Int(2)), id);
  // The volume key is "cdda:" plus the id as eight zero-padded lowercase hex digits. For example,
  // id 0x2f gives "cdda:0000002f".
  EXPECT_EQ(medium->Str(4), QStringLiteral("cdda:%1").arg(id, 8, 16, QLatin1Char('0')));
  // The rows are ordered by track number, so the first row is track 1.
  auto tracks = OpenString(QStringLiteral("SELECT SongTitle, AudioCDTrack, SongLength FROM Songs WHERE IDMedia = ? ORDER BY AudioCDTrack"), {media});
  ASSERT_FALSE(tracks->Eof());
  EXPECT_EQ(tracks->Str(0), QStringLiteral("Opening"));
  EXPECT_EQ(tracks->Int(1), 1);
  // SongLength is in milliseconds. The 1.2 s track gives 1200, with up to one 1/75 s sector (about
  // 13.3 ms) of rounding allowed.
  EXPECT_NEAR(tracks->Int(2), 1200, 14);

  // Again, and from a copy of the image somewhere else: the same disc, nothing new.
  EXPECT_EQ(Scan(image.cue), 0);
  const QString copy = home.file(QStringLiteral("copy"));
  QDir().mkpath(copy);
  // The sheet names "disc.bin" without a folder, so the copied sheet reads the copied BIN next to
  // it.
  QFile::copy(home.file(QStringLiteral("discs/disc.bin")), copy + QStringLiteral("/disc.bin"));
  QFile::copy(image.cue, copy + QStringLiteral("/disc.cue"));
  EXPECT_EQ(Scan(copy + QStringLiteral("/disc.cue")), 0);
  // The copy is the same disc id, so the medium is still one and its two songs are not doubled.
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Medias WHERE IsAudioCD = 1")), 1);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Songs")), 2);

  // A track path reads from the disc.
  TSongListData song;
  // This is a path that addresses track 2 inside the image. Its title comes from the sheet's
  // CD-Text.
  song.SongPath = CdTrackPath(image.cue, 2);
  ASSERT_EQ(ReadSongFromFile(song, {}, false, false, false), rsOk);
  EXPECT_EQ(song.SongTitle, QStringLiteral("Closing"));
  EXPECT_EQ(song.AudioCDTrack, 2);
}

TEST_F(AudioCdLibrary, ImageIsADriveAfterARestartAndItsTracksRip) {
  ASSERT_EQ(Scan(image.cue), 2);
  // The old core is destroyed before the new one is built. Assigning without the reset would
  // create the second core while the first still exists.
  core.reset();
  core = std::make_unique<TAppCore>(TCoreParts::LibraryTool());
  ASSERT_EQ(core->Start(), QString());
  // The library's tracks, their medium present again.
  TSongRefs tracks = LoadSongs(QStringLiteral(" AND Songs.AudioCDTrack >= 0 ORDER BY Songs.AudioCDTrack"));
  // Each track must be reachable, which shows the restarted core found the image again as a drive.
  for (const TSongRef& song : tracks) EXPECT_TRUE(IsTrackAccessible(*song, false, false)) << song->SongPath.toStdString();
  ASSERT_EQ(tracks.size(), 2u);
  TFormatSettings settings;
  settings.ActiveFormat = fiWAV;
  TConvertEnvironment env;
  const std::vector<TConvertOutcome> out = RunConversion(Borrow(tracks), home.file(QStringLiteral("rips/%T %S")), settings, env);
  ASSERT_EQ(out.size(), 2u);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i].Result, erOk) << out[i].Error.toStdString();
    EXPECT_TRUE(out[i].Ripped);
    // The first 44 bytes of each WAV are skipped. The rest must equal the track's sector-padded
    // PCM exactly, so the padding is ripped too.
    EXPECT_TRUE(ReadAll(out[i].Target).mid(44) == image.audio[i]);
  }
  // The files joined the library with the tracks' names.
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Songs WHERE AudioCDTrack = -1 AND SongTitle IN ('Opening', 'Closing')")), 2);
}

TEST(AudioCdPlayback, ATrackOfAnImagePlaysThroughTheCdReader) {
  TempHome home;
  // Two untitled tones are made. Track 2 of this image is the one played.
  const cdtest::TImage image = cdtest::MakeImage(home.path(), {cdtest::Audio(0.8), cdtest::Audio(1.1)});
  const QString out = home.file(QStringLiteral("played"));
  // The plugin path points at the built plugins so the player can load the CD reader.
  WriteAll(home.file(QStringLiteral("Cadenzo.ini")), "[System]\nWAPluginPath=" + BuiltProgram(QStringLiteral("plugins")).toUtf8() + "\n");
  // The disk output writes into the folder `out` instead of a sound device.
  const TCliResult r = RunCli({QStringLiteral("--home"), home.path(), QStringLiteral("play"), QStringLiteral("--output"), QStringLiteral("out_disk"),
                               QStringLiteral("--out"), out, CdTrackPath(image.cue, 2)});
  ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
  // The run's output names the input plugin that decoded the track.
  EXPECT_TRUE(r.out.contains(QStringLiteral("in_cdreader.so"))) << r.out.toStdString();
  const QStringList written = QDir(out).entryList(QDir::Files);
  ASSERT_EQ(written.size(), 1);
  // The disk output writes what the decoder gave: the track's samples, exactly.
  EXPECT_TRUE(ReadAll(out + u'/' + written.front()).mid(44) == image.audio[1]);
}

TEST_F(AudioCdLibrary, AnUnknownDiscHasItsTracksStored) {
  // A look-up, if the machine is online, goes to a closed port on this machine.
  EditSettings([](TSettingsValues& v) { v.FreedbServerName = QStringLiteral("127.0.0.1:9"); });
  // The image is registered and the drive list refreshed, so the lookup can treat the image as a
  // drive.
  RegisterCdImage(image.cue);
  UpdateDrives();
  ASSERT_TRUE(StartUnknownCdLookup(image.cue));
  // The pump waits for both conditions, so the counts below are not read while a worker thread is
  // still storing songs.
  ASSERT_TRUE(PumpUntil([] { return TThreadsManager::Instance().ThreadsRunning() == 0 && Count(QStringLiteral("SELECT COUNT(*) FROM Songs")) == 2; }));
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Songs WHERE AudioCDTrack >= 1")), 2);
}

TEST_F(AudioCdLibrary, TheCdTitleFileNamesTheDisc) {
  QString error;
  const std::unique_ptr<TCdDisc> disc = TCdDisc::Open(image.cue, &error);
  ASSERT_TRUE(disc);
  TCDTitleSection named;
  named.Artist = QStringLiteral("Other");
  named.Title = QStringLiteral("Named");
  named.Year = 1999;
  // "Guest / First" splits into artist Guest and title First. "Second" has no artist and takes the
  // section artist Other.
  named.Tracks = {QStringLiteral("Guest / First"), QStringLiteral("Second")};
  // The section is keyed by the serial derived from the disc's volume key. It is written before
  // the scan so that the scan takes its names.
  ASSERT_TRUE(WriteCDTitleSection(SerialOfVolume(disc->VolumeKey()), named, &error)) << error.toStdString();
  ASSERT_EQ(Scan(image.cue), 2);
  auto rows = OpenString(QStringLiteral("SELECT SongTitle, Artists.Artist, Songs.Year FROM Songs JOIN Artists ON Artists.ID = Songs.IDArtist "
                                        "ORDER BY AudioCDTrack"));
  ASSERT_FALSE(rows->Eof());
  EXPECT_EQ(rows->Str(0), QStringLiteral("First"));
  EXPECT_EQ(rows->Str(1), QStringLiteral("Guest"));
  EXPECT_EQ(rows->Int(2), 1999);
  rows->Next();
  EXPECT_EQ(rows->Str(0), QStringLiteral("Second"));
  EXPECT_EQ(rows->Str(1), QStringLiteral("Other"));
  // The medium label is built as "artist - title" from the title file, replacing the CD-Text
  // names.
  EXPECT_EQ(OpenString(QStringLiteral("SELECT ShowLabel FROM Medias WHERE IsAudioCD = 1"))->Str(0), QStringLiteral("Other - Named"));
}
