// Rename benchmark: N tracks in a library (small MP3 files, hard links of one, in 100 folders),
// all selected: the preview (the rename dialog's grid filled with the new path of every track
// from "DEST/%A/%L/%T - %S"), then the rename of every file into a new folder tree with the library
// rows moved along (MoveOrCopySongFiles). Prints both times with N.
// Usage: rename_bench [tracks]  (10000)
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "appcore/AppCore.h"
#include "core/AppPaths.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "scanning/FolderScanner.h"
#include "scanning/ScanSetting.h"
#include "scanning/SongFiles.h"
#include "scanning/SongStore.h"
#include "ui/AutoRenameDialog.h"

namespace {
using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  QTemporaryDir home;
  const QString music = home.filePath(QStringLiteral("music"));
  QDir().mkpath(music);
  const QString one = home.filePath(QStringLiteral("one.mp3"));
  QProcess make;
  make.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sox -n -r 44100 -c 2 -t wav - synth 0.2 sine 440 | "
                                                                         "lame --quiet --ta Band --tl Record - '%1'").arg(one)});
  if (!make.waitForFinished(-1) || make.exitCode() != 0) return 1;
  for (int i = 0; i < n; ++i) {
    const QString folder = music + QStringLiteral("/f%1").arg(i % 100, 3, 10, QLatin1Char('0'));
    if (i < 100) QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/%1.mp3").arg(i, 6, 10, QLatin1Char('0'));
    if (::link(QFile::encodeName(one).constData(), QFile::encodeName(path).constData()) != 0) return 1;
  }
  QStringList args{QStringLiteral("rename_bench"), QStringLiteral("--home"), home.filePath(QStringLiteral("lib"))};
  AppPaths::Init(&args);  // a library of its own
  QDir().mkpath(home.filePath(QStringLiteral("lib")));
  QFile ini(home.filePath(QStringLiteral("lib/Cadenzo.ini")));
  if (!ini.open(QIODevice::WriteOnly) || ini.write("[Options]\ndoIgnoreShorterKB=0\ndoIgnoreShorterSec=0\n") < 0) return 1;
  ini.close();
  TAppCore core(TCoreParts::LibraryTool());
  if (!core.Start().isEmpty()) return 1;
  TScanSetting setting;
  setting.Extensions = Settings()->ScanExts;
  QStringList folders{music};
  ScanFolders(&folders, setting);
  const TSongRefs songs = LoadSongs(QString(), {});
  if (static_cast<int>(songs.size()) != n) {
    std::fprintf(stderr, "rename_bench: %zu tracks in the library, %d expected\n", songs.size(), n);
    return 1;
  }
  // The preview: the grid of the rename dialog, every track's new path computed.
  const QString mask = home.filePath(QStringLiteral("sorted")) + QStringLiteral("/%A/%L/%T - %S");
  auto t0 = Clock::now();
  TAutoRenameModel grid(Borrow(songs));
  grid.Recompute(mask);
  const double preview = Since(t0);
  std::vector<TSongListData*> renamed;
  QStringList targets;
  grid.Checked(renamed, targets);
  // Every title is the same: each file gets a folder of its own by its number.
  for (qsizetype i = 0; i < targets.size(); ++i) targets[i].insert(targets[i].lastIndexOf(u'/'), QStringLiteral("/%1").arg(i));
  t0 = Clock::now();
  const int moved = MoveOrCopySongFiles(renamed, targets, true, false);
  const double apply = Since(t0);
  std::printf("Rename preview: grid of %d tracks filled in %.0f ms (aim <= 300)\n", n, preview * 1000);
  std::printf("Rename: %d of %d files moved with their library rows in %.2f s (aim <= 5)\n", moved, n, apply);
  return moved == n ? 0 : 1;
}
