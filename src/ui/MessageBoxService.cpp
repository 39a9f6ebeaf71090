/*
 * Implements the dialog service with Qt's standard dialogs, each modal and parented to the active
 * window. Show builds a message box from a request and maps the clicked button back to the
 * request's result code. The file, folder and text prompts hand straight to QFileDialog and
 * QInputDialog, and choices go to the delete confirmation dialog.
 */
#include "ui/MessageBoxService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <map>

#include "ui/DeleteConfirmDialog.h"

QString DialogCaption(TMsgDlgType kind) {
  switch (kind) {
    case mtWarning: return QStringLiteral("Warning");
    case mtError: return QStringLiteral("Error");
    case mtInformation: return QStringLiteral("Information");
    case mtConfirmation: return QStringLiteral("Confirm");
    case mtCustom: break;
  }
  // Custom requests, and any kind not listed, take the application's name as caption.
  return QStringLiteral("Cadenzo");
}

int TMessageBoxService::Show(const TDialogRequest& r) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(DialogCaption(r.kind));
  box.setText(r.text);
  // Indexed by r.kind itself, so the entries must follow the order of the TMsgDlgType values,
  // matching the cases of DialogCaption.
  static const QMessageBox::Icon kIcons[] = {QMessageBox::Warning, QMessageBox::Critical, QMessageBox::Information,
                                             QMessageBox::Question, QMessageBox::NoIcon};
  box.setIcon(kIcons[r.kind]);
  // Long texts wrap at half the screen width.
  if (QScreen* screen = QApplication::primaryScreen())
    box.setStyleSheet(QStringLiteral("QLabel{max-width:%1px;}").arg(screen->availableGeometry().width() / 2));
  std::map<QAbstractButton*, int> results;
  // Standard buttons are added in their enum order for each bit set in r.buttons, then the custom
  // ones; results maps every added button to its code.
  for (int b = 0; b < mbCount; ++b) {
    const auto btn = static_cast<TMsgDlgBtn>(b);
    if (!(r.buttons & Btn(btn))) continue;
    QPushButton* pb = box.addButton(ButtonCaption(btn), QMessageBox::ActionRole);
    results[pb] = ButtonResult(btn);
    // With Cancel as the escape button, Esc clicks it and yields its own result.
    if (btn == mbCancel) box.setEscapeButton(pb);
  }
  for (const TCustomButton& c : r.custom) results[box.addButton(c.caption, QMessageBox::ActionRole)] = c.result;
  box.exec();
  const auto it = results.find(box.clickedButton());
  if (it != results.end()) return it->second;
  // When no mapped button was clicked, the box counts as cancelled only if Cancel was offered.
  return (r.buttons & Btn(mbCancel)) ? mrCancel : mrNone;
}

QString TMessageBoxService::ChooseSaveFile(const QString& title, const QString& startPath, const QString& filter) {
  return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, startPath, filter);
}

QString TMessageBoxService::ChooseOpenFile(const QString& title, const QString& startPath, const QString& filter) {
  return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, startPath, filter);
}

QString TMessageBoxService::ChooseFolder(const QString& title, const QString& startFolder) {
  return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, startFolder);
}

std::optional<QString> TMessageBoxService::InputText(const QString& caption, const QString& prompt, const QString& value) {
  bool ok = false;
  const QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal, value, &ok);
  // Cancel gives nullopt, while OK with an empty field gives an empty string.
  return ok ? std::optional<QString>(text) : std::nullopt;
}

TChoiceAnswer TMessageBoxService::ChooseOption(const TChoiceRequest& request) {
  TFDeleteConfirm dialog(request, QApplication::activeWindow());
  dialog.exec();
  return dialog.Answer();
}
