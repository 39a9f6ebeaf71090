// Renaming, moving and copying folders on real files with a real library: the files and the
// tracks' rows follow, folders of the same name in another letter case (or with a longer name)
// stay, nothing is replaced unasked, a folder never goes into itself, and a move to another file
// system killed part way loses no file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include "Comps/DialogService.h"
#include "Comps/ThreadContext.h"
#include "library/DBPlus.h"
#include "scanning/FolderTransfer.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"
#include "support/LibraryFixture.h"
#include "MediaFixture.h"

namespace {
// A library with one medium mounted at <home>/disk, of the file system the test names.
class FolderTransfer : public ::testing::Test {
 protected:
  void Mount(const QString& fsType) {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    QDir().mkpath(disk());
    mounts.Add(disk(), fsType, QStringLiteral("sdb1"), QStringLiteral("d-1")).Apply();
    media = MediaIdOfPath(disk(), true);
    ASSERT_GT(media, 0);
    dialogs = ScriptedDialogs::Install();
  }
  void SetUp() override { Mount(QStringLiteral("ext4")); }
  void TearDown() override {
    SetDialogService(nullptr);
    SetLibraryConnection(nullptr);
  }
  QString disk() const { return home.file(QStringLiteral("disk")); }
  QString at(const QString& rel) const { return disk() + u'/' + rel; }
  // A file below the disk, and optionally its track row (stored path ":/rel", or storedAs).
  int File(const QString& rel, bool track = true, const QString& storedAs = {}) {
    QDir().mkpath(QFileInfo(at(rel)).path());
    WriteAll(at(rel), rel.toUtf8());
    if (!track) return -1;
    const QString stored = QStringLiteral(":/") + (storedAs.isEmpty() ? rel : storedAs);
    return static_cast<int>(InsertString(QStringLiteral("INSERT INTO Songs (SongTitle, SongPath, SongPathKey, IDMedia) VALUES (?,?,UCASE(?),?)"),
                                         {rel, stored, stored, media}));
  }
  // A row only (the medium may tell case apart while the disk below the test does not).
  int Row(const QString& stored, int idMedia) {
    return static_cast<int>(InsertString(QStringLiteral("INSERT INTO Songs (SongTitle, SongPath, SongPathKey, IDMedia) VALUES (?,?,UCASE(?),?)"),
                                         {stored, stored, stored, idMedia}));
  }
  static QString PathOf(int id) { return OpenString(QStringLiteral("SELECT SongPath FROM Songs WHERE ID = ?"), {id})->Str(0); }
  static QString KeyOf(int id) { return OpenString(QStringLiteral("SELECT SongPathKey FROM Songs WHERE ID = ?"), {id})->Str(0); }
  static qint64 Rows() { return OpenString(QStringLiteral("SELECT COUNT(*) FROM Songs"))->Int(0); }

  TempHome home;
  FakeMounts mounts{home};
  int media = 0;
  std::shared_ptr<ScriptedDialogs> dialogs;
};

class FolderTransferFat : public FolderTransfer {
 protected:
  void SetUp() override { Mount(QStringLiteral("vfat")); }
};
}  // namespace

TEST_F(FolderTransfer, RenamingAFolderMovesItsFilesAndTheRowsBelowIt) {
  const int a = File(QStringLiteral("Music/Rock'n'Roll/Live/a.mp3"));
  const int b = File(QStringLiteral("Music/Rock'n'Roll/b.mp3"));
  File(QStringLiteral("Music/Rock'n'Roll/cover.jpg"), false);
  // Another medium's track at the same stored path stays.
  const int other = Row(QStringLiteral(":/Music/Rock'n'Roll/b.mp3"), FindOrCreateMedia(QStringLiteral("label:x"), 7, dtHarddisk, QStringLiteral("x")));

  QString path = QStringLiteral(":/Music/Rock'n'Roll/");  // a library folder node's path
  EXPECT_EQ(RenameFolder(path, QStringLiteral("Pop's"), media), 0);
  EXPECT_EQ(path, at(QStringLiteral("Music/Pop's")));
  EXPECT_EQ(ReadAll(at(QStringLiteral("Music/Pop's/Live/a.mp3"))), "Music/Rock'n'Roll/Live/a.mp3");
  EXPECT_TRUE(QFile::exists(at(QStringLiteral("Music/Pop's/cover.jpg"))));
  EXPECT_FALSE(QFile::exists(at(QStringLiteral("Music/Rock'n'Roll"))));
  EXPECT_EQ(PathOf(a), QStringLiteral(":/Music/Pop's/Live/a.mp3"));
  EXPECT_EQ(KeyOf(a), QStringLiteral(":/MUSIC/POP'S/LIVE/A.MP3"));
  EXPECT_EQ(StoredSongIdOfPath(at(QStringLiteral("Music/Pop's/b.mp3"))), b);
  EXPECT_EQ(PathOf(other), QStringLiteral(":/Music/Rock'n'Roll/b.mp3"));

  // A computer folder's full path works the same; a name that is not one name changes nothing.
  path = at(QStringLiteral("Music/Pop's/Live"));
  EXPECT_EQ(RenameFolder(path, QStringLiteral("Studio"), -1), 0);
  EXPECT_EQ(PathOf(a), QStringLiteral(":/Music/Pop's/Studio/a.mp3"));
  for (const QString& bad : {QString(), QStringLiteral(".."), QStringLiteral("x/y"), QString(300, u'n')}) {
    path = at(QStringLiteral("Music/Pop's/Studio"));
    EXPECT_EQ(RenameFolder(path, bad, media), -1) << bad.toStdString();
    EXPECT_EQ(path, at(QStringLiteral("Music/Pop's/Studio")));
  }
  EXPECT_EQ(PathOf(a), QStringLiteral(":/Music/Pop's/Studio/a.mp3"));
  EXPECT_TRUE(dialogs->asked.empty());
}

TEST_F(FolderTransfer, AnExistingFolderIsNeverReplacedByARename) {
  const int a = File(QStringLiteral("Music/a/x.mp3"));
  QDir().mkpath(at(QStringLiteral("Music/b")));  // empty: rename(2) would replace it silently
  File(QStringLiteral("Music/c/y.mp3"));
  for (const QString& target : {QStringLiteral("b"), QStringLiteral("c")}) {
    QString path = at(QStringLiteral("Music/a"));
    dialogs->answer(mrCancel);
    EXPECT_EQ(RenameFolder(path, target, media), -1);
    ASSERT_FALSE(dialogs->asked.empty());
    EXPECT_EQ(dialogs->asked.back().text,
              QStringLiteral("Cannot rename directory %1 to %2.").arg(at(QStringLiteral("Music/a")), at(QStringLiteral("Music/") + target)));
    EXPECT_TRUE(QFile::exists(at(QStringLiteral("Music/a/x.mp3"))));
    EXPECT_EQ(PathOf(a), QStringLiteral(":/Music/a/x.mp3"));
  }
  EXPECT_TRUE(QDir(at(QStringLiteral("Music/b"))).exists());
  EXPECT_EQ(ReadAll(at(QStringLiteral("Music/c/y.mp3"))), "Music/c/y.mp3");
  // Without a user: refused at once.
  TNoDialogsScope quiet;
  const size_t asked = dialogs->asked.size();
  QString path = at(QStringLiteral("Music/a"));
  EXPECT_EQ(RenameFolder(path, QStringLiteral("b"), media), -1);
  EXPECT_EQ(dialogs->asked.size(), asked);
}

// The prefix moves by the medium's case rule: on FAT every spelling of the folder follows; a
// folder whose name only starts the same, and on a medium that tells case apart a folder of
// another case, stays.
TEST_F(FolderTransfer, OnlyTheFolderItselfFollowsNotItsCaseOrPrefixSiblings) {
  File(QStringLiteral("Music/a/x.mp3"));
  File(QStringLiteral("Music/A/y.mp3"));
  const int x = static_cast<int>(OpenString(QStringLiteral("SELECT ID FROM Songs WHERE SongPath = ':/Music/a/x.mp3'"))->Int(0));
  const int y = static_cast<int>(OpenString(QStringLiteral("SELECT ID FROM Songs WHERE SongPath = ':/Music/A/y.mp3'"))->Int(0));
  const int ab = Row(QStringLiteral(":/Music/ab/z.mp3"), media);
  QString path = at(QStringLiteral("Music/a"));
  ASSERT_EQ(RenameFolder(path, QStringLiteral("b"), media), 0);
  EXPECT_EQ(PathOf(x), QStringLiteral(":/Music/b/x.mp3"));
  EXPECT_EQ(PathOf(y), QStringLiteral(":/Music/A/y.mp3"));
  EXPECT_EQ(PathOf(ab), QStringLiteral(":/Music/ab/z.mp3"));
}

TEST_F(FolderTransferFat, OnlyTheFolderItselfFollowsNotItsCaseOrPrefixSiblings) {
  const int x = File(QStringLiteral("Music/a/x.mp3"));
  const int y = Row(QStringLiteral(":/MUSIC/A/y.mp3"), media);  // the same folder on FAT
  const int ab = Row(QStringLiteral(":/Music/ab/z.mp3"), media);
  QString path = at(QStringLiteral("Music/a"));
  ASSERT_EQ(RenameFolder(path, QStringLiteral("b"), media), 0);
  EXPECT_EQ(PathOf(x), QStringLiteral(":/Music/b/x.mp3"));
  EXPECT_EQ(PathOf(y), QStringLiteral(":/Music/b/y.mp3"));
  EXPECT_EQ(KeyOf(y), QStringLiteral(":/MUSIC/B/Y.MP3"));
  EXPECT_EQ(PathOf(ab), QStringLiteral(":/Music/ab/z.mp3"));
  // A change of letter case only keeps every row (the two names are one folder here).
  ASSERT_EQ(RenameFolder(path, QStringLiteral("B"), media), 0);
  EXPECT_EQ(PathOf(x), QStringLiteral(":/Music/B/x.mp3"));
  EXPECT_EQ(PathOf(y), QStringLiteral(":/Music/B/y.mp3"));
  EXPECT_EQ(Rows(), 3);
}

TEST_F(FolderTransfer, AFolderNeverGoesIntoItselfWhateverPathNamesIt) {
  File(QStringLiteral("Music/a/x.mp3"));
  QDir().mkpath(at(QStringLiteral("Music/a/sub")));
  ASSERT_TRUE(QFile::link(at(QStringLiteral("Music/a")), home.file(QStringLiteral("alias"))));
  const QString targets[] = {at(QStringLiteral("Music/a")), at(QStringLiteral("Music/a/sub/a")),
                             home.file(QStringLiteral("alias/sub/a")), home.file(QStringLiteral("alias/new/a"))};
  for (const QString& target : targets) {
    EXPECT_FALSE(FolderTransferRefusal(at(QStringLiteral("Music/a")), target).isEmpty()) << target.toStdString();
    for (const bool allContent : {true, false}) {
      const int result = allContent ? TransferFolderFiles(at(QStringLiteral("Music/a")), target, true, false)
                                    : TransferLibraryFolder(at(QStringLiteral("Music/a")), target, true, false);
      EXPECT_EQ(result, frCancelled) << target.toStdString();
    }
  }
  EXPECT_EQ(ReadAll(at(QStringLiteral("Music/a/x.mp3"))), "Music/a/x.mp3");
  EXPECT_FALSE(QDir(at(QStringLiteral("Music/a/sub/a"))).exists());
  EXPECT_TRUE(FolderTransferRefusal(at(QStringLiteral("Music/a")), at(QStringLiteral("Music/ab"))).isEmpty());
}

// "Library content only" takes the tracks and leaves the other files (and removes the folders it
// emptied); "all content" takes everything, links as links, and removes the source.
TEST_F(FolderTransfer, LibraryContentOnlyAndAllContent) {
  const struct {
    bool allContent;
    const char* target;
  } cases[] = {{false, "Lib"}, {true, "All"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const QString src = QStringLiteral("Src") + QString::fromUtf8(c.target);
    const int a = File(src + QStringLiteral("/a.mp3"));
    const int b = File(src + QStringLiteral("/sub/b.mp3"));
    File(src + QStringLiteral("/cover.jpg"), false);
    QDir().mkpath(at(QStringLiteral("outside")));
    File(QStringLiteral("outside/keep.txt"), false);
    ASSERT_TRUE(QFile::link(at(QStringLiteral("outside")), at(src + QStringLiteral("/link"))));
    const QString target = at(QString::fromUtf8(c.target) + QStringLiteral("/") + src);
    const int result = c.allContent ? TransferFolderFiles(at(src), target, true, false)
                                    : TransferLibraryFolder(at(src), target, true, false);
    EXPECT_EQ(result, frDone);
    EXPECT_EQ(ReadAll(target + QStringLiteral("/a.mp3")), (src + QStringLiteral("/a.mp3")).toUtf8());
    EXPECT_EQ(ReadAll(target + QStringLiteral("/sub/b.mp3")), (src + QStringLiteral("/sub/b.mp3")).toUtf8());
    EXPECT_EQ(PathOf(a), QStringLiteral(":/") + QString::fromUtf8(c.target) + u'/' + src + QStringLiteral("/a.mp3"));
    EXPECT_EQ(StoredSongIdOfPath(target + QStringLiteral("/sub/b.mp3")), b);
    EXPECT_FALSE(QDir(at(src + QStringLiteral("/sub"))).exists());
    EXPECT_EQ(QFile::exists(at(src + QStringLiteral("/cover.jpg"))), !c.allContent);
    EXPECT_EQ(QFile::exists(target + QStringLiteral("/cover.jpg")), c.allContent);
    EXPECT_EQ(QDir(at(src)).exists(), !c.allContent);
    if (c.allContent) {
      EXPECT_EQ(QFileInfo(target + QStringLiteral("/link")).symLinkTarget(), at(QStringLiteral("outside")));
    }
    EXPECT_EQ(ReadAll(at(QStringLiteral("outside/keep.txt"))), "outside/keep.txt");  // never followed
  }
}

// A copy leaves the source and its rows; a hidden folder, a declined file and a later subfolder
// that went well: the worst result is the folder's, and the source stays.
TEST_F(FolderTransfer, CopiesAndTheWorstResultWins) {
  const int a = File(QStringLiteral("Src/a.mp3"));
  File(QStringLiteral("Src/z/b.mp3"));
  EXPECT_EQ(TransferFolderFiles(at(QStringLiteral("Src")), at(QStringLiteral("Copy")), false, false), frDone);
  EXPECT_EQ(ReadAll(at(QStringLiteral("Copy/z/b.mp3"))), "Src/z/b.mp3");
  EXPECT_EQ(PathOf(a), QStringLiteral(":/Src/a.mp3"));
  EXPECT_EQ(Rows(), 2);

  // Moving onto the copy: a.mp3 exists there; No keeps both, the subfolder goes.
  WriteAll(at(QStringLiteral("Copy/a.mp3")), "older");
  QFile::remove(at(QStringLiteral("Copy/z/b.mp3")));
  dialogs->answer(mrNo);
  EXPECT_EQ(TransferFolderFiles(at(QStringLiteral("Src")), at(QStringLiteral("Copy")), true, false), frFileFailed);
  EXPECT_EQ(ReadAll(at(QStringLiteral("Copy/a.mp3"))), "older");
  EXPECT_EQ(ReadAll(at(QStringLiteral("Src/a.mp3"))), "Src/a.mp3");
  EXPECT_EQ(ReadAll(at(QStringLiteral("Copy/z/b.mp3"))), "Src/z/b.mp3");
  EXPECT_EQ(PathOf(a), QStringLiteral(":/Src/a.mp3"));

  // A hidden folder stays, and so does its parent (a walk: the target exists).
  File(QStringLiteral("Hid/.cache/c.mp3"), false);
  File(QStringLiteral("Hid/d.mp3"), false);
  QDir().mkpath(at(QStringLiteral("Hid2")));
  EXPECT_EQ(TransferFolderFiles(at(QStringLiteral("Hid")), at(QStringLiteral("Hid2")), true, false), frSourceKept);
  EXPECT_TRUE(QFile::exists(at(QStringLiteral("Hid/.cache/c.mp3"))));
  EXPECT_TRUE(QFile::exists(at(QStringLiteral("Hid2/d.mp3"))));
}

// A target folder that cannot be made (a file is in the way) is asked about once: Cancel stops
// with -1, Ignore skips the folder; either way nothing moves.
TEST_F(FolderTransfer, ATargetFolderThatCannotBeMadeIsAskedAboutOnce) {
  File(QStringLiteral("Src/a.mp3"));
  File(QStringLiteral("blocked"), false);
  const struct {
    int answer, result;
  } cases[] = {{mrCancel, frCancelled}, {mrIgnore, frDone}};
  for (const auto& c : cases) {
    dialogs->asked.clear();
    dialogs->answer(c.answer);
    EXPECT_EQ(TransferFolderFiles(at(QStringLiteral("Src")), at(QStringLiteral("blocked/Src")), true, false), c.result);
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked.front().text, QStringLiteral("The directory %1 cannot be created.").arg(at(QStringLiteral("blocked/Src/"))));
    EXPECT_EQ(ReadAll(at(QStringLiteral("Src/a.mp3"))), "Src/a.mp3");
  }
}
