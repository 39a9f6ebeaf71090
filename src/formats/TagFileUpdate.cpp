#include "formats/TagFileUpdate.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <sys/statvfs.h>
#include <unistd.h>

#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "formats/TagText.h"

namespace {
void TraceUpdate(const char* who, const QString& text) {
  Trace(TraceCat::Formats, QString::fromLatin1(who) + QStringLiteral(" - ") + text);
}

// What an edited copy may grow by: tags with pictures and the padding the libraries add.
constexpr qint64 kGrowthRoom = 4 << 20;

bool HasRoom(const QString& folder, qint64 bytes) {
  struct statvfs fs {};
  if (::statvfs(EncodePath(folder).constData(), &fs) != 0) return true;  // not known: the write will tell
  return static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize) >= bytes;
}

bool CopyContent(QFile& from, QFile& to) {
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 got = from.read(buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) return true;
    if (to.write(buffer.constData(), got) != got) return false;
  }
}
}  // namespace

TTagFileUpdate::TTagFileUpdate(const QString& path, const char* who) : path_(path), who_(who) {}

TTagFileUpdate::~TTagFileUpdate() = default;  // an uncommitted copy is removed with temp_

int TTagFileUpdate::Begin() {
  // The copy and the checks below go through Qt's file classes, which reach only UTF-8 names.
  if (HasEscapedBytes(path_)) {
    TraceUpdate(who_, QStringLiteral("cannot write %1: its name is not UTF-8").arg(ShownPath(path_)));
    return tfrCannotOpen;
  }
  const QFileInfo info(path_);
  if (!info.exists() || !info.isFile()) {
    TraceUpdate(who_, QStringLiteral("cannot open %1: no such file").arg(path_));
    return tfrCannotOpen;
  }
  target_ = info.canonicalFilePath();  // a symbolic link keeps pointing at the new content
  const QByteArray native = QFile::encodeName(target_);
  if (::access(native.constData(), R_OK) != 0) {
    TraceUpdate(who_, QStringLiteral("cannot open %1: not readable").arg(path_));
    return tfrCannotOpen;
  }
  // A file without any write permission bit is read-only for everyone, root included.
  const QFile::Permissions writeBits = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
  if (!(info.permissions() & writeBits) || ::access(native.constData(), W_OK) != 0) {
    TraceUpdate(who_, QStringLiteral("cannot write %1: the file is read-only").arg(path_));
    return tfrReadOnly;
  }
  QFile source(target_);
  if (!source.open(QIODevice::ReadOnly)) {
    TraceUpdate(who_, QStringLiteral("cannot open %1: %2").arg(path_, source.errorString()));
    return tfrCannotOpen;
  }
  // A hidden copy that keeps the type's extension (the tag libraries go by it): ".a.flac.cdz-Xy12Zq.flac".
  const QString folder = target_.left(target_.lastIndexOf(u'/'));
  const QString prefix = QStringLiteral(".") + info.fileName() + QStringLiteral(".cdz-");
  if (const int stale = RemoveStaleTemporaries(folder, EncodePath(prefix)))
    TraceUpdate(who_, QStringLiteral("removed %1 copies of %2 left by an earlier write").arg(stale).arg(path_));
  const QString suffix = info.suffix();
  auto temp = std::make_unique<QTemporaryFile>(folder + u'/' + prefix + QStringLiteral("XXXXXX") +
                                               (suffix.isEmpty() ? QString() : u'.' + suffix));
  if (!temp->open()) {
    if (!HasRoom(folder, kGrowthRoom)) {
      TraceUpdate(who_, QStringLiteral("no room on the disk for a copy of %1").arg(path_));
      return tfrNoRoom;
    }
    TraceUpdate(who_, QStringLiteral("no room for a copy next to %1 (%2); editing it in place")
                          .arg(path_, temp->errorString()));
    work_ = target_;
    return tfrOk;
  }
  const bool copied = CopyContent(source, *temp) && temp->flush();
  // The tag libraries do not notice a write that finds the disk full: the copy is edited only
  // with room to grow.
  if (!copied || !HasRoom(folder, kGrowthRoom)) {
    const bool noRoom = !HasRoom(folder, kGrowthRoom);
    TraceUpdate(who_, noRoom ? QStringLiteral("no room on the disk for a copy of %1").arg(path_)
                             : QStringLiteral("cannot copy %1: %2").arg(path_, temp->errorString()));
    return noRoom ? tfrNoRoom : tfrSaveFailed;
  }
  temp->setPermissions(source.permissions());
  temp->close();
  work_ = temp->fileName();
  temp_ = std::move(temp);
  return tfrOk;
}

int TTagFileUpdate::Commit() {
  if (!temp_) return tfrOk;  // edited in place
  const QByteArray work = QFile::encodeName(work_);
  {
    QFile f(work_);
    if (!f.open(QIODevice::ReadWrite) || ::fsync(f.handle()) != 0) {
      TraceUpdate(who_, QStringLiteral("cannot sync the copy of %1").arg(path_));
      return tfrSaveFailed;
    }
  }
  if (std::rename(work.constData(), QFile::encodeName(target_).constData()) != 0) {
    TraceUpdate(who_, QStringLiteral("cannot replace %1 by its edited copy").arg(path_));
    return tfrSaveFailed;
  }
  temp_->setAutoRemove(false);
  temp_.reset();
  return tfrOk;
}
