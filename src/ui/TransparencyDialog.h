#pragma once
// The transparency of a window: on or off, how opaque (the window shows each change at once),
// and whether only while the window is inactive. OK keeps the setting; Cancel puts the window
// back as it was.
#include <QDialog>

#include "core/RegistryStores.h"

class QCheckBox;
class QSlider;

class TFTransparency : public QDialog {
 public:
  TFTransparency(const QString& title, const TTransparencySetting& setting, QWidget* target, QWidget* parent = nullptr);
  TTransparencySetting Setting() const;
  QCheckBox* Transparent() const { return transparent_; }
  QSlider* Alpha() const { return alpha_; }
  QCheckBox* JustInactive() const { return justInactive_; }

 private:
  void preview();
  TTransparencySetting setting_;
  QWidget* target_;
  QCheckBox* transparent_;
  QSlider* alpha_;
  QCheckBox* justInactive_;
};

// The opacity a window shows with the setting while it is active or not (1 = opaque). The
// lowest opacity is kept visible (about 10 %), so a window never disappears.
double TransparencyOpacity(const TTransparencySetting& setting, bool active);
