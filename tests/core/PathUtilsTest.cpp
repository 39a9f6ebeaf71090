/*
 * Checks the path helpers in two groups. The first are pure string functions: one finds a path's
 * folder, one adds a trailing slash and one folds ".." segments. The second is ForceFolderOfPath,
 * which creates a file's folder on disk and returns 0, 1 or -1. The ForceFolder fixture scripts
 * the dialog answers and records every FolderCreated signal from the event hub. Announcements made
 * on a worker thread reach the recorder only after ProcessPendingMainThreadCalls drains the
 * main-thread queue, so the tests drain it before comparing the list.
 */
#include "core/PathUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <thread>

#include "Comps/MainThread.h"
#include "Comps/ThreadContext.h"
#include "core/EventHub.h"
#include "support/TestSupport.h"

TEST(PathUtils, StringHelpers) {
  // A path that already ends in "/" is its own folder, and a bare file name has no folder and
  // yields an empty string.
  EXPECT_EQ(FolderOfPath(QStringLiteral("/a/b/c.txt")), QStringLiteral("/a/b/"));
  EXPECT_EQ(FolderOfPath(QStringLiteral("/a/b/")), QStringLiteral("/a/b/"));
  EXPECT_EQ(FolderOfPath(QStringLiteral("c.txt")), QString());
  EXPECT_EQ(IncludeTrailingSlash(QStringLiteral("/a")), QStringLiteral("/a/"));
  EXPECT_EQ(IncludeTrailingSlash(QStringLiteral("/a/")), QStringLiteral("/a/"));
  EXPECT_EQ(IncludeTrailingSlash(QString()), QString());  // never the root

  struct Case {
    const char* in;
    const char* out;
  };
  // Each ".." removes the segment before it, but only in an absolute path and only when text
  // follows it. So "/a/../../x" loses "a" once and keeps the second ".." at the root, while
  // "a/../b" (relative) and "/a/b/.." (trailing) stay as written.
  for (const Case& c : {Case{"/a/b/../c", "/a/c"}, Case{"/a/b/c/../../d", "/a/d"}, Case{"/a/../../x", "/../x"},
                        Case{"/../x", "/../x"}, Case{"a/../b", "a/../b"}, Case{"/a/b/..", "/a/b/.."},
                        Case{"/a/b", "/a/b"}})
    EXPECT_EQ(CollapseParentRefs(QLatin1String(c.in)), QLatin1String(c.out)) << c.in;
}

TEST(PathUtils, MakeAbsolutePath) {
  struct Case {
    const char* base;
    const char* path;
    const char* out;
  };
  // A base without a trailing slash gets one before the relative part is appended and folded. So
  // "/opt/" + "../../../x.db" spends the first ".." on "opt" and keeps the other two.
  for (const Case& c : {Case{"/opt/cdz", "data/x.db", "/opt/cdz/data/x.db"},
                        Case{"/opt/cdz/", "data/x.db", "/opt/cdz/data/x.db"},
                        Case{"/opt/cdz/", "../db/x.db", "/opt/db/x.db"},
                        Case{"/opt/cdz/", "/srv/x.db", "/srv/x.db"},
                        Case{"/opt/cdz/", "/srv/../x.db", "/srv/../x.db"},  // absolute: unchanged
                        Case{"/opt/", "../../../x.db", "/../../x.db"},     // stops at the root
                        Case{"/opt/cdz/", "", "/opt/cdz/"}})
    EXPECT_EQ(MakeAbsolutePath(QLatin1String(c.base), QLatin1String(c.path)), QLatin1String(c.out))
        << c.base << " + " << c.path;
}

class ForceFolder : public ::testing::Test {
 protected:
  // The lambda checks that the signal arrives on the main thread, whichever thread created the
  // folder; listener_ ties the connection's lifetime to the fixture.
  void SetUp() override {
    dialogs_ = ScriptedDialogs::Install();
    QObject::connect(&Events(), &TEventHub::FolderCreated, &listener_, [this](const QString& f) {
      EXPECT_TRUE(IsMainThread());
      created_.append(f);
    });
  }
  void TearDown() override {
    SetDialogService(nullptr);
  }
  // A path below a regular file: mkpath fails there even for root.
  QString Blocked() {
    // Creates a regular file named "file", so the returned path needs a folder below a file, which
    // cannot exist.
    QFile f(home_.file(QStringLiteral("file")));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return home_.file(QStringLiteral("file/sub/x.mp3"));
  }
  TempHome home_;
  std::shared_ptr<ScriptedDialogs> dialogs_;
  QObject listener_;  // the connection to the hub ends with the test
  QStringList created_;
};

TEST_F(ForceFolder, CreatesParentsAndTellsTheMainThreadOnce) {
  const QString folder = home_.file(QStringLiteral("a/b/c/"));
  // One successful call creates all the missing levels a, b and c.
  EXPECT_EQ(ForceFolderOfPath(folder + QStringLiteral("song.mp3")), 0);
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(ForceFolderOfPath(folder + QStringLiteral("other.mp3")), 0);  // already there
  // A name with no folder part needs nothing and returns 0; the list checked later shows that
  // neither this call nor the repeat announces anything.
  EXPECT_EQ(ForceFolderOfPath(QStringLiteral("no-folder.mp3")), 0);
  const QString fromWorker = home_.file(QStringLiteral("w/"));
  // fromWorker ends in "/", so it is itself the folder to create; join makes sure the worker's
  // announcement is queued before it is drained.
  std::thread worker([&] { EXPECT_EQ(ForceFolderOfPath(fromWorker), 0); });
  worker.join();
  ProcessPendingMainThreadCalls();
  EXPECT_EQ(created_, (QStringList{folder, fromWorker}));
  EXPECT_TRUE(dialogs_->asked.empty());
}

TEST_F(ForceFolder, FailureAnswers) {
  const QString path = Blocked();
  const QString question = QStringLiteral("The directory %1 cannot be created.").arg(FolderOfPath(path));
  struct Case {
    std::vector<int> answers;
    int result;
  };
  // The number of questions must equal the number of queued answers, so each Retry means one more
  // attempt and one more question. Cancel ends with -1 and Ignore with 1, however many Retries
  // came before.
  for (const Case& c : {Case{{mrCancel}, -1}, Case{{mrIgnore}, 1}, Case{{mrRetry, mrRetry, mrIgnore}, 1},
                        Case{{mrRetry, mrCancel}, -1}}) {
    dialogs_->asked.clear();
    for (int a : c.answers) dialogs_->answer(a);
    EXPECT_EQ(ForceFolderOfPath(path), c.result);
    ASSERT_EQ(dialogs_->asked.size(), c.answers.size());
    // Only the first question is checked in detail: the folder in its text, the error kind, and
    // the Cancel, Retry and Ignore buttons.
    EXPECT_EQ(dialogs_->asked[0].text, question);
    EXPECT_EQ(dialogs_->asked[0].kind, mtError);
    EXPECT_EQ(dialogs_->asked[0].buttons, Btns(mbCancel, mbRetry, mbIgnore));
  }
  ProcessPendingMainThreadCalls();
  EXPECT_TRUE(created_.isEmpty());
}

TEST_F(ForceFolder, RetrySucceedsOnceTheObstacleIsGone) {
  const QString path = Blocked();
  // The "user" removes the blocking file before pressing Retry.
  class RemoveThenRetry : public TDialogService {
   public:
    explicit RemoveThenRetry(QString file) : file_(std::move(file)) {}
    // Deletes the blocking file before answering, so the retry finds the way clear.
    int Show(const TDialogRequest&) override {
      QFile::remove(file_);
      return mrRetry;
    }

   private:
    QString file_;
  };
  SetDialogService(std::make_shared<RemoveThenRetry>(home_.file(QStringLiteral("file"))));
  // The first attempt fails and asks, the retry succeeds, and the folder is announced once.
  EXPECT_EQ(ForceFolderOfPath(path), 0);
  ProcessPendingMainThreadCalls();
  EXPECT_EQ(created_, QStringList{FolderOfPath(path)});
}

TEST_F(ForceFolder, WithoutDialogsFailsQuietly) {
  const QString path = Blocked();
  TNoDialogsScope noDialogs;
  // With dialogs off for this scope, the failure returns -1 without asking the scripted service.
  EXPECT_EQ(ForceFolderOfPath(path), -1);
  EXPECT_TRUE(dialogs_->asked.empty());
}
