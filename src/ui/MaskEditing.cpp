/*
 * Builds the mask combo box and the placeholder buttons of the tag dialogs. Masks stay in the
 * %-form inside the program, while the box shows them in the form chosen by the UserFriendlyMasks
 * setting. Each function reads the setting anew, so text shown in one form is read back in that
 * form only while the setting is unchanged.
 */
#include "ui/MaskEditing.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

#include "core/Settings.h"
#include "formats/Masks.h"

bool FriendlyMasksShown() { return Settings()->UserFriendlyMasks; }

QComboBox* MakeMaskBox(const QStringList& masks, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setEditable(true);
  // NoInsert keeps typed masks out of the list; the typed text is read through MaskOfBox instead.
  box->setInsertPolicy(QComboBox::NoInsert);
  const bool friendly = FriendlyMasksShown();
  for (const QString& mask : masks) box->addItem(ToFriendlyMask(mask, friendly));
  // With no masks nothing is selected, so the edit text starts empty.
  box->setCurrentIndex(masks.isEmpty() ? -1 : 0);
  return box;
}

QString MaskOfBox(const QComboBox* box) { return FromFriendlyMask(box->currentText(), FriendlyMasksShown()); }

void SetMaskOfBox(QComboBox* box, const QString& mask) { box->setEditText(ToFriendlyMask(mask, FriendlyMasksShown())); }

void InsertPlaceholder(QLineEdit* edit, QChar letter, const QString& separator) {
  const bool friendly = FriendlyMasksShown();
  const QString placeholder = ToFriendlyMask(QStringLiteral("%") + letter, friendly);
  static const QRegularExpression endsWithPlaceholder(QStringLiteral("(%\\d*[A-Za-z]|<[^<>]+>)$"));
  const QString text = edit->text();
  const bool atEnd = !edit->hasSelectedText() && edit->cursorPosition() == text.size();
  // Example in the %-form with separator " - ": the text "%A" with the caret at its end and letter
  // T gives "%A - %T". With a selection, or the caret elsewhere, the bare "%T" replaces the
  // selection.
  const bool separate = atEnd && !text.isEmpty() && endsWithPlaceholder.match(text).hasMatch() &&
                        !text.endsWith(QStringLiteral("%%"));
  edit->insert(separate ? separator + placeholder : placeholder);
  edit->setFocus();
}

QWidget* MakePlaceholderBar(QComboBox* box, const QString& letters, const QString& separator, QWidget* parent) {
  auto* bar = new QWidget(parent);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  for (const QChar letter : letters) {
    // The friendly name without its brackets names the button ("Artist", "Track#").
    const QString name = ToFriendlyMask(QStringLiteral("%") + letter, true).mid(1).chopped(1);
    auto* button = new QToolButton(bar);
    button->setText(name);
    button->setObjectName(QStringLiteral("Btn") + name);
    QObject::connect(button, &QToolButton::clicked, box, [box, letter, separator] {
      InsertPlaceholder(box->lineEdit(), letter, separator);
    });
    row->addWidget(button);
  }
  row->addStretch();
  return bar;
}
