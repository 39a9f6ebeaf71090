// Library tree benchmark on a library of N tracks (default 100,000; N/20 artists, N/10 albums)
// in a SQLite file: the time to build the children of the Artist root, of one artist, of the
// Album root, the Title and Year roots, a medium and its first folder, each the median of 5
// expansions (collapse, expand). Usage: tree_bench [tracks]
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchLibrary.h"
#include "navigation/LibraryTreeModel.h"
#include "scanning/MediaManage.h"

namespace {
double MedianMs(TLibraryTreeModel& m, const QModelIndex& node, int* children) {
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    m.ResetChildren(node);
    const auto a = benchlib::Clock::now();
    m.EnsureChildren(node);
    ms.push_back(benchlib::Seconds(a, benchlib::Clock::now()) * 1000.0);
  }
  *children = m.rowCount(node);
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int tracks = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
  QTemporaryDir dir;
  if (const QString e = benchlib::OpenLibrary(dir.filePath(QStringLiteral("bench.db"))); !e.isEmpty()) {
    std::fprintf(stderr, "cannot open: %s\n", qPrintable(e));
    return 1;
  }
  const int media = FindOrCreateMedia(QStringLiteral("mnt:/bench"), 7, 3, QStringLiteral("bench"));
  LoadMediaCache();
  benchlib::BuildTracks(tracks, media);
  TLibraryTreeModel m;
  const struct {
    const char* name;
    QModelIndex node;
  } roots[] = {{"Artist root", m.FixedNode(nkArtistRoot)}, {"Album root", m.FixedNode(nkAlbumRoot)},
               {"Title root", m.FixedNode(nkTitleRoot)},   {"Year root", m.FixedNode(nkYearRoot)},
               {"Location root", m.FixedNode(nkLocationRoot)}};
  int children = 0;
  for (const auto& r : roots) {
    const double ms = MedianMs(m, r.node, &children);
    std::printf("%-14s %6d children in %7.1f ms (library of %d tracks)\n", r.name, children, ms, tracks);
  }
  m.EnsureChildren(m.FixedNode(nkArtistRoot));
  const QModelIndex artist = m.index(1, 0, m.FixedNode(nkArtistRoot));
  std::printf("%-14s %6s          %7.1f ms", "an artist", "", MedianMs(m, artist, &children));
  std::printf(" (%d albums)\n", children);
  const QModelIndex medium = m.FindChild(m.FixedNode(nkLocationRoot), [&](const TMusicTreeData& d) { return d.IDMedia == media; });
  std::printf("%-14s %6s          %7.1f ms", "a medium", "", MedianMs(m, medium, &children));
  std::printf(" (%d folders)\n", children);
  const QModelIndex music = m.index(0, 0, medium);
  std::printf("%-14s %6s          %7.1f ms", "its folder", "", MedianMs(m, music, &children));
  std::printf(" (%d folders)\n", children);
  std::printf("aim: the Artist root and an artist <= 150 ms each\n");
  SetLibraryConnection(nullptr);
  return 0;
}
