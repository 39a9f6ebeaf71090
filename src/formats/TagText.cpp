/*
 * Parses signed whole numbers, expands two-digit years and reduces text to what Latin-1 can hold.
 * Each function stands alone and shares no state.
 */
#include "formats/TagText.h"

#include <QList>
#include <limits>

bool ParseWholeInt(const QString& text, int& value) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  if (i == n) return false;
  long long v = 0;
  for (; i < n; ++i) {
    const QChar c = text[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    v = v * 10 + (c.unicode() - '0');
    // The limit is INT_MAX + 1, so "-2147483648" fits before it is negated. Checking after each
    // digit keeps the long long from overflowing.
    if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (negative) v = -v;
  // This catches "+2147483648", which passed the digit loop but does not fit in an int.
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
  value = static_cast<int>(v);
  return true;
}

int ExpandTwoDigitYear(int year) {
  if (year >= 0 && year <= 49) return year + 2000;
  if (year >= 50 && year <= 99) return year + 1900;
  return year;
}

QString LatinOneOnly(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const char32_t c : text.toUcs4()) out.append(c <= 0xFF ? QChar(static_cast<ushort>(c)) : QLatin1Char('?'));
  return out;
}
