/*
 * Reads and writes M3U playlists. ParseM3U decodes the bytes with DecodeM3UText, caps the input
 * size, line length and entry count, and walks the lines. Tag lines (#EXTINF, #CADENZO_ID,
 * #MEDIA_SN) fill a pending entry; the next path line completes it, and it is then appended and
 * reset. Path lines become absolute local paths against the list's folder, while URLs other than
 * local file URLs and drive paths are kept as text and marked not local. FormatM3U goes the other
 * way: it writes the same tag lines before each path line, and PathLine adds a "./" prefix
 * wherever the reader would misread a relative path.
 */
#include "formats/M3UText.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>
#include <limits>

#include "core/PathUtils.h"

namespace {
bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; }

// Only space, tab and CR count as blanks; the CR of CRLF lines is left over because the text is
// split on '\n' alone.
QStringView TrimBlanks(QStringView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.mid(b, e - b);
}

bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// "scheme://…" with a scheme of two characters or more (one letter is a drive).
bool IsUrlLine(QStringView s) {
  if (s.isEmpty() || !IsAsciiLetter(s[0])) return false;
  qsizetype i = 1;
  while (i < s.size() && (IsAsciiLetter(s[i]) || s[i].isDigit() || s[i] == u'+' || s[i] == u'.' || s[i] == u'-')) ++i;
  return i >= 2 && s.mid(i).startsWith(u"://");
}

// "C:/…", "C:\…" and the program's "?:/…" for a path on an absent medium.
bool IsDriveLine(QStringView s) {
  return s.size() >= 3 && (IsAsciiLetter(s[0]) || s[0] == u'?') && s[1] == u':' && (s[2] == u'/' || s[2] == u'\\');
}

bool StartsWithTag(QStringView line, QStringView tag) { return line.startsWith(tag, Qt::CaseInsensitive); }

// The leading integer of text (spaces first, then an optional sign); fallback when there is
// none or it does not fit.
qint64 LeadingInteger(QStringView text, qint64 fallback) {
  text = TrimBlanks(text);
  qsizetype i = 0;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
  const qsizetype digits = i;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
  // No digits, or more than 12 of them, give the fallback; 12 digits always fit in qint64.
  if (i == digits || i - digits > 12) return fallback;
  bool ok = false;
  const qint64 v = text.left(i).toLongLong(&ok);
  return ok ? v : fallback;
}

// Removes empty and "." components (a leading "//" of a network path stays).
QString DropEmptyComponents(const QString& path) {
  QStringList kept;
  // Skipping empty parts turns "/a/./b//c" into "/a/b/c"; ".." parts stay for CollapseParentRefs.
  for (QStringView part : QStringView(path).split(u'/', Qt::SkipEmptyParts))
    if (part != u".") kept << part.toString();
  const QString joined = kept.join(u'/');
  if (path.startsWith(u"//")) return QStringLiteral("//") + joined;
  if (path.startsWith(u'/')) return u'/' + joined;
  return joined;
}

// One entry line: the entry's location and kind. False for a line that names nothing (".").
bool ReadEntryLine(QString line, const QString& folder, TM3UEntry& entry) {
  // Backslashes become slashes only when the line has no slash at all, so a name containing a
  // backslash next to real slashes keeps it.
  if (!line.contains(u'/') && line.contains(u'\\')) line.replace(u'\\', u'/');  // an old Windows list
  if (IsUrlLine(line)) {
    const QUrl url(line);
    // A file URL holding an absolute local path is read as an ordinary local path; any other URL
    // stays as text.
    if (url.isLocalFile() && url.toLocalFile().startsWith(u'/')) {
      entry.Path = CollapseParentRefs(DropEmptyComponents(url.toLocalFile()));
    } else {
      entry.Path = line;
      entry.IsLocal = false;
    }
    return true;
  }
  if (IsDriveLine(line)) {  // names nothing on this system
    entry.Path = line;
    entry.IsLocal = false;
    return true;
  }
  const QString clean = DropEmptyComponents(line);
  // A line such as "." or "./" reduces to nothing and is counted as skipped by the caller.
  if (clean.isEmpty()) return false;
  if (clean.startsWith(u'/') || folder.isEmpty())
    entry.Path = CollapseParentRefs(clean);
  else
    entry.Path = MakeAbsolutePath(folder, clean);
  return true;
}
}  // namespace

QString DecodeM3UText(const QByteArray& bytes) {
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    const QString text = utf16(QByteArrayView(bytes).sliced(2));
    if (!utf16.hasError() && text.isValidUtf16()) return text;  // no lone surrogate
  }
  const QByteArrayView body = bytes.startsWith("\xEF\xBB\xBF") ? QByteArrayView(bytes).sliced(3) : QByteArrayView(bytes);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  QString text = utf8(body);
  // Latin-1 maps every byte, so this fallback always yields text for invalid UTF-8.
  if (utf8.hasError() || !text.isValidUtf16()) text = QString::fromLatin1(body.data(), body.size());
  return text;
}

TM3UList ParseM3U(const QByteArray& bytes, const QString& folder) {
  TM3UList list;
  QByteArray cut = bytes;
  // The cut falls back to the last full line within the limit; input with no newline inside the
  // limit yields no lines.
  if (cut.size() > kM3UMaxBytes) {
    list.Truncated = true;
    cut.truncate(kM3UMaxBytes);
    const qsizetype lastLine = cut.lastIndexOf('\n');
    cut.truncate(lastLine < 0 ? 0 : lastLine + 1);
  }
  const QString text = DecodeM3UText(cut);
  TM3UEntry pending;
  bool first = true;
  for (QStringView raw : QStringView(text).split(u'\n')) {
    // A refused line also closes the first-line window, so a #EXTM3U that follows it does not mark
    // the list as extended.
    if (raw.size() > kM3UMaxLineChars || raw.contains(QChar(0))) {
      ++list.SkippedLines;
      first = false;
      continue;
    }
    const QStringView line = TrimBlanks(raw);
    if (line.isEmpty()) continue;
    if (first && StartsWithTag(line, u"#EXTM3U")) list.Extended = true;
    first = false;
    if (line.startsWith(u'#')) {
      // Example: "#EXTINF:123,Artist - Title" gives Seconds 123 and that title; "#EXTINF:abc"
      // gives Seconds -1 and an empty title.
      if (StartsWithTag(line, u"#EXTINF:")) {
        const QStringView rest = line.mid(8);
        const qsizetype comma = rest.indexOf(u',');
        const qint64 seconds = LeadingInteger(comma < 0 ? rest : rest.left(comma), -1);
        pending.HasInfo = true;
        pending.Seconds = seconds >= 0 && seconds <= std::numeric_limits<int>::max() ? static_cast<int>(seconds) : -1;
        pending.Title = comma < 0 ? QString() : TrimBlanks(rest.mid(comma + 1)).toString();
      } else if (StartsWithTag(line, u"#CADENZO_ID:")) {
        const qint64 id = LeadingInteger(line.mid(12), -1);
        // Only positive ids are kept; anything else becomes -1.
        pending.LibraryId = id > 0 && id <= std::numeric_limits<int>::max() ? static_cast<int>(id) : -1;
      } else if (StartsWithTag(line, u"#MEDIA_SN:")) {
        const qint64 sn = LeadingInteger(line.mid(10), -1);
        // Any qint32 value is taken, so -1 read here matches the "none" that FormatM3U skips.
        pending.MediaSerial = sn >= std::numeric_limits<qint32>::min() && sn <= std::numeric_limits<qint32>::max()
                                  ? static_cast<qint32>(sn)
                                  : -1;
      }
      continue;
    }
    // The limit is checked before the next path line is read, so at most kM3UMaxEntries entries
    // are kept and Truncated is set.
    if (static_cast<int>(list.Entries.size()) >= kM3UMaxEntries) {
      list.Truncated = true;
      break;
    }
    // A refused path line leaves the pending tags in place, so they go to the next path line.
    if (!ReadEntryLine(line.toString(), folder, pending)) {
      ++list.SkippedLines;
      continue;
    }
    list.Entries.push_back(std::move(pending));
    // Each entry's tags are reset here; tags after the last path line are dropped.
    pending = TM3UEntry();
  }
  return list;
}

TM3UList ReadM3UFile(const QString& path, bool* ok) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (ok) *ok = false;
    return {};
  }
  if (ok) *ok = true;
  // Reading one byte past the limit lets ParseM3U see that the file is longer and set Truncated.
  const QByteArray bytes = file.read(kM3UMaxBytes + 1);  // one byte more tells a longer file
  return ParseM3U(bytes, FolderOfPath(path));
}

QString M3URelativePath(const QString& path, const QString& folder, bool caseInsensitive) {
  if (!path.startsWith(u'/') || !folder.startsWith(u'/')) return {};
  // An empty result means no relative form exists.
  if (path.startsWith(u"//") != folder.startsWith(u"//")) return {};  // a network path and a local one
  const auto parts = [](const QString& p) {
    return QStringView(p).mid(1).split(u'/', Qt::SkipEmptyParts);
  };
  const QList<QStringView> base = parts(folder);
  const QList<QStringView> target = parts(path);
  if (target.isEmpty()) return {};
  const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
  qsizetype common = 0;
  while (common < base.size() && common + 1 < target.size() && base[common].compare(target[common], cs) == 0) ++common;
  QString out;
  for (qsizetype i = common; i < base.size(); ++i) out += QStringLiteral("../");
  for (qsizetype i = common; i < target.size(); ++i) {
    if (i > common) out += u'/';
    out += target[i];
  }
  return out;
}

QString M3UInfoTitle(const QString& title) {
  QString out = title;
  for (QChar& c : out)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
  out = out.trimmed();
  if (out.size() > kM3UMaxTitleChars) {
    qsizetype n = kM3UMaxTitleChars;
    // Truncating before a high surrogate keeps a surrogate pair from being split.
    if (out[n - 1].isHighSurrogate()) --n;  // never half a character
    out.truncate(n);
    out = out.trimmed();
  }
  return out;
}

namespace {
// Whether the reader would take this relative path for something else.
bool NeedsDotPrefix(const QString& relative) {
  return relative.startsWith(u'#') || IsBlank(relative[0]) || IsUrlLine(relative) || IsDriveLine(relative) ||
         (relative.contains(u'\\') && !relative.contains(u'/'));
}

QString PathLine(const TM3UEntry& e) {
  const QString& p = e.Path;
  // Paths that cannot fit on one line, or that end in a blank the reader would trim, get no line
  // and are counted as skipped by FormatM3U.
  if (p.isEmpty() || p.contains(u'\n') || p.contains(u'\r') || p.contains(QChar(0)) || IsBlank(p.back()))
    return {};
  QString line = p;
  // Example: "#1.mp3" becomes "./#1.mp3", so it is not read as a tag line.
  if (e.IsLocal && !p.startsWith(u'/') && NeedsDotPrefix(p)) line = QStringLiteral("./") + p;
  if (line.size() > kM3UMaxLineChars) return {};
  return line;
}
}  // namespace

QString M3UPathLine(const TM3UEntry& entry) { return PathLine(entry); }

QByteArray FormatM3U(const std::vector<TM3UEntry>& entries, int* skipped) {
  QString text = QStringLiteral("#EXTM3U\n");
  int left = 0;
  for (const TM3UEntry& e : entries) {
    const QString line = PathLine(e);
    if (line.isEmpty()) {
      ++left;
      continue;
    }
    // The tag lines come before their path line, in the order the reader gathers them into a
    // pending entry.
    if (e.LibraryId > 0) text += QStringLiteral("#CADENZO_ID:%1\n").arg(e.LibraryId);
    if (e.MediaSerial != -1) text += QStringLiteral("#MEDIA_SN:%1\n").arg(e.MediaSerial);
    if (e.HasInfo)
      text += QStringLiteral("#EXTINF:") + QString::number(e.Seconds < 0 ? -1 : e.Seconds) + u',' + M3UInfoTitle(e.Title) +
              u'\n';
    text += line;
    text += u'\n';
  }
  if (skipped) *skipped = left;
  return text.toUtf8();
}
