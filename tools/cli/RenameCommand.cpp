// cadenzo-cli rename: names files by a mask from their tags (the library's values for files it
// holds) and moves or copies them there, the library kept in step. Tag text cannot lead out of
// the destination folder: each value stays within its folder level.
#include <sys/stat.h>

#include "CliCommon.h"
#include "Comps/ThreadContext.h"
#include "appcore/AppCore.h"
#include "core/FileNames.h"
#include "core/PathUtils.h"
#include "formats/Masks.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "scanning/SongFiles.h"
#include "scanning/SongStore.h"

int RenameFiles(QStringList args) {
  QString mask, dest;
  bool copy = false, dryRun = false;
  while (!args.isEmpty() && args.front().startsWith(QStringLiteral("--"))) {
    const QString option = args.takeFirst();
    if (option == QStringLiteral("--copy")) {
      copy = true;
    } else if (option == QStringLiteral("--dry-run")) {
      dryRun = true;
    } else if ((option == QStringLiteral("--mask") || option == QStringLiteral("--dest")) && !args.isEmpty()) {
      (option == QStringLiteral("--mask") ? mask : dest) = args.takeFirst();
    } else {
      return Usage();
    }
  }
  if (mask.isEmpty() || args.isEmpty()) return Usage();
  mask = EnsureExtensionPlaceholder(MaskOfArgument(mask));
  if (!dest.isEmpty()) dest = AbsolutePath(dest);
  TAppCore core(TCoreParts::LibraryTool());
  if (!StartCore(core)) return 2;
  TNoDialogsScope quiet;  // a target that exists is kept
  int status = 0;
  for (const QString& arg : args) {
    const QString path = AbsolutePath(arg);
    const auto fail = [&](const QString& why) {
      ErrFile(arg, why);
      status = 1;
    };
    struct stat st {};
    TSongRef song = MakeRef<TSongListData>();
    song->FileLength = -1;
    song->FileModified = -1;
    if (!StatPath(path, &st) || !S_ISREG(st.st_mode) || LoadSongForPath(path, *song, {}, false, true, false, true) != 0) {
      fail(QStringLiteral("no such file, or it cannot be read"));
      continue;
    }
    const QString folder = dest.isEmpty() ? path.left(path.lastIndexOf(u'/')) : dest;
    const QString target = AbsolutePath(IncludeTrailingSlash(folder) + FormatMask(*song, mask, true));
    if (!PathIsInFolder(target, folder)) {  // the mask's own text left the folder
      fail(QStringLiteral("the mask leads out of %1").arg(ShownPath(folder)));
      continue;
    }
    if (dryRun) {
      Out(QStringLiteral("%1 -> %2").arg(ShownPath(path), ShownPath(target)));
      continue;
    }
    if (MoveOrCopySongFiles({song.get()}, {target}, !copy, false) != 1) {
      fail(QStringLiteral("not %1 to %2 (it exists, or it cannot be written)")
               .arg(copy ? QStringLiteral("copied") : QStringLiteral("moved"), ShownPath(target)));
      continue;
    }
    Out(QStringLiteral("%1 %2 -> %3").arg(copy ? QStringLiteral("copied") : QStringLiteral("moved"), ShownPath(path), ShownPath(target)));
  }
  return status;
}
