// Query benchmark on a real SQLite file of N tracks (built as a scan builds them, see
// BenchLibrary.h; ratings spread over 0-100):
//   1. an AutoPlaylist with three conditions (genre contains "Rock", year between 1980 and 1989,
//      rating at least 3 stars) sorted by year and title: time from the stored text to the last
//      track record;
//   2. the basic search over any field for a common word: time to the last track record.
// Each is run five times; the best and the median are printed with the size of the input.
// Usage: query_bench [tracks] (default 100000).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchLibrary.h"
#include "library/Lists.h"
#include "library/SongData.h"
#include "navigation/QueryData.h"
#include "navigation/QueryLists.h"

namespace {
using benchlib::Clock;

template <typename F>
void Measure(const char* what, int tracks, F run) {
  std::vector<double> ms;
  int rows = 0;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    rows = run();
    ms.push_back(benchlib::Seconds(t0, Clock::now()) * 1000);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s: %d rows of %d tracks, best %.1f ms, median %.1f ms\n", what, rows, tracks, ms.front(), ms[2]);
}

int Count(const std::function<int(const std::function<void(TSongRef)>&)>& load) {
  return load([](TSongRef) {});
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int tracks = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
  QTemporaryDir dir;
  if (const QString e = benchlib::OpenLibrary(dir.filePath(QStringLiteral("Cadenzo.db"))); !e.isEmpty()) {
    std::fprintf(stderr, "cannot open the library: %s\n", qPrintable(e));
    return 1;
  }
  LoadGenreLists();
  LoadValueLists();
  const int media = static_cast<int>(InsertString(QStringLiteral(
      "INSERT INTO Medias (SerialNumber, DriveType, Label, ShowLabel, VolumeKey) VALUES (7, 3, 'disk', 'disk', 'mnt:/x')")));
  std::printf("library: %d tracks built in %.1f s\n", tracks, benchlib::BuildTracks(tracks, media));
  ExecuteString(QStringLiteral("UPDATE Songs SET Rating = (ID * 7 % 11) * 10"));
  ExecuteString(QStringLiteral("ANALYZE"));

  TQueryData autoPlaylist;
  autoPlaylist.QueryType = qtAdvanced;
  auto condition = [](const char* field, int op, QStringList values) {
    TQueryCondition c;
    c.Field = FindQueryField(QString::fromLatin1(field));
    c.Operation = FindQueryOperation(op);
    c.Values = std::move(values);
    return c;
  };
  autoPlaylist.Conditions = {condition("Genres.GenreName", 2, {QStringLiteral("Rock")}),
                             condition("Songs.Year", 36, {QStringLiteral("1980"), QStringLiteral("1989")}),
                             condition("Songs.Rating", 40, {QStringLiteral("60")})};
  autoPlaylist.SortOrders = {{5, true}, {1, true}};
  const QString stored = SaveQuery(autoPlaylist);
  Measure("AutoPlaylist genre + year range + rating, sorted", tracks,
          [&] { return Count([&](const auto& sink) { return LoadQueryDataTracks(stored, sink); }); });

  for (const char* word : {"Track 12", "Album 3"}) {
    TQueryData search;
    search.QueryType = qtBasic;
    search.AnyField = QString::fromLatin1(word);
    const QString what = QStringLiteral("Search any field for \"%1\"").arg(QString::fromLatin1(word));
    Measure(qPrintable(what), tracks, [&] { return Count([&](const auto& sink) { return LoadQueryTracks(search, sink); }); });
  }
  SetLibraryConnection(nullptr);
  return 0;
}
