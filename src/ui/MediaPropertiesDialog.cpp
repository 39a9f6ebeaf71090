/*
 * Shows a medium's loaded properties in a modal dialog, with read-only rows for what the volume
 * reports and edit fields for the user's notes. ShowMediaProperties loads the record, runs the
 * dialog and saves only on OK. It saves the copy that Properties() returns, whose three note
 * fields come from the edits and whose other fields come from the loaded record.
 */
#include "ui/MediaPropertiesDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TFMediaProperties::TFMediaProperties(const TMediaProperties& props, QWidget* parent)
    : QDialog(parent), props_(props) {
  setWindowTitle(QStringLiteral("Media Properties"));
  auto* form = new QFormLayout;
  // Adds a selectable read-only row; an empty value shows as "-".
  const auto fixed = [&](const QString& caption, const QString& text) {
    auto* value = new QLabel(text.isEmpty() ? QStringLiteral("-") : text);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(caption, value);
  };
  fixed(QStringLiteral("Type:"), FormatDriveType(props.DriveType));
  fixed(QStringLiteral("Volume label:"), props.Label);
  // Network drives get an empty serial, so their row shows "-".
  fixed(QStringLiteral("Serial number:"), props.DriveType == dtNetwork ? QString() : SerialText(props.SerialNumber));
  fixed(QStringLiteral("Volume key:"), props.VolumeKey);
  // The mount point is looked up only for a known volume key; no key, or no point found, shows
  // "not mounted".
  const QString point = props.VolumeKey.isEmpty() ? QString() : MountPointOfKey(props.VolumeKey);
  fixed(QStringLiteral("Mounted at:"), point.isEmpty() ? QStringLiteral("not mounted") : point);
  showLabel_ = new QLineEdit(props.ShowLabel);
  location_ = new QLineEdit(props.Location);
  location_->setPlaceholderText(QStringLiteral("where the medium is kept"));
  comment_ = new QPlainTextEdit(props.Comment);
  form->addRow(QStringLiteral("&Label:"), showLabel_);
  form->addRow(QStringLiteral("L&ocation:"), location_);
  form->addRow(QStringLiteral("&Comment:"), comment_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  resize(420, 360);
}

TMediaProperties TFMediaProperties::Properties() const {
  TMediaProperties p = props_;
  p.ShowLabel = showLabel_->text();
  p.Location = location_->text();
  p.Comment = comment_->toPlainText();
  return p;
}

bool ShowMediaProperties(QWidget* parent, int idMedia) {
  TMediaProperties props;
  if (!LoadMediaProperties(idMedia, &props)) return false;
  TFMediaProperties dialog(props, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  // The result is the save's own result, so a failed save also returns false.
  return SaveMediaProperties(dialog.Properties());
}
