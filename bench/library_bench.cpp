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

#include "core/Settings.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/SongRows.h"

namespace {
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

constexpr int kBatch = 5000;  // tracks per transaction

const QString kInsert = QStringLiteral(
    "INSERT INTO Songs (SongPath, IDArtist, IDAlbum, SongTitle, Genre, Year, IDMedia, SongLength, SongOrder, BitRate, "
    "FileLength, Seekable, SamplingFrequency, Stereo, Copyrighted, Original, VBR, BPM, Author, Rating, AudioCDTrack, "
    "FileModified, MaxSample, NormalizeTrack, SignType, PlayCounter, CacheStatus, PreviewState) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int tracks = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
  const int artists = tracks / 20, albums = tracks / 10;
  QTemporaryDir dir;
  if (const QString e = OpenSqliteLibrary(dir.filePath(QStringLiteral("bench.db"))); !e.isEmpty()) {
    std::fprintf(stderr, "cannot open: %s\n", qPrintable(e));
    return 1;
  }
  CreateBaseSchema();
  CheckDatabaseVersion();
  DoFirstTimeActions();
  EnsureArtistAlbumIndexes();

  // 1. Build. The names come ready, as a scan has them from the tags.
  std::vector<QString> artistNames, albumNames, paths, titles;
  for (int a = 0; a < artists; ++a) artistNames.push_back(QStringLiteral("Artist %1").arg(a));
  for (int b = 0; b < albums; ++b) albumNames.push_back(QStringLiteral("Album %1").arg(b));
  for (int t = 0; t < tracks; ++t) {
    paths.push_back(QStringLiteral(":/Music/Artist %1/Album %2/%3 - Track %4.mp3").arg(t % artists).arg(t % albums).arg(t).arg(t % 12));
    titles.push_back(QStringLiteral("Track %1").arg(t));
  }
  const auto t0 = Clock::now();
  for (int done = 0; done < tracks;) {
    TDbTransaction batch;
    for (int i = 0; i < kBatch && done < tracks; ++i, ++done) {
      const int artistId = FindOrCreateArtist(artistNames[static_cast<size_t>(done % artists)], false);
      const int albumId = FindOrCreateAlbum(artistId, albumNames[static_cast<size_t>(done % albums)], false);
      ExecuteString(kInsert, {paths[static_cast<size_t>(done)], artistId, albumId, titles[static_cast<size_t>(done)],
                              done % 148, 1970 + done % 50, 1, 180000 + done % 60000, done % 12, 192000, 4000000 + done,
                              1, 44100, 1, 0, 1, 0, -1, QString(), -1, -1, 45000.5, -1.0, -999999.0, 0, 0, 0, 0});
    }
    batch.Commit();
  }
  const auto t1 = Clock::now();
  std::printf("build: %d tracks, %d artists, %d albums in %.2f s = %.0f tracks/s\n", tracks, artists, albums,
              Seconds(t0, t1), tracks / Seconds(t0, t1));

  // 2. Read everything through the track query.
  const long before = ResidentKb();
  const auto t2 = Clock::now();
  std::vector<TSongListData*> songs = LoadSongs(QString());
  const auto t3 = Clock::now();
  const long after = ResidentKb();
  std::printf("read: %zu tracks in %.3f s = %.0f rows/s; loaded records take %.1f MB\n", songs.size(), Seconds(t2, t3),
              static_cast<double>(songs.size()) / Seconds(t2, t3), (after - before) / 1024.0);
  ReleaseSongs(songs);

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
