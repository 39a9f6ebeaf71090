/*
 * Converts between the bytes of file names and QString, so that names which are not UTF-8 still
 * reach their files. Valid UTF-8 decodes as usual. Each other byte of 0x80 or above becomes one
 * private-use character, and EncodePath turns it back into that byte. The path helpers pass
 * EncodePath's bytes to the POSIX calls and decode names they return with DecodePath, so a path
 * read from the disk reaches the same file. ShownPath only replaces the escapes for display.
 */
#include "core/FileNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
// One escape character per byte 0x80..0xFF; e.g. byte 0xE9 becomes U+EF80 + 0x69 = U+EFE9.
constexpr char16_t kFirstEscape = 0xEF80;  // byte 0x80
constexpr char16_t kLastEscape = 0xEFFF;   // byte 0xFF

bool IsEscape(char16_t c) { return c >= kFirstEscape && c <= kLastEscape; }
QChar EscapeOf(uchar byte) { return QChar(static_cast<char16_t>(kFirstEscape + (byte - 0x80))); }

bool Continuation(uchar c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at p (before end): 1 to 4, or 0 when the bytes
// there are no such sequence (a stray or truncated one, an overlong form, a surrogate, a code
// point above U+10FFFF) or when they encode U+EF80..U+EFFF, which stand for escaped bytes.
int SequenceLength(const uchar* p, const uchar* end) {
  const uchar c = *p;
  if (c < 0x80) return 1;
  const ptrdiff_t left = end - p;
  // 0x80..0xBF are continuation bytes and cannot start a sequence; 0xC0 and 0xC1 could only start
  // overlong two-byte forms.
  if (c < 0xC2) return 0;
  if (c < 0xE0) return left >= 2 && Continuation(p[1]) ? 2 : 0;
  if (c < 0xF0) {
    if (left < 3 || !Continuation(p[1]) || !Continuation(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // U+D800..U+DFFF
    // U+EF80..U+EFFF is EE BE 80..EE BF BF. A real such character in a name is escaped byte by
    // byte, so no decoded escape can be confused with a raw byte.
    if (c == 0xEE && p[1] >= 0xBE) return 0;  // U+EF80..U+EFFF
    return 3;
  }
  // Lead bytes 0xF5 and above would encode values beyond U+10FFFF.
  if (c < 0xF5) {
    if (left < 4 || !Continuation(p[1]) || !Continuation(p[2]) || !Continuation(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}
// Valid UTF-8 as text. QString::fromUtf8 drops a byte order mark at the start, which in a name
// is a character of its own.
QString FromUtf8(QByteArrayView bytes) {
  if (!bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes);
  // ConvertInitialBom keeps a leading BOM as the character U+FEFF.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return decoder(bytes);
}
}  // namespace

QString DecodePath(QByteArrayView bytes) {
  const auto* const begin = reinterpret_cast<const uchar*>(bytes.data());
  const uchar* const end = begin + bytes.size();
  const uchar* p = begin;
  // Nearly every name is valid: checked in one pass, then decoded by Qt.
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const int n = SequenceLength(p, end);
    // p stops at the first bad byte; the second loop resumes there, since everything before it is
    // valid and stays in the pending run.
    if (n == 0) break;
    p += n;
  }
  if (p == end) return FromUtf8(bytes);

  QString text;
  // An upper bound: each byte yields at most one UTF-16 unit, since a four-byte sequence gives
  // two.
  text.reserve(bytes.size());
  const uchar* run = begin;  // start of the valid bytes not yet appended
  while (p < end) {
    const int n = SequenceLength(p, end);
    if (n > 0) {
      p += n;
      continue;
    }
    // E.g. bytes 61 E9 62: E9 lacks its continuation bytes, so "a" is appended, then U+EFE9, and
    // run moves to the 62.
    text += FromUtf8(QByteArrayView(run, p - run));
    text += EscapeOf(*p);
    run = ++p;
  }
  text += FromUtf8(QByteArrayView(run, end - run));
  return text;
}

bool HasEscapedBytes(const QString& path) {
  for (const QChar c : path)
    if (IsEscape(c.unicode())) return true;
  return false;
}

QByteArray EncodePath(const QString& path) {
  // Without escapes the text is plain UTF-8. Otherwise runs of ordinary text are appended as UTF-8
  // and each escape as its single byte; e.g. "a" U+EFE9 gives 61 E9.
  if (!HasEscapedBytes(path)) return path.toUtf8();
  QByteArray bytes;
  bytes.reserve(path.size() * 3);
  const QStringView view(path);
  qsizetype run = 0;
  for (qsizetype i = 0; i < view.size(); ++i) {
    const char16_t c = view[i].unicode();
    if (!IsEscape(c)) continue;
    bytes += view.sliced(run, i - run).toUtf8();
    bytes += static_cast<char>(0x80 + (c - kFirstEscape));
    run = i + 1;
  }
  bytes += view.sliced(run).toUtf8();
  // Escapes DecodePath would not have made (bytes that together are valid UTF-8) are no name
  // read from the disk: the text is taken as written.
  if (DecodePath(bytes) != path) return path.toUtf8();
  return bytes;
}

QString ShownPath(const QString& path) {
  if (!HasEscapedBytes(path)) return path;
  QString shown = path;
  for (QChar& c : shown)
    if (IsEscape(c.unicode())) c = QChar::ReplacementCharacter;
  return shown;
}

bool StatPath(const QString& path, struct stat* st) {
  // An empty path is false without calling stat. stat follows symbolic links, so the Path* checks
  // report on a link's target.
  return !path.isEmpty() && ::stat(EncodePath(path).constData(), st) == 0;
}

bool PathExists(const QString& path) {
  struct stat st {};
  return StatPath(path, &st);
}

bool PathIsFile(const QString& path) {
  struct stat st {};
  return StatPath(path, &st) && S_ISREG(st.st_mode);
}

bool PathIsFolder(const QString& path) {
  struct stat st {};
  return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

bool PathIsReadable(const QString& path) {
  return !path.isEmpty() && ::access(EncodePath(path).constData(), R_OK) == 0;
}

QString AbsolutePath(const QString& path) {
  // An absolute or empty path is only cleaned. A relative one is joined to the decoded current
  // folder, and stays relative when getcwd fails.
  if (path.isEmpty() || path.startsWith(u'/')) return QDir::cleanPath(path);
  char* here = ::getcwd(nullptr, 0);
  if (!here) return QDir::cleanPath(path);
  const QString folder = DecodePath(here);
  std::free(here);
  return QDir::cleanPath(folder + u'/' + path);
}

QString CanonicalPath(const QString& path) {
  if (path.isEmpty()) return {};
  // realpath resolves links and "..", and fails, giving an empty result, when any part is missing.
  char* real = ::realpath(EncodePath(path).constData(), nullptr);
  if (!real) return {};
  const QString text = DecodePath(real);
  std::free(real);
  return text;
}

bool OpenPathFile(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* error) {
  const bool write = mode.testFlag(QIODevice::WriteOnly);
  // The file is created and truncated only for writing with Truncate; writing opens O_RDWR, and
  // 0666 is reduced by the umask.
  const int create = write && mode.testFlag(QIODevice::Truncate) ? O_CREAT | O_TRUNC : 0;
  const int fd = ::open(EncodePath(path).constData(), (write ? O_RDWR : O_RDONLY) | create | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  // With AutoCloseHandle the QFile closes fd when it is closed.
  if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
    if (error) *error = file.errorString();
    ::close(fd);  // not taken when the open fails
    return false;
  }
  return true;
}

bool RemovePath(const QString& path) { return ::unlink(EncodePath(path).constData()) == 0; }

bool RenamePathNoReplace(const QString& from, const QString& to) {
  const QByteArray a = EncodePath(from), b = EncodePath(to);
  // RENAME_NOREPLACE fails with EEXIST instead of replacing to. EINVAL or ENOSYS means the flag is
  // not supported there, which leads to the fallbacks.
  if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // No RENAME_NOREPLACE here (some network file systems): link() fails on an existing name.
  struct stat st {};
  if (::lstat(a.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    // link() fails on an existing name, so the move cannot overwrite; the old name is then
    // removed.
    if (::link(a.constData(), b.constData()) == 0) return ::unlink(a.constData()) == 0;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  }
  // The last resort, for folders or file systems without hard links: checks that to is absent,
  // then renames.
  if (::lstat(b.constData(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(a.constData(), b.constData()) == 0;
}

bool SyncFolder(const QString& folder) {
  // fsync on the folder itself makes a rename or creation inside it durable.
  const int fd = ::open(EncodePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool MakeFolderPath(const QString& folder) {
  const QByteArray bytes = EncodePath(folder);
  // mkdir is called on each prefix ending before a "/", then on the whole path; e.g. "/a/b" makes
  // "/a", then "/a/b". Starting at 1 skips the root.
  for (qsizetype at = 1; at <= bytes.size(); ++at) {
    if (at < bytes.size() && bytes[at] != '/') continue;
    const QByteArray part = bytes.left(at);
    if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also returned when a file holds the name, so the result checks that a folder is
  // there.
  return PathIsFolder(folder);
}

std::vector<TFolderEntry> ListFolderEntries(const QString& folder) {
  std::vector<TFolderEntry> entries;
  DIR* dir = ::opendir(EncodePath(folder).constData());
  if (!dir) return entries;
  const int dfd = ::dirfd(dir);
  while (const dirent* ent = ::readdir(dir)) {
    // The dot check drops ".", ".." and hidden names alike.
    if (ent->d_name[0] == '.') continue;  // ".", ".." and hidden entries
    struct stat st {};
    // fstatat follows links, so a link to a file is listed as a file with its target's size.
    if (::fstatat(dfd, ent->d_name, &st, 0) != 0) continue;  // a dangling link
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    entries.push_back({DecodePath(ent->d_name), S_ISDIR(st.st_mode), static_cast<qint64>(st.st_size)});
  }
  ::closedir(dir);
  // Sorted case-insensitively by the decoded name.
  std::sort(entries.begin(), entries.end(), [](const TFolderEntry& a, const TFolderEntry& b) {
    return QString::compare(a.Name, b.Name, Qt::CaseInsensitive) < 0;
  });
  return entries;
}

int RemoveStaleTemporaries(const QString& folder, const QByteArray& prefix) {
  constexpr time_t kStaleSeconds = 600;
  int removed = 0;
  DIR* dir = ::opendir(EncodePath(folder).constData());
  if (!dir) return 0;
  const int dfd = ::dirfd(dir);
  const time_t now = ::time(nullptr);
  while (const dirent* ent = ::readdir(dir)) {
    if (std::strncmp(ent->d_name, prefix.constData(), static_cast<size_t>(prefix.size())) != 0) continue;
    struct stat st {};
    // A name is removed only when it has the prefix and is a regular file itself (links are not
    // followed). It must also be owned by the effective user and unmodified for at least 600
    // seconds. Entries that cannot be examined are skipped.
    if (::fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        now - st.st_mtime < kStaleSeconds)
      continue;
    if (::unlinkat(dfd, ent->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}
