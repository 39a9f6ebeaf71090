/*
 * Builds zip archives for skin tests in two ways. WriteZip hands each entry to libzip and can mark
 * an entry as a Unix symbolic link. ManyEntriesZip writes the bytes itself for very large entry
 * counts. That output has one local header per entry, then one central directory entry per name,
 * then a ZIP64 end record, its locator and a classic end record. The classic end record's count
 * and offset fields are saturated, so readers take the real values from the ZIP64 record. Every
 * entry is empty and stored, so no data follows any header.
 */
#pragma once
// Skin archives made at test time with libzip: named entries, optionally marked as links.
#include <QByteArray>
#include <QString>
#include <sys/stat.h>
#include <utility>
#include <vector>
#include <zip.h>

// One archive entry: its UTF-8 name, its bytes and whether it is written as a symbolic link, in
// which case the bytes serve as the link target under the usual Unix convention.
struct TZipEntry {
  TZipEntry(QString n, QByteArray d = {}, bool l = false) : name(std::move(n)), data(std::move(d)), link(l) {}
  // Lets entry lists be written with plain string literals, which are decoded as UTF-8.
  TZipEntry(const char* n, QByteArray d = {}, bool l = false) : TZipEntry(QString::fromUtf8(n), std::move(d), l) {}
  QString name;
  QByteArray data;
  bool link = false;
};

// Writes the archive; false when libzip refuses. The entries' data must outlive the call.
inline bool WriteZip(const QString& path, const std::vector<TZipEntry>& entries) {
  int error = 0;
  zip_t* zip = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return false;
  for (const TZipEntry& e : entries) {
    // The final 0 means libzip does not own the buffer. It reads the bytes only when the archive
    // is closed, which is why each entry's data must outlive the call.
    zip_source_t* source = zip_source_buffer(zip, e.data.constData(), e.data.size(), 0);
    const zip_int64_t index = zip_file_add(zip, e.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // libzip takes over a source only when zip_file_add succeeds, so a refused entry's source is
      // freed here, and zip_discard drops the archive without writing anything.
      zip_source_free(source);
      zip_discard(zip);
      return false;
    }
    // The top 16 bits of the Unix external attributes hold the file mode; S_IFLNK with 0777 marks
    // the entry as a link with full permissions.
    if (e.link)
      zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
  }
  // Nothing reaches the disk until zip_close, so write errors surface only here.
  return zip_close(zip) == 0;
}

// An archive of `count` empty stored entries, made by hand: libzip takes minutes for 100,000.
inline QByteArray ManyEntriesZip(int count) {
  QByteArray local, central;
  auto le = [](QByteArray& out, quint32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(char((v >> (8 * i)) & 0xff));
  };
  for (int i = 0; i < count; ++i) {
    const QByteArray name = "f" + QByteArray::number(i) + ".bmp";
    // Each entry's local offset is the local buffer's size before its header. A header is 30 bytes
    // plus the name, so "f0.bmp" ends at 36 and entry 1 starts at offset 36.
    const quint32 offset = quint32(local.size());
    le(local, 0x04034b50, 4);
    le(local, 20, 2), le(local, 0, 2), le(local, 0, 2), le(local, 0, 2), le(local, 0, 2);
    le(local, 0, 4), le(local, 0, 4), le(local, 0, 4);
    le(local, quint32(name.size()), 2), le(local, 0, 2);
    local += name;
    // Central entries are 46 bytes plus the name. They end with the offset of their local header,
    // which is stored in 32 bits.
    le(central, 0x02014b50, 4);
    le(central, 20, 2), le(central, 20, 2), le(central, 0, 2), le(central, 0, 2);
    le(central, 0, 2), le(central, 0, 2);
    le(central, 0, 4), le(central, 0, 4), le(central, 0, 4);
    le(central, quint32(name.size()), 2), le(central, 0, 2), le(central, 0, 2);
    le(central, 0, 2), le(central, 0, 2), le(central, 0, 4), le(central, offset, 4);
    central += name;
  }
  // The central directory starts right after the last local header, at local.size(), which is the
  // offset written into the ZIP64 record below.
  QByteArray zip = local + central;
  // ZIP64 end records carry a count above 65535.
  const quint32 end64 = quint32(zip.size());
  le(zip, 0x06064b50, 4);
  // The record size is 44: its 56 bytes minus the 12 taken by the signature and this size field.
  le(zip, 44, 4), le(zip, 0, 4);
  le(zip, 45, 2), le(zip, 45, 2), le(zip, 0, 4), le(zip, 0, 4);
  le(zip, quint32(count), 4), le(zip, 0, 4), le(zip, quint32(count), 4), le(zip, 0, 4);
  le(zip, quint32(central.size()), 4), le(zip, 0, 4), le(zip, quint32(local.size()), 4), le(zip, 0, 4);
  le(zip, 0x07064b50, 4);
  // The locator gives the ZIP64 record's position (end64, in two 32-bit halves) and a total of one
  // disk.
  le(zip, 0, 4), le(zip, end64, 4), le(zip, 0, 4), le(zip, 1, 4);
  le(zip, 0x06054b50, 4);
  // 0xffff and 0xffffffff are the ZIP64 markers: they tell a reader to use the counts, size and
  // offset from the ZIP64 record.
  le(zip, 0, 2), le(zip, 0, 2), le(zip, 0xffff, 2), le(zip, 0xffff, 2);
  le(zip, 0xffffffff, 4), le(zip, 0xffffffff, 4), le(zip, 0, 2);
  return zip;
}
