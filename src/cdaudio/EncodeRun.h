#pragma once
// What the encoders share: the read loop over the source (progress, cancel, failures) and the
// output file that is removed unless it was finished.
#include <QFile>
#include <QString>
#include <cstdint>

#include "cdaudio/PcmSource.h"

// Reads the source block by block for one encoder.
class TEncodeReader {
 public:
  enum Step { Block, End, Failed, Cancelled };
  // totalSamples: the progress total (all channels); 0 or less: 10584000.
  TEncodeReader(TPcmSource& source, const TEncodeControl& control, int64_t totalSamples);
  // Reports progress, asks whether to stop, and reads the next block into bytes / data.
  Step Next(int& bytes, const char*& data);
  int64_t SamplesRead() const { return samples_; }
  // The source's reason after Failed.
  QString Error() const;

 private:
  TPcmSource& source_;
  const TEncodeControl& control_;
  int64_t total_;
  int64_t samples_ = 0;
};

// The target file of an encoder: streamed writes, removed unless Finish succeeds.
class TEncodeOutput {
 public:
  TEncodeOutput() = default;
  ~TEncodeOutput();
  TEncodeOutput(const TEncodeOutput&) = delete;
  TEncodeOutput& operator=(const TEncodeOutput&) = delete;

  bool Open(const QString& path);
  bool Write(const void* data, qint64 bytes);
  // Writes over bytes already written (a header completed at the end).
  bool WriteAt(qint64 position, const void* data, qint64 bytes);
  bool Finish();
  void Abort();
  QString Error() const { return error_; }

 private:
  bool fail();
  QFile file_;
  QString path_;
  bool open_ = false;
  QString error_;
};

// Sets *error (when given) and returns result; for the encoders' failure paths.
TEncodeResult EncodeFailure(TEncodeResult result, const QString& text, QString* error);
