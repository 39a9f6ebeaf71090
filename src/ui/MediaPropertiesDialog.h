#pragma once
// The media properties dialog: what the volume says of itself (kind, label, serial, key, where it
// is mounted) and the user's notes on it (the label shown, where it is kept, a comment).
#include <QDialog>

#include "scanning/MediaManage.h"

class QLineEdit;
class QPlainTextEdit;

class TFMediaProperties : public QDialog {
 public:
  TFMediaProperties(const TMediaProperties& props, QWidget* parent = nullptr);
  // The properties with the user's edits.
  TMediaProperties Properties() const;

  QLineEdit* ShowLabelEdit() const { return showLabel_; }
  QLineEdit* LocationEdit() const { return location_; }
  QPlainTextEdit* CommentEdit() const { return comment_; }

 private:
  TMediaProperties props_;
  QLineEdit* showLabel_;
  QLineEdit* location_;
  QPlainTextEdit* comment_;
};

// Shows the properties of a medium and stores the edits on OK. False when the medium is unknown
// or the dialog was cancelled.
bool ShowMediaProperties(QWidget* parent, int idMedia);
