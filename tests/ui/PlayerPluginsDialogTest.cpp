// The player plug-ins dialog over the engine and test plug-ins: outputs checked one at a time,
// DSP modules activated and reordered at once and restored by Cancel, OK choosing the output.
#include <QDir>
#include <QFile>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "core/IniFile.h"
#include "core/Settings.h"
#include "playback/WAPluginEngine.h"
#include "support/TestSupport.h"
#include "ui/PlayerPluginsDialog.h"

namespace {

QStringList Names(QTreeWidget* list) {
  QStringList out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
  return out;
}

TEST(PlayerPluginsDialogTest, OutputsDspModulesAndCancel) {
  TempHome home;
  const QString folder = home.file(QStringLiteral("plugins"));
  QDir().mkpath(folder);
  const QString built = QStringLiteral(TEST_PLAYER_PLUGIN_DIR "/");
  // Copies, not links: each file is loaded as a library of its own.
  for (const auto& [from, to] : {std::pair{"in_fake.so", "in_fake.so"}, std::pair{"out_fake.so", "out_a.so"},
                                 std::pair{"out_fake.so", "out_b.so"}, std::pair{"dsp_fake.so", "dsp_fake.so"},
                                 std::pair{"gen_fake.so", "gen_fake.so"}})
    ASSERT_TRUE(QFile::copy(built + QLatin1String(from), folder + QLatin1Char('/') + QLatin1String(to)));
  EditSettings([](TSettingsValues& v) { v.OutputPlugin = QStringLiteral("out_b.so"); });
  TWAPluginEngine engine(folder);
  ASSERT_EQ(engine.OutputPlugins().size(), 2u);

  std::vector<TWADSPModule*> order;
  {
    TPlayerPluginsDialog dialog(engine);
    EXPECT_EQ(dialog.Inputs->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.General->topLevelItemCount(), 1);
    ASSERT_EQ(dialog.Outputs->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.Outputs->topLevelItem(1)->checkState(0), Qt::Checked);  // out_b, the current one
    EXPECT_EQ(Names(dialog.DSP), (QStringList{QStringLiteral("Doubler"), QStringLiteral("Silencer"), QStringLiteral("Broken")}));

    // Checking a module activates it at once; moving it reorders the modules at once.
    dialog.DSP->topLevelItem(1)->setCheckState(0, Qt::Checked);
    engine.GetActiveDSP(order);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0]->Description(), QStringLiteral("Silencer"));
    dialog.DSP->setCurrentItem(dialog.DSP->topLevelItem(1));
    dialog.MoveSelectedModule(-1);
    EXPECT_EQ(Names(dialog.DSP), (QStringList{QStringLiteral("Silencer"), QStringLiteral("Doubler"), QStringLiteral("Broken")}));
    EXPECT_EQ(dialog.DSP->topLevelItem(0)->checkState(0), Qt::Checked);

    // One output at a time; Cancel keeps the output and restores the modules.
    dialog.Outputs->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(dialog.Outputs->topLevelItem(1)->checkState(0), Qt::Unchecked);
    dialog.reject();
  }
  engine.GetActiveDSP(order);
  EXPECT_TRUE(order.empty());
  engine.GetDSPOrder(order);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0]->Description(), QStringLiteral("Doubler"));
  EXPECT_EQ(QFileInfo(engine.CurrentOutput()->Path).fileName(), QStringLiteral("out_b.so"));

  {
    TPlayerPluginsDialog dialog(engine);
    dialog.Outputs->topLevelItem(0)->setCheckState(0, Qt::Checked);
    dialog.DSP->topLevelItem(2)->setCheckState(0, Qt::Checked);
    dialog.accept();
  }
  EXPECT_EQ(QFileInfo(engine.CurrentOutput()->Path).fileName(), QStringLiteral("out_a.so"));
  EXPECT_EQ(Settings()->OutputPlugin, QStringLiteral("out_a.so"));
  IniFile ini(home.file(QStringLiteral("Cadenzo.ini")));
  ASSERT_NE(ini.Load(), IniFile::LoadResult::Failed);
  EXPECT_EQ(ini.ReadString(QStringLiteral("Player"), QStringLiteral("OutputPlugin"), {}), QStringLiteral("out_a.so"));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Player"), QStringLiteral("DSPCount"), 0), 3);
  EXPECT_EQ(ini.ReadString(QStringLiteral("Player"), QStringLiteral("DSP3Active"), {}).toLower(), QStringLiteral("1"));
}

}  // namespace
