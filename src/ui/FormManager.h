#pragma once
// Window geometry kept per user: a form's position, size and state are restored when it is
// created and saved when it closes, under "Interface/Forms/<name>" (the form's object name).
class QWidget;

void RestoreFormGeometry(QWidget* form, bool fixedSize = false);
void SaveFormGeometry(QWidget* form);
