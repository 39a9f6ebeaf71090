/*
 * Tests the per-operation, per-thread memory of answers to file-error questions. Each test
 * installs scripted dialogs, opens a TFileErrorScope as the operation, sets the next answer and
 * calls CurrentErrHandlers().Ask, then checks both what Ask returned and how many questions
 * reached the dialogs. A "to all" answer is returned as its plain result and reused for later
 * questions of the same kind within that scope. A new scope or another thread starts without it.
 * Each test ends with SetDialogService(nullptr) so no scripted dialogs outlive it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Comps/ErrHandlers.h"
#include "Comps/ThreadContext.h"
#include "Pump.h"
#include "support/TestSupport.h"

namespace {
// One row: the question kind, the "to all" button the dialogs give, and the plain result Ask must
// return both for that answer and for the remembered repeat.
struct ToAllCase {
  TFileErrorIndex index;
  int answer;  // the "to all" button pressed
  int result;  // what every question of the operation returns
};

TEST(ErrHandlers, ToAllAnswerHoldsForTheRestOfTheOperationOnly) {
  const ToAllCase cases[] = {{feReadOnlyChange, mrYesToAll, mrYes},
                             {feFileExists, mrNoToAll, mrNo},
                             {feSetTag, mrOkToAll, mrOk},
                             {feOpenFile, mrIgnoreToAll, mrIgnore}};
  for (const ToAllCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.index));
    // Installed once per row, so each row's asked list counts only its own questions.
    auto dialogs = ScriptedDialogs::Install();
    {
      TFileErrorScope operation;
      dialogs->answer(c.answer);
      EXPECT_EQ(CurrentErrHandlers().Ask(c.index, {QStringLiteral("/m/a.mp3"), QStringLiteral("x")}), c.result);
      EXPECT_EQ(CurrentErrHandlers().Ask(c.index, {QStringLiteral("/m/b.mp3"), QStringLiteral("x")}), c.result);
      // Only the first file reached the dialogs; the second was answered from the remembered "to
      // all".
      EXPECT_EQ(dialogs->asked.size(), 1u) << "the second file was asked about";
      // another question of the same operation is still asked
      dialogs->answer(mrNo);
      // feReadOnlyChangeOnce is a different kind, so the answer remembered for c.index does not
      // cover it.
      EXPECT_EQ(CurrentErrHandlers().Ask(feReadOnlyChangeOnce, {QStringLiteral("/m/c.mp3")}), mrNo);
      EXPECT_EQ(dialogs->asked.size(), 2u);
    }
    {
      // The first scope has ended, so its remembered answer is gone and the question is shown
      // again.
      TFileErrorScope nextOperation;
      dialogs->answer(mrCancel);
      CurrentErrHandlers().Ask(c.index, {QStringLiteral("/m/d.mp3"), QStringLiteral("x")});
      EXPECT_EQ(dialogs->asked.size(), 3u) << "a new operation must ask again";
    }
  }
  SetDialogService(nullptr);
}

TEST(ErrHandlers, QuestionShowsTheFormattedMessageWithItsKindAndButtons) {
  auto dialogs = ScriptedDialogs::Install();
  TraceCapture trace;
  TFileErrorScope operation;
  dialogs->answer(mrRetry);
  EXPECT_EQ(CurrentErrHandlers().Ask(feCopyFile, {QStringLiteral("/a/x.mp3"), QStringLiteral("/b/x.mp3")}), mrRetry);
  ASSERT_EQ(dialogs->asked.size(), 1u);
  const TDialogRequest& r = dialogs->asked[0];
  EXPECT_EQ(r.text, QStringLiteral("Problem with copying file /a/x.mp3 to /b/x.mp3."));
  EXPECT_EQ(r.kind, mtError);
  EXPECT_EQ(r.buttons, Btns(mbCancel, mbRetry));
  // The trace records the answer as its number: here mrRetry appears as 4.
  EXPECT_TRUE(trace.contains(QStringLiteral("Dialog: Problem with copying file /a/x.mp3 to /b/x.mp3. result: 4")));
  // A plain answer is not remembered.
  dialogs->answer(mrCancel);
  // No "to all" was given, so the same kind is asked again even with empty arguments.
  CurrentErrHandlers().Ask(feCopyFile, {});
  EXPECT_EQ(dialogs->asked.size(), 2u);
  SetDialogService(nullptr);
}

TEST(ErrHandlers, EachThreadHasItsOwnTable) {
  auto dialogs = ScriptedDialogs::Install();
  TFileErrorScope operation;
  dialogs->answer(mrYesToAll);
  EXPECT_EQ(CurrentErrHandlers().Ask(feReadOnlyChange, {QStringLiteral("main.mp3")}), mrYes);

  // A worker asks for itself (through the main thread) and its "to all" stays its own.
  dialogs->answer(mrNoToAll);
  std::atomic<int> first{0}, second{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    first = CurrentErrHandlers().Ask(feReadOnlyChange, {QStringLiteral("w1.mp3")});
    second = CurrentErrHandlers().Ask(feReadOnlyChange, {QStringLiteral("w2.mp3")});
    done = true;
  });
  // PumpUntil keeps the main thread's events running, which the worker's questions need in order
  // to be shown; the thread is joined only after that.
  const bool finished = PumpUntil([&] { return done.load(); });
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(first, mrNo);
  EXPECT_EQ(second, mrNo);
  EXPECT_EQ(dialogs->asked.size(), 2u);
  // mrNoToAll went into the worker's table, so the main table still answers mrYes from its own
  // mrYesToAll without asking.
  EXPECT_EQ(CurrentErrHandlers().Ask(feReadOnlyChange, {QStringLiteral("main2.mp3")}), mrYes) << "the worker changed the main table";
  EXPECT_EQ(dialogs->asked.size(), 2u);
  SetDialogService(nullptr);
}
}  // namespace
