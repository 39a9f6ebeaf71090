#pragma once
// "Confirmation": a question, its options as radio buttons (one checked), an optional
// "In the future, do not ask me" and "&Yes" / "&No". The GUI's answer to ChooseOption.
#include <QDialog>

#include "Comps/DialogService.h"

class QButtonGroup;
class QCheckBox;

class TFDeleteConfirm : public QDialog {
 public:
  explicit TFDeleteConfirm(const TChoiceRequest& request, QWidget* parent = nullptr);
  // The answer as it stands (Yes when accepted).
  TChoiceAnswer Answer() const;
  QButtonGroup* Options() const { return options_; }

 private:
  QButtonGroup* options_;
  QCheckBox* doNotAsk_ = nullptr;
};
