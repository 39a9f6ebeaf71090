#pragma once
// Random-access reads of a file through one block buffer. Header walkers (WAV chunks, VQF
// chunks) ask for a few bytes at a time; reads that fall inside the current block are served
// from memory, so a header costs one read per 64 KiB instead of one seek per field. Nothing
// is ever read past the size the device had when the window was made.
#include <QByteArray>
#include <QString>
#include <cstdint>

class QIODevice;

class TFileWindow {
 public:
  static constexpr int64_t kBlockSize = 64 * 1024;

  // The device must be open for reading and random access; it must outlive the window.
  explicit TFileWindow(QIODevice& device);

  int64_t Size() const { return size_; }

  // Copies the n bytes at pos into dst. False, with nothing promised about dst, when they do not
  // all lie inside the file or the device fails to deliver them.
  bool Read(int64_t pos, void* dst, int64_t n);
  // The bytes at pos, at most n of them (fewer at the end of the file, none on failure).
  QByteArray Bytes(int64_t pos, int64_t n);

  // Whole numbers at pos; false when they do not lie inside the file.
  bool U16LE(int64_t pos, uint16_t& value);
  bool U32LE(int64_t pos, uint32_t& value);
  bool U64LE(int64_t pos, uint64_t& value);
  bool U16BE(int64_t pos, uint16_t& value);
  bool U32BE(int64_t pos, uint32_t& value);

  // True when the n bytes at pos lie inside the file (overflow-safe).
  bool Inside(int64_t pos, int64_t n) const { return pos >= 0 && n >= 0 && pos <= size_ && n <= size_ - pos; }

 private:
  bool LoadBlock(int64_t pos);

  QIODevice& device_;
  int64_t size_ = 0;
  int64_t blockPos_ = -1;
  QByteArray block_;
};

// A 4-byte chunk id as a trace line shows it: printable ASCII, anything else as "?".
QString ChunkIdText(const char* id);
