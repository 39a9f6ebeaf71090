#pragma once
// TWAVWriter: writes 16-bit (or 8-bit) PCM as a RIFF wave file: the header with its two sizes
// left open, the samples as they come, and the sizes filled in when the file is finished. A
// file that is not finished (an error, a cancelled job, the writer dropped) is removed, so no
// partial file is ever left behind.
//
// Threads: one writer per thread.
#include <QFile>
#include <QString>
#include <cstdint>

class TWAVWriter {
 public:
  TWAVWriter() = default;
  ~TWAVWriter();  // an unfinished file is removed
  TWAVWriter(const TWAVWriter&) = delete;
  TWAVWriter& operator=(const TWAVWriter&) = delete;

  // Creates (or replaces) the file and writes the header. False, with Error(), when it cannot.
  bool Open(const QString& path, uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample);
  // Appends interleaved samples; false (and the file is removed) on a write error or when the
  // data would no longer fit the format's 32-bit sizes.
  bool Write(const char* data, qint64 bytes);
  // Fills in the sizes and closes the file; false (and the file is removed) when that fails.
  bool Finish();
  // Removes the file (a cancelled job).
  void Abort();

  qint64 DataBytes() const { return data_; }
  // Why the last call failed ("the disk is full" for ENOSPC).
  QString Error() const { return error_; }

 private:
  bool fail(const QString& what);
  QFile file_;
  QString path_;
  qint64 data_ = 0;
  bool open_ = false;
  QString error_;
};

// Why a write failed: "the disk is full" when errorNumber is ENOSPC or EDQUOT, else fallback.
QString WriteErrorText(int errorNumber, const QString& fallback);
