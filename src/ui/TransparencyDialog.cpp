/*
 * A dialog edits a window's transparency setting, previewing each change on the target window.
 * Setting() combines the original setting with the current controls. Cancelling restores the
 * opacity the original setting gives. TransparencyOpacity maps a setting and the window's active
 * state to a Qt opacity between about 0.1 and 1.0.
 */
#include "ui/TransparencyDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

// Opaque (1.0) when transparency is off, or when it applies only to inactive windows and the
// window is active.
double TransparencyOpacity(const TTransparencySetting& setting, bool active) {
  if (!setting.Transparent || (setting.JustInactive && active)) return 1.0;
  // Alpha is clamped to 26 … 255 before scaling. Alpha 128 gives about 0.50; alpha 0 gives 26/255,
  // about 0.10.
  return std::clamp(setting.Alpha, 26, 255) / 255.0;
}

// setting_ keeps the original setting, both for restoring the window on cancel and for the fields
// the dialog does not edit.
TFTransparency::TFTransparency(const QString& title, const TTransparencySetting& setting, QWidget* target, QWidget* parent)
    : QDialog(parent), setting_(setting), target_(target) {
  setObjectName(QStringLiteral("FTransparency"));
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  transparent_ = new QCheckBox(QStringLiteral("&Transparent"), this);
  transparent_->setChecked(setting.Transparent);
  layout->addWidget(transparent_);
  layout->addWidget(new QLabel(QStringLiteral("&Opacity:"), this));
  alpha_ = new QSlider(Qt::Horizontal, this);
  // The slider's range matches the clamp in TransparencyOpacity, so any stored alpha maps to a
  // valid position.
  alpha_->setRange(26, 255);
  alpha_->setValue(std::clamp(setting.Alpha, 26, 255));
  layout->addWidget(alpha_);
  justInactive_ = new QCheckBox(QStringLiteral("Only when &inactive"), this);
  justInactive_->setChecked(setting.JustInactive);
  layout->addWidget(justInactive_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(transparent_, &QCheckBox::toggled, this, [this] { preview(); });
  connect(alpha_, &QSlider::valueChanged, this, [this] { preview(); });
  connect(justInactive_, &QCheckBox::toggled, this, [this] { preview(); });
  // Cancelling puts the target back to its original opacity, taking into account whether it is
  // active now.
  connect(this, &QDialog::rejected, this, [this] {
    if (target_) target_->setWindowOpacity(TransparencyOpacity(setting_, target_->isActiveWindow()));
  });
  // The opacity slider and the inactive-only option are usable only while Transparent is checked;
  // preview keeps this in step.
  alpha_->setEnabled(setting.Transparent);
  justInactive_->setEnabled(setting.Transparent);
}

// Starts from the original setting, so fields the dialog does not show keep their values.
TTransparencySetting TFTransparency::Setting() const {
  TTransparencySetting s = setting_;
  s.Transparent = transparent_->isChecked();
  s.Alpha = alpha_->value();
  s.JustInactive = justInactive_->isChecked();
  return s;
}

void TFTransparency::preview() {
  alpha_->setEnabled(transparent_->isChecked());
  justInactive_->setEnabled(transparent_->isChecked());
  // The window is shown as it looks while inactive: that is when a setting shows at all.
  if (target_) target_->setWindowOpacity(TransparencyOpacity(Setting(), false));
}
