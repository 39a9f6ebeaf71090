#pragma once
// "Sleep settings" (shutdown after, fade volume, start fading in, fade to) and the count-down
// window shown before the computer is powered off.
#include <QDialog>

class QCheckBox;
class QSpinBox;
class TSleepTimer;

class TSleepDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TSleepDialog(QWidget* parent = nullptr);
  // Saves the values (section "Sleep") and arms or cancels the timer as they say.
  void Apply(TSleepTimer& timer) const;

  QCheckBox* Shutdown;
  QSpinBox* ShutdownAfter;
  QCheckBox* Fade;
  QSpinBox* FadeAfter;
  QSpinBox* VolumePercent;

 private:
  void updateEnabled();
};

// Counts down from seconds; true when it reached 0, false when the user cancelled.
bool RunShutdownCountdown(QWidget* parent, int seconds = 60);
