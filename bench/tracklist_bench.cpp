// Track list benchmark on a real SQLite file of N tracks (N/20 artists, N/10 albums):
//   1. selecting the Artist root, which lists every track: time until the first rows reach the
//      main thread, time until the list is complete, and the longest time the main thread was
//      busy at once while the fill ran (each pass of the event loop is timed);
//   2. sorting the full list by Year (a header click), then by Artist;
//   3. resident memory with the full list loaded.
// Prints each figure with the size of its input. Usage: tracklist_bench [tracks] (default 100000).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/Lists.h"
#include "navigation/TrackListModel.h"
#include "scanning/MediaManage.h"

namespace {
using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

long ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

void Build(int tracks, int artists, int albums) {
  TDbTransaction t;
  for (int a = 0; a < artists; ++a)
    ExecuteString(QStringLiteral("INSERT INTO Artists (Artist) VALUES (?)"), {QStringLiteral("Artist %1").arg(a * 7 % artists)});
  TQueryPlus ids;
  ids.Text(QStringLiteral("SELECT MIN(ID) FROM Artists WHERE Artist LIKE 'Artist %'"));
  ids.Open();
  const qint64 firstArtist = ids.Int(0);
  ids.Close();
  for (int b = 0; b < albums; ++b)
    ExecuteString(QStringLiteral("INSERT INTO Albums (IDArtist, Album) VALUES (?, ?)"),
                  {firstArtist + b % artists, QStringLiteral("Album %1").arg(b)});
  ids.Text(QStringLiteral("SELECT MIN(ID) FROM Albums WHERE Album LIKE 'Album %'"));
  ids.Open();
  const qint64 firstAlbum = ids.Int(0);
  ids.Close();
  const QString insert = QStringLiteral(
      "INSERT INTO Songs (SongPath, IDArtist, IDAlbum, SongTitle, Genre, Year, IDMedia, SongLength, SongOrder, BitRate, "
      "FileLength, SamplingFrequency, Stereo, Rating, PlayCounter) VALUES (?,?,?,?,?,?,1,?,?,192000,?,44100,1,?,?)");
  for (int i = 0; i < tracks; ++i) {
    const int album = i % albums;
    ExecuteString(insert, {QStringLiteral(":/Music/Artist %1/Album %2/%3 - Track %4.mp3").arg(album % artists).arg(album).arg(i % 12 + 1).arg(i),
                           firstArtist + album % artists, firstAlbum + album, QStringLiteral("Track %1").arg(i * 7919 % tracks),
                           i % 148, 1960 + i % 60, 180000 + i % 60000, i % 12, 4000000 + i, i % 101 - 1, i % 30});
  }
  t.Commit();
}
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
  LoadGenreLists();
  ExecuteString(QStringLiteral("INSERT INTO Medias (SerialNumber, DriveType, Label, ShowLabel, VolumeKey) VALUES (5, 3, 'm', 'm', 'mnt:/bench')"));
  LoadMediaCache();  // rows are resolved through the media layer, as in the program
  const auto b0 = Clock::now();
  Build(tracks, artists, albums);
  std::printf("library: %d tracks, %d artists, %d albums (built in %.1f s)\n", tracks, artists, albums,
              Ms(b0, Clock::now()) / 1000);
  const long before = ResidentMb();

  // 1. Fill.
  TTrackListModel model;
  TMusicTreeData root;
  root.Kind = nkArtistRoot;
  root.Caption = QStringLiteral("Artist");
  Clock::time_point firstRows{};
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] {
    if (firstRows == Clock::time_point{}) firstRows = Clock::now();
  });
  double longestPass = 0;
  const auto t0 = Clock::now();
  model.FillForNode(root);
  longestPass = Ms(t0, Clock::now());  // the selection itself
  while (model.Filling()) {
    const auto p = Clock::now();
    ProcessPendingMainThreadCalls();
    longestPass = std::max(longestPass, Ms(p, Clock::now()));
    usleep(500);
  }
  const auto t1 = Clock::now();
  std::printf("fill Artist root: %d rows; first rows after %.1f ms, complete after %.1f ms, longest main-thread pass %.1f ms\n",
              model.rowCount(), Ms(t0, firstRows), Ms(t0, t1), longestPass);
  std::printf("memory: %ld MB resident with the list loaded (%ld MB before the fill)\n", ResidentMb(), before);

  // 2. Sorts.
  const auto s0 = Clock::now();
  model.ClickHeader(ctYear, false);
  const auto s1 = Clock::now();
  model.ClickHeader(ctArtist, false);
  const auto s2 = Clock::now();
  std::printf("sort %d rows: by Year %.1f ms, then by Artist %.1f ms\n", model.rowCount(), Ms(s0, s1), Ms(s1, s2));

  model.FillForNode(TMusicTreeData());  // empties the list
  while (TThreadsManager::Instance().RegisteredCount() > 0) ProcessPendingMainThreadCalls();
  SetLibraryConnection(nullptr);
  return 0;
}
