// The Equalizer window over the core's equalizer: slider and drag mappings, one application
// after a burst of changes, right-button drags across sliders, presets through the dialog
// service, closing; and the setting kept by the settings file from one run to the next.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>

#include "Comps/Pump.h"
#include "appcore/AppCore.h"
#include "core/Settings.h"
#include "support/TestSupport.h"
#include "ui/EqualizerWindow.h"

TEST(EqualizerMapping, SliderAndDragPositions) {
  struct {
    double db;
    int position;
  } slider[] = {{20, -200}, {12, -120}, {0, 0}, {-0.04, 0}, {-0.05, 1}, {-20, 200}, {35, -200}, {-99, 200}};
  for (const auto& c : slider) EXPECT_EQ(EqualizerSliderPosition(c.db), c.position) << c.db;
  EXPECT_EQ(EqualizerSliderDb(-120), 12.0);
  EXPECT_EQ(EqualizerSliderDb(35), -3.5);
  // round((y − 11) / (h − 22) × 400) − 200 within -200..200.
  struct {
    int y, height, position;
  } drag[] = {{11, 222, -200}, {111, 222, 0}, {211, 222, 200}, {0, 222, -200}, {500, 222, 200}, {61, 222, -100}, {12, 222, -198}};
  for (const auto& c : drag) EXPECT_EQ(EqualizerDragPosition(c.y, c.height), c.position) << c.y;
}

namespace {
class EqualizerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(core.Start(), QString());
    window = std::make_unique<TEqualizerWindow>(core.Equalizer());
    window->resize(800, 320);
    window->show();
  }
  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  TAppCore core{TCoreParts::FileReader()};
  std::unique_ptr<TEqualizerWindow> window;
};

void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::RightButton);
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}
}  // namespace

TEST_F(EqualizerWindowTest, ABurstOfChangesAppliesOnceAfterTheLast) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Equalizer"));
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  QSignalSpy applied(window.get(), &TEqualizerWindow::Applied);
  for (int p = 0; p >= -120; p -= 10) window->BandSlider(8)->setValue(p);
  window->PreampSlider()->setValue(35);
  EXPECT_EQ(applied.count(), 0);
  EXPECT_TRUE(window->ApplyTimer()->isActive());
  EXPECT_EQ(window->ApplyTimer()->interval(), 250);
  ASSERT_TRUE(EventsUntil([&] { return applied.count() > 0; }));
  PumpFor(400);
  QCoreApplication::processEvents();
  EXPECT_EQ(applied.count(), 1);
  const TEqualizerSetting& s = core.Equalizer().Setting();
  EXPECT_EQ(s.Left[8], 12.0);
  EXPECT_EQ(s.Right[8], 12.0);
  EXPECT_EQ(s.LeftPreamp, -3.5);
  EXPECT_EQ(s.RightPreamp, -3.5);
  EXPECT_EQ(window->BandSlider(8)->toolTip(), QStringLiteral("12.00 db"));

  window->EnableBox()->setChecked(true);
  EXPECT_TRUE(s.Enabled);
  // Closing stops a pending application and says so.
  QSignalSpy closed(window.get(), &TEqualizerWindow::Closed);
  window->BandSlider(0)->setValue(50);
  window->close();
  EXPECT_FALSE(window->ApplyTimer()->isActive());
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(EqualizerWindowTest, RightButtonDragSetsEverySliderItCrosses) {
  QSlider* first = window->BandSlider(2);
  QSlider* last = window->BandSlider(5);
  const int h = first->height();
  ASSERT_GT(h, 22);
  Mouse(first, QEvent::MouseButtonPress, Qt::RightButton, {first->width() / 2, 11});
  EXPECT_EQ(first->value(), -200);  // the top: +20 dB
  // Across to the sixth band at mid height, the slider that grabbed the mouse getting the moves.
  for (int b = 3; b <= 5; ++b) {
    QSlider* s = window->BandSlider(b);
    const QPoint at = first->mapFromGlobal(s->mapToGlobal(QPoint(s->width() / 2, h / 2)));
    Mouse(first, QEvent::MouseMove, Qt::NoButton, at);
  }
  Mouse(first, QEvent::MouseButtonRelease, Qt::RightButton, first->mapFromGlobal(last->mapToGlobal(QPoint(1, h / 2))));
  const int mid = EqualizerDragPosition(h / 2, h);
  for (int b = 3; b <= 5; ++b) EXPECT_EQ(window->BandSlider(b)->value(), mid) << b;
  EXPECT_EQ(window->BandSlider(6)->value(), 0);
  EXPECT_EQ(core.Equalizer().Setting().Right[5], EqualizerSliderDb(mid));
  // After the release a move changes nothing.
  Mouse(first, QEvent::MouseMove, Qt::NoButton, {first->width() / 2, h - 1});
  EXPECT_EQ(first->value(), -200);
}

TEST_F(EqualizerWindowTest, PresetsSaveLoadDeleteAndTheirErrors) {
  TEqualizerSetting& s = core.Equalizer().Setting();
  s.Left[0] = 6;
  s.Right[0] = -6;  // the file keeps the channels apart even though the window sets both
  s.LeftPreamp = 2;
  s.RightPreamp = -2;
  dialogs->saveFile = Settings()->EqualizerDir + QStringLiteral("mine");
  window->SavePreset();
  const QString saved = dialogs->saveFile + QStringLiteral(".cze");
  ASSERT_TRUE(QFile::exists(saved));

  s = TEqualizerSetting();
  window->ShowSetting();
  dialogs->openFile = saved;
  window->LoadPreset();
  EXPECT_EQ(s.Left[0], 6);
  EXPECT_EQ(s.Right[0], -6);
  EXPECT_EQ(s.LeftPreamp, 2);
  EXPECT_EQ(s.RightPreamp, -2);
  EXPECT_EQ(window->BandSlider(0)->value(), -60);  // the window shows the left channel
  EXPECT_TRUE(window->ApplyTimer()->isActive());

  // Errors: a file that is no preset, a folder that cannot be written.
  dialogs->asked.clear();
  dialogs->openFile = home.write(QStringLiteral("notes.cze"), "just text\n");
  window->LoadPreset();
  dialogs->saveFile = home.file(QStringLiteral("no/such/folder/x.cze"));
  window->SavePreset();
  QStringList texts;
  for (const TDialogRequest& r : dialogs->asked) texts << r.text;
  EXPECT_EQ(texts, (QStringList{QStringLiteral("Load Preset"), QStringLiteral("Error occured during loading equalizer settings."),
                                QStringLiteral("Save Preset"), QStringLiteral("Error occured during saving equalizer settings.")}));
  EXPECT_EQ(s.Left[0], 6);

  // Deleting asks first, and takes only presets.
  const QString other = home.write(QStringLiteral("keep.txt"), "x");
  dialogs->openFile = other;
  window->DeletePreset();
  EXPECT_TRUE(QFile::exists(other));
  dialogs->openFile = saved;
  dialogs->answer(mrNo);
  window->DeletePreset();
  EXPECT_TRUE(QFile::exists(saved));
  dialogs->answer(mrYes);
  window->DeletePreset();
  EXPECT_FALSE(QFile::exists(saved));
}

// What the user set is there at the next start, Enabled included.
TEST(EqualizerSettings, KeptFromOneRunToTheNext) {
  TempHome home;
  {
    TAppCore core(TCoreParts::FileReader());
    ASSERT_EQ(core.Start(), QString());
    EXPECT_FALSE(core.Equalizer().Setting().Enabled);
    TEqualizerSetting& s = core.Equalizer().Setting();
    s.Left[17] = -4.5;
    s.Right[1] = 3;
    s.RightPreamp = 1.5;
    core.Equalizer().SetEnabled(true);
    core.Close();
  }
  TAppCore core(TCoreParts::FileReader());
  ASSERT_EQ(core.Start(), QString());
  const TEqualizerSetting& s = core.Equalizer().Setting();
  EXPECT_TRUE(s.Enabled);
  EXPECT_EQ(s.Left[17], -4.5);
  EXPECT_EQ(s.Right[1], 3);
  EXPECT_EQ(s.RightPreamp, 1.5);
  EXPECT_EQ(s.Left[1], 0);
}
