/*
 * Writes a desktop entry that offers the program for the given extensions. DesktopEntryText builds
 * the text: extensions map to MIME types, and the quoted program path fills the Exec lines of the
 * main entry and of two actions. RegisterFileAssociations writes that text through QSaveFile into
 * the user's applications folder, and does nothing in portable mode.
 */
#include "ui/FileAssociations.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <map>

#include "Comps/Trace.h"
#include "core/AppPaths.h"

namespace {
QString MimeTypeOf(const QString& ext) {
  static const std::map<QString, QString> kTypes = {
      {QStringLiteral("MP3"), QStringLiteral("audio/mpeg")},      {QStringLiteral("OGG"), QStringLiteral("audio/ogg")},
      {QStringLiteral("WMA"), QStringLiteral("audio/x-ms-wma")},  {QStringLiteral("WAV"), QStringLiteral("audio/x-wav")},
      {QStringLiteral("M3U"), QStringLiteral("audio/x-mpegurl")}, {QStringLiteral("FLAC"), QStringLiteral("audio/flac")},
      {QStringLiteral("VQF"), QStringLiteral("audio/x-twinvq")},  {QStringLiteral("CDA"), QStringLiteral("application/x-cda")},
      {QStringLiteral("M4A"), QStringLiteral("audio/mp4")},       {QStringLiteral("OPUS"), QStringLiteral("audio/x-opus+ogg")}};
  // Lookup ignores case through toUpper; an unknown extension gives an empty string and is left
  // out.
  const auto it = kTypes.find(ext.toUpper());
  return it == kTypes.end() ? QString() : it->second;
}
}  // namespace

QString DesktopEntryText(const QString& program, const QStringList& extensions) {
  QStringList types;
  for (const QString& e : extensions)
    if (const QString t = MimeTypeOf(e); !t.isEmpty() && !types.contains(t)) types << t;
  QString quoted = program;
  // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
  // doubled again: a"b becomes a\"b.
  quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
  const QString exec = QLatin1Char('"') + quoted + QLatin1Char('"');
  QString t;
  t += QStringLiteral("[Desktop Entry]\nType=Application\nName=Cadenzo\nComment=Music library and player\n");
  t += QStringLiteral("Exec=") + exec + QStringLiteral(" %F\nTerminal=false\nCategories=AudioVideo;Audio;Player;\n");
  // The trailing semicolon is added only when there is a type; an empty list gives "MimeType=".
  t += QStringLiteral("MimeType=") + types.join(u';') + (types.isEmpty() ? QString() : QStringLiteral(";")) + u'\n';
  t += QStringLiteral("Actions=PlayNext;PlayLast;\n\n");
  t += QStringLiteral("[Desktop Action PlayNext]\nName=Play Next\nExec=") + exec + QStringLiteral(" -NEXT %F\n\n");
  t += QStringLiteral("[Desktop Action PlayLast]\nName=Play Last\nExec=") + exec + QStringLiteral(" -ADD %F\n");
  return t;
}

bool RegisterFileAssociations(const QStringList& extensions) {
  // Portable mode writes nothing and counts that as success.
  if (AppPaths::Portable()) return true;
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  if (dir.isEmpty() || !QDir().mkpath(dir)) return false;
  QSaveFile f(dir + QStringLiteral("/cadenzo.desktop"));
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(DesktopEntryText(AppPaths::ProgramDir() + QStringLiteral("cadenzo"), extensions).toUtf8());
  // commit moves the finished file into place; when it fails, any earlier entry stays as it was.
  const bool ok = f.commit();
  if (!ok) Trace(QStringLiteral("Could not write the desktop entry in ") + dir);
  return ok;
}
