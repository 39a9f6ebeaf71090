// cadenzo-cli compact: the library file compacted in place (a compact copy checked and swapped
// in, the old file kept until the new one opens). cadenzo-cli remove-missing: the tracks whose
// medium is present but whose file is gone leave the library.
#include <QFileInfo>

#include "CliCommon.h"
#include "Comps/ThreadContext.h"
#include "appcore/AppCore.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "library/LibraryMaintenance.h"
#include "scanning/LibraryRemoval.h"

int CompactLibrary(QStringList args) {
  if (!args.isEmpty()) return Usage();
  TAppCore core(TCoreParts::LibraryTool());
  if (!StartCore(core)) return 2;
  TNoDialogsScope quiet;
  const QString library = Settings()->DBName;
  const qint64 before = QFileInfo(library).size();
  if (const QString why = CompactLibraryFile(); !why.isEmpty()) {
    Err(QStringLiteral("cadenzo-cli: the library could not be compacted: ") + why);
    return 1;
  }
  Out(QStringLiteral("%1: %2 bytes -> %3 bytes").arg(ShownPath(library)).arg(before).arg(QFileInfo(library).size()));
  return 0;
}

int RemoveMissing(QStringList args) {
  bool dryRun = false;
  if (!args.isEmpty() && args.front() == QStringLiteral("--dry-run")) {
    dryRun = true;
    args.removeFirst();
  }
  if (!args.isEmpty()) return Usage();
  TAppCore core(TCoreParts::LibraryTool());
  if (!StartCore(core)) return 2;
  TNoDialogsScope quiet;
  const QStringList missing = RemoveMissingTracks(!dryRun);
  for (const QString& path : missing) Out(ShownPath(path));
  Out(QStringLiteral("%1 track(s) %2").arg(missing.size()).arg(dryRun ? QStringLiteral("missing") : QStringLiteral("removed")));
  return 0;
}
