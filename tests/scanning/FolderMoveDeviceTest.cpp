// Folders moved to another file system (a tmpfs mounted for the test; the home is on another
// one): the files arrive whole, the tracks' rows take the other medium, links stay links, the
// audio files of a copy join the library, and a move killed part way loses no file.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "../Comps/Pump.h"
#include "appcore/AppCore.h"
#include "formats/TagFixtures.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "scanning/FolderScanner.h"
#include "scanning/FolderTransfer.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"
#include "support/TestSupport.h"

extern char** environ;

namespace {
const char kChildVariable[] = "CADENZO_FOLDER_MOVE_CHILD";

bool SameDevice(const QString& a, const QString& b) {
  struct stat x {}, y {};
  return ::stat(QFile::encodeName(a).constData(), &x) == 0 && ::stat(QFile::encodeName(b).constData(), &y) == 0 &&
         x.st_dev == y.st_dev;
}

class FolderMoveDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    home.write(QStringLiteral("Cadenzo.ini"), "[Options]\ndoIgnoreShorterKB=0\ndoIgnoreShorterSec=0\n");  // a short tone is a track
    ASSERT_EQ(core.Start(), QString());
  }
  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  TAppCore core{TCoreParts::LibraryTool()};
};

// What file i of the kill test holds: its number spread over 256 KiB.
QByteArray Numbered(int i) {
  QByteArray bytes(256 * 1024, '\0');
  for (qsizetype at = 0; at < bytes.size(); at += 4) std::memcpy(bytes.data() + at, &i, 4);
  return bytes;
}
}  // namespace

TEST_F(FolderMoveDevice, AMoveToAnotherFileSystemTakesFilesRowsAndLinks) {
  TestMount other(home.file(QStringLiteral("other")), TestMount::Tmpfs("16m"));
  if (!other.Mounted()) GTEST_SKIP() << "cannot mount a file system here";
  UpdateDrives();
  ASSERT_FALSE(SameDevice(home.path(), home.file(QStringLiteral("other"))));
  tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 1);
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), home.file(QStringLiteral("tone.wav")), home.file(QStringLiteral("tone.mp3"))});
  const QByteArray tone = ReadAll(home.file(QStringLiteral("tone.mp3")));
  const QString src = home.file(QStringLiteral("Music/Album"));
  QDir().mkpath(src + QStringLiteral("/CD1"));
  WriteAll(src + QStringLiteral("/CD1/a.mp3"), tone + 'a');
  WriteAll(src + QStringLiteral("/cover.jpg"), "jpeg");
  ASSERT_TRUE(QFile::link(QStringLiteral("../../tone.wav"), src + QStringLiteral("/tone-link.wav")));
  TSongListData a;
  a.SongPath = src + QStringLiteral("/CD1/a.mp3");
  ASSERT_EQ(AddSingleFile(a), 0);

  // A copy with the library following: the audio file becomes a track of its own.
  EXPECT_EQ(TransferFolderFiles(src, home.file(QStringLiteral("other/Copy")), false, true), frDone);
  EXPECT_GT(StoredSongIdOfPath(home.file(QStringLiteral("other/Copy/CD1/a.mp3"))), a.ID);
  EXPECT_EQ(StoredSongIdOfPath(home.file(QStringLiteral("other/Copy/cover.jpg"))), -1);
  EXPECT_EQ(StoredSongIdOfPath(src + QStringLiteral("/CD1/a.mp3")), a.ID);

  // The move, on a worker with its progress: the row keeps its id on the other medium.
  int result = 99;
  bool ended = false;
  ASSERT_TRUE(StartFolderTransfer(src, home.file(QStringLiteral("other/Album")), true, true, false, [&](int r) {
    result = r;
    ended = true;
  }));
  ASSERT_TRUE(PumpUntil([&] { return ended; }));
  EXPECT_EQ(result, frDone);
  EXPECT_FALSE(QDir(src).exists());
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("other/Album/CD1/a.mp3"))), tone + 'a');
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("other/Album/cover.jpg"))), "jpeg");
  EXPECT_EQ(QFile::symLinkTarget(home.file(QStringLiteral("other/Album/tone-link.wav"))).section(u'/', -1), QStringLiteral("tone.wav"));
  EXPECT_EQ(StoredSongIdOfPath(home.file(QStringLiteral("other/Album/CD1/a.mp3"))), a.ID);
  EXPECT_EQ(OpenString(QStringLiteral("SELECT IDMedia FROM Songs WHERE ID = ?"), {a.ID})->Int(0),
            MediaIdOfPath(home.file(QStringLiteral("other")), false));
  EXPECT_TRUE(QDir(home.file(QStringLiteral("other/Album"))).entryList(QDir::Hidden | QDir::Files).size() == 2);  // no temporary
}

// The child of the kill test: moves the folder its environment names and is killed meanwhile.
TEST(FolderMoveChild, MovesTheFolderItIsGiven) {
  const QByteArray paths = qgetenv(kChildVariable);
  if (paths.isEmpty()) GTEST_SKIP() << "run by the kill test only";
  TempHome home;
  TAppCore core{TCoreParts::LibraryTool()};
  ASSERT_EQ(core.Start(), QString());
  const QList<QByteArray> both = paths.split('\n');
  ASSERT_EQ(both.size(), 2);
  TransferFolderFiles(QString::fromUtf8(both[0]), QString::fromUtf8(both[1]), true, false);
}

TEST_F(FolderMoveDevice, AMoveKilledPartWayLosesNoFile) {
  TestMount fast(home.file(QStringLiteral("fast")), TestMount::Tmpfs("128m"));
  if (!fast.Mounted()) GTEST_SKIP() << "cannot mount a file system here";
  const QString src = home.file(QStringLiteral("fast/Src"));
  const QString dst = home.file(QStringLiteral("Dst"));
  constexpr int kFiles = 200;
  QDir().mkpath(src);
  for (int i = 0; i < kFiles; ++i) WriteAll(src + QStringLiteral("/%1.bin").arg(i), Numbered(i));

  // The child moves from the tmpfs to the home's disk (a copy and an fsync per file), and is
  // killed once some files have arrived.
  const QByteArray program = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
  const QByteArray filter = "--gtest_filter=FolderMoveChild.*";
  qputenv(kChildVariable, (src + u'\n' + dst).toUtf8());
  char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(filter.constData()), nullptr};
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, program.constData(), nullptr, nullptr, argv, environ);
  qunsetenv(kChildVariable);
  ASSERT_EQ(spawned, 0);
  const qint64 end = QDateTime::currentMSecsSinceEpoch() + 60000;
  int status = 0;
  bool exited = false;
  while (QDateTime::currentMSecsSinceEpoch() < end) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      exited = true;
      break;
    }
    if (QDir(dst).entryList(QDir::Files).size() >= 20) break;
    ::usleep(500);
  }
  if (!exited) {
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  int arrived = 0, stayed = 0;
  for (int i = 0; i < kFiles; ++i) {
    const QString name = QStringLiteral("/%1.bin").arg(i);
    const bool there = QFile::exists(dst + name), here = QFile::exists(src + name);
    if (there) {
      EXPECT_EQ(ReadAll(dst + name), Numbered(i)) << "a partial file at the target: " << i;
    }
    if (here) {
      EXPECT_EQ(ReadAll(src + name), Numbered(i)) << i;
    }
    EXPECT_TRUE(there || here) << "file " << i << " was lost";
    arrived += there;
    stayed += here && !there;
  }
  std::printf("killed: %s; %d files moved, %d not yet\n", exited ? "no (the move ended first)" : "yes", arrived, stayed);
}
