#pragma once
// A file opened once for reading by several readers: the MPEG header reader reads through
// ReadAt, TagLib through the IOStream interface. Only regular files open (a FIFO would block a
// reader, a device has no size to bound it by).
#include <QString>
#include <taglib/tiostream.h>

class TReadOnlyFile : public TagLib::IOStream {
 public:
  explicit TReadOnlyFile(const QString& path);
  ~TReadOnlyFile() override;
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

  // Why the file could not be opened (empty when it is open).
  const QString& Error() const { return error_; }
  qint64 Size() const { return size_; }
  double ModifiedDayNumber() const { return modified_; }
  // Up to length bytes at offset into dest; the count read (0 at the end or on an error).
  qint64 ReadAt(qint64 offset, char* dest, qint64 length) const;

  // TagLib::IOStream
  TagLib::FileName name() const override;
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long = 0, unsigned long = 0) override {}
  void removeBlock(unsigned long = 0, unsigned long = 0) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return fd_ >= 0; }
  void seek(long offset, Position p = Beginning) override;
  long tell() const override { return static_cast<long>(pos_); }
  long length() override { return static_cast<long>(size_); }
  void truncate(long) override {}

 private:
  qint64 readDirect(qint64 offset, char* dest, qint64 length) const;
  QByteArray path_;
  int fd_ = -1;
  qint64 size_ = 0;
  qint64 pos_ = 0;
  double modified_ = -1;
  QString error_;
  // The first kHeadBytes of the file, read at the first read: tags and the first frame headers
  // are read from memory instead of a system call each.
  static constexpr qint64 kHeadBytes = 64 * 1024;
  mutable QByteArray head_;
  mutable bool headRead_ = false;
};
