#pragma once
// The Equalizer window: "Enable Equalizer", a preamp slider and 18 band sliders (-20..+20 dB,
// +20 at the top), presets loaded, saved and deleted through the dialog service. A slider change
// sets both channels and restarts a 250 ms timer; when it fires the setting is applied, so a
// drag applies once, after the last movement. Dragging with the right mouse button across the
// sliders sets each one the pointer passes to the pointer's height.
#include <QWidget>
#include <array>

#include "playback/Equalizer.h"

class QCheckBox;
class QPushButton;
class QSlider;
class QTimer;

// Slider position (-200 at the top .. 200 at the bottom) ↔ dB: dB = −position / 10.
int EqualizerSliderPosition(double db);
double EqualizerSliderDb(int position);
// The position a right-button drag sets from the pointer's y in a slider of height h:
// round((y − 11) / (h − 22) × 400) − 200, kept within -200..200.
int EqualizerDragPosition(int y, int height);

class TEqualizerWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kApplyDelayMs = 250;
  explicit TEqualizerWindow(TEqualizerUnit& unit, QWidget* parent = nullptr);

  // Shows the unit's setting on the sliders and the check box.
  void ShowSetting();
  void LoadPreset();
  void SavePreset();
  void DeletePreset();

  QSlider* PreampSlider() const { return preamp_; }
  QSlider* BandSlider(int band) const { return bands_[band]; }
  QCheckBox* EnableBox() const { return enable_; }
  QTimer* ApplyTimer() const { return applyTimer_; }

 Q_SIGNALS:
  void Applied();  // the setting went to the filter
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QSlider* MakeSlider();
  void SliderMoved(QSlider* slider, int position);
  void DragTo(const QPoint& globalPos);

  TEqualizerUnit& unit_;
  QCheckBox* enable_ = nullptr;
  QSlider* preamp_ = nullptr;
  std::array<QSlider*, kEqualizerBands> bands_{};
  QTimer* applyTimer_ = nullptr;
  bool rightDrag_ = false;
};
