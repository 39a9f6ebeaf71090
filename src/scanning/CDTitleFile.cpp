/*
 * Reads and writes per-disc sections of the CD title INI file, each named by the disc serial in
 * hexadecimal. Every call loads the whole file under one process-wide mutex. A write's load,
 * change and save therefore cannot interleave with another call in this process.
 */
#include "scanning/CDTitleFile.h"

#include <algorithm>
#include <mutex>

#include "core/AppPaths.h"
#include "core/IniFile.h"

namespace {
// A function-local static, so the mutex exists before any caller locks it, whatever the order of
// static initialisation.
std::mutex& FileMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

TCDTitleTrack SplitCDTitleTrack(const QString& text) {
  for (const QString& sep : {QStringLiteral(" / "), QStringLiteral(" - ")}) {
    const int at = text.indexOf(sep);
    if (at >= 0) return {text.left(at), text.mid(at + sep.size())};
  }
  return {QString(), text};
}

QString CDTitleFilePath() { return AppPaths::ConfigDir() + QStringLiteral("CDPlayer.ini"); }

// The cast makes negative serials print without a sign: -1 becomes "ffffffff".
QString CDTitleSectionName(qint32 serial) { return QString::number(static_cast<quint32>(serial), 16); }

std::optional<TCDTitleSection> ReadCDTitleSection(qint32 serial) {
  std::lock_guard lock(FileMutex());
  IniFile ini(CDTitleFilePath());
  const QString name = CDTitleSectionName(serial);
  if (ini.Load() != IniFile::LoadResult::Ok || !ini.SectionExists(name)) return std::nullopt;
  TCDTitleSection s;
  s.Artist = ini.ReadString(name, QStringLiteral("artist"), {});
  s.Title = ini.ReadString(name, QStringLiteral("title"), {});
  s.Year = ini.ReadInteger(name, QStringLiteral("year"), -1);
  s.Genre = ini.ReadString(name, QStringLiteral("genre"), {});
  int count = 0;
  // The track count is one past the highest numeric key from 0 to 99; keys "0" and "2" give three
  // tracks, the middle one empty.
  for (const QString& key : ini.ReadSection(name)) {
    const std::optional<int> index = IniFile::ParseInteger(key);
    if (index && *index >= 0 && *index < 100) count = std::max(count, *index + 1);
  }
  for (int j = 0; j < count; ++j) s.Tracks << ini.ReadString(name, QString::number(j), {});
  return s;
}

std::optional<QString> CDTitleOfSerial(qint32 serial) {
  std::lock_guard lock(FileMutex());
  IniFile ini(CDTitleFilePath());
  if (ini.Load() != IniFile::LoadResult::Ok) return std::nullopt;
  const QString name = CDTitleSectionName(serial);
  const QString artist = ini.ReadString(name, QStringLiteral("artist"), {});
  const QString title = ini.ReadString(name, QStringLiteral("title"), {});
  // No SectionExists test is needed: a missing section reads as two empty texts and gives none.
  if (artist.isEmpty() && title.isEmpty()) return std::nullopt;
  return artist + QStringLiteral(" - ") + title;
}

bool WriteCDTitleSection(qint32 serial, const TCDTitleSection& section, QString* error) {
  std::lock_guard lock(FileMutex());
  IniFile ini(CDTitleFilePath());
  // Only Failed stops the write; other non-Ok results go on to write into what was loaded.
  if (ini.Load() == IniFile::LoadResult::Failed) {
    if (error) *error = ini.ErrorString();
    return false;
  }
  const QString name = CDTitleSectionName(serial);
  ini.WriteString(name, QStringLiteral("artist"), section.Artist);
  ini.WriteString(name, QStringLiteral("title"), section.Title);
  ini.WriteInteger(name, QStringLiteral("year"), section.Year);
  ini.WriteString(name, QStringLiteral("genre"), section.Genre);
  // Track keys at or past Tracks.size() are not removed, so a shorter list leaves older titles in
  // the file.
  for (int j = 0; j < section.Tracks.size(); ++j) ini.WriteString(name, QString::number(j), section.Tracks[j]);
  if (ini.Save()) return true;
  if (error) *error = ini.ErrorString();
  return false;
}
