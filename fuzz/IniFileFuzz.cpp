// Fuzzes IniFile with whole files: load, every typed read, the extension-list forms, then
// writes, a save to a second file and a load of that file, which must hold exactly what the
// edited object held. Any difference aborts: it is a fault of the reader or the writer.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/IniFile.h"

namespace {
[[noreturn]] void Fail(const char* what, const QString& detail = {}) {
  std::fprintf(stderr, "ini_file_fuzz: %s %s\n", what, qPrintable(detail));
  std::abort();
}

// The folder for the two files, made once for the whole run (removed at a normal exit).
const QString& Folder() {
  static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/cadenzo-ini-fuzz-XXXXXX"));
  if (!dir.isValid()) Fail("cannot create the temporary folder");
  static const QString path = dir.path();
  return path;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    Fail("cannot write", path);
}

// What WriteString stores for a value: one line, trimmed.
QString Stored(QString value) {
  value.replace(u'\r', u' ');
  value.replace(u'\n', u' ');
  return value.trimmed();
}

// The text forms must read back what they wrote.
void CheckForms(const QString& value) {
  const QStringList list = IniFile::ParseExtList(value);
  if (IniFile::ParseExtList(IniFile::FormatExtList(list)) != list)
    Fail("extension list changed by formatting:", value);
  if (const auto n = IniFile::ParseInteger(value))
    if (IniFile::ParseInteger(QString::number(*n)) != n) Fail("integer changed by formatting:", value);
  if (const auto d = IniFile::ParseFloat(value))
    if (IniFile::ParseFloat(IniFile::FormatFloat(*d)) != d) Fail("float changed by formatting:", value);
  if (const auto t = IniFile::ParseDateTime(value))
    if (!IniFile::ParseDateTime(IniFile::FormatDateTime(*t))) Fail("date-time not readable once written:", value);
}

// Every section and key of `a` reads the same in `b`, and both list the same names.
void CheckSame(const IniFile& a, const IniFile& b) {
  const QStringList sections = a.Sections();
  if (sections != b.Sections()) Fail("sections differ after save and load");
  for (const QString& s : sections) {
    const QStringList keys = a.ReadSection(s);
    if (keys != b.ReadSection(s)) Fail("keys differ after save and load in section", s);
    for (const QString& k : keys)
      if (a.Value(s, k) != b.Value(s, k)) Fail("value differs after save and load:", s + u'/' + k);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString inPath = Folder() + QStringLiteral("/in.ini");
  const QString outPath = Folder() + QStringLiteral("/out.ini");
  WriteFile(inPath, bytes);

  IniFile in(inPath);
  if (in.Load() != IniFile::LoadResult::Ok) return 0;  // not text (a NUL byte)

  // Every key through every typed read.
  struct TKey {
    QString section, key, value;
  };
  std::vector<TKey> all;
  for (const QString& s : in.Sections()) {
    if (!in.SectionExists(s)) Fail("listed section not found:", s);
    for (const QString& k : in.ReadSection(s)) {
      if (!in.ValueExists(s, k)) Fail("listed key not found:", s + u'/' + k);
      const QString v = in.ReadString(s, k, {});
      (void)in.ReadInteger(s, k, 0);
      (void)in.ReadBool(s, k, false);
      (void)IniFile::ParseFloat(v);
      (void)IniFile::ParseDateTime(v);
      CheckForms(v);
      all.push_back({s, k, v});
    }
  }

  // The same file, edited: values moved between keys, the extension-list form of a value,
  // typed writes, a new key, a new section; then saved and loaded again.
  WriteFile(outPath, bytes);
  IniFile edit(outPath);
  if (edit.Load() != IniFile::LoadResult::Ok) Fail("second load failed");
  const std::size_t n = all.size();
  for (std::size_t i = 0; i < n && i < 8; ++i) {
    const TKey& k = all[i];
    QString written;
    switch (i % 4) {
      case 0:
        written = all[(i + 1) % n].value;
        edit.WriteString(k.section, k.key, written);
        break;
      case 1:
        written = IniFile::FormatExtList(IniFile::ParseExtList(k.value));
        edit.WriteString(k.section, k.key, written);
        break;
      case 2:
        written = IniFile::FormatFloat(IniFile::ParseFloat(k.value).value_or(-0.5));
        edit.WriteString(k.section, k.key, written);
        break;
      case 3:
        written = k.value + QStringLiteral(" \r\n;tail");
        edit.WriteString(k.section, k.key, written);
        break;
    }
    if (edit.ReadString(k.section, k.key, {}) != Stored(written)) Fail("written value not read back:", written);
  }
  if (n > 0) {
    edit.WriteString(all[0].section, QStringLiteral("fuzz-new-key"), all[n - 1].value);
    edit.WriteInteger(QStringLiteral("fuzz-new-section"), QStringLiteral("count"), static_cast<int>(n));
  }
  if (!edit.Save()) Fail("save failed:", edit.ErrorString());

  IniFile again(outPath);
  if (again.Load() != IniFile::LoadResult::Ok) Fail("saved file does not load:", again.ErrorString());
  CheckSame(edit, again);
  return 0;
}
