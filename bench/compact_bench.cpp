// Compacting benchmark on a real SQLite file: a library of N tracks is built, every other track
// is deleted (the free pages a long use leaves), and the file is compacted (log folded in,
// VACUUM INTO a new file, integrity check, swap by rename, reopen). Prints the seconds and the
// file sizes before and after. Usage: compact_bench [tracks] (default 100000).
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "BenchLibrary.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/LibraryMaintenance.h"

using benchlib::Clock;
using benchlib::Seconds;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int tracks = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("bench.db"));
  if (const QString e = benchlib::OpenLibrary(file); !e.isEmpty()) {
    std::fprintf(stderr, "cannot open: %s\n", qPrintable(e));
    return 1;
  }
  EditSettings([&](TSettingsValues& v) { v.DBName = file; });
  benchlib::BuildTracks(tracks, 1);
  ExecuteString(QStringLiteral("DELETE FROM Songs WHERE ID % 2 = 0"));
  ExecuteString(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  const auto size = [&] { return QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size(); };
  const qint64 before = size();

  const auto t0 = Clock::now();
  const QString why = CompactLibraryFile();
  const double seconds = Seconds(t0, Clock::now());
  if (!why.isEmpty()) {
    std::fprintf(stderr, "compaction failed: %s\n", qPrintable(why));
    return 1;
  }
  const auto left = OpenString(QStringLiteral("SELECT count(*) FROM Songs"));
  std::printf("compact: %d tracks built, %lld left; %.3f s; file %lld -> %lld bytes\n", tracks,
              static_cast<long long>(left->Int(0)), seconds, static_cast<long long>(before), static_cast<long long>(size()));
  SetLibraryConnection(nullptr);
  return 0;
}
