// Moving and copying track files with the library kept in step, on real file systems: a target
// that is the file itself (a hard link; a case-only rename on FAT), a target that exists, a
// move to another file system, a copy added as a track of its own.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <gtest/gtest.h>

#include "Comps/DialogService.h"
#include "Comps/ThreadContext.h"
#include "appcore/AppCore.h"
#include "formats/TagFixtures.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "navigation/NodeKinds.h"
#include "navigation/TrackCells.h"
#include "navigation/TrackColumns.h"
#include "scanning/MediaManage.h"
#include "scanning/SongFiles.h"
#include "scanning/SongStore.h"
#include "scanning/TrackEdits.h"
#include "scanning/TrackRemoval.h"
#include "core/EventHub.h"
#include "formats/TagWriting.h"
#include "support/TestSupport.h"

namespace {
class SongFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 1);
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("Song"),
                                          home.file(QStringLiteral("tone.wav")), home.file(QStringLiteral("tone.mp3"))});
    tone = ReadAll(home.file(QStringLiteral("tone.mp3")));
    ASSERT_EQ(core.Start(), QString());
  }

  // A library track for a new file at path (the tone, plus a byte of its own at the end).
  TSongRef Track(const QString& path, char mark) {
    QDir().mkpath(QFileInfo(path).path());
    WriteAll(path, tone + mark);
    TSongRef song = MakeRef<TSongListData>();
    EXPECT_EQ(LoadSongForPath(path, *song, {}, false, true, false, true), 0);
    song->IDMedia = MediaIdOfPath(path, true);
    EXPECT_TRUE(StoreSong(*song));
    return song;
  }
  static qint64 Rows() { return OpenString(QStringLiteral("SELECT COUNT(*) FROM Songs"))->Int(0); }
  QByteArray Content(char mark) const { return tone + mark; }

  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  TAppCore core{TCoreParts::LibraryTool()};
  QByteArray tone;
};

}  // namespace

TEST_F(SongFiles, AMoveKeepsTheRowAndAnExistingTargetIsReplacedOnlyWhenTheUserSaysSo) {
  TSongRef a = Track(home.file(QStringLiteral("in/a.mp3")), 'a');
  TSongRef b = Track(home.file(QStringLiteral("out/b.mp3")), 'b');
  const int id = a->ID;
  // Without a user the target stays.
  {
    TNoDialogsScope quiet;
    EXPECT_EQ(MoveOrCopySongFiles({a.get()}, {home.file(QStringLiteral("out/b.mp3"))}, true, false), 0);
  }
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("out/b.mp3"))), Content('b'));
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("in/a.mp3"))), Content('a'));
  dialogs->answer(mrNo);
  EXPECT_EQ(MoveOrCopySongFiles({a.get()}, {home.file(QStringLiteral("out/b.mp3"))}, true, false), 0);
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("out/b.mp3"))), Content('b'));
  // Yes: a takes b's place; b's row named a file that is gone.
  dialogs->answer(mrYes);
  EXPECT_EQ(MoveOrCopySongFiles({a.get()}, {home.file(QStringLiteral("out/b.mp3"))}, true, false), 1);
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("out/b.mp3"))), Content('a'));
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("in/a.mp3"))));
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(StoredSongIdOfPath(home.file(QStringLiteral("out/b.mp3"))), id);
  EXPECT_EQ(a->SongPath, home.file(QStringLiteral("out/b.mp3")));
  // Into a folder that does not exist yet.
  EXPECT_EQ(MoveOrCopySongFiles({a.get()}, {home.file(QStringLiteral("new/deep/c.mp3"))}, true, false), 1);
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("new/deep/c.mp3"))), Content('a'));
  EXPECT_EQ(StoredSongIdOfPath(home.file(QStringLiteral("new/deep/c.mp3"))), id);
}

TEST_F(SongFiles, ATargetThatIsTheFileItselfLosesNothing) {
  TSongRef a = Track(home.file(QStringLiteral("a.mp3")), 'a');
  const QString link = home.file(QStringLiteral("link.mp3"));
  ASSERT_EQ(::link(QFile::encodeName(a->SongPath).constData(), QFile::encodeName(link).constData()), 0);
  // A copy onto another name of the same file, or onto itself, neither truncates nor adds.
  EXPECT_EQ(MoveOrCopySongFiles({a.get(), a.get()}, {link, a->SongPath}, false, true), 0);
  EXPECT_EQ(ReadAll(link), Content('a'));
  EXPECT_EQ(Rows(), 1);
  // A move onto it leaves the file under the target's name.
  dialogs->answer(mrYes);
  EXPECT_EQ(MoveOrCopySongFiles({a.get()}, {link}, true, false), 1);
  EXPECT_EQ(ReadAll(link), Content('a'));
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("a.mp3"))));
  EXPECT_EQ(StoredSongIdOfPath(link), a->ID);

  // On FAT, "SONG.mp3" is the same entry as "song.mp3": the rename changes the letter case.
  const QString image = home.file(QStringLiteral("fat.img"));
  if (std::system(("mkfs.vfat -C '" + image.toLocal8Bit() + "' 2048 >/dev/null 2>&1").constData()) != 0)
    GTEST_SKIP() << "cannot make a FAT image here";
  TestMount fat(home.file(QStringLiteral("fat")), "-o loop '" + image.toLocal8Bit() + "'");
  if (!fat.Mounted()) GTEST_SKIP() << "cannot mount a FAT image here";
  UpdateDrives();
  TSongRef f = Track(home.file(QStringLiteral("fat/song.mp3")), 'f');
  EXPECT_EQ(MoveOrCopySongFiles({f.get()}, {home.file(QStringLiteral("fat/SONG.mp3"))}, true, false), 1);
  EXPECT_EQ(QDir(home.file(QStringLiteral("fat"))).entryList(QDir::Files), QStringList{QStringLiteral("SONG.mp3")});
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("fat/SONG.mp3"))), Content('f'));
}

TEST_F(SongFiles, AMoveToAnotherFileSystemAndACopyAddedToTheLibrary) {
  TSongRef a = Track(home.file(QStringLiteral("a.mp3")), 'a');
  TestMount other(home.file(QStringLiteral("other")), TestMount::Tmpfs("4m"));
  if (!other.Mounted()) GTEST_SKIP() << "cannot mount a file system here";
  UpdateDrives();
  // The copy is a track of its own; the original keeps its row.
  EXPECT_EQ(MoveOrCopySongFiles({a.get()}, {home.file(QStringLiteral("copy.mp3"))}, false, true), 1);
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("copy.mp3"))), Content('a'));
  EXPECT_EQ(Rows(), 2);
  const int copyId = StoredSongIdOfPath(home.file(QStringLiteral("copy.mp3")));
  EXPECT_GT(copyId, a->ID);
  // Across file systems: complete there, gone here, the row on the other medium.
  EXPECT_EQ(MoveOrCopySongFiles({a.get()}, {home.file(QStringLiteral("other/a.mp3"))}, true, false), 1);
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("other/a.mp3"))), Content('a'));
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("a.mp3"))));
  EXPECT_EQ(StoredSongIdOfPath(home.file(QStringLiteral("other/a.mp3"))), a->ID);
  EXPECT_EQ(Rows(), 2);
  EXPECT_TRUE(QDir(home.file(QStringLiteral("other"))).entryList(QDir::Hidden | QDir::Files).size() == 1);  // no temporary left
}

// The track list's Filename and Path cells rename and move the file, its row following.
TEST_F(SongFiles, FilenameAndPathCellsMoveTheFile) {
  TSongRef a = Track(home.file(QStringLiteral("in/a.mp3")), 'a');
  EXPECT_TRUE(ApplyCellEdit(*a, ctFilename, QStringLiteral("Renamed.mp3"), nkArtist));
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("in/Renamed.mp3"))), Content('a'));
  EXPECT_FALSE(ApplyCellEdit(*a, ctFilename, QStringLiteral("../out.mp3"), nkArtist));  // a name, not a path
  EXPECT_TRUE(ApplyCellEdit(*a, ctPath, home.file(QStringLiteral("elsewhere/b.mp3")), nkArtist));
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("elsewhere/b.mp3"))), Content('a'));
  EXPECT_EQ(StoredSongIdOfPath(home.file(QStringLiteral("elsewhere/b.mp3"))), a->ID);
  EXPECT_EQ(Rows(), 1);
}

TEST(CDNames, LevelsLongerThan64CharactersAreCutKeepingAShortExtension) {
  const QString a66 = QString(66, u'a'), b70 = QString(70, u'b');
  const struct {
    QString path, shortened;
  } cases[] = {
      {QStringLiteral("/m/") + a66 + QStringLiteral(".mp3"), QStringLiteral("/m/") + QString(60, u'a') + QStringLiteral(".mp3")},
      {QStringLiteral("/") + b70 + QStringLiteral("/x.mp3"), QStringLiteral("/") + QString(64, u'b') + QStringLiteral("/x.mp3")},
      {QStringLiteral("/m/") + a66 + QStringLiteral(".abcdef"), QStringLiteral("/m/") + QString(64, u'a')},  // no short extension
      {QStringLiteral("/m/short.mp3"), QStringLiteral("/m/short.mp3")},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortenNameForCD(c.path), c.shortened) << c.path.toStdString();
}

TEST_F(SongFiles, ALongNameIsShortenedOnlyWhenTheUserAgreesAndAsTheyEditIt) {
  const QString path = home.file(QString(70, u'n') + QStringLiteral(".mp3"));
  dialogs->answer(mrNo);
  EXPECT_EQ(CheckCDNameLength(path), path);
  dialogs->answer(mrYes);
  dialogs->input = home.file(QStringLiteral("edited.mp3"));
  EXPECT_EQ(CheckCDNameLength(path), home.file(QStringLiteral("edited.mp3")));
  EXPECT_EQ(dialogs->inputGiven, ShortenNameForCD(path));
  dialogs->answer(mrYes);
  dialogs->input.reset();  // the input box cancelled
  EXPECT_EQ(CheckCDNameLength(path), path);
}

TEST(RenameMasks, ADestinationReplacesTheLeadingPlainFolders) {
  const struct {
    QString mask, folder, result;
  } withDestination[] = {
      {QStringLiteral("old/place/%A - %S"), QStringLiteral("/out"), QStringLiteral("/out/%A - %S")},
      {QStringLiteral("%A\\%L\\%S"), QStringLiteral("/out/"), QStringLiteral("/out/%A/%L/%S")},
      {QStringLiteral("/abs/100%%/%S"), QStringLiteral("/out"), QStringLiteral("/out/%S")},
      {QStringLiteral("plain/folder"), QStringLiteral("/out"), QStringLiteral("/out/%F")},
  };
  for (const auto& c : withDestination) EXPECT_EQ(MaskWithDestination(c.mask, c.folder), c.result) << c.mask.toStdString();
  EXPECT_EQ(MaskFolder(QStringLiteral("%A - %S"), QStringLiteral("/b")), QStringLiteral("/b"));
  EXPECT_EQ(MaskFolder(QStringLiteral("../up/%A/%S"), QStringLiteral("/b/c")), QStringLiteral("/b/up"));
  EXPECT_EQ(MaskFolder(QStringLiteral("/abs/%A"), QStringLiteral("/b")), QStringLiteral("/abs"));
}

// A file that cannot be moved to the trash, or that the player will not let go, keeps its track:
// nothing is left in the library without its file, or on disk without its track.
TEST_F(SongFiles, ARemovedTrackWhoseFileStaysStaysInTheLibrary) {
  TSongRef a = Track(home.file(QStringLiteral("in/a.mp3")), 'a');
  TSongRef b = Track(home.file(QStringLiteral("in/b.mp3")), 'b');
  const auto inLibrary = [](const TSongListData& s) {
    return OpenString(QStringLiteral("SELECT COUNT(*) FROM Songs WHERE ID = ?"), {s.ID})->Int(0) == 1;
  };
  // A file on a medium mounted read-only cannot go anywhere.
  const QString ro = home.file(QStringLiteral("ro"));
  QDir().mkpath(ro);
  TestMount mount(ro, TestMount::Tmpfs("1m"));
  if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  TSongRef stuck = Track(ro + QStringLiteral("/s.mp3"), 's');
  ASSERT_TRUE(RunToolOk(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), ro}));
  qputenv("XDG_DATA_HOME", home.file(QStringLiteral("xdg")).toUtf8());
  std::vector<TSongListData*> removed;
  QObject context;
  QObject::connect(&Events(), &TEventHub::TracksRemoved, &context,
                   [&](const std::vector<TSongListData*>& tracks) { removed.insert(removed.end(), tracks.begin(), tracks.end()); });
  EXPECT_EQ(RemoveTracks({stuck.get()}, false, true, rcLibraryAndFiles), 0);
  EXPECT_TRUE(inLibrary(*stuck));
  EXPECT_TRUE(QFile::exists(ro + QStringLiteral("/s.mp3")));
  EXPECT_TRUE(removed.empty());
  ASSERT_FALSE(dialogs->asked.empty());
  EXPECT_TRUE(dialogs->asked.back().text.contains(QStringLiteral("could not be moved to the trash")));

  // The player refuses to let the playing file go.
  SetFileRelease({{}, {}, [](const QString&) { return false; }});
  EXPECT_EQ(RemoveTracks({a.get()}, false, true, rcLibraryAndFiles), 0);
  EXPECT_TRUE(inLibrary(*a));
  SetFileRelease({});

  // With its file: both go, the file to the trash, and the views are told.
  EXPECT_EQ(RemoveTracks({a.get(), b.get()}, false, true, rcLibraryAndFiles), 0);
  EXPECT_FALSE(inLibrary(*a) || inLibrary(*b));
  EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("xdg/Trash/files/a.mp3"))));
  EXPECT_EQ(removed, (std::vector<TSongListData*>{a.get(), b.get()}));
  qunsetenv("XDG_DATA_HOME");
}
