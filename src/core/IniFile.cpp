/*
 * Loads an ini file into a preamble and a list of sections, each held as Line records that keep
 * the raw text and line ending of every line, and writes those records back in their order. Load
 * reads the bytes with a size cap, strips a BOM, and decodes them as UTF-8 or else Latin-1; parse
 * then splits the text into lines and classifies them. Reads and writes look up the first section
 * and key whose names match case-insensitively. A write replaces only the text of the line it
 * touches and sets modified_. Save serializes all lines and replaces the file through QSaveFile.
 */
#include "core/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

#include "Comps/Trace.h"

namespace {
// Sections, keys and the de-duplication in SortedExtList all use this case-insensitive comparison.
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A value must stay on its line: line breaks would end it early and start a line of their own.
QString OneLine(QString value) {
  // For example, "a\r\nb " becomes "a  b": each break turns into a blank, and the result is then
  // trimmed.
  value.replace(u'\r', u' ');
  value.replace(u'\n', u' ');
  return value.trimmed();
}

// Takes trimmed text, so an indented ";" still marks a comment. A comment line never becomes a
// key, even when it holds "=".
bool IsCommentLine(const QString& trimmed) {
  return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}
}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

// Leaves path_ and error_ as they are; Load clears error_ itself.
void IniFile::clear() {
  preamble_.clear();
  sections_.clear();
  modified_ = false;
  bom_ = false;
  crlf_ = false;
  latin1_ = false;
}

IniFile::LoadResult IniFile::Load() {
  // Clearing first means a Missing or Failed load leaves an empty object rather than the previous
  // contents.
  clear();
  error_.clear();
  const QFileInfo info(path_);
  if (!info.exists()) return LoadResult::Missing;
  if (!info.isFile()) {
    error_ = QStringLiteral("not a regular file");
    return LoadResult::Failed;
  }
  if (info.size() > MaxFileSize) {
    error_ = QStringLiteral("larger than %1 bytes").arg(MaxFileSize);
    return LoadResult::Failed;
  }
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) {
    error_ = file.errorString();
    return LoadResult::Failed;
  }
  // The size may have changed since it was looked at: read on to the end, but at most one
  // byte past the cap. (A single read of the cap would allocate the whole cap every time.)
  QByteArray data = file.read(info.size() + 1);
  // Each read asks for at most MaxFileSize + 1 - data.size() bytes, so data never grows past the
  // cap plus one byte. If data is exactly at the cap, one more byte is requested; if it arrives,
  // the size check below fails the load.
  while (file.error() == QFileDevice::NoError && data.size() <= MaxFileSize) {
    const QByteArray more = file.read(std::min<qint64>(64 * 1024, MaxFileSize + 1 - data.size()));
    if (more.isEmpty()) break;
    data += more;
  }
  if (file.error() != QFileDevice::NoError) {
    error_ = file.errorString();
    return LoadResult::Failed;
  }
  if (data.size() > MaxFileSize) {
    error_ = QStringLiteral("larger than %1 bytes").arg(MaxFileSize);
    return LoadResult::Failed;
  }
  // A NUL byte marks the file as binary and rejects it.
  if (data.contains('\0')) {
    error_ = QStringLiteral("not a text file");
    return LoadResult::Failed;
  }
  QByteArrayView bytes(data);
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    // bom_ lets serialize write the BOM back.
    bom_ = true;
    bytes = bytes.sliced(3);
  }
  // The decoder is stateless, so hasError covers this whole decode. A single invalid sequence
  // makes the whole file Latin-1, and Latin-1 decoding cannot fail.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  // Files written by older, non-UTF-8 editions hold Latin-1 text.
  if (utf8.hasError()) {
    text = QString::fromLatin1(bytes);
    latin1_ = true;
  }
  parse(text);
  return LoadResult::Ok;
}

void IniFile::parse(const QString& text) {
  // "a\nb\n" splits into ["a","b",""], while "a\nb" splits into ["a","b"]. An empty file gives
  // [""], which is removed, leaving no lines.
  QStringList lines = text.split(u'\n');
  // The last piece is empty when the file ends with a line break, else it is a line without one.
  const bool unterminated = !lines.constLast().isEmpty();
  if (!unterminated) lines.removeLast();
  qsizetype lfLines = 0, crlfLines = 0;
  std::vector<Line>* target = &preamble_;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString& raw = lines[i];
    const bool crlf = raw.endsWith(u'\r');
    if (crlf) raw.chop(1);
    // A last line without a break is not counted, because its ending is not in the file.
    if (!unterminated || i + 1 < lines.size()) ++(crlf ? crlfLines : lfLines);
    const QString trimmed = raw.trimmed();
    // "[Main] ; note" gives the name "Main". Without a "]", the rest of the line is the name. A
    // repeated header starts another Section, which findSection never reaches.
    if (trimmed.startsWith(u'[')) {
      const qsizetype close = trimmed.indexOf(u']');
      Section s;
      s.name = (close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
      s.header.text = raw;
      s.header.crlf = crlf;
      sections_.push_back(std::move(s));
      target = &sections_.back().lines;
      continue;
    }
    Line line;
    line.text = raw;
    line.crlf = crlf;
    const qsizetype eq = raw.indexOf(u'=');
    // A key needs a non-blank name before the first "=": "=x" and "  =x" stay plain lines with no
    // value, and a value may itself contain "=".
    if (!IsCommentLine(trimmed) && eq > 0) {
      line.key = raw.left(eq).trimmed();
      if (!line.key.isEmpty()) line.value = raw.mid(eq + 1).trimmed();
    }
    target->push_back(std::move(line));
  }
  // When the counts are equal, crlf_ stays false, so added lines end in LF.
  crlf_ = crlfLines > lfLines;
  // A last line without a break gets the file's usual one.
  if (unterminated) {
    // An unterminated file has a non-empty last piece, so the last line exists. It is the
    // preamble's last line when there are no sections, otherwise the last section's header or last
    // line.
    Line& last = sections_.empty()                  ? preamble_.back()
                 : sections_.back().lines.empty() ? sections_.back().header
                                                  : sections_.back().lines.back();
    last.crlf = crlf_;
  }
}

// Each line gets its own ending, so the output always ends with a line break. Text is always
// encoded as UTF-8, so a file read as Latin-1 is converted here.
QByteArray IniFile::serialize() const {
  QString out;
  auto put = [&out](const Line& l) { out += l.text + (l.crlf ? QLatin1String("\r\n") : QLatin1String("\n")); };
  for (const Line& l : preamble_) put(l);
  for (const Section& s : sections_) {
    put(s.header);
    for (const Line& l : s.lines) put(l);
  }
  QByteArray bytes = out.toUtf8();
  if (bom_) bytes.prepend("\xEF\xBB\xBF");
  return bytes;
}

bool IniFile::Save() {
  error_.clear();
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) {
    error_ = file.errorString();
    return false;
  }
  const QByteArray bytes = serialize();
  // QSaveFile buffers the data, and a write that fails while the buffer is flushed (disk full,
  // file size limit) does not stop commit() from renaming a truncated file over the old one:
  // the flush is checked here, before commit().
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    error_ = file.errorString();
    file.cancelWriting();
    (void)file.commit();  // discards the temporary file
    return false;
  }
  if (!file.commit()) {
    error_ = file.errorString();
    return false;
  }
  // latin1_ and modified_ are cleared only after commit succeeds, so a failed save keeps them for
  // the next attempt.
  if (latin1_)
    Trace(TraceCat::Settings, QStringLiteral("IniFile - %1 held Latin-1 text; written back as UTF-8").arg(path_));
  latin1_ = false;
  modified_ = false;
  return true;
}

const IniFile::Section* IniFile::findSection(const QString& name) const {
  for (const Section& s : sections_)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

// The non-const overload reuses the const search, so both return the first match.
IniFile::Section* IniFile::findSection(const QString& name) {
  return const_cast<Section*>(std::as_const(*this).findSection(name));
}

const IniFile::Line* IniFile::findKey(const Section& s, const QString& key) {
  for (const Line& l : s.lines)
    if (!l.key.isEmpty() && SameName(l.key, key)) return &l;
  return nullptr;
}

bool IniFile::SectionExists(const QString& section) const { return findSection(section) != nullptr; }

bool IniFile::ValueExists(const QString& section, const QString& key) const { return Value(section, key).has_value(); }

QStringList IniFile::Sections() const {
  QStringList names;
  for (const Section& s : sections_) names.append(s.name);
  return names;
}

QStringList IniFile::ReadSection(const QString& section) const {
  QStringList keys;
  if (const Section* s = findSection(section))
    for (const Line& l : s->lines)
      if (!l.key.isEmpty()) keys.append(l.key);
  return keys;
}

void IniFile::EraseSection(const QString& section) {
  // Removes every section with this name, duplicates included, together with their lines. The
  // preamble is never touched.
  const auto removed = std::erase_if(sections_, [&](const Section& s) { return SameName(s.name, section); });
  if (removed) modified_ = true;
}

std::optional<QString> IniFile::Value(const QString& section, const QString& key) const {
  const Section* s = findSection(section);
  if (!s) return std::nullopt;
  const Line* l = findKey(*s, key);
  if (!l) return std::nullopt;
  // "k=" yields an empty string, not nullopt, so ValueExists is true for it.
  return l->value;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  return Value(section, key).value_or(def);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  const auto v = Value(section, key);
  // A value that does not parse, such as "abc", yields def, just as a missing key does.
  return v ? ParseInteger(*v).value_or(def) : def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  const auto v = Value(section, key);
  return v ? ParseBool(*v).value_or(def) : def;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  const QString v = OneLine(value);
  Section* s = findSection(section);
  if (!s) {
    // A blank line sets a new section apart; later keys of the section above go before it.
    std::vector<Line>& above = sections_.empty() ? preamble_ : sections_.back().lines;
    // The blank separator is added only when the file already has content and the line above is
    // not blank. On an empty object, the first section gets none; a second section adds one after
    // the first section's last line.
    if (!sections_.empty() || !preamble_.empty())
      if (above.empty() || !above.back().text.trimmed().isEmpty()) above.push_back(Line{{}, {}, {}, crlf_});
    Section fresh;
    fresh.name = section;
    fresh.header = Line{QLatin1Char('[') + section + QLatin1Char(']'), {}, {}, crlf_};
    sections_.push_back(std::move(fresh));
    s = &sections_.back();
  }
  // Only the first matching key is updated. Its text is rebuilt as key=value, keeping the key's
  // spelling from the file but dropping the original spacing. modified_ changes only when the
  // value differs.
  for (Line& l : s->lines) {
    if (l.key.isEmpty() || !SameName(l.key, key)) continue;
    if (l.value != v) {
      l.value = v;
      l.text = l.key + QLatin1Char('=') + v;
      modified_ = true;
    }
    return;
  }
  // A new key goes after the section's last non-blank line, so blank lines stay at its end.
  auto pos = s->lines.end();
  while (pos != s->lines.begin() && std::prev(pos)->text.trimmed().isEmpty()) --pos;
  s->lines.insert(pos, Line{key + QLatin1Char('=') + v, key, v, crlf_});
  modified_ = true;
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
  WriteString(section, key, FormatBool(value));
}

std::optional<int> IniFile::ParseInteger(const QString& text) {
  bool ok = false;
  // Base 10 only, so "0x10" fails. A value outside int's range makes toInt fail, which yields
  // nullopt.
  const int v = text.trimmed().toInt(&ok, 10);
  return ok ? std::optional<int>(v) : std::nullopt;
}

std::optional<bool> IniFile::ParseBool(const QString& text) {
  const QString t = text.trimmed();
  // Any integer counts, so "2" gives true. Words other than true/false, such as "yes", give
  // nullopt.
  if (const auto n = ParseInteger(t)) return *n != 0;
  if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  return std::nullopt;
}

std::optional<double> IniFile::ParseFloat(const QString& text) {
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::RejectGroupSeparator);  // "0,5" is not 5
  bool ok = false;
  const double v = c.toDouble(text.trimmed(), &ok);
  // The isfinite check rejects values that parse to an infinity or NaN.
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Tries the space-separated form first, then ISO. A bare date becomes the start of that day.
std::optional<QDateTime> IniFile::ParseDateTime(const QString& text) {
  const QString t = text.trimmed();
  QDateTime d = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!d.isValid()) d = QDateTime::fromString(t, Qt::ISODate);
  if (!d.isValid()) {
    const QDate day = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (day.isValid()) d = day.startOfDay();
  }
  return d.isValid() ? std::optional<QDateTime>(d) : std::nullopt;
}

QString IniFile::FormatBool(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

QString IniFile::FormatFloat(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

QString IniFile::FormatDateTime(const QDateTime& value) {
  // An invalid value is written as an empty string, which ParseDateTime reads back as nullopt.
  return value.isValid() ? value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QStringList IniFile::SortedExtList(QStringList items) {
  items.removeIf([](const QString& s) { return s.isEmpty(); });
  // The sort is stable and std::unique keeps the first of each equal run, so ["mp3","ogg","MP3"]
  // becomes ["mp3","ogg"], keeping the spelling that came first.
  std::stable_sort(items.begin(), items.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  const auto last = std::unique(items.begin(), items.end(), SameName);
  items.erase(last, items.end());
  return items;
}

QStringList IniFile::ParseExtList(const QString& text) {
  QStringList items;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = text.at(i);
    // Semicolons and whitespace both separate items, and runs of them are skipped.
    if (c == u';' || c.isSpace()) {
      ++i;
      continue;
    }
    QString item;
    // `"a""b;c"` gives the item a"b;c. After a closing quote, any text that follows starts a new
    // item, so `"a"b` gives a and b. `""` gives an empty item, which SortedExtList drops.
    if (c == u'"') {
      // Up to the closing quote; a doubled quote stands for one. An unclosed quote runs to the end.
      for (++i; i < n; ++i) {
        if (text.at(i) == u'"') {
          if (i + 1 < n && text.at(i + 1) == u'"') {
            item += u'"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        item += text.at(i);
      }
    } else {
      while (i < n && text.at(i) != u';' && !text.at(i).isSpace()) item += text.at(i++);
    }
    items.append(item);
  }
  return SortedExtList(items);
}

QString IniFile::FormatExtList(const QStringList& items) {
  QStringList out;
  for (const QString& item : SortedExtList(items)) {
    // Only items containing ";", a quote or whitespace are quoted, so ParseExtList reads the
    // output back to the same list. For example, a"b is written as "a""b".
    const bool quote = std::any_of(item.begin(), item.end(),
                                   [](QChar c) { return c == u';' || c == u'"' || c.isSpace(); });
    if (!quote) {
      out.append(item);
      continue;
    }
    QString q = item;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    out.append(QLatin1Char('"') + q + QLatin1Char('"'));
  }
  return out.join(u';');
}
