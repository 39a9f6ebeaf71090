#include "formats/WAVWriter.h"

#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/FileNames.h"

namespace {
constexpr qint64 kHeaderSize = 44;
// RIFF sizes are 32-bit: the file (less 8 bytes) must fit, with an even data size.
constexpr qint64 kMaxData = std::numeric_limits<uint32_t>::max() - kHeaderSize;

void Put32(char* at, uint32_t v) { qToLittleEndian(v, at); }
void Put16(char* at, uint16_t v) { qToLittleEndian(v, at); }

QString WriteError(const QFile& file) { return WriteErrorText(errno, file.errorString()); }
}  // namespace

QString WriteErrorText(int errorNumber, const QString& fallback) {
  if (errorNumber == ENOSPC || errorNumber == EDQUOT) return QStringLiteral("the disk is full");
  return fallback;
}

TWAVWriter::~TWAVWriter() { Abort(); }

bool TWAVWriter::Open(const QString& path, uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample) {
  Abort();
  error_.clear();
  data_ = 0;
  if (channels == 0 || sampleRate == 0 || (bitsPerSample != 8 && bitsPerSample != 16)) {
    error_ = QStringLiteral("unsupported wave format");
    return false;
  }
  // Unbuffered: a write error (a full disk) shows at the write that meets it, with its errno.
  // Opened by the path's own bytes, so a folder whose name is not UTF-8 works too.
  path_ = path;
  if (!OpenPathFile(file_, path, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, &error_)) return false;
  open_ = true;
  const uint16_t blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
  char h[kHeaderSize];
  memcpy(h, "RIFF", 4);
  Put32(h + 4, 0);  // filled in by Finish
  memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, channels);
  Put32(h + 24, sampleRate);
  Put32(h + 28, sampleRate * blockAlign);
  Put16(h + 32, blockAlign);
  Put16(h + 34, bitsPerSample);
  memcpy(h + 36, "data", 4);
  Put32(h + 40, 0);  // filled in by Finish
  errno = 0;
  if (file_.write(h, kHeaderSize) != kHeaderSize) return fail(WriteError(file_));
  return true;
}

bool TWAVWriter::Write(const char* data, qint64 bytes) {
  if (!open_) return false;
  if (bytes <= 0) return true;
  if (data_ + bytes > kMaxData) return fail(QStringLiteral("the wave file would exceed 4 GiB"));
  errno = 0;
  if (file_.write(data, bytes) != bytes) return fail(WriteError(file_));
  data_ += bytes;
  return true;
}

bool TWAVWriter::Finish() {
  if (!open_) return false;
  errno = 0;
  // An odd data size is followed by a pad byte that the chunk size does not count.
  if ((data_ & 1) && file_.write("", 1) != 1) return fail(WriteError(file_));
  char size[4];
  Put32(size, static_cast<uint32_t>(file_.size() - 8));
  if (!file_.seek(4) || file_.write(size, 4) != 4) return fail(WriteError(file_));
  Put32(size, static_cast<uint32_t>(data_));
  if (!file_.seek(40) || file_.write(size, 4) != 4) return fail(WriteError(file_));
  if (!file_.flush()) return fail(WriteError(file_));
  file_.close();
  if (file_.error() != QFileDevice::NoError) return fail(WriteError(file_));
  open_ = false;
  return true;
}

void TWAVWriter::Abort() {
  if (!open_) return;
  open_ = false;
  file_.close();
  RemovePath(path_);
}

bool TWAVWriter::fail(const QString& what) {
  error_ = what;
  Abort();
  return false;
}
