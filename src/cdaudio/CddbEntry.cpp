/*
 * Turns the raw text of a freedb reply into usable values: the three-digit reply code, the decoded
 * reply text, a year and the fields of an xmcd entry. ParseXmcdEntry is the main path. It resets
 * the match's parsed fields and walks Entry line by line. It appends the values of repeated
 * DTITLE, TTITLE, EXTD and EXTT lines into per-key buffers. Only after the loop does it split
 * titles at " / " and unescape the extended data. IndexedKey and GrowSlots keep the per-track
 * lists as long as TrackCount, so a slot read from the text can be written directly.
 */
#include "cdaudio/CddbEntry.h"

#include <QStringDecoder>
#include <algorithm>

TCddbCode ParseCddbCode(const QString& reply) {
  TCddbCode c;
  // Fewer than three characters, or a non-digit among the first three, leaves every field at -1,
  // which IsFatalCode treats as a class below 0.
  if (reply.size() < 3) return c;
  for (int i = 0; i < 3; ++i)
    if (reply[i] < QLatin1Char('0') || reply[i] > QLatin1Char('9')) return c;
  c.Class = reply[0].digitValue();
  c.Second = reply[1].digitValue();
  c.Third = reply[2].digitValue();
  // Example: "211 close matches" gives Class 2, Second 1, Third 1 and Code 211.
  c.Code = c.Class * 100 + c.Second * 10 + c.Third;
  return c;
}

QString DecodeCddbText(const QByteArray& bytes, int protocolLevel) {
  if (protocolLevel >= 6) {
    // A stateless decoder converts the whole array in one call, so hasError afterwards reports any
    // invalid sequence anywhere in it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
  }
  return QString::fromLatin1(bytes);
}

int ExpandCddbYear(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok) return -1;
  // Numbers outside 0..99 pass unchanged, so "1987" stays 1987 and "-3" stays -3; "07" gives 2007
  // and "85" gives 1985.
  if (value >= 0 && value <= 49) return 2000 + value;
  if (value >= 50 && value <= 99) return 1900 + value;
  return value;
}

QString UnescapeXmcd(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A backslash as the last character has nothing to pair with and is copied as is.
    if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const QChar n = text[i + 1];
    if (n == QLatin1Char('\\')) out += QLatin1Char('\\');
    else if (n == QLatin1Char('n')) out += QStringLiteral("\r\n");
    else if (n == QLatin1Char('t')) out += QLatin1Char('\t');
    else {
      out += c;
      out += n;
    }
    // Skips the pair's second character, so a double backslash followed by n yields one backslash
    // and a literal n rather than a line break.
    ++i;
  }
  return out;
}

namespace {
// IndexedKey clamps slots to this range, so TrackCount never exceeds 100.
constexpr int kMaxTracks = 100;

// "TTITLE12=…" with prefix "TTITLE": the slot (clamped into 0..99) and the value, or -1.
int IndexedKey(const QString& line, const QString& prefix, QString* value) {
  // Example: "TTITLE12=Song" finds '=' at 8, parses "12" and returns 12 with value "Song".
  // "TTITLE=x" and a line without '=' are rejected. "TTITLE-5=x" clamps to slot 0.
  if (!line.startsWith(prefix)) return -1;
  const int eq = line.indexOf(QLatin1Char('='), prefix.size());
  if (eq <= prefix.size()) return -1;
  bool ok = false;
  const qint64 n = QStringView(line).mid(prefix.size(), eq - prefix.size()).toLongLong(&ok);
  if (!ok) return -1;
  *value = line.mid(eq + 1);
  return static_cast<int>(std::clamp<qint64>(n, 0, kMaxTracks - 1));
}

void GrowSlots(TCDDBDataOut& m, int slot) {
  // When the slot is new, TrackCount becomes slot + 1 and every list gets empty strings up to it;
  // a TTITLE3 after a TTITLE7 leaves TrackCount at 8.
  if (slot < m.TrackCount) return;
  m.TrackCount = slot + 1;
  while (m.TrackTitles.size() < m.TrackCount) {
    m.TrackArtists << QString();
    m.TrackTitles << QString();
    m.TrackExtended << QString();
  }
}
}  // namespace

void ParseXmcdEntry(TCDDBDataOut& m) {
  QString title;
  QStringList rawTitles;  // per slot, joined before the artist split
  m.ExtendedData.clear();
  m.TrackCount = 0;
  m.TrackArtists.clear();
  m.TrackTitles.clear();
  m.TrackExtended.clear();
  m.Year = -1;
  m.Genre.clear();
  const QStringList lines = m.Entry.split(QLatin1Char('\n'));
  for (QString line : lines) {
    // Lines may end in CR LF; the CR is dropped before the key tests and the end test.
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.isEmpty() || line.startsWith(QLatin1Char('.'))) break;
    if (line.startsWith(QLatin1Char('#'))) continue;
    QString value;
    int slot;
    if (line.startsWith(QLatin1String("DTITLE="))) {
      // Repeated DTITLE lines are concatenated, so a title broken across lines is split at " / "
      // only once it is whole.
      title += line.mid(7);
    } else if ((slot = IndexedKey(line, QStringLiteral("TTITLE"), &value)) >= 0) {
      GrowSlots(m, slot);
      while (rawTitles.size() < m.TrackCount) rawTitles << QString();
      rawTitles[slot] += value;
    } else if (line.startsWith(QLatin1String("EXTD="))) {
      m.ExtendedData += line.mid(5);
    } else if ((slot = IndexedKey(line, QStringLiteral("EXTT"), &value)) >= 0) {
      GrowSlots(m, slot);
      m.TrackExtended[slot] += value;
    } else if (line.startsWith(QLatin1String("DYEAR="))) {
      m.Year = ExpandCddbYear(line.mid(6));
    } else if (line.startsWith(QLatin1String("DGENRE="))) {
      m.Genre = line.mid(7);
    }
  }
  // Example: "Artist / Song" gives artist "Artist" and title "Song"; without the separator the
  // artist stays empty and the whole text is the title.
  for (int j = 0; j < rawTitles.size(); ++j) {
    const int at = rawTitles[j].indexOf(QLatin1String(" / "));
    m.TrackArtists[j] = at < 0 ? QString() : rawTitles[j].left(at);
    m.TrackTitles[j] = at < 0 ? rawTitles[j] : rawTitles[j].mid(at + 3);
  }
  const int at = title.indexOf(QLatin1String(" / "));
  // Without " / " the whole DTITLE is used as both album artist and album.
  m.AlbumArtist = at < 0 ? title : title.left(at);
  m.Album = at < 0 ? title : title.mid(at + 3);
  // Unescaping after concatenation reads an escape pair split across two EXTD or EXTT lines as one
  // pair.
  m.ExtendedData = UnescapeXmcd(m.ExtendedData);
  for (QString& e : m.TrackExtended) e = UnescapeXmcd(e);
}
