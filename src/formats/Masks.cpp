/*
 * Turns songs into file names and file names back into tags through masks, where "%" with an
 * optional width and a letter stands for a tag value. FormatMask fills a mask from a song and,
 * when sanitizing, makes each folder level a usable name of at most kMaxNameBytes UTF-8 bytes.
 * MatchMask splits a path into levels from the end, scores how well a mask fits and writes the
 * matched values into the song; GuessTagsFromMasks tries a list of masks on copies and keeps the
 * best. The character mapping, the mask lists and the active song masks are process-wide, and
 * every access to them takes gMutex. ReadMaskSettings and WriteMaskSettings move them to and from
 * an ini file, and ActiveSongMasks builds its set on first use.
 */
#include "formats/Masks.h"

#include <QHash>
#include <mutex>
#include <optional>

#include "core/IniFile.h"
#include "formats/TagText.h"
#include "library/Lists.h"

namespace {
// The limit counts UTF-8 bytes, not characters, so FitUtf8 measures the encoded size.
constexpr int kMaxNameBytes = 255;  // one folder level of a file name (NAME_MAX)

// Both slashes split levels in a mask, so masks written with "\" (as the defaults are) and with
// "/" act alike.
bool IsFolderSeparator(QChar c) { return c == u'\\' || c == u'/'; }

// ---- Values -----------------------------------------------------------------------------

QString FileNamePart(const QString& path, bool extension) {
  const QString name = path.mid(path.lastIndexOf(u'/') + 1);
  // Only "/" splits the path, and the last dot splits stem from extension. "b.c.mp3" gives "b.c"
  // and "mp3"; a dot at position 0 or no dot means no extension, so ".hidden" gives F ".hidden"
  // and an empty E.
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot <= 0) return extension ? QString() : name;
  return extension ? name.mid(dot + 1) : name.left(dot);
}

QString TextOrUnknown(const QString& text) { return text.isEmpty() ? QStringLiteral("Unknown") : text; }

// The value of a placeholder letter (upper case) for formatting; none when the letter is not
// one formatting replaces.
std::optional<QString> FormatValue(TSongListData& song, QChar letter) {
  switch (letter.unicode()) {
    case 'A': return TextOrUnknown(song.Artist);
    case 'L': return TextOrUnknown(song.Album);
    case 'S': return TextOrUnknown(song.SongTitle);
    case 'G': return TextOrUnknown(song.GetGenreName());
    // SongOrder is zero-based, so 4 is written "05" and a negative one "00". Years are padded to
    // four digits, and the bitrate is held in bits per second and shown in thousands (192000 gives
    // "192").
    case 'T': return song.SongOrder < 0 ? QStringLiteral("00") : QStringLiteral("%1").arg(song.SongOrder + 1, 2, 10, QLatin1Char('0'));
    case 'Y': return song.Year <= 0 ? QStringLiteral("0000") : QStringLiteral("%1").arg(song.Year, 4, 10, QLatin1Char('0'));
    case 'B': return song.BitRate <= 0 ? QStringLiteral("0") : QString::number(song.BitRate / 1000);
    case 'F': return FileNamePart(song.SongPath, false);
    case 'E': return FileNamePart(song.SongPath, true);
    default: return std::nullopt;
  }
}

// A value made safe as (part of) one folder level of a file name.
QString SafeNamePart(const QString& value, bool emptyAllowed) {
  // The mapping runs first; anything left that splits a folder level or is a control character
  // then becomes "-".
  QString s = MapFileNameChars(value);
  for (QChar& c : s)
    if (IsFolderSeparator(c) || c.unicode() < 0x20 || c.unicode() == 0x7F) c = u'-';
  // Dots and white space are trimmed from both ends, so " ..Live. " gives "Live". An empty result
  // stays empty only where allowed (the extension); any other value becomes "Unknown".
  qsizetype from = 0, to = s.size();
  const auto trimmed = [](QChar c) { return c == u'.' || c.isSpace(); };
  while (from < to && trimmed(s[from])) ++from;
  while (to > from && trimmed(s[to - 1])) --to;
  s = s.mid(from, to - from);
  if (s.isEmpty() && !emptyAllowed) return QStringLiteral("Unknown");
  return s;
}

// The first characters of text that fit in bytes of UTF-8 (never half a character).
QString FitUtf8(const QString& text, qsizetype bytes) {
  qsizetype used = 0, i = 0;
  while (i < text.size()) {
    // A surrogate pair counts as one four-byte character and is kept or cut whole; a lone
    // surrogate counts three bytes. With 5 bytes, "aé€" gives "aé": 1 + 2 = 3, and the euro's 3
    // more would make 6.
    const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
    const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (used + size > bytes) break;
    used += size;
    i += pair ? 2 : 1;
  }
  return text.left(i);
}

// One folder level cut to kMaxNameBytes; the last level keeps its extension (up to 16
// characters after the last dot) when it can.
QString FitNameLevel(const QString& level, bool last) {
  // The size is taken in UTF-8 bytes, so 200 two-byte letters (400 bytes) are cut even though they
  // are fewer than 255 characters.
  if (level.toUtf8().size() <= kMaxNameBytes) return level;
  const qsizetype dot = last ? level.lastIndexOf(u'.') : -1;
  // size − dot includes the dot, hence 17 for 16 extension characters. A longer tail, or a dot at
  // the front, is cut along with the rest.
  if (dot > 0 && level.size() - dot <= 17) {
    const QString ext = level.mid(dot);
    const qsizetype room = kMaxNameBytes - ext.toUtf8().size();
    if (room > 0) return FitUtf8(level.left(dot), room) + ext;
  }
  return FitUtf8(level, kMaxNameBytes);
}

// ---- Matching ---------------------------------------------------------------------------

struct TMatchState {
  // The state is shared by every level of one MatchMask call, so penalties add up across levels
  // and a letter set on one level is kept.
  TSongListData& song;
  const TMatchOptions& options;
  int penalty = 0;
  QString taken;  // letters already set
};

void TakeText(TMatchState& st, QChar letter, const QString& raw) {
  const QString text = raw.trimmed();
  TSongListData& song = st.song;
  const auto first = [&] {
    // Levels are matched from the file name outward, so the value found nearest the file name
    // wins; later occurrences of the same letter are ignored.
    if (st.taken.contains(letter)) return false;
    st.taken.append(letter);
    return true;
  };
  int n = 0;
  switch (letter.unicode()) {
    case 'A':
      if (first()) {
        // The album artist follows the new artist only while the two were equal, so a distinct
        // album artist survives.
        if (song.AlbArt == song.Artist) song.AlbArt = text;
        song.Artist = text;
      }
      break;
    case 'L':
      if (first()) song.Album = text;
      break;
    case 'S':
      if (first()) song.SongTitle = text;
      break;
    case 'G':
      if (first()) {
        song.SetGenre(GenreIdOfName(text, st.options.CreateGenres));
        // With CreateGenres false an unknown name yields no id, and the raw text is kept as the
        // genre name.
        song.GenreName = song.Genre >= 0 ? GenreNameOfId(song.Genre) : text;
      }
      break;
    case 'T':
      // Text that is not a whole number costs 1000 even when the letter was already taken. The
      // track text is one-based and is stored one lower.
      if (!ParseWholeInt(text, n))
        st.penalty += 1000;
      else if (first())
        song.SetSongOrder(n - 1);
      break;
    case 'Y':
      if (!ParseWholeInt(text, n))
        st.penalty += 1000;
      else if (first())
        song.SetYear(ExpandTwoDigitYear(n));
      break;
    default: break;  // X: skipped text
  }
}

// B, F and E are not matchable: their text is skipped like X's, but any width they carry is
// ignored.
bool IsMatchLetter(QChar c) { return QStringLiteral("ALSGTYX").contains(c); }

// One folder level of the mask against one of the path; returns the score of unmatched mask
// characters.
int MatchLevel(TMatchState& st, const QString& m, const QString& t) {
  const Qt::CaseSensitivity cs = st.options.LiteralCase;
  qsizetype pos = 0, i = 0;
  // pending is the placeholder whose text ends where the next literal begins; width is its fixed
  // width, 0 for none.
  QChar pending;  // null: none
  int width = 0;
  const auto take = [&](qsizetype from, qsizetype length) {
    if (!pending.isNull() && pending != u'X') TakeText(st, pending, t.mid(from, length));
    pending = QChar();
  };
  // Each round finds the literal after the pending placeholder, hands it the text in between, then
  // reads the next placeholder. For "%2T - %S" on "05 - Intro": the empty first literal matches at
  // 0 and T becomes pending with width 2. " - " must then stand at 2, so T takes "05" (SongOrder
  // 4), and S takes "Intro" after the loop, for a score of 0.
  while (i < m.size() && pos < t.size()) {
    const qsizetype percent = m.indexOf(u'%', i);
    const QString literal = m.mid(i, percent < 0 ? -1 : percent - i);
    if (percent < 0) {  // the mask ends with this literal: it must end the name
      // A final literal that does not end the name costs 10, and the pending placeholder then
      // takes nothing.
      const qsizetype start = t.size() - literal.size();
      if (start >= pos && t.endsWith(literal, cs)) {
        take(pos, start - pos);
        pos = t.size();
      } else {
        st.penalty += 10;
      }
      i = m.size();
      break;
    }
    qsizetype end = pos;
    // A fixed width puts the literal exactly width characters on, clamped to the name's end; a
    // mismatch ends this level.
    if (width > 0 && !pending.isNull()) {
      end = pos + width;
      if (QStringView(t).mid(qMin(end, t.size()), literal.size()).compare(literal, cs) != 0) break;
    } else if (!literal.isEmpty()) {
      // The first literal must start the name; later ones match at their first occurrence from pos
      // on.
      if (i == 0) {
        if (QStringView(t).mid(pos, literal.size()).compare(literal, cs) != 0) break;
      } else {
        end = t.indexOf(literal, pos, cs);
        if (end < 0) break;
      }
    }
    take(pos, end - pos);
    pos = qMax(end, pos) + literal.size();
    // The placeholder after the literal.
    i = percent + 1;
    width = 0;
    while (i < m.size() && m[i].isDigit()) width = qMin(width * 10 + m[i++].digitValue(), 100000);
    // A "%" followed only by digits ends the mask; those digits count as reached.
    if (i >= m.size()) break;
    const QChar letter = m[i++].toUpper();
    pending = IsMatchLetter(letter) ? letter : QChar();
  }
  // The last placeholder takes width characters or, without a width, the rest of the name.
  if (!pending.isNull()) take(pos, width > 0 ? width : -1);
  // The result is the count of mask characters never reached. "05" against "%2T - %S" stops at " -
  // ", and T still takes "05", so " - %S" leaves a score of 5.
  return i < m.size() ? static_cast<int>(m.size() - i) : 0;
}

// ---- Process-wide lists -----------------------------------------------------------------

std::mutex gMutex;
QHash<int, QStringList> gLists;  // a missing entry: the defaults
TCharMapping gMapping = DefaultFileNameMapping();
std::optional<QStringList> gActiveSongMasks;  // none yet: built from the defaults

// This is the order in which ReadMaskSettings and WriteMaskSettings visit the lists.
constexpr TMaskList kAllLists[] = {TMaskList::Song, TMaskList::Playlist, TMaskList::File,  TMaskList::Encode,
                                   TMaskList::Rip,  TMaskList::AutoTag,  TMaskList::Cache, TMaskList::Preview};

// Mapping strings are stored as upper-case hex of their UTF-8 bytes, which FromHex reads back.
QString Hex(const QString& text) { return QString::fromLatin1(text.toUtf8().toHex().toUpper()); }

QString FromHex(const QString& hex) {
  QByteArray bytes;
  // Only digits and upper-case A–F are read; any other character counts as 0, and an odd last
  // digit is dropped.
  const auto digit = [](QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - '0';
    if (c >= u'A' && c <= u'F') return c.unicode() - 'A' + 10;
    return 0;
  };
  for (qsizetype i = 0; i + 1 < hex.size(); i += 2) bytes.append(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return QString::fromUtf8(bytes);
}

const QString kMappingSection = QStringLiteral("FilenameMappings");
}  // namespace

// ---- Formatting -------------------------------------------------------------------------

QString FormatMask(TSongListData& song, const QString& mask, bool sanitize) {
  QString out;
  out.reserve(mask.size() * 2);
  for (qsizetype i = 0; i < mask.size(); ++i) {
    const QChar c = mask[i];
    // A "%" at the mask's end, or before anything FormatValue has no value for (X, a width digit,
    // another letter), is copied as written.
    if (c == u'%' && i + 1 < mask.size()) {
      const QChar letter = mask[i + 1].toUpper();
      if (letter == u'%') {
        out += u'%';
        ++i;
        continue;
      }
      if (const std::optional<QString> value = FormatValue(song, letter)) {
        // Values go through SafeNamePart, so a "/" inside an artist cannot add a folder level;
        // only the extension may come out empty.
        out += sanitize ? SafeNamePart(*value, letter == u'E') : *value;
        ++i;
        continue;
      }
    }
    // Mask separators of either kind become "/", the only one the split below uses.
    out += sanitize && IsFolderSeparator(c) ? QChar(u'/') : c;
  }
  if (!sanitize) return out;
  // Each level is cut to kMaxNameBytes, and the last one keeps its extension where it can.
  QStringList levels = out.split(u'/');
  for (qsizetype i = 0; i < levels.size(); ++i) levels[i] = FitNameLevel(levels[i], i + 1 == levels.size());
  return levels.join(u'/');
}

QString EnsureExtensionPlaceholder(const QString& mask) {
  // The test ignores case, so a mask ending in ".%e" is returned unchanged.
  return mask.endsWith(QStringLiteral(".%E"), Qt::CaseInsensitive) ? mask : mask + QStringLiteral(".%E");
}

// ---- Matching ---------------------------------------------------------------------------

int MatchMask(const QString& mask, TSongListData& song, const TMatchOptions& options) {
  QString text = song.SongPath;
  const qsizetype dot = text.lastIndexOf(u'.');
  // The extension is removed only when the last dot falls in the last level; a dot in a folder
  // name is left alone.
  if (dot > text.lastIndexOf(u'/')) text.truncate(dot);
  if (text.startsWith(u':')) text.remove(0, 1);  // the library's stored form ":/…"
  if (options.RemoveUnderscores) text.replace(u'_', u' ');

  TMatchState st{song, options, 0, QString()};
  int score = 0;
  QString rest = mask;
  // Mask levels are paired with path levels from the end. When the path runs out, the remaining
  // mask levels meet an empty name; path levels left over are ignored.
  while (!rest.isEmpty()) {
    qsizetype cut = rest.size() - 1;
    while (cut >= 0 && !IsFolderSeparator(rest[cut])) --cut;
    const QString level = rest.mid(cut + 1);
    // cut is −1 or 0 for the first level, and both leave rest empty, which ends the loop.
    rest.truncate(qMax<qsizetype>(cut, 0));
    const qsizetype textCut = text.lastIndexOf(u'/');
    const QString name = text.mid(textCut + 1);
    text.truncate(qMax<qsizetype>(textCut, 0));
    score += MatchLevel(st, level, name);
  }
  return score + st.penalty;
}

int GuessTagsFromMasks(const QStringList& masks, TSongListData& song, const TMatchOptions& options) {
  // An empty mask list returns −1 and leaves the song as it was.
  if (masks.isEmpty()) return -1;
  TMatchOptions trial = options;
  trial.CreateGenres = false;  // only the chosen mask may add a genre
  // Each mask runs on a fresh copy of the song, so a mask that loses leaves no values behind.
  TSongRef best;
  int bestScore = -1;
  qsizetype bestIndex = -1;
  for (qsizetype i = 0; i < masks.size(); ++i) {
    TSongRef copy = MakeRef<TSongListData>();
    copy->AssignSong(song);
    const int score = MatchMask(masks[i], *copy, trial);
    // A lower score wins and a tie keeps the earlier mask, so list order decides; a score of 0
    // stops the search.
    if (bestScore < 0 || score < bestScore) {
      best = std::move(copy);
      bestScore = score;
      bestIndex = i;
    }
    if (score == 0) break;
  }
  // When the chosen mask holds a genre and genres may be created, it runs again on a fresh copy
  // with the caller's options, so only that mask can add a genre.
  if (options.CreateGenres && masks[bestIndex].contains(QStringLiteral("%G"), Qt::CaseInsensitive)) {
    best = MakeRef<TSongListData>();
    best->AssignSong(song);
    (void)MatchMask(masks[bestIndex], *best, options);
  }
  song.AssignSong(*best);
  return bestScore;
}

// ---- Friendly form ----------------------------------------------------------------------

namespace {
struct TFriendlyName {
  char letter;
  const char* name;
};
// These are the names shown in the friendly form. Every letter FormatValue knows is listed; X has
// no name.
constexpr TFriendlyName kFriendlyNames[] = {{'A', "Artist"}, {'L', "Album"},    {'S', "Title"},
                                            {'G', "Genre"},  {'T', "Track#"},   {'Y', "Year"},
                                            {'B', "Bitrate"}, {'F', "Filename"}, {'E', "Extension"}};
}  // namespace

// Rewrites "%2T" as "<Track#:2>" and "%%" as a bare "%"; X and unknown letters keep their "%"
// form. FromFriendlyMask undoes this, turning a bare "%" back into "%%".
QString ToFriendlyMask(const QString& mask, bool friendly) {
  if (!friendly) return mask;
  QString out;
  qsizetype i = 0;
  while (i < mask.size()) {
    if (mask[i] != u'%') {
      out += mask[i++];
      continue;
    }
    qsizetype j = i + 1;
    while (j < mask.size() && mask[j].isDigit()) ++j;
    if (j >= mask.size()) {  // a "%" (and digits) at the end: as written
      out += mask.mid(i);
      break;
    }
    if (mask[j] == u'%' && j == i + 1) {
      out += u'%';
      i = j + 1;
      continue;
    }
    const QString width = mask.mid(i + 1, j - i - 1);
    const QChar letter = mask[j].toUpper();
    const TFriendlyName* known = nullptr;
    for (const TFriendlyName& f : kFriendlyNames)
      if (letter == QLatin1Char(f.letter)) known = &f;
    if (known)
      out += u'<' + QLatin1String(known->name) + (width.isEmpty() ? QString() : u':' + width) + u'>';
    else
      out += mask.mid(i, j + 1 - i);
    i = j + 1;
  }
  return out;
}

QString FromFriendlyMask(const QString& mask, bool friendly) {
  if (!friendly) return mask;
  QString out;
  qsizetype i = 0;
  while (i < mask.size()) {
    const QChar c = mask[i];
    if (c == u'%') {
      // "%X" (with a width) has no friendly name and stays a placeholder.
      qsizetype j = i + 1;
      while (j < mask.size() && mask[j].isDigit()) ++j;
      if (j < mask.size() && mask[j].toUpper() == u'X') {
        out += mask.mid(i, j + 1 - i);
        i = j + 1;
      } else {
        // Any other "%" was a literal percent sign in the friendly form, so it is escaped again.
        out += QStringLiteral("%%");
        ++i;
      }
      continue;
    }
    // A "<" with no later ">" is plain text.
    const qsizetype close = c == u'<' ? mask.indexOf(u'>', i + 1) : -1;
    if (close < 0) {
      out += c;
      ++i;
      continue;
    }
    const QString inside = mask.mid(i + 1, close - i - 1);
    const qsizetype colon = inside.indexOf(u':');
    const QString name = colon < 0 ? inside : inside.left(colon);
    QString width;
    // Non-digits in the width are dropped and names match ignoring case, so "<track#:2x>" gives
    // "%2T"; unknown names stay as written.
    if (colon >= 0)
      for (const QChar d : inside.mid(colon + 1))
        if (d.isDigit()) width += d;
    const TFriendlyName* known = nullptr;
    for (const TFriendlyName& f : kFriendlyNames)
      if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) known = &f;
    if (known)
      out += u'%' + width + QLatin1Char(known->letter);
    else
      out += mask.mid(i, close + 1 - i);
    i = close + 1;
  }
  return out;
}

// ---- File-name character mapping ------------------------------------------------------

TCharMapping DefaultFileNameMapping() {
  // MapFileNameChars applies these pairs in order: characters a file name should not hold become
  // "-" or "'", and accented letters become their plain forms.
  static const char16_t* const kPairs[][2] = {
      {u":", u"-"}, {u"*", u"-"}, {u"?", u"-"}, {u">", u"-"}, {u"<", u"-"}, {u"\"", u"'"}, {u"!", u"'"}, {u"/", u"-"},
      {u"á", u"a"}, {u"č", u"c"}, {u"ď", u"d"}, {u"é", u"e"}, {u"ě", u"e"}, {u"í", u"i"}, {u"ň", u"n"}, {u"ó", u"o"},
      {u"ř", u"r"}, {u"š", u"s"}, {u"ť", u"t"}, {u"ú", u"u"}, {u"ů", u"u"}, {u"ý", u"y"}, {u"ž", u"z"}, {u"Á", u"A"},
      {u"É", u"E"}, {u"Ě", u"E"}, {u"Í", u"I"}, {u"Ň", u"N"}, {u"Ó", u"O"}, {u"Ř", u"R"}, {u"Š", u"S"}, {u"Ť", u"T"},
      {u"Ú", u"U"}, {u"Ý", u"Y"}, {u"Ž", u"Z"}, {u"Č", u"C"}};
  TCharMapping mapping;
  for (const auto& p : kPairs) mapping.emplace_back(QString::fromUtf16(p[0]), QString::fromUtf16(p[1]));
  return mapping;
}

TCharMapping FileNameMapping() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gMapping;
}

void SetFileNameMapping(TCharMapping mapping) {
  std::lock_guard<std::mutex> lock(gMutex);
  gMapping = std::move(mapping);
}

QString MapFileNameChars(const QString& text) {
  QString out = text;
  // The mapping is copied under the lock and applied outside it. Each pair replaces every
  // occurrence in turn, so later pairs see the output of earlier ones; an empty source string is
  // skipped.
  for (const auto& [from, to] : FileNameMapping())
    if (!from.isEmpty()) out.replace(from, to);
  return out;
}

// ---- Mask lists -------------------------------------------------------------------------

QString MaskListSection(TMaskList list) {
  // These are the section names used in the ini file.
  switch (list) {
    case TMaskList::Song: return QStringLiteral("SongMasks");
    case TMaskList::Playlist: return QStringLiteral("PlaylistMasks");
    case TMaskList::File: return QStringLiteral("FileMasks");
    case TMaskList::Encode: return QStringLiteral("EncodeMasks");
    case TMaskList::Rip: return QStringLiteral("RipMasks");
    case TMaskList::AutoTag: return QStringLiteral("AutoTagMasks");
    case TMaskList::Cache: return QStringLiteral("CacheMasks");
    case TMaskList::Preview: return QStringLiteral("PreviewMasks");
  }
  return QString();
}

namespace {
QStringList List(std::initializer_list<const char*> masks) {
  QStringList out;
  for (const char* m : masks) out.append(QString::fromLatin1(m));
  return out;
}
}  // namespace

QStringList DefaultMaskList(TMaskList list) {
  switch (list) {
    case TMaskList::Song:
      // Order matters here: GuessTagsFromMasks keeps the first of equally good masks, and "%S",
      // last, fits any name.
      return List({
          R"(%A-%L\%2T - %S)", R"(%A-%L\%2T-%S)", R"(%A-%L\%2T %S)", R"(%A-%L\%2T%S)", R"(%A-%L\%A - Track%X %2T)",
          R"(%A-%L\%S - %2T)", R"(%A-%L\Track%2T)", R"(%A-%L\Track%X %2T)", R"(%A-%L\%2T)", R"(#%T - %A - %S)",
          R"(#%T %A - %S)", R"((%A) -%L -%T- %S)", R"((%A)-%L-%T-%S)", R"(%A - %L-%T-%S)", R"(%A-%L-%T-%S)",
          R"(%T-(%A) -%L - %S)", R"(%T-(%A)-%L - %S)", R"(%T-%A - %L - %S)", R"(%T-(%A) -%S)", R"(%T-(%A)-%S)",
          R"(%T-%A - %S)", R"(%T %A - %S)", R"(%T-%A-%S)", R"(%T %A-%S)", R"(%X0's -%A-%S)", R"(%X0's %A-%S)",
          R"(%X0's-%A-%S)", R"(%X0's%S)", R"([%A] -%S)", R"([%A]-%S)", R"([%A]%S)", R"((%A) -%S)", R"((%A)-%S)",
          R"((%A)%S)", R"(Track%2T)", R"(Track%X %2T)", R"(%A-%L\%A - %S)", R"(%A ~ %S)", R"(%A - Track%X %2T)",
          R"(%A-%T-%S)", R"(%S - %2T)", R"(%A - %L - %S)", R"(%A\%Y %L\%T - %S)", R"(%A\%Y %L\%T-%S)",
          R"(%A\%Y %L\%T %S)", R"(%A\%Y %L\%3T%A - %S)", R"(%A\%Y %L\%3T%A-%S)", R"(%A\%Y %L\%3T%S)",
          R"(%A\%Y %L\%2T%A - %S)", R"(%A\%Y %L\%2T%A-%S)", R"(%A\%Y %L\%2T%S)", R"(%A\%Y %L\%S - %2T)",
          R"(%A\%Y %L\%A - %S)", R"(%A\%Y %L\Track%2T)", R"(%A\%Y %L\Track%X %2T)", R"(%A\%Y %L\%2T)",
          R"(%A\%L\%T - %S)", R"(%A\%L\%T-%S)", R"(%A\%L\%T %S)", R"(%A\%L\%3T%A - %S)", R"(%A\%L\%3T%A-%S)",
          R"(%A\%L\%3T%S)", R"(%A\%L\%2T%A - %S)", R"(%A\%L\%2T%A-%S)", R"(%A\%L\%2T%S)", R"(%A\%L\%S - %2T)",
          R"(%A\%L\%A - %S)", R"(%A\%L\Track%2T)", R"(%A\%L\Track%X %2T)", R"(%A\%L\%2T)", R"(%A\%T - %S)",
          R"(%A\%T-%S)", R"(%A\%T %S)", R"(%A\%3T%S)", R"(%A\%2T%S)", R"(%A\%S - %2T)", R"(%A\Track%2T)",
          R"(%A\Track%X %2T)", R"(%A\%2T)", R"(%A - %S)", R"(%A--%S)", R"(%A-%S)", R"(%S(%A))", R"(%S)"
      });
    case TMaskList::Playlist: return List({R"(%A - %L)", R"(%A-%L)", R"(%L)"});
    case TMaskList::File:
      return List({R"(%A - %S)", R"(%A - %L\%A - %S)", R"(%A\%L\#%T-%S)", R"(%G\%Y\%A - %S)", R"(%S)", R"(%T %S)"});
    case TMaskList::Encode:
      return List({R"(%A - %S)", R"(%A\%L\#%T-%S)", R"((%A)-%L-#%T-%S)", R"(%G - %A - %S)", R"(%Y - %S)"});
    case TMaskList::Rip: return List({R"(%A - %S)", R"((%A) - %L - #%T - %S)", R"(%A\%L\#%T-%S)", R"(%G\%Y\%A - %S)"});
    case TMaskList::AutoTag:
      return List({R"(%A-%S)", R"(%A-%L\%A-%S)", R"(%A\%L\%T-%S)", R"(%G\%Y\%A-%S)", R"(%A - %S)", R"(%2T%S)",
              R"((%A)-%L-%T-%S)"});
    case TMaskList::Cache:
      return List({R"(%A\%L\%A - %S)", R"(%A - %S)", R"(%A - %L\%A - %S)", R"((%A) - %L - #%T - %S)"});
    case TMaskList::Preview:
      return List({R"(%A\%L\%A - %S(pvw))", R"(%A - %S(pvw))", R"(%A - %L\%A - %S(pvw))", R"((%A) - %L - #%T - %S(pvw))"});
  }
  return {};
}

QStringList MaskList(TMaskList list) {
  std::lock_guard<std::mutex> lock(gMutex);
  const auto it = gLists.constFind(static_cast<int>(list));
  // A list never set, or cleared by ResetMaskSettings, reads as its defaults.
  return it != gLists.constEnd() ? *it : DefaultMaskList(list);
}

void SetMaskList(TMaskList list, const QStringList& masks) {
  std::lock_guard<std::mutex> lock(gMutex);
  // This does not change the active song masks; RebuildSongMasks must run to update those.
  gLists.insert(static_cast<int>(list), masks);
}

void PushMaskHistory(const QString& mask, QStringList& list, int limit) {
  // Case-insensitive duplicates are removed first, so the mask appears once, at the front. A
  // negative limit empties the list.
  list.removeIf([&](const QString& m) { return m.compare(mask, Qt::CaseInsensitive) == 0; });
  list.prepend(mask);
  if (list.size() > limit) list.resize(qMax(limit, 0));
}

void RebuildSongMasks(bool usePath) {
  // MaskList takes gMutex itself, so it is called before the lock below rather than under it.
  QStringList masks = MaskList(TMaskList::Song);
  // Without paths, only masks made of a single level (the file name alone) are kept.
  if (!usePath)
    masks.removeIf([](const QString& m) { return m.contains(u'\\') || m.contains(u'/'); });
  std::lock_guard<std::mutex> lock(gMutex);
  gActiveSongMasks = std::move(masks);
}

QStringList ActiveSongMasks() {
  {
    // The lock is released before rebuilding, since RebuildSongMasks takes the same non-recursive
    // mutex.
    std::lock_guard<std::mutex> lock(gMutex);
    if (gActiveSongMasks) return *gActiveSongMasks;
  }
  RebuildSongMasks(false);  // the setting's default
  // The second call finds the set just stored.
  return ActiveSongMasks();
}

void ReadMaskSettings(const IniFile& ini) {
  // An existing but empty section yields an empty mapping, with no replacements at all; only a
  // missing section restores the defaults.
  if (ini.SectionExists(kMappingSection)) {
    TCharMapping mapping;
    for (const QString& key : ini.ReadSection(kMappingSection)) {
      const QString from = FromHex(key);
      // Keys that decode to an empty string are skipped.
      if (!from.isEmpty()) mapping.emplace_back(from, FromHex(ini.ReadString(kMappingSection, key, {})));
    }
    SetFileNameMapping(std::move(mapping));
  } else {
    SetFileNameMapping(DefaultFileNameMapping());
  }
  for (const TMaskList list : kAllLists) {
    const QString section = MaskListSection(list);
    if (!ini.SectionExists(section)) {
      SetMaskList(list, DefaultMaskList(list));
      continue;
    }
    QStringList masks;
    // Masks are taken in the order ReadSection gives the keys. An existing empty section yields an
    // empty list, not the defaults.
    for (const QString& key : ini.ReadSection(section)) masks.append(ini.ReadString(section, key, {}));
    SetMaskList(list, masks);
  }
}

void WriteMaskSection(IniFile& ini, const QString& section, const QStringList& masks) {
  // Erasing first leaves no stale MaskN keys when the list has become shorter.
  ini.EraseSection(section);
  for (qsizetype i = 0; i < masks.size(); ++i) ini.WriteString(section, QStringLiteral("Mask%1").arg(i + 1), masks[i]);
}

void WriteMaskSettings(IniFile& ini) {
  ini.EraseSection(kMappingSection);
  for (const auto& [from, to] : FileNameMapping()) ini.WriteString(kMappingSection, Hex(from), Hex(to));
  // Lists still at their defaults are written out too.
  for (const TMaskList list : kAllLists) WriteMaskSection(ini, MaskListSection(list), MaskList(list));
}

void ResetMaskSettings() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gLists.clear();
    gMapping = DefaultFileNameMapping();
    // At the next ActiveSongMasks call, the active song masks are rebuilt from the defaults,
    // without path masks.
    gActiveSongMasks.reset();
  }
}
