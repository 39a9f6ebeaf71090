// The file monitor on a real inotify tree in a temporary folder, a real library file and real MP3
// files (made by lame): what the user does to the files shows in the library once the changes
// have settled.
#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "Comps/Pump.h"
#include "MediaFixture.h"
#include "core/EventHub.h"
#include "core/OwnFileChanges.h"
#include "formats/TagFixtures.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "scanning/FileMonitor.h"
#include "scanning/MovedTracks.h"
#include "scanning/SongStore.h"
#include "support/LibraryFixture.h"

namespace {
constexpr int kSettleMs = 300;

qint64 Count(const QString& sql, const QVariantList& params = {}) {
  auto q = OpenString(sql, params);
  return q && !q->Eof() ? q->Int(0) : -1;
}
qint64 Rows() { return Count(QStringLiteral("SELECT COUNT(*) FROM Songs")); }

void SetDate(const QString& path, qint64 seconds) {
  utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  ::utime(QFile::encodeName(path).constData(), &times);
}
}  // namespace

class FileMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    EditSettings([](TSettingsValues& v) { v.autoRemoveDeadLinks = true; });
    tone_ = home.file(QStringLiteral("tone.wav"));
    tagtest::MakeTone(tone_, 2);
    mounts.Apply();
    QDir().mkpath(home.file(QStringLiteral("music/sub")));
    QDir().mkpath(home.file(QStringLiteral("other")));
    QDir().mkpath(home.file(QStringLiteral("outside")));
  }
  void TearDown() override {
    monitor.reset();
    ResetSettings();
    SetLibraryConnection(nullptr);
  }
  // A monitor of music/ and other/ (with subfolders), watches in place.
  void Start(TAutoScanner::TOptions options = {}) {
    options.SettleMs = kSettleMs;
    monitor = std::make_unique<TAutoScanner>(options);
    monitor->SetReporter([this](const QString& line) {
      std::lock_guard guard(linesLock_);
      lines_ << line;
    });
    monitor->AddFolder(home.file(QStringLiteral("music")), true, false);
    monitor->AddFolder(home.file(QStringLiteral("other")), true, false);
    monitor->StartMonitoring();
    ASSERT_TRUE(PumpUntil([&] { return monitor->TreesWatched() == 2; }));
  }
  // An MP3 of 2 s made by lame (outside the watched trees, then moved to rel when given).
  QString Mp3(const QString& title, const QString& rel = {}) {
    const QString made = home.file(QStringLiteral("made-") + title + QStringLiteral(".mp3"));
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), title, tone_, made});
    if (rel.isEmpty()) return made;
    const QString path = home.file(rel);
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(QFile::rename(made, path));
    return path;
  }
  // Waits until the monitor has handled everything (and the settle time has passed).
  // (Idle twice, 100 ms apart: events still on their way from the kernel have arrived.)
  bool Settled() {
    PumpFor(kSettleMs / 2);
    for (int quiet = 0; quiet < 2; ++quiet) {
      if (!PumpUntil([&] { return monitor->Idle(); })) return false;
      PumpFor(100);
      if (!monitor->Idle()) quiet = -1;
    }
    return true;
  }
  int Id(const QString& rel) { return StoredSongIdOfPath(home.file(rel)); }
  void ClearLines() {
    std::lock_guard guard(linesLock_);
    lines_.clear();
  }
  QStringList Lines() {
    std::lock_guard guard(linesLock_);
    return lines_;
  }

  TempHome home;
  FakeMounts mounts{home};
  QString tone_;
  std::unique_ptr<TAutoScanner> monitor;
  std::mutex linesLock_;
  QStringList lines_;
};

TEST_F(FileMonitorTest, FilesCreatedRenamedMovedChangedAndDeletedAreFollowed) {
  Start();
  Mp3(QStringLiteral("One"), QStringLiteral("music/one.mp3"));
  ASSERT_TRUE(Settled());
  const int id = Id(QStringLiteral("music/one.mp3"));
  ASSERT_GT(id, 0) << Lines().join(u'\n').toStdString();
  ExecuteString(QStringLiteral("UPDATE Songs SET PlayCounter = 7 WHERE ID = ?"), {id});

  // A rename in the folder, a move into a subfolder, a move into the other watched tree: the
  // row goes along each time, with its play count.
  struct TStep {
    const char* from;
    const char* to;
  } steps[] = {{"music/one.mp3", "music/renamed.mp3"}, {"music/renamed.mp3", "music/sub/renamed.mp3"},
               {"music/sub/renamed.mp3", "other/moved.mp3"}};
  for (const TStep& s : steps) {
    ASSERT_TRUE(QFile::rename(home.file(QString::fromLatin1(s.from)), home.file(QString::fromLatin1(s.to))));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Id(QString::fromLatin1(s.to)), id) << s.to;
    EXPECT_EQ(Rows(), 1);
  }
  EXPECT_EQ(Count(QStringLiteral("SELECT PlayCounter FROM Songs WHERE ID = ?"), {id}), 7);

  // A change of the content is read again.
  const QString moved = home.file(QStringLiteral("other/moved.mp3"));
  QFile::remove(moved);
  Mp3(QStringLiteral("Longer title now"), QStringLiteral("other/moved.mp3"));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Count(QStringLiteral("SELECT FileLength FROM Songs WHERE ID = ?"), {id}), QFileInfo(moved).size());

  // Deleted: the track goes (autoRemoveDeadLinks) through the removal, which announces it.
  std::vector<int> removed;
  QObject listener;
  QObject::connect(&Events(), &TEventHub::TracksRemoved, &listener, [&](const std::vector<TSongListData*>& tracks) {
    for (TSongListData* t : tracks) removed.push_back(t->ID);
  });
  QFile::remove(moved);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(removed, std::vector<int>{id});
}

TEST_F(FileMonitorTest, AFileWrittenInBurstsIsHandledOnceAndOtherFilesAsTheirTypeSays) {
  Start();
  const QByteArray mp3 = ReadAll(Mp3(QStringLiteral("Burst")));
  const QString path = home.file(QStringLiteral("music/burst.mp3"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  for (qsizetype at = 0; at < mp3.size(); at += mp3.size() / 4 + 1) {  // four bursts, each within the settle time
    f.write(mp3.mid(at, mp3.size() / 4 + 1));
    f.flush();
    PumpFor(kSettleMs / 2);
  }
  f.close();
  // Not our file; ours but not scanned (WAV is not in ScanExts).
  home.write(QStringLiteral("music/notes.txt"), "text");
  QFile::copy(tone_, home.file(QStringLiteral("music/tone.wav")));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Lines().filter(QStringLiteral("burst.mp3")), QStringList{QStringLiteral("added ") + path});
  EXPECT_GT(Id(QStringLiteral("music/burst.mp3")), 0);
  EXPECT_EQ(Count(QStringLiteral("SELECT FileLength FROM Songs")), mp3.size());
  EXPECT_EQ(Rows(), 1);
}

TEST_F(FileMonitorTest, OwnChangesAreIgnoredUntilTwoSecondsAfterTheirRelease) {
  Start();
  const QString path = Mp3(QStringLiteral("Own"), QStringLiteral("music/own.mp3"));
  ASSERT_TRUE(Settled());
  ClearLines();
  {
    TOwnFileChange own(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray(1000, '\0'));
  }
  // A late event of our own write, inside the grace period (a close after writing).
  PumpFor(500);
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
  }
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(Lines().isEmpty()) << Lines().join(u'\n').toStdString();
  // After it the user's change is seen.
  PumpFor(static_cast<int>(kOwnChangeGraceMs));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write(QByteArray(10, '\0'));
  f.close();
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Lines(), QStringList{QStringLiteral("updated ") + path});

  // A folder entry covers everything below it.
  const qint64 id = IgnoreFolder(home.file(QStringLiteral("music")));
  EXPECT_TRUE(IsIgnoredPath(home.file(QStringLiteral("music/sub/x.mp3"))));
  EXPECT_TRUE(IsIgnoredPath(home.file(QStringLiteral("music"))));
  EXPECT_FALSE(IsIgnoredPath(home.file(QStringLiteral("musicians/x.mp3"))));
  ReleaseIgnoredFolder(id);
}

TEST_F(FileMonitorTest, FoldersMovedInRenamedAndMovedOut) {
  Start();
  for (const char* t : {"A", "B", "C"}) Mp3(QString::fromLatin1(t), QStringLiteral("outside/Album/%1.mp3").arg(QLatin1String(t)));
  ASSERT_TRUE(QFile::rename(home.file(QStringLiteral("outside/Album")), home.file(QStringLiteral("music/Album"))));
  ASSERT_TRUE(Settled());
  ASSERT_EQ(Rows(), 3) << Lines().join(u'\n').toStdString();
  const int a = Id(QStringLiteral("music/Album/A.mp3"));
  ASSERT_GT(a, 0);

  // Renamed (a name with an apostrophe) inside the tree: the rows follow; files added to it
  // afterwards are seen (its watch moved along).
  ASSERT_TRUE(QFile::rename(home.file(QStringLiteral("music/Album")), home.file(QStringLiteral("music/Rock'n Roll"))));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Id(QStringLiteral("music/Rock'n Roll/A.mp3")), a);
  EXPECT_EQ(Rows(), 3);
  Mp3(QStringLiteral("D"), QStringLiteral("music/Rock'n Roll/D.mp3"));
  ASSERT_TRUE(Settled());
  EXPECT_GT(Id(QStringLiteral("music/Rock'n Roll/D.mp3")), 0);

  // Moved out of the trees: its tracks are gone; what happens there later is not watched.
  ASSERT_TRUE(QFile::rename(home.file(QStringLiteral("music/Rock'n Roll")), home.file(QStringLiteral("outside/Gone"))));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Rows(), 0) << Lines().join(u'\n').toStdString();
  ClearLines();
  QFile::remove(home.file(QStringLiteral("outside/Gone/A.mp3")));
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(Lines().isEmpty());
  EXPECT_EQ(monitor->WatchCount(), 3);  // music, music/sub, other
}

TEST_F(FileMonitorTest, AFileCopiedAndDeletedKeepsItsTrackAndARenameOntoATrackMerges) {
  Start();
  const QString one = Mp3(QStringLiteral("Copied"), QStringLiteral("music/one.mp3"));
  Mp3(QStringLiteral("Other"), QStringLiteral("music/two.mp3"));
  ASSERT_TRUE(Settled());
  const int id1 = Id(QStringLiteral("music/one.mp3")), id2 = Id(QStringLiteral("music/two.mp3"));
  ASSERT_GT(id1, 0);
  ASSERT_GT(id2, 0);

  // Copied elsewhere with its date (as a move across file systems does), then deleted.
  const QString copy = home.file(QStringLiteral("other/one.mp3"));
  tagtest::Run(QStringLiteral("cp"), {QStringLiteral("-p"), one, copy});
  QFile::remove(one);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Id(QStringLiteral("other/one.mp3")), id1) << Lines().join(u'\n').toStdString();
  EXPECT_EQ(Rows(), 2);

  // Renamed onto a file the library has: one row, the moved track's.
  ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(home.file(QStringLiteral("music/two.mp3"))).constData()), 0);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Id(QStringLiteral("music/two.mp3")), id1);
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM PlaylistSongs WHERE IDSong NOT IN (SELECT ID FROM Songs)")), 0);
}

TEST_F(FileMonitorTest, AnOverflowOfTheKernelsQueueRescansTheTrees) {
  std::atomic<bool> hold{false};
  TAutoScanner::TOptions options;
  options.HoldReader = &hold;
  Start(options);
  const QString made = Mp3(QStringLiteral("Lost"));
  hold = true;
  // More events than the kernel keeps (fs.inotify.max_queued_events, 16384 by default)...
  QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
  const int limit = limitFile.open(QIODevice::ReadOnly) ? limitFile.readAll().trimmed().toInt() : 16384;
  if (limit > 100000) GTEST_SKIP() << "the kernel keeps " << limit << " events";
  QFile f(home.file(QStringLiteral("music/burst.txt")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  for (int i = 0; i <= limit / 2 + 10; ++i) {  // each turn is a modify and a close-write record
    f.write("x", 1);
    f.close();
    ASSERT_TRUE(f.open(QIODevice::Append | QIODevice::Unbuffered));
  }
  f.close();
  // ...so the event of this file is lost: only the rescan finds it.
  const QString lost = home.file(QStringLiteral("music/lost.mp3"));
  ASSERT_TRUE(QFile::rename(made, lost));
  hold = false;
  const QString scanned = QStringLiteral("scanned ") + home.file(QStringLiteral("music"));
  ASSERT_TRUE(PumpUntil([&] { return Lines().contains(scanned); }, 20000)) << Lines().join(u'\n').toStdString();
  EXPECT_GT(StoredSongIdOfPath(lost), 0);
}

TEST_F(FileMonitorTest, FoldersTheWatchLimitRefusesAreReportedOnceAndPolled) {
  for (const char* f : {"music/a", "music/b", "music/c"}) QDir().mkpath(home.file(QString::fromLatin1(f)));
  TraceCapture trace;
  TAutoScanner::TOptions options;
  options.MaxWatches = 3;
  options.PollSeconds = 1;
  Start(options);
  EXPECT_EQ(monitor->WatchCount(), 3);
  const QStringList polled = monitor->PolledFolders();
  EXPECT_EQ(polled.size(), 3);  // six folders in music and other, three watches
  EXPECT_EQ(Lines().filter(QStringLiteral("fs.inotify.max_user_watches")).size(), 1);
  EXPECT_FALSE(trace.lines().filter(QStringLiteral("fs.inotify.max_user_watches")).isEmpty());
  ASSERT_FALSE(polled.isEmpty());
  const QString inPolled = polled.front() + QStringLiteral("/polled.mp3");
  ASSERT_TRUE(QFile::rename(Mp3(QStringLiteral("Polled")), inPolled));
  ASSERT_TRUE(PumpUntil([&] { return StoredSongIdOfPath(inPolled) > 0; }, 10000));
}

TEST_F(FileMonitorTest, ADiskMountedElsewhereKeepsItsWatch) {
  QDir().mkpath(home.file(QStringLiteral("usb1/Music")));
  QDir().mkpath(home.file(QStringLiteral("usb2/Music")));
  mounts.Add(home.file(QStringLiteral("usb1")), QStringLiteral("vfat"), QStringLiteral("sdb1"), QStringLiteral("AAAA-0001")).Apply();
  monitor = std::make_unique<TAutoScanner>(TAutoScanner::TOptions{kSettleMs, 300, 30, -1, nullptr});
  monitor->AddFolder(home.file(QStringLiteral("usb1/Music")), true, false);
  // The folder as the settings keep it: its medium and its path there.
  IniFile ini(home.file(QStringLiteral("monitor.ini")));
  monitor->SaveFolders(ini, QStringLiteral("AutoScan"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("AutoScan"), QStringLiteral("Relative1"), {}), QStringLiteral(":/Music"));
  monitor->LoadFolders(ini, QStringLiteral("AutoScan"));
  monitor->StartMonitoring();
  ASSERT_TRUE(PumpUntil([&] { return monitor->TreesWatched() == 1; }));

  // The same disk now at usb2 (unmounted from usb1).
  mounts.Clear();
  mounts.Add(home.file(QStringLiteral("usb2")), QStringLiteral("vfat"), QStringLiteral("sdb1"), QStringLiteral("AAAA-0001")).Apply();
  ASSERT_TRUE(PumpUntil([&] { return monitor->TreesWatched() == 2; }));
  EXPECT_EQ(monitor->Folders().front().Path, home.file(QStringLiteral("usb2/Music")));
  EXPECT_EQ(monitor->WatchCount(), 1);
  const QString path = home.file(QStringLiteral("usb2/Music/new.mp3"));
  ASSERT_TRUE(QFile::rename(Mp3(QStringLiteral("New")), path));
  ASSERT_TRUE(PumpUntil([&] { return StoredSongIdOfPath(path) > 0; }, 10000));
}

TEST(MovedTracksSearch, TracksMovedWhileNotRunningAreFoundAndTheSignatureTellsTwinsApart) {
  TempHome home;
  ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
  EditSettings([](TSettingsValues& v) { v.UseMD5Signature = true; });
  FakeMounts mounts{home};
  mounts.Apply();
  // Two tones of one length: files of one size with different audio.
  const QString tones[] = {home.file(QStringLiteral("tone1.wav")), home.file(QStringLiteral("tone2.wav"))};
  for (int i = 0; i < 2; ++i)
    tagtest::Run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                         QStringLiteral("2"), tones[i], QStringLiteral("synth"), QStringLiteral("2"),
                                         QStringLiteral("sine"), QString::number(440 * (i + 1))});
  QDir().mkpath(home.file(QStringLiteral("old")));
  QDir().mkpath(home.file(QStringLiteral("new/deep")));
  // Two files of one size and one date (titles of one length), a third of its own.
  TSongRefs songs;
  int n = 0;
  for (const char* t : {"Twin1", "Twin2", "Single title"}) {
    const QString path = home.file(QStringLiteral("old/%1.mp3").arg(QLatin1String(t)));
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QString::fromLatin1(t), tones[n++ % 2], path});
    SetDate(path, 1700000000);
    TSongRef s = MakeRef<TSongListData>();
    ASSERT_EQ(LoadSongForPath(path, *s, {}, false, true, true, true), 0);
    s->IDMedia = MediaIdOfPath(path, true);
    ASSERT_TRUE(StoreSong(*s));
    songs.push_back(s);
  }
  ASSERT_EQ(songs[0]->FileLength, songs[1]->FileLength);
  // Moved (the dates go along), the twins swapped names on the way.
  ASSERT_TRUE(QFile::rename(home.file(QStringLiteral("old/Twin1.mp3")), home.file(QStringLiteral("new/deep/b.mp3"))));
  ASSERT_TRUE(QFile::rename(home.file(QStringLiteral("old/Twin2.mp3")), home.file(QStringLiteral("new/a.mp3"))));
  ASSERT_TRUE(QFile::rename(home.file(QStringLiteral("old/Single title.mp3")), home.file(QStringLiteral("new/c.mp3"))));

  const std::vector<TMovedSongData> found = FindMovedTracks(Borrow(songs), {home.file(QStringLiteral("new"))});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].NewPath, home.file(QStringLiteral("new/deep/b.mp3")));
  EXPECT_EQ(found[1].NewPath, home.file(QStringLiteral("new/a.mp3")));
  EXPECT_EQ(found[2].NewPath, home.file(QStringLiteral("new/c.mp3")));

  // The command, confirming without asking (AutomaticallyUpdateMovedFiles).
  auto dialogs = ScriptedDialogs::Install();
  dialogs->folder = home.file(QStringLiteral("new"));
  EditSettings([](TSettingsValues& v) { v.AutomaticallyUpdateMovedFiles = true; });
  ASSERT_EQ(RetrieveMovedTracks(Borrow(songs)), 0);
  EXPECT_EQ(StoredSongIdOfPath(home.file(QStringLiteral("new/deep/b.mp3"))), songs[0]->ID);
  EXPECT_EQ(StoredSongIdOfPath(home.file(QStringLiteral("new/a.mp3"))), songs[1]->ID);
  EXPECT_EQ(Rows(), 3);
  // Nothing selected: the message, nothing done.
  EXPECT_EQ(RetrieveMovedTracks({}), -1);
  ResetSettings();
  SetLibraryConnection(nullptr);
}
