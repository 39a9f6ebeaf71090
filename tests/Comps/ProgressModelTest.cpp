/*
 * Checks TProgressModel, which turns payload lists (an integer code followed by its arguments)
 * into a bar value out of 100000, a status text and a visibility flag, and reports from each Apply
 * which of these changed. Nested stages each take a weight in their enclosing stage, and the texts
 * of all stages are joined with spaces when a redraw payload arrives. The tests drive the model
 * only through Apply and read it back with Bar, Text, Visible, Suspended and StageCount. The last
 * test gives the model an injected clock so time estimates can be checked.
 */
#include <gtest/gtest.h>

#include "Comps/ProgressModel.h"

namespace {
// Wraps an initializer list so each payload reads as P({code, args...}); nested P calls build list
// arguments.
QVariantList P(std::initializer_list<QVariant> v) { return QVariantList(v); }

// Applies payloads in order and returns the last change.
TProgressChange Feed(TProgressModel& m, std::initializer_list<QVariantList> payloads) {
  TProgressChange last;
  // Only the change from the last payload survives, so tests that need each change call Apply
  // directly.
  for (const QVariantList& p : payloads) last = m.Apply(p);
  return last;
}

TEST(ProgressModel, BarFollowsTheStageStack) {
  TProgressModel m;
  // A root total of 100 at position 30 fills 30 of 100, shown as 30000.
  Feed(m, {P({35, 100, QString(), QVariantList()}), P({34, 30})});
  EXPECT_EQ(m.Bar(), 30000);
  // A stage of weight 10 at 2 of its 4 adds 10 * 2/4 = 5 to the root's 30, giving 35000.
  Feed(m, {P({30, 10}), P({35, 4, QString(), QVariantList()}), P({34, 2})});
  EXPECT_EQ(m.Bar(), 35000);
  Feed(m, {P({30, 2}), P({35, 4, QString(), QVariantList()}), P({34, 2})});  // half of 2 of 4 of 10 of 100
  // The third stage at 2 of 4 counts as 1 of the second stage's 4, so the second stands at 3 of 4:
  // 30 + 10 * 3/4 = 37.5 of 100.
  EXPECT_EQ(m.Bar(), 37500);
  Feed(m, {P({31}), P({31})});  // each pop advances the enclosing stage by the popped weight
  // The first pop leaves the second stage at 2 + 2 = 4 of 4, and the second pop adds its weight 10
  // to the root: 40 of 100.
  EXPECT_EQ(m.Bar(), 40000);
  EXPECT_EQ(m.StageCount(), 1);
  EXPECT_FALSE(m.Apply(P({31})).Any()) << "the root stage cannot be popped";
  Feed(m, {P({36, 70})});
  // Adding 70 to 40 gives 110 of 100, which the bar shows as its maximum.
  EXPECT_EQ(m.Bar(), 100000);
  Feed(m, {P({36, 50})});
  EXPECT_EQ(m.Bar(), 100000) << "capped";
}

// A stage pushed with weight 10 inside a stage of total 100 moves the bar by at most a tenth,
// whatever the inner stage reports.
TEST(ProgressModel, InnerStageStaysWithinItsShareOfTheEnclosingStage) {
  // Positions below zero, at the ends and far past the inner total, with inner totals that are
  // positive, zero and negative, give 28 combinations.
  const double innerPositions[] = {-5, 0, 1, 3, 4, 7, 1000};
  const double innerTotals[] = {4, 1, 0, -3};
  for (double total : innerTotals)
    for (double pos : innerPositions) {
      TProgressModel m;
      Feed(m, {P({35, 100, QString(), QVariantList()}), P({34, 50}), P({30, 10}), P({35, total, QString(), QVariantList()}),
               P({34, pos})});
      SCOPED_TRACE(QStringLiteral("inner %1 of %2").arg(pos).arg(total).toStdString());
      // The outer stage stands at 50 of 100 and the inner one has weight 10, so every result must
      // lie between 50000 and 60000.
      EXPECT_GE(m.Bar(), 50000);
      EXPECT_LE(m.Bar(), 60000);
      if (total <= 0) {
        EXPECT_EQ(m.Bar(), 60000) << "a stage without a total counts as full";
      }
    }
}

TEST(ProgressModel, StageWithoutTotalCountsAsFullWithoutBreakingTheOthers) {
  TProgressModel m;
  Feed(m, {P({35, 0, QString(), QVariantList()})});
  // A root with total 0 already shows the full bar before any position is set.
  EXPECT_EQ(m.Bar(), 100000);
  TProgressModel n;
  // the enclosing total is 0: the inner stage's share cannot be computed and counts as full
  Feed(n, {P({30, 5}), P({35, 0, QString(), QVariantList()}), P({30, 3}), P({35, 10, QString(), QVariantList()})});
  EXPECT_EQ(n.Bar(), 100000);
}

TEST(ProgressModel, TextJoinsFormattedStagesAndReplacesVariables) {
  TProgressModel m;
  Feed(m, {P({35, 10, QStringLiteral("Scanning %s: %d files, %.1f%%"), P({QStringLiteral("/music"), 12.6, 42.26})})});
  EXPECT_EQ(m.Text(), QString()) << "35 alone does not redraw the text";
  EXPECT_TRUE(m.Apply(P({33})).text);
  // The redraw reports a text change; %d rounds 12.6 to 13, %.1f rounds 42.26 to 42.3, and %%
  // yields one percent sign.
  EXPECT_EQ(m.Text(), QStringLiteral("Scanning /music: 13 files, 42.3%"));

  Feed(m, {P({30, 1}), P({35, 5, QStringLiteral("($who$ on $drive$, $who$)"), QVariantList()}),
           P({37, QStringLiteral("who"), QStringLiteral("Ann")})});
  EXPECT_EQ(m.Text(), QStringLiteral("Scanning /music: 13 files, 42.3%")) << "37 alone does not redraw";
  Feed(m, {P({33})});
  // Only the first $who$ is replaced and the unset $drive$ stays as written; the inner stage's
  // text follows the outer one after a space.
  EXPECT_EQ(m.Text(), QStringLiteral("Scanning /music: 13 files, 42.3% (Ann on $drive$, $who$)"));

  Feed(m, {P({32, 1, 99}), P({37, QStringLiteral("drive"), QStringLiteral("sdb")})});
  Feed(m, {P({31})});  // the pop redraws
  // After the pop only the outer stage's text remains, so the drive variable set just before does
  // not appear.
  EXPECT_EQ(m.Text(), QStringLiteral("Scanning /music: 13 files, 42.3%"));
  Feed(m, {P({32, 0, QStringLiteral("/cd")}), P({33})});
  // The argument at index 0 of the remaining stage was replaced with /cd.
  EXPECT_EQ(m.Text(), QStringLiteral("Scanning /cd: 13 files, 42.3%"));
}

TEST(ProgressModel, TemplateFormatting) {
  struct Case {
    const char* templ;
    QVariantList args;
    const char* expected;
  };
  // Numbers under %s print without trailing zeros, %d rounds 99.5 up to 100, a missing argument
  // prints as empty, unknown or dangling percent signs stay literal, %f defaults to six decimals,
  // and %.f with no digits is left untouched.
  const Case cases[] = {
      {"%s of %s", {1, 2.5}, "1 of 2.5"},
      {"%d%%", {99.5}, "100%"},
      {"%s and %s", {QStringLiteral("one")}, "one and "},
      {"100% sure %q %", {}, "100% sure %q %"},
      {"%.2f|%f", {1.0 / 3, 2}, "0.33|2.000000"},
      {"%.f", {1}, "%.f"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TProgressModel::FormatTemplate(QString::fromLatin1(c.templ), c.args), QString::fromLatin1(c.expected))
        << c.templ;
}

TEST(ProgressModel, SuspendIgnoresEverythingUntilResume) {
  TProgressModel m;
  // Before suspending, the root has total 10, text a and position 1, so the bar is 10000.
  Feed(m, {P({35, 10, QStringLiteral("a"), QVariantList()}), P({33}), P({34, 1})});
  // Every payload after the first suspend is ignored and reports no change, including a second
  // suspend, a hide and a push.
  EXPECT_FALSE(Feed(m, {P({51}), P({34, 5}), P({35, 2, QStringLiteral("b"), QVariantList()}), P({33}), P({40}), P({30, 1}),
                        P({37, QStringLiteral("v"), 1}), P({51})})
                   .Any());
  EXPECT_EQ(m.Bar(), 10000);
  EXPECT_EQ(m.Text(), QStringLiteral("a"));
  EXPECT_TRUE(m.Visible());
  EXPECT_TRUE(m.Suspended());
  // Resuming lets the next position through: 5 of 10 on the root gives 50000.
  Feed(m, {P({50}), P({34, 5})});
  EXPECT_FALSE(m.Suspended());
  EXPECT_EQ(m.Bar(), 50000) << "the stage pushed while suspended was ignored";
  EXPECT_EQ(m.StageCount(), 1);
}

TEST(ProgressModel, ReportsOnlyWhatChanged) {
  TProgressModel m;
  TProgressChange c = Feed(m, {P({35, 10, QStringLiteral("x"), QVariantList()})});
  EXPECT_FALSE(c.bar);  // 0 of 10 is still 0
  c = m.Apply(P({34, 3}));
  EXPECT_TRUE(c.bar);
  EXPECT_FALSE(c.text);
  // Repeating the same position, redraw or hide reports nothing, so each flag marks a real
  // difference.
  EXPECT_FALSE(m.Apply(P({34, 3})).Any());
  c = m.Apply(P({33}));
  EXPECT_TRUE(c.text);
  EXPECT_FALSE(c.bar);
  EXPECT_FALSE(m.Apply(P({33})).Any());
  c = m.Apply(P({40}));
  EXPECT_TRUE(c.visibility);
  EXPECT_FALSE(m.Visible());
  EXPECT_FALSE(m.Apply(P({40})).Any());
  EXPECT_TRUE(m.Apply(P({41})).visibility);
}

TEST(ProgressModel, MalformedPayloadsChangeNothing) {
  TProgressModel m;
  Feed(m, {P({35, 10, QStringLiteral("t %s"), P({1})}), P({33}), P({34, 5})});
  // Before the bad payloads the model holds text t 1 and bar 5 of 10, so any change would show in
  // Bar or Text.
  const QVariantList bad[] = {{},
                              P({QStringLiteral("nonsense")}),
                              P({999}),
                              P({19}),
                              P({34}),
                              P({35}),
                              P({32, 1}),
                              P({32, -1, 5}),
                              P({16, 100000, 5}),
                              P({37, QStringLiteral("only a name")})};
  // Each payload is empty, non-numeric, uses a code not used anywhere else here, or has too few
  // arguments or an index out of range; none may set a flag.
  for (const QVariantList& p : bad) EXPECT_FALSE(m.Apply(p).Any()) << p.size();
  EXPECT_EQ(m.Bar(), 50000);
  EXPECT_EQ(m.Text(), QStringLiteral("t 1"));
}

TEST(ProgressModel, SingleLevelMode) {
  qint64 now = 1000;
  // The clock lambda reads now by reference, so raising now moves the model's time without
  // sleeping.
  TProgressModel m([&] { return now; });
  Feed(m, {P({10, 200}), P({12, 50})});
  // 50 of a total of 200 is a quarter, 25000; adding 50 more then gives 100 of 200.
  EXPECT_EQ(m.Bar(), 25000);
  Feed(m, {P({18, 50})});
  EXPECT_EQ(m.Bar(), 50000);

  Feed(m, {P({11, QStringLiteral("Copying %s")}), P({15, P({QStringLiteral("a.mp3")})})});
  EXPECT_EQ(m.Text(), QStringLiteral("Copying")) << "arguments show at the next refresh";
  Feed(m, {P({17})});
  EXPECT_EQ(m.Text(), QStringLiteral("Copying a.mp3"));
  Feed(m, {P({16, 0, QStringLiteral("b.mp3")}), P({17})});
  EXPECT_EQ(m.Text(), QStringLiteral("Copying b.mp3"));

  Feed(m, {P({20, 4, 10}), P({13}), P({21, 2})});
  // With outer total 4 and inner total 10, outer position 2 is half the bar, and the counter
  // counts inner units over all outer steps: 2 * 10 of 4 * 10, shown as 20/40.
  EXPECT_EQ(m.Bar(), 50000);
  EXPECT_EQ(m.Text(), QStringLiteral("Copying b.mp3 20/40"));
  Feed(m, {P({22, 5})});
  // Inner 5 of 10 adds half an outer step: (2 + 0.5) / 4 gives 62500, and 20 + 5 gives 25/40.
  EXPECT_EQ(m.Bar(), 62500);
  EXPECT_EQ(m.Text(), QStringLiteral("Copying b.mp3 25/40"));
  Feed(m, {P({22, 50})});
  // Inner 50 of 10 is capped at one full step: (2 + 1) / 4 gives 75000.
  EXPECT_EQ(m.Bar(), 75000) << "the inner position stays within one outer step";
  Feed(m, {P({10013})});
  EXPECT_EQ(m.Text(), QStringLiteral("Copying b.mp3"));

  // estimate: half done after 10 s leaves 10 s
  Feed(m, {P({10, 100}), P({14, true})});
  now += 10000;
  // 50 of 100 reached after 10000 ms on the injected clock leaves 50 more at the same rate, shown
  // as 00:10.
  Feed(m, {P({12, 50})});
  EXPECT_EQ(m.Text(), QStringLiteral("Copying b.mp3 (00:10 left)"));

  // a stage code switches back to the stage stack
  Feed(m, {P({35, 4, QString(), QVariantList()}), P({34, 1})});
  // A stage total of 4 at position 1 gives 25000.
  EXPECT_EQ(m.Bar(), 25000);
}
}  // namespace
