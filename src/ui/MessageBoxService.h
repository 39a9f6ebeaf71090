#pragma once
// The dialog service of the GUI: a modal message box per request, buttons in the service's
// order with their captions, the kind's icon and caption.
#include "Comps/DialogService.h"

class TMessageBoxService : public TDialogService {
 public:
  int Show(const TDialogRequest& request) override;
  QString ChooseSaveFile(const QString& title, const QString& startPath, const QString& filter) override;
  QString ChooseOpenFile(const QString& title, const QString& startPath, const QString& filter) override;
  QString ChooseFolder(const QString& title, const QString& startFolder) override;
  std::optional<QString> InputText(const QString& caption, const QString& prompt, const QString& value) override;
  TChoiceAnswer ChooseOption(const TChoiceRequest& request) override;
};

QString DialogCaption(TMsgDlgType kind);
