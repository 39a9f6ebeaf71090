/*
 * Reads a skin archive into memory, opens it with libzip from that buffer, and checks each entry's
 * name, type and declared size in the constructor. The first failure leaves Valid false with Error
 * set, and Read then always fails. Find maps a file name to an entry, and Read extracts that
 * entry, checking it against its declared size. ReadSkinFolderFile reads the same kind of file
 * from a skin that is already a folder.
 */
#include "playback/ZipReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>

// Owns the open archive; zip_discard closes it without writing anything back.
struct TZipReader::TArchive {
  zip_t* zip = nullptr;
  ~TArchive() {
    if (zip) zip_discard(zip);
  }
};

namespace {

// Names that could point outside a folder if someone extracted them.
bool UnsafeName(const QString& name) {
  // Refuses names like "/x", "\x" and "C:x".
  if (name.isEmpty() || name.startsWith(u'/') || name.startsWith(u'\\')) return true;
  if (name.size() >= 2 && name[1] == u':') return true;
  // A name is split on both separators, so "a/../b" and "a\..\b" are refused while "a..b" is
  // accepted.
  const QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")));
  return parts.contains(QStringLiteral(".."));
}

}  // namespace

// The buffer source is created with freep 0, so libzip does not own bytes_. bytes_ is declared
// before zip_, which means it is destroyed after the archive that reads from it.
TZipReader::TZipReader(const QString& path, const TZipLimits& limits)
    : path_(path), limits_(limits), zip_(std::make_unique<TArchive>()) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error_ = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
    return;
  }
  // The size is checked before anything is read into memory.
  if (file.size() > limits_.maxFileSize) {
    error_ = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limits_.maxFileSize);
    return;
  }
  bytes_ = file.readAll();
  if (bytes_.isEmpty()) {
    error_ = QStringLiteral("%1 is empty").arg(path);
    return;
  }
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* source = zip_source_buffer_create(bytes_.constData(), bytes_.size(), 0, &err);
  if (source) {
    zip_->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    // When opening fails, the source still belongs to the caller and must be freed here.
    if (!zip_->zip) zip_source_free(source);
  }
  if (!zip_->zip) {
    error_ = QStringLiteral("%1 is not a readable ZIP archive: %2")
                 .arg(path, QString::fromUtf8(zip_error_strerror(&err)));
    zip_error_fini(&err);
    return;
  }
  zip_error_fini(&err);
  const zip_int64_t count = zip_get_num_entries(zip_->zip, 0);
  if (count < 0 || count > limits_.maxEntries) {
    error_ = QStringLiteral("%1 has more than %2 entries").arg(path).arg(limits_.maxEntries);
    return;
  }
  qint64 total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    // An entry whose name or size libzip cannot report makes the whole archive invalid.
    if (zip_stat_index(zip_->zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
      error_ = QStringLiteral("%1: entry %2 cannot be read").arg(path).arg(i);
      return;
    }
    const QString name = QString::fromUtf8(st.name);
    if (UnsafeName(name)) {
      error_ = QStringLiteral("%1: unsafe entry name \"%2\"").arg(path, name);
      return;
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip_->zip, static_cast<zip_uint64_t>(i), 0, &opsys,
                                         &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK) {
      error_ = QStringLiteral("%1: entry \"%2\" is a link").arg(path, name);
      return;
    }
    if (st.size > static_cast<zip_uint64_t>(limits_.maxEntrySize)) {
      error_ = QStringLiteral("%1: entry \"%2\" is larger than %3 bytes")
                   .arg(path, name)
                   .arg(limits_.maxEntrySize);
      return;
    }
    // The sum uses declared uncompressed sizes; with the default limits, an entry may declare at
    // most 8 MiB and all entries together at most 48 MiB.
    total += static_cast<qint64>(st.size);
    if (total > limits_.maxTotalSize) {
      error_ = QStringLiteral("%1: the entries are larger than %2 bytes in all")
                   .arg(path)
                   .arg(limits_.maxTotalSize);
      return;
    }
    entries_ << name;
  }
  // Because the list is sorted, Find returns the match that sorts first without regard to case.
  std::sort(entries_.begin(), entries_.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  valid_ = true;
}

TZipReader::~TZipReader() = default;

QString TZipReader::Find(const QString& name) const {
  for (const QString& entry : entries_) {
    if (!entry.endsWith(name, Qt::CaseInsensitive)) continue;
    // For "main.bmp" and the entry "myskin/main.bmp", before is 7 and entry[6] is '/', so it
    // matches.
    const qsizetype before = entry.size() - name.size();
    if (before == 0 || entry[before - 1] == u'/') return entry;
  }
  return {};
}

bool TZipReader::Read(const QString& name, QByteArray& data) const {
  if (!valid_) return false;
  const QString entry = Find(name);
  if (entry.isEmpty()) return false;
  const QByteArray utf8 = entry.toUtf8();
  zip_stat_t st;
  // The declared size is taken by name from the entry Find chose.
  if (zip_stat(zip_->zip, utf8.constData(), 0, &st) != 0) return false;
  zip_file_t* file = zip_fopen(zip_->zip, utf8.constData(), 0);
  if (!file) return false;
  // The declared size was checked against the limits; read no more than it, and one byte
  // more to see whether the data runs past it.
  QByteArray buffer(static_cast<qsizetype>(st.size) + 1, Qt::Uninitialized);
  qint64 got = 0;
  bool ok = true;
  while (got < buffer.size()) {
    const zip_int64_t n = zip_fread(file, buffer.data() + got, buffer.size() - got);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    got += n;
  }
  zip_fclose(file);
  // With a declared size of 100 the buffer holds 101 bytes. Getting 101 bytes means the data runs
  // past the declared size, and getting fewer means it is short; both return false.
  if (!ok || got != static_cast<qint64>(st.size)) return false;
  buffer.truncate(got);
  data = buffer;
  return true;
}

bool ReadSkinFolderFile(const QString& folder, const QString& name, QByteArray& data,
                        qint64 maxSize) {
  // Skins made elsewhere spell their file names in any case (Main.bmp, MAIN.BMP).
  const QDir dir(folder);
  // Matches with the exact spelling come first, so they win over matches that differ only in case.
  const QStringList found = dir.entryList({name}, QDir::Files | QDir::CaseSensitive) +
                            dir.entryList({name}, QDir::Files);
  if (found.isEmpty()) return false;
  QFile file(dir.filePath(found.first()));
  // A file larger than maxSize is refused without being read.
  if (!file.open(QIODevice::ReadOnly) || file.size() > maxSize) return false;
  data = file.read(maxSize);
  return true;
}
