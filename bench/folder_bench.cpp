// Folder rename benchmark: a folder holding N tracks (empty files in 100 subfolders, one library
// row each) renamed with RenameFolder: the rename on disk and the one statement that moves every
// track's stored path. Renamed there and back; prints the slower time with N.
// Usage: folder_bench [tracks]  (10000)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "appcore/AppCore.h"
#include "core/AppPaths.h"
#include "library/DBPlus.h"
#include "scanning/FolderTransfer.h"
#include "scanning/MediaManage.h"

namespace {
using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

qint64 TracksBelow(const QString& storedFolder) {
  return OpenString(QStringLiteral("SELECT COUNT(*) FROM Songs WHERE substr(SongPath, 1, ?) = ?"),
                    {storedFolder.size(), storedFolder})
      ->Int(0);
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  QTemporaryDir home;
  QStringList args{QStringLiteral("folder_bench"), QStringLiteral("--home"), home.filePath(QStringLiteral("lib"))};
  AppPaths::Init(&args);  // a library of its own
  QDir().mkpath(home.filePath(QStringLiteral("lib")));
  TAppCore core(TCoreParts::LibraryTool());
  if (!core.Start().isEmpty()) return 1;
  const QString music = home.filePath(QStringLiteral("music/Album"));
  const int media = MediaIdOfPath(home.path(), true);
  if (media <= 0) return 1;
  {
    TDbTransaction unit;
    for (int i = 0; i < n; ++i) {
      const QString path = music + QStringLiteral("/f%1/%2.mp3").arg(i % 100, 3, 10, QLatin1Char('0')).arg(i, 6, 10, QLatin1Char('0'));
      if (i < 100) QDir().mkpath(path.left(path.lastIndexOf(u'/')));
      QFile f(path);
      if (!f.open(QIODevice::WriteOnly)) return 1;
      const QString stored = StoredPathOf(path);
      InsertString(QStringLiteral("INSERT INTO Songs (SongTitle, SongPath, SongPathKey, IDMedia) VALUES (?,?,UCASE(?),?)"),
                   {QString::number(i), stored, stored, media});
    }
    if (!unit.Commit()) return 1;
  }
  double slowest = 0;
  QString path = music;
  for (const QString& name : {QStringLiteral("Renamed"), QStringLiteral("Album")}) {
    const auto t0 = Clock::now();
    if (RenameFolder(path, name, media) != 0) return 1;
    slowest = std::max(slowest, Since(t0));
  }
  const qint64 following = TracksBelow(StoredPathOf(music) + u'/');
  std::printf("RenameFolder: folder of %d tracks renamed with %lld library rows following in %.0f ms (aim <= 1000)\n", n,
              static_cast<long long>(following), slowest * 1000);
  return following == n ? 0 : 1;
}
