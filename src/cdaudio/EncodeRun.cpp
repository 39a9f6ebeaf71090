#include "cdaudio/EncodeRun.h"

#include <algorithm>
#include <cerrno>

#include "core/FileNames.h"
#include "formats/WAVWriter.h"

namespace {
// The progress total when the source does not know its length (a minute of CD audio × 1.67).
constexpr int64_t kUnknownTotal = 10584000;
}  // namespace

TEncodeReader::TEncodeReader(TPcmSource& source, const TEncodeControl& control, int64_t totalSamples)
    : source_(source), control_(control), total_(totalSamples > 0 ? totalSamples : kUnknownTotal) {}

TEncodeReader::Step TEncodeReader::Next(int& bytes, const char*& data) {
  control_.Progress(std::min(1.0, static_cast<double>(samples_) / static_cast<double>(total_)));
  if (control_.Cancelled()) return Cancelled;
  bytes = 0;
  data = nullptr;
  if (source_.ReadBlock(bytes, data) != 0) return Failed;
  if (bytes <= 0) return End;
  samples_ += bytes / 2;
  return Block;
}

QString TEncodeReader::Error() const {
  const QString why = source_.Error();
  return why.isEmpty() ? QStringLiteral("the source could not be decoded") : why;
}

TEncodeOutput::~TEncodeOutput() { Abort(); }

bool TEncodeOutput::Open(const QString& path) {
  Abort();
  error_.clear();
  // Unbuffered: a write error (a full disk) shows at the write that meets it, with its errno.
  // Opened by the path's own bytes, so a folder whose name is not UTF-8 works too.
  path_ = path;
  if (!OpenPathFile(file_, path, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, &error_)) return false;
  open_ = true;
  return true;
}

bool TEncodeOutput::Write(const void* data, qint64 bytes) {
  if (!open_) return false;
  if (bytes <= 0) return true;
  errno = 0;
  if (file_.write(static_cast<const char*>(data), bytes) != bytes) return fail();
  return true;
}

bool TEncodeOutput::WriteAt(qint64 position, const void* data, qint64 bytes) {
  if (!open_) return false;
  const qint64 end = file_.pos();
  errno = 0;
  if (!file_.seek(position) || !Write(data, bytes)) return open_ ? fail() : false;
  return file_.seek(end) || fail();
}

bool TEncodeOutput::Finish() {
  if (!open_) return false;
  errno = 0;
  if (!file_.flush()) return fail();
  file_.close();
  if (file_.error() != QFileDevice::NoError) return fail();
  open_ = false;
  return true;
}

void TEncodeOutput::Abort() {
  if (!open_) return;
  open_ = false;
  file_.close();
  RemovePath(path_);
}

bool TEncodeOutput::fail() {
  error_ = WriteErrorText(errno, file_.errorString());
  if (open_) {
    open_ = false;
    file_.close();
  }
  RemovePath(path_);
  return false;
}

TEncodeResult EncodeFailure(TEncodeResult result, const QString& text, QString* error) {
  if (error) *error = text;
  return result;
}
