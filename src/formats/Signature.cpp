/*
 * Maps song paths to type codes by extension and computes a track's MD5 content signature.
 * ComputeSignature first works out the byte range (the whole file, or the given range cut at the
 * end of the file). It then digests that range with AddRange, in one piece or three, reusing one
 * buffer throughout. Only when every read succeeds does it store the digest in the record.
 */
#include "formats/Signature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>
#include <algorithm>

#include "Comps/Trace.h"
#include "core/FileNames.h"

QString SongFileExtension(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  // A dot before the last slash belongs to a folder name, so the path has no extension.
  if (dot < 0 || dot < slash) return {};
  return path.mid(dot + 1);
}

TSongFileType ClassifySongFile(const QString& path) {
  static const struct {
    QLatin1String ext;
    TSongFileType type;
  } kTypes[] = {
      {QLatin1String("mp3"), sftMP3}, {QLatin1String("wma"), sftWMA}, {QLatin1String("wav"), sftWAV},
      {QLatin1String("vqf"), sftVQF}, {QLatin1String("ogg"), sftOGG}, {QLatin1String("cda"), sftCDA},
  };
  const QString ext = SongFileExtension(path);
  for (const auto& t : kTypes)
    if (ext.compare(t.ext, Qt::CaseInsensitive) == 0) return t.type;
  return sftOther;
}

namespace {

// Adds length bytes of file from offset to the digest; false when the file ends early or a
// read fails.
bool AddRange(QCryptographicHash& md5, QFile& file, qint64 offset, qint64 length, QByteArray& buffer) {
  // Each piece seeks on its own, so pieces can be read at any offsets.
  if (!file.seek(offset)) return false;
  while (length > 0) {
    const qint64 want = std::min<qint64>(length, buffer.size());
    const qint64 got = file.read(buffer.data(), want);
    // A short read keeps looping, but the end of the file or an error (0 or -1) fails the whole
    // signature.
    if (got <= 0) return false;
    md5.addData(QByteArrayView(buffer.constData(), got));
    length -= got;
  }
  return true;
}

}  // namespace

bool ComputeSignature(TSongListData& song, const QString& path, qint64 offset, qint64 size) {
  const bool wholeFile = offset < 0 || size < 0;
  // Audio-CD tracks are refused only when no range is given; with a range they are digested like
  // any other file.
  if (wholeFile && (song.AudioCDTrack >= 0 || ClassifySongFile(path) == sftCDA)) return false;

  QFile file(path);
  if (QString error; !OpenPathFile(file, path, QIODevice::ReadOnly, &error)) {
    Trace(TraceCat::Formats, QStringLiteral("Signature: could not open ") + path + QStringLiteral(": ") + error);
    return false;
  }
  const qint64 fileSize = file.size();
  if (wholeFile) {
    offset = 0;
    size = fileSize;
  } else if (offset >= fileSize) {
    size = 0;
  } else {
    // For example, a 10 MiB file with offset 8 MiB and size 5 MiB is cut to 2 MiB.
    size = std::min(size, fileSize - offset);
  }
  if (size <= 0) return false;

  QCryptographicHash md5(QCryptographicHash::Md5);
  // The buffer is at most 256 KiB and smaller for short ranges; size is positive here.
  QByteArray buffer(static_cast<qsizetype>(std::min<qint64>(size, 256 * 1024)), Qt::Uninitialized);
  bool ok;
  if (size < kSignatureWholeLimit) {
    ok = AddRange(md5, file, offset, size, buffer);
  } else {
    // For example, a 25 MiB range from offset 0 gives pieces at 0, 5 + (25 − 15) / 2 = 10 and 20
    // MiB, each 5 MiB long.
    const qint64 middle = offset + kSignaturePiece + (size - kSignatureWholeLimit) / 2;
    ok = AddRange(md5, file, offset, kSignaturePiece, buffer) && AddRange(md5, file, middle, kSignaturePiece, buffer) &&
         AddRange(md5, file, offset + size - kSignaturePiece, kSignaturePiece, buffer);
  }
  if (!ok) {
    Trace(TraceCat::Formats, QStringLiteral("Signature: could not read ") + path + QStringLiteral(": ") +
                                 file.errorString());
    return false;
  }

  const QByteArray digest = md5.result();
  const char* d = digest.constData();
  // The record is changed only after every read succeeded.
  song.EnsureSignature();
  TSignatureData& s = *song.Signature;
  s.SignType = 2;
  s.SignPart1 = qFromLittleEndian<qint32>(d);
  s.SignPart2 = qFromLittleEndian<qint32>(d + 4);
  s.SignPart3 = qFromLittleEndian<qint32>(d + 8);
  s.SignPart4 = qFromLittleEndian<qint32>(d + 12);
  return true;
}
