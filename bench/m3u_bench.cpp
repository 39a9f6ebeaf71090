// M3U export benchmark: a playlist of N entries (default 10,000) from a library of 100,000
// tracks on a mounted medium, exported to a file (median of 5). Usage: m3u_bench [entries]
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchLibrary.h"
#include "library/Playlists.h"
#include "navigation/M3UManage.h"
#include "scanning/MediaManage.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int entries = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10000;
  QTemporaryDir dir;
  if (const QString e = benchlib::OpenLibrary(dir.filePath(QStringLiteral("bench.db"))); !e.isEmpty()) {
    std::fprintf(stderr, "cannot open: %s\n", qPrintable(e));
    return 1;
  }
  // The medium is "/" as the mount table shows it, so the paths resolve.
  UpdateDrives();
  const int media = MediaIdOfPath(QStringLiteral("/"), true);
  benchlib::BuildTracks(100000, media);
  const int playlist = CreatePlaylist(QStringLiteral("Bench"), 0);
  QDir().mkpath(dir.filePath(QStringLiteral("Lists")));
  std::vector<int> ids;
  for (int i = 0; i < entries; ++i) ids.push_back(1 + (i * 7) % 100000);
  AddTracksToPlaylist(playlist, ids);
  std::vector<double> ms;
  int written = 0;
  for (int run = 0; run < 5; ++run) {
    const auto a = benchlib::Clock::now();
    const TM3UExportResult r = ExportPlaylistToM3U(playlist, dir.filePath(QStringLiteral("Lists/bench.m3u")));
    ms.push_back(benchlib::Seconds(a, benchlib::Clock::now()) * 1000.0);
    written = r.Written;
    if (run == 0 && !r.Ok) std::fprintf(stderr, "export failed: %s\n", qPrintable(r.Error));
    if (run == 0 && r.LeftOut) std::fprintf(stderr, "left out: %d\n", r.LeftOut);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("export a playlist of %d entries (%d written) to M3U: median %.1f ms (aim <= 100)\n", entries, written,
              ms[ms.size() / 2]);
  SetLibraryConnection(nullptr);
  return 0;
}
