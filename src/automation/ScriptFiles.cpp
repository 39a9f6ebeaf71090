/*
 * Backs the scripts' TextFile object. Write and Append share one helper that opens the file and
 * writes the text as UTF-8. Read returns the whole file as text, or an empty string when the file
 * cannot be opened or is larger than 16 MB.
 */
#include "automation/ScriptFiles.h"

#include <QFile>

#include "core/FileNames.h"

namespace {
constexpr qint64 kMaxRead = 16 << 20;

bool Put(const QString& path, const QString& text, bool append) {
  QFile file;
  QString error;
  // Write replaces the file; Append adds to it, making it when it is missing.
  const bool keep = append && PathIsFile(path);
  // Truncate is used only when replacing. An existing file that is appended to is opened without
  // it, and its end is sought, so its text stays.
  if (!OpenPathFile(file, path, keep ? QIODevice::WriteOnly : QIODevice::WriteOnly | QIODevice::Truncate, &error)) return false;
  if (keep) file.seek(file.size());
  const QByteArray bytes = text.toUtf8();
  return file.write(bytes) == bytes.size() && file.flush();
}
}  // namespace

bool TScriptTextFile::Write(const QString& path, const QString& text) { return Put(path, text, false); }

bool TScriptTextFile::Append(const QString& path, const QString& text) { return Put(path, text, true); }

QString TScriptTextFile::Read(const QString& path) {
  QFile file;
  if (!OpenPathFile(file, path) || file.size() > kMaxRead) return {};
  return QString::fromUtf8(file.readAll());
}
