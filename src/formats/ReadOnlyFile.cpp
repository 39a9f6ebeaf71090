/*
 * Provides one read-only file that the MPEG header reader and TagLib both read from. The
 * constructor opens the path once, keeps it only if it is a regular file, and records its size and
 * modification day number. ReadAt loads the first 64 KiB at the first read and answers later reads
 * inside it from memory; other reads go to pread. The TagLib stream calls keep a position and read
 * through ReadAt, so they share that buffer, and the write calls do nothing.
 */
#include "formats/ReadOnlyFile.h"

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileNames.h"
#include "library/DBPlus.h"

TReadOnlyFile::TReadOnlyFile(const QString& path) : path_(EncodePath(path)) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so fstat can still reject it.
  const int fd = ::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = QStringLiteral("not a regular file");
    ::close(fd);
    return;
  }
  fd_ = fd;
  size_ = st.st_size;
  modified_ = FileTimeToDayNumber(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

TReadOnlyFile::~TReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

qint64 TReadOnlyFile::ReadAt(qint64 offset, char* dest, qint64 length) const {
  if (fd_ < 0 || offset < 0 || length <= 0) return 0;
  if (!headRead_) {
    headRead_ = true;
    head_.resize(std::min(size_, kHeadBytes));
    // A short or failed read shrinks head_ to the bytes got, which also turns off the end clamp
    // below.
    const qint64 got = head_.isEmpty() ? 0 : readDirect(0, head_.data(), head_.size());
    head_.resize(got);
  }
  // Reads that run past the end are cut to the file (the size from the open); a file that
  // grew since is read as it was.
  if (head_.size() == size_) length = std::min(length, std::max<qint64>(size_ - offset, 0));
  if (length <= 0) return 0;
  // Only a read lying wholly inside head_ is copied from memory; one that crosses its end goes to
  // pread whole.
  if (offset + length <= head_.size()) {
    std::memcpy(dest, head_.constData() + offset, static_cast<size_t>(length));
    return length;
  }
  return readDirect(offset, dest, length);
}

qint64 TReadOnlyFile::readDirect(qint64 offset, char* dest, qint64 length) const {
  qint64 done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd_, dest + done, static_cast<size_t>(length - done), static_cast<off_t>(offset + done));
    // A zero count is the end of the file; an error other than EINTR ends the loop with the
    // partial count.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

TagLib::FileName TReadOnlyFile::name() const { return path_.constData(); }

TagLib::ByteVector TReadOnlyFile::readBlock(unsigned long length) {
  // The request is cut to the size seen at open: at pos 900 of 1000 bytes, asking 4096 reads 100.
  const qint64 wanted = std::min<qint64>(static_cast<qint64>(length), std::max<qint64>(size_ - pos_, 0));
  TagLib::ByteVector block(static_cast<unsigned int>(wanted), 0);
  const qint64 got = ReadAt(pos_, block.data(), wanted);
  block.resize(static_cast<unsigned int>(got));
  pos_ += got;
  return block;
}

void TReadOnlyFile::seek(long offset, Position p) {
  const qint64 base = p == Beginning ? 0 : p == Current ? pos_ : size_;
  // Only negative positions are clamped; past the end, readBlock returns an empty block.
  pos_ = std::max<qint64>(0, base + offset);
}
