/*
 * Backs the shared header-reader base: the constructor opens the file, or wraps in-memory bytes in
 * a read-only buffer, and keeps the device; OpenWindow lays a fresh window over it for each read,
 * and Fail and SetFound record how that read ended.
 */
#include "formats/HeaderReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>

#include "Comps/Trace.h"
#include "core/FileNames.h"

TFileHeaderReader::TFileHeaderReader(const char* format, const QString& path) : format_(format), fileName_(path) {
  auto file = std::make_unique<QFile>(path);
  // When opening fails, device_ stays null and openError_ keeps the reason, which OpenWindow
  // reports at the first read rather than here.
  if (OpenPathFile(*file, path, QIODevice::ReadOnly | QIODevice::Unbuffered, &openError_)) device_ = std::move(file);
}

TFileHeaderReader::TFileHeaderReader(const char* format, const QString& name, const QByteArray& bytes)
    : format_(format), fileName_(name) {
  auto buffer = std::make_unique<QBuffer>();
  buffer->setData(bytes);
  buffer->open(QIODevice::ReadOnly);
  device_ = std::move(buffer);
}

TFileHeaderReader::~TFileHeaderReader() = default;

TFileWindow* TFileHeaderReader::OpenWindow() {
  if (!device_) {
    Fail(QStringLiteral("cannot be opened (%1)").arg(openError_));
    return nullptr;
  }
  // emplace replaces any window of an earlier read.
  window_.emplace(*device_);
  if (window_->Size() == 0) {
    Fail(QStringLiteral("empty file"));
    return nullptr;
  }
  return &*window_;
}

void TFileHeaderReader::Note(const QString& text) const {
  Trace(TraceCat::Formats, QStringLiteral("%1 - %2: %3").arg(QLatin1StringView(format_), fileName_, text));
}

int TFileHeaderReader::Fail(const QString& reason) const {
  Note(reason);
  failReason_ = reason;
  return -1;
}

void TFileHeaderReader::SetFound(int64_t fileSize, int64_t dataStart, int64_t dataSize) {
  fileSize_ = fileSize;
  dataStart_ = dataStart;
  dataSize_ = dataSize;
}
