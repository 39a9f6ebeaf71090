#pragma once
// TFileHeaderReader: what the readers of a file's header (WAV, VQF) share. The file is opened
// for reading when the reader is made (or bytes held in memory are read instead, for fuzzing);
// traces name the format and the file; a successful read keeps the file size and the byte
// range of the audio data, which bounds the content signature.
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "formats/FileWindow.h"

class QByteArray;
class QIODevice;

class TFileHeaderReader {
 public:
  // A file that cannot be opened makes the read fail with a trace.
  TFileHeaderReader(const char* format, const QString& path);
  // Reads bytes instead of a file; name appears in trace lines.
  TFileHeaderReader(const char* format, const QString& name, const QByteArray& bytes);
  ~TFileHeaderReader();
  TFileHeaderReader(const TFileHeaderReader&) = delete;
  TFileHeaderReader& operator=(const TFileHeaderReader&) = delete;

  // The audio data found by the last successful read (0 and 0 before).
  int64_t AudioRangeStart() const { return dataStart_; }
  int64_t AudioRangeSize() const { return dataSize_; }
  int64_t FileSize() const { return fileSize_; }
  // Why the last read failed (empty after a successful one).
  const QString& FailReason() const { return failReason_; }

 protected:
  // A new window over the file for one read; null, after a trace, when the file did not open or
  // is empty.
  TFileWindow* OpenWindow();
  // Traces "<format> - <file>: <text>".
  void Note(const QString& text) const;
  // Notes why the read failed; returns -1.
  int Fail(const QString& reason) const;
  // Keeps the results of a successful read.
  void SetFound(int64_t fileSize, int64_t dataStart, int64_t dataSize);

 private:
  const char* format_;
  QString fileName_;
  std::unique_ptr<QIODevice> device_;
  QString openError_;
  std::optional<TFileWindow> window_;
  int64_t fileSize_ = 0;
  int64_t dataStart_ = 0;
  int64_t dataSize_ = 0;
  mutable QString failReason_;
};
