/*
 * Writes a disc layout as a BIN/CUE image: each item's raw audio is concatenated into one .bin,
 * and a cue sheet lists each track's INDEX 01 start with optional CD-Text. CapacityFrames checks
 * the name and any existing files, and CheckRoom creates the folder and compares free space. Write
 * copies the items into a hidden bin part and writes the sheet into another part, then flushes
 * both to disk. It renames the bin first and the sheet last, then reads the image back through
 * TCdDisc and deletes both files if the track sizes differ. TPartFile removes its hidden file
 * unless committed, so any early return leaves what was there before.
 */
#include "cdaudio/CueImageWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Comps/ProgressModel.h"
#include "cdaudio/Conversion.h"
#include "core/FileNames.h"
#include "core/PathUtils.h"
#include "scanning/CdDisc.h"

namespace {
constexpr qsizetype kMaxCueText = 80;  // what CUE readers take of a TITLE or PERFORMER

// An empty detail adds nothing, while a detail such as "Track 1 of 3" is appended after " - ".
QString BurningText(const QString& phase, const QString& detail) {
  return TProgressModel::FormatTemplate(QStringLiteral("Burning ... (Phase: %s)%s"),
                                        {phase, detail.isEmpty() ? QString() : QStringLiteral(" - ") + detail});
}

// errno is read when this is called, so it must run before any other call can change errno.
QString SystemError(const QString& what, const QString& path) {
  return what.arg(ShownPath(path), QString::fromLocal8Bit(std::strerror(errno)));
}

// A file written under a hidden name beside its target; removed unless committed.
struct TPartFile {
  QString path;
  int fd = -1;
  // Commit clears path, so only an uncommitted part is unlinked here.
  ~TPartFile() {
    if (fd >= 0) ::close(fd);
    if (!path.isEmpty()) ::unlink(EncodePath(path).constData());
  }
  bool Open(const QString& target, QString* error) {
    path = NewPartFile(target, error);
    if (path.isEmpty()) return false;
    // NewPartFile has already created and closed the file; it is reopened here for writing. If
    // that open fails, the destructor still removes it.
    fd = ::open(EncodePath(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) *error = SystemError(QStringLiteral("File %1 cannot be created: %2"), target);
    return fd >= 0;
  }
  bool Write(const char* data, size_t bytes, const QString& target, QString* error) {
    // Partial writes are continued and EINTR is retried; a write of zero bytes is reported as
    // ENOSPC.
    while (bytes > 0) {
      const ssize_t n = ::write(fd, data, bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        *error = SystemError(QStringLiteral("File %1 cannot be written: %2"), target);
        return false;
      }
      data += n;
      bytes -= static_cast<size_t>(n);
    }
    return true;
  }
  // Flushed to the disk and closed; the name is taken by Commit.
  bool Close(const QString& target, QString* error) {
    // The data must reach the disk before the rename makes it visible, and the descriptor is
    // closed even when fsync fails.
    const bool ok = ::fsync(fd) == 0;
    if (!ok) *error = SystemError(QStringLiteral("File %1 cannot be written: %2"), target);
    ::close(fd);
    fd = -1;
    return ok;
  }
  bool Commit(const QString& target, QString* error) {
    const bool ok = CommitPartFile(path, target, error);  // removes the part when it fails
    // Cleared either way: after success the hidden name no longer exists, and after a failure
    // CommitPartFile has already removed it.
    path.clear();
    return ok;
  }
};
}  // namespace

// Example: Say "Hi" followed by a newline loses its quotes, the newline becomes a space that
// simplified drops, and the result is "Say Hi" in quotes.
QString CueQuoted(const QString& text) {
  QString clean;  // control characters and line breaks become spaces, quotes go
  for (const QChar c : text)
    if (c != u'"')
      clean += c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ? u' ' : c;
  clean = clean.simplified();
  if (clean.size() > kMaxCueText) {
    clean.truncate(kMaxCueText);
    // Truncation counts UTF-16 units, so a cut that would split a surrogate pair drops the lone
    // high half.
    if (clean.back().isHighSurrogate()) clean.chop(1);
  }
  // Trimming again removes a space left at the end by the truncation.
  return u'"' + clean.trimmed() + u'"';
}

// Frames become minutes, seconds and frames within the second, two digits each. The minutes are
// not wrapped, so a long disc shows three digits there.
QString CueTime(int64_t frames) {
  return QStringLiteral("%1:%2:%3")
      .arg(frames / (60 * kCdFramesPerSecond), 2, 10, QLatin1Char('0'))
      .arg(frames / kCdFramesPerSecond % 60, 2, 10, QLatin1Char('0'))
      .arg(frames % kCdFramesPerSecond, 2, 10, QLatin1Char('0'));
}

QString CueSheetText(const TBurnDisc& disc, const QString& binName, bool cdText) {
  QString cue;
  auto text = [&cue](const char* indent, const char* key, const QString& value) {
    // Blank values write no line at all.
    if (!value.trimmed().isEmpty()) cue += QLatin1String(indent) + QLatin1String(key) + u' ' + CueQuoted(value) + u'\n';
  };
  if (cdText) {
    text("", "PERFORMER", disc.Performer);
    text("", "TITLE", disc.Title);
  }
  cue += QStringLiteral("FILE \"%1\" BINARY\n").arg(binName);
  // Each track's INDEX 01 is the sum of the frames of the items before it, so the first track
  // starts at 00:00:00.
  int64_t start = 0;
  for (size_t i = 0; i < disc.Items.size(); ++i) {
    const TAudioBurnItem& item = *disc.Items[i];
    cue += QStringLiteral("  TRACK %1 AUDIO\n").arg(i + 1, 2, 10, QLatin1Char('0'));
    if (cdText) {
      text("    ", "TITLE", item.Title);
      text("    ", "PERFORMER", item.Performer);
    }
    cue += QStringLiteral("    INDEX 01 %1\n").arg(CueTime(start));
    start += item.Frames();
  }
  return cue;
}

TCueImageWriter::TCueImageWriter(const QString& cue, bool replace, int64_t capacityFrames)
    : cue_(cue.endsWith(QStringLiteral(".cue"), Qt::CaseInsensitive) ? cue : cue + QStringLiteral(".cue")),
      replace_(replace),
      capacity_(capacityFrames) {}

// The last four characters are always the .cue extension the constructor ensured, so "/x/Disc.CUE"
// gives "/x/Disc.bin".
QString TCueImageWriter::BinPath() const { return cue_.left(cue_.size() - 4) + QStringLiteral(".bin"); }

int64_t TCueImageWriter::CapacityFrames(QString* error) {
  const QString bin = BinPath();
  const QString name = bin.mid(bin.lastIndexOf(u'/') + 1);
  // The bin name is written between quotes in the FILE line, so a quote or control character would
  // break the sheet. A name of four characters or fewer has nothing before ".bin".
  if (name.contains(u'"') || HasEscapedBytes(name) || name.size() <= 4 ||
      std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; })) {
    *error = QStringLiteral("The image file name %1 cannot be written into a cue sheet: it may not hold quotes or "
                            "control characters.").arg(ShownPath(cue_));
    return -1;
  }
  if (!replace_ && (PathExists(cue_) || PathExists(bin))) {
    *error = QStringLiteral("The image %1 already exists; it was kept.").arg(ShownPath(PathExists(cue_) ? cue_ : bin));
    return -1;
  }
  return capacity_;
}

bool TCueImageWriter::CheckRoom(int64_t bytes, QString* error) {
  const QString folder = FolderOfPath(cue_);
  if (ForceFolderOfPath(cue_) != 0) {
    *error = QStringLiteral("The folder of file %1 cannot be created.").arg(ShownPath(cue_));
    return false;
  }
  // The FreeBytes hook is used when set. A negative room means the free space is unknown, and the
  // check is then skipped.
  const int64_t room = FreeBytes ? FreeBytes(folder) : FolderFreeBytes(folder);
  if (room >= 0 && bytes > room) {
    *error = QStringLiteral("The folder %1 has %2 MB free, but the image needs %3 MB.")
                 .arg(ShownPath(folder), MegaBytesText(room, false), MegaBytesText(bytes, true));
    return false;
  }
  return true;
}

int TCueImageWriter::Write(const TBurnDisc& disc, const TBurnOptions& options, bool simulate, const TBurnControl& control,
                           QString* error, bool* spoilt) {
  *spoilt = false;  // an image that fails leaves what was there before
  // A simulation writes nothing, so an existing image is never touched.
  if (simulate) {  // nothing to try out on a file: the checks before were the test
    control.Progress(BurningText(QStringLiteral("Simulation Done"), QString()), 1.0);
    return erOk;
  }
  const QString bin = BinPath();
  TPartFile binPart, cuePart;
  if (!binPart.Open(bin, error)) return erFailed;
  // At least one frame is used so that an empty disc does not divide by zero.
  const double total = static_cast<double>(std::max<int64_t>(1, disc.Frames()));
  int64_t done = 0;
  std::vector<char> buffer(1 << 20);
  for (size_t i = 0; i < disc.Items.size(); ++i) {
    const TAudioBurnItem& item = *disc.Items[i];
    const QString text = BurningText(QStringLiteral("Writing"), QStringLiteral("Track %1 of %2").arg(i + 1).arg(disc.Items.size()));
    for (off_t at = 0; at < item.Bytes();) {
      if (control.Cancelled()) return erCancelled;
      // pread reads at an explicit offset, leaving the item's file position untouched.
      const ssize_t n = ::pread(item.Fd(), buffer.data(),
                                static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), item.Bytes() - at)), at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Reaching the end before Bytes() means the temporary file is shorter than expected, which
        // is reported as EIO.
        if (n == 0) errno = EIO;
        *error = SystemError(QStringLiteral("The temporary file %1 cannot be read: %2"), item.File());
        return erFailed;
      }
      if (!binPart.Write(buffer.data(), static_cast<size_t>(n), bin, error)) return erFailed;
      at += n;
      done += n;
      // Progress counts whole frames, since done / kCdFrameBytes is integer division.
      control.Progress(text, static_cast<double>(done / kCdFrameBytes) / total);
    }
  }
  if (!binPart.Close(bin, error)) return erFailed;
  const QString binName = bin.mid(bin.lastIndexOf(u'/') + 1);
  const QByteArray sheet = CueSheetText(disc, binName, options.CdText).toUtf8();
  if (!cuePart.Open(cue_, error) || !cuePart.Write(sheet.constData(), static_cast<size_t>(sheet.size()), cue_, error) ||
      !cuePart.Close(cue_, error))
    return erFailed;
  // The sheet names the audio file: the audio takes its name first, the sheet last.
  if (!replace_ && (PathExists(cue_) || PathExists(bin))) {
    *error = QStringLiteral("The image %1 already exists; it was kept.").arg(ShownPath(cue_));
    return erFailed;
  }
  if (!binPart.Commit(bin, error)) return erFailed;
  if (!cuePart.Commit(cue_, error)) {
    RemovePath(bin);  // audio without its sheet is no image
    return erFailed;
  }
  // Read back as a drive would be: the table must be the one written.
  QString why;
  const std::unique_ptr<TCdDisc> check = TCdDisc::Open(cue_, &why);
  bool same = check && check->Tracks().size() == disc.Items.size();
  // Each read-back track must have exactly as many sectors as its item has frames.
  for (size_t i = 0; same && i < disc.Items.size(); ++i) same = check->Tracks()[i].Sectors == disc.Items[i]->Frames();
  if (!same) {
    *error = QStringLiteral("The image %1 does not read back as the disc written. %2").arg(ShownPath(cue_), why);
    // Both files are removed because a mismatched image is no image.
    RemovePath(cue_);
    RemovePath(bin);
    return erFailed;
  }
  control.Progress(BurningText(QStringLiteral("Writing Done"), QString()), 1.0);
  return erOk;
}
