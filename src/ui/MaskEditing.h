#pragma once
// The mask box of the tag dialogs: the masks of a list in the form the user chose (friendly
// "<Artist>" or "%A"), and the buttons that insert a placeholder at the caret.
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QWidget;

// Whether the dialogs show masks in the friendly form (setting UserFriendlyMasks).
bool FriendlyMasksShown();
// An editable combo box holding masks (%-form) shown in the chosen form, the first selected.
QComboBox* MakeMaskBox(const QStringList& masks, QWidget* parent);
// The box's text in the %-form.
QString MaskOfBox(const QComboBox* box);
void SetMaskOfBox(QComboBox* box, const QString& mask);

// Replaces the selection of edit by the placeholder of letter in the shown form; at the end of
// a text that ends with a placeholder, separator goes first.
void InsertPlaceholder(QLineEdit* edit, QChar letter, const QString& separator);
// A row of buttons "Artist", "Album", … (one per letter) inserting into box's text.
QWidget* MakePlaceholderBar(QComboBox* box, const QString& letters, const QString& separator, QWidget* parent);
