#pragma once
// TZipReader: a player skin archive (.wsz, a ZIP file) read in memory, with limits.
//
// The whole file is read into memory (never extracted to disk). The listing is refused as a
// whole — `Valid` false with a message in `Error` — when the archive is larger than the
// limits allow, has too many entries, declares an entry or a total beyond the size limits,
// or names an entry with "..", an absolute path or a drive, or holds a symbolic link.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

struct TZipLimits {
  qint64 maxFileSize = 32 << 20;   // the archive file itself
  int maxEntries = 1000;
  qint64 maxEntrySize = 8 << 20;   // uncompressed, each entry
  qint64 maxTotalSize = 48 << 20;  // uncompressed, all entries
};

class TZipReader {
 public:
  explicit TZipReader(const QString& path, const TZipLimits& limits = {});
  ~TZipReader();
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  bool Valid() const { return valid_; }
  const QString& Error() const { return error_; }
  const QString& Path() const { return path_; }
  // Entry names, sorted without regard to case.
  const QStringList& Entries() const { return entries_; }
  // The entry standing for `name`: the first whose end equals it without regard to case and
  // that is exactly that long or has "/" right before (main.bmp, myskin/main.bmp; not
  // xmain.bmp). Empty when there is none.
  QString Find(const QString& name) const;
  // Reads the entry found for `name` into `data`; false (data untouched) when it is missing or
  // does not extract within the limits.
  bool Read(const QString& name, QByteArray& data) const;

 private:
  struct TArchive;
  QString path_;
  TZipLimits limits_;
  QByteArray bytes_;
  std::unique_ptr<TArchive> zip_;
  QStringList entries_;
  bool valid_ = false;
  QString error_;
};

// A file of a skin folder read with the entry size limit; false when missing or too large.
bool ReadSkinFolderFile(const QString& folder, const QString& name, QByteArray& data,
                        qint64 maxSize = TZipLimits{}.maxEntrySize);
