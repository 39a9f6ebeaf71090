/*
 * Builds the sleep settings dialog from the stored settings, keeps its fields consistent while the
 * user edits, and on Apply saves the numbers and arms or cancels the sleep timer. Apply reads the
 * widgets directly, so it is meant to run after the user has closed the dialog with OK. A separate
 * modal count-down window ticks once a second and reports whether it ran out or the user cancelled
 * it.
 */
#include "ui/SleepDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "core/Settings.h"
#include "playback/SleepTimer.h"

TSleepDialog::TSleepDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FSleep"));
  setWindowTitle(QStringLiteral("Sleep settings"));
  const auto s = Settings();
  Shutdown = new QCheckBox(QStringLiteral("Shutdown computer in"), this);
  // The shutdown box always starts checked; its state is not read from the settings, and Apply
  // does not save it.
  Shutdown->setChecked(true);
  ShutdownAfter = new QSpinBox(this);
  ShutdownAfter->setRange(1, 480);
  ShutdownAfter->setSuffix(QStringLiteral(" minutes"));
  // Stored values outside the range show as the nearest limit, so 0 shows as 1 and 600 shows as
  // 480.
  ShutdownAfter->setValue(std::clamp(s->ShutdownAfter, 1, 480));
  Fade = new QCheckBox(QStringLiteral("Fade volume until shutdown"), this);
  Fade->setChecked(s->FadeVolume);
  FadeAfter = new QSpinBox(this);
  FadeAfter->setRange(0, 480);
  FadeAfter->setSuffix(QStringLiteral(" minutes"));
  FadeAfter->setValue(std::clamp(s->FadeAfter, 0, 480));
  VolumePercent = new QSpinBox(this);
  VolumePercent->setRange(0, 100);
  VolumePercent->setSuffix(QStringLiteral(" % of current volume"));
  VolumePercent->setValue(std::clamp(s->VolumePercent, 0, 100));

  auto* form = new QFormLayout;
  form->addRow(Shutdown, ShutdownAfter);
  form->addRow(Fade);
  form->addRow(QStringLiteral("Start fading in"), FadeAfter);
  form->addRow(QStringLiteral("Fade to"), VolumePercent);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  // Fading starts before the shutdown, never at or after it.
  const auto keepFadeBefore = [this] {
    // When the fade start reaches the shutdown time, it is pulled back one minute: shutdown 30
    // with fade 30 becomes fade 29. With shutdown at 1 the fade becomes 0, the box's minimum.
    // Setting FadeAfter emits valueChanged again and reruns this lambda, which then finds fade
    // below shutdown and stops.
    if (FadeAfter->value() >= ShutdownAfter->value()) FadeAfter->setValue(ShutdownAfter->value() - 1);
  };
  connect(ShutdownAfter, &QSpinBox::valueChanged, this, keepFadeBefore);
  connect(FadeAfter, &QSpinBox::valueChanged, this, keepFadeBefore);
  connect(Shutdown, &QCheckBox::toggled, this, &TSleepDialog::updateEnabled);
  connect(Fade, &QCheckBox::toggled, this, &TSleepDialog::updateEnabled);
  // Runs once so the loaded settings obey the rule, and the enabled states match the check boxes
  // before the dialog is first shown.
  keepFadeBefore();
  updateEnabled();
}

// Everything depends on Shutdown: unchecking it disables its minutes, the fade box and both fade
// fields. The fade fields also need Fade to be checked.
void TSleepDialog::updateEnabled() {
  ShutdownAfter->setEnabled(Shutdown->isChecked());
  Fade->setEnabled(Shutdown->isChecked());
  const bool fading = Shutdown->isChecked() && Fade->isChecked();
  FadeAfter->setEnabled(fading);
  VolumePercent->setEnabled(fading);
}

// The numbers are saved even when Shutdown is unchecked, so they are still there next time; the
// timer then gets Cancel instead of Start.
void TSleepDialog::Apply(TSleepTimer& timer) const {
  EditSettings([this](TSettingsValues& v) {
    v.ShutdownAfter = ShutdownAfter->value();
    v.FadeVolume = Fade->isChecked();
    v.FadeAfter = FadeAfter->value();
    v.VolumePercent = VolumePercent->value();
  });
  if (Shutdown->isChecked())
    timer.Start(ShutdownAfter->value(), Fade->isChecked(), FadeAfter->value(), VolumePercent->value());
  else
    timer.Cancel();
}

// Runs its own modal loop. The timer and the lambdas capture locals by reference, and that holds
// because exec() returns only after the box has closed.
bool RunShutdownCountdown(QWidget* parent, int seconds) {
  QDialog box(parent);
  box.setObjectName(QStringLiteral("FShutdownCountdown"));
  box.setWindowTitle(QStringLiteral("Warning"));
  auto* text = new QLabel(QStringLiteral("Your computer is going to shutdown"), &box);
  auto* count = new QLabel(&box);
  count->setObjectName(QStringLiteral("Remaining"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &box);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  auto* layout = new QVBoxLayout(&box);
  layout->addWidget(text);
  layout->addWidget(count);
  layout->addWidget(buttons);
  int left = seconds;
  const auto show = [&] { count->setText(QStringLiteral("in %1 seconds").arg(left)); };
  show();
  QTimer tick;
  tick.setInterval(1000);
  QObject::connect(&tick, &QTimer::timeout, &box, [&] {
    --left;
    show();
    // With seconds 3 the label shows 3, 2, 1 and then 0, and the box accepts on the third tick.
    // With 0 or less, the first tick accepts the box after one second.
    if (left <= 0) box.accept();
  });
  tick.start();
  return box.exec() == QDialog::Accepted;
}
