#pragma once
// Makes Cadenzo known to the desktop as a program for the associated file types: a
// cadenzo.desktop entry (with the actions Play, Play Next and Play Last) in the user's
// applications folder. It never changes which program is the default for a type; that stays the
// user's choice. In portable mode nothing is written outside the portable home.
#include <QString>
#include <QStringList>

// Returns false when the entry could not be written.
bool RegisterFileAssociations(const QStringList& extensions);
// The desktop entry's text for the given program and extensions.
QString DesktopEntryText(const QString& program, const QStringList& extensions);
