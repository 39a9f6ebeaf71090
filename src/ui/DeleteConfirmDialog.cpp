/*
 * Builds the confirmation dialog from a TChoiceRequest and reads it back as a TChoiceAnswer. The
 * constructor lays out the question, one radio button per option (grouped in options_ with its
 * index as the id), the optional note and "do not ask" box, then Yes and No wired to accept and
 * reject. Answer reads result(), the checked id and the box once the dialog has closed.
 */
#include "ui/DeleteConfirmDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFDeleteConfirm::TFDeleteConfirm(const TChoiceRequest& request, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FDeleteConfirm"));
  // An empty caption falls back to "Confirmation".
  setWindowTitle(request.caption.isEmpty() ? QStringLiteral("Confirmation") : request.caption);
  auto* layout = new QVBoxLayout(this);
  auto* question = new QLabel(request.question, this);
  question->setWordWrap(true);
  layout->addWidget(question);
  auto* box = new QGroupBox(this);
  auto* boxLayout = new QVBoxLayout(box);
  options_ = new QButtonGroup(this);
  for (int i = 0; i < request.options.size(); ++i) {
    auto* option = new QRadioButton(request.options[i], box);
    // Only the option whose index equals request.selected starts checked; a selected index outside
    // the list leaves none checked.
    option->setChecked(i == request.selected);
    options_->addButton(option, i);
    boxLayout->addWidget(option);
  }
  layout->addWidget(box);
  if (!request.note.isEmpty()) {
    auto* note = new QLabel(request.note, this);
    note->setWordWrap(true);
    layout->addWidget(note);
  }
  if (request.offerDoNotAsk) {
    doNotAsk_ = new QCheckBox(QStringLiteral("In the future, do not ask me"), this);
    layout->addWidget(doNotAsk_);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* yes = new QPushButton(QStringLiteral("&Yes"), this);
  auto* no = new QPushButton(QStringLiteral("&No"), this);
  yes->setDefault(true);
  buttons->addWidget(yes);
  buttons->addWidget(no);
  layout->addLayout(buttons);
  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
}

TChoiceAnswer TFDeleteConfirm::Answer() const {
  TChoiceAnswer answer;
  answer.result = result() == QDialog::Accepted ? mrYes : mrNo;
  // checkedId is -1 when nothing is checked, so the clamp reports the first option then.
  answer.option = std::max(0, options_->checkedId());
  // doNotAsk_ stays null when the request did not offer the box, and the answer is false then.
  answer.doNotAsk = doNotAsk_ && doNotAsk_->isChecked();
  return answer;
}
