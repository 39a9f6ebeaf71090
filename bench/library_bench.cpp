// Library benchmark on a real SQLite file:
//   1. builds a library of N tracks (N/20 artists, N/10 albums) through FindOrCreateArtist,
//      FindOrCreateAlbum and the Songs insert, committed in batches of 5,000 tracks as a scan does;
//   2. reads every track through the track query into song records (time, and the memory the
//      loaded records take);
//   3. FindOrCreateArtist of existing names (median time per call).
// Prints each figure with the size of its input. Usage: library_bench [tracks] (default 100000).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "BenchLibrary.h"
#include "core/Settings.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/SongRows.h"

using benchlib::Clock;
using benchlib::ResidentKb;
using benchlib::Seconds;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int tracks = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
  const int artists = tracks / 20, albums = tracks / 10;
  QTemporaryDir dir;
  if (const QString e = benchlib::OpenLibrary(dir.filePath(QStringLiteral("bench.db"))); !e.isEmpty()) {
    std::fprintf(stderr, "cannot open: %s\n", qPrintable(e));
    return 1;
  }

  // 1. Build, as a scan does.
  const double buildSeconds = benchlib::BuildTracks(tracks, 1);
  std::printf("build: %d tracks, %d artists, %d albums in %.2f s = %.0f tracks/s\n", tracks, artists, albums,
              buildSeconds, tracks / buildSeconds);

  // 2. Read everything through the track query.
  const long before = ResidentKb();
  const auto t2 = Clock::now();
  TSongRefs songs = LoadSongs(QString());
  const auto t3 = Clock::now();
  const long after = ResidentKb();
  std::printf("read: %zu tracks in %.3f s = %.0f rows/s; loaded records take %.1f MB\n", songs.size(), Seconds(t2, t3),
              static_cast<double>(songs.size()) / Seconds(t2, t3), (after - before) / 1024.0);
  songs.clear();

  // 3. Find existing artists.
  std::mt19937 rng(7);
  std::vector<QString> names;
  for (int i = 0; i < 20000; ++i) names.push_back(QStringLiteral("artist %1").arg(rng() % static_cast<unsigned>(artists)));
  std::vector<double> ns;
  ns.reserve(names.size());
  for (const QString& n : names) {
    const auto a = Clock::now();
    FindOrCreateArtist(n, false);
    ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - a).count());
  }
  std::sort(ns.begin(), ns.end());
  std::printf("find existing artist: %zu calls over %d artists, median %.2f us, 90th percentile %.2f us\n", ns.size(),
              artists, ns[ns.size() / 2] / 1000.0, ns[ns.size() * 9 / 10] / 1000.0);
  SetLibraryConnection(nullptr);
  return 0;
}
