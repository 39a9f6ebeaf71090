#pragma once
// Small pieces shared by the tag readers and writers: results, text conversion between Qt and
// TagLib (Unicode both ways, never through an 8-bit code page), number parsing as the tags
// need it.
#include <QString>
#include <taglib/tstring.h>

// Results of the tag readers and writers (0 = success).
enum TTagFileResult : int {
  tfrOk = 0,
  tfrCannotOpen = -1,  // missing, unreadable, or not a file of the expected kind
  tfrReadOnly = -2,    // the file (or its folder, for the safe replacement) cannot be written
  tfrSaveFailed = -3,  // the tag library or the replacement of the file failed
  tfrNoRoom = -4,      // the disk has no room for the edited copy; the file is unchanged
};

// TagLib keeps text as wide characters: copied over directly, without a round trip through UTF-8.
inline QString ToQString(const TagLib::String& s) {
  return QString::fromWCharArray(s.toCWString(), static_cast<qsizetype>(s.size()));
}
inline TagLib::String ToTagString(const QString& s) {
  return TagLib::String(s.toUtf8().toStdString(), TagLib::String::UTF8);
}

// A whole decimal number: leading blanks and a sign allowed, then digits up to the end.
// False (value untouched) for anything else, including numbers outside int.
bool ParseWholeInt(const QString& text, int& value);
// Two-digit years: 0..49 become 2000..2049, 50..99 become 1950..1999; other values unchanged.
int ExpandTwoDigitYear(int year);
// The text as Latin-1 can hold it: every character above U+00FF (a surrogate pair counts as one)
// becomes '?'.
QString LatinOneOnly(const QString& text);
