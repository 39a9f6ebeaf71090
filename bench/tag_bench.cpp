// Tag writing benchmark: WriteTags on N MP3 files of 4 MB with ID3v2.3 + ID3v1 tags (the reader
// benchmark's files, hard-linked into a scratch folder: a write replaces the link, never the
// data file), one thread: new titles and years that fit the tags' padding, then titles that do
// not. Prints files/s, and for the rewrites the file bytes written per second.
// Usage: tag_bench [files] [data folder]  (2000, bench-data; run reader_bench first to make them)
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Comps/GenThread.h"
#include "core/Settings.h"
#include "formats/ReadSong.h"
#include "formats/TagWriting.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/Lists.h"
#include "library/SongData.h"
#include "library/SongRows.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  const QString data = (argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("bench-data")) + QStringLiteral("/mp3");
  QStringList sources;
  for (const QString& f : QDir(data).entryList({QStringLiteral("f*.mp3")}, QDir::Files, QDir::Name)) sources << data + u'/' + f;
  if (sources.size() < n) {
    std::fprintf(stderr, "tag_bench: %d MP3 files needed in %s (run reader_bench %d first)\n", n, qPrintable(data), n);
    return 1;
  }
  QTemporaryDir scratch(data + QStringLiteral("/../tag-bench-XXXXXX"));  // same file system: links work
  QTemporaryDir lib;
  if (!scratch.isValid() || !OpenSqliteLibrary(lib.filePath(QStringLiteral("bench.db"))).isEmpty()) return 1;
  CreateBaseSchema();
  CheckDatabaseVersion();
  DoFirstTimeActions();
  LoadGenreLists();
  EditSettings([](TSettingsValues& v) { v.StoreID3TagVersion = 3; });

  std::vector<TSongRef> songs;
  qint64 bytes = 0;
  for (int i = 0; i < n; ++i) {
    const QString path = scratch.filePath(QStringLiteral("t%1.mp3").arg(i, 5, 10, QLatin1Char('0')));
    if (::link(QFile::encodeName(sources[i]).constData(), QFile::encodeName(path).constData()) != 0) return 1;
    TSongRef song = MakeRef<TSongListData>();
    song->SongPath = path;
    if (ReadSongFromFile(*song, {}, false, false, false) != 0) return 1;
    song->SongTitle = QStringLiteral("Retitled %1").arg(i);
    song->SetYear(1999);
    bytes += song->FileLength;
    songs.push_back(song);
  }
  // First new tags that fit the padding (written in place), then ones that do not (each file
  // rewritten through a copy).
  int failures = 0;
  for (const bool fits : {true, false}) {
    if (!fits)
      for (const TSongRef& song : songs) song->SongTitle = QString(6000, u'x');
    const auto t0 = std::chrono::steady_clock::now();
    for (const TSongRef& song : songs)
      if (WriteTags(*song) != wtOk) ++failures;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (fits)
      std::printf("WriteTags: %d MP3 files (%.1f MB each), new tags that fit the padding, one thread: %.0f files/s "
                  "(aim >= 1000)\n",
                  n, static_cast<double>(bytes) / n / 1e6, n / seconds);
    else
      std::printf("WriteTags: the same files, new tags larger than the padding (each file rewritten): %.0f files/s, "
                  "%.0f MB/s of files written\n",
                  n / seconds, static_cast<double>(bytes) / 1e6 / seconds);
  }
  if (failures) std::printf("%d writes failed\n", failures);

  // The same files written by the background writer while the main thread runs its event loop
  // and reads the library every 5 ms, as the window would: the longest gap between two turns.
  for (const TSongRef& song : songs) {
    song->SongTitle = QStringLiteral("Background %1").arg(song->SongTitle.size());
    song->ID = 0;  // not in this library: the writer asks nothing
  }
  {
    TThreadsManager::Instance().AllowThreadsAgain();
    QElapsedTimer clock;
    qint64 last = 0, worst = 0, turns = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      if (turns++ > 0) worst = std::max(worst, now - last);
      (void)LoadSongs(QStringLiteral(" LIMIT 1"));
      last = clock.nsecsElapsed();
    });
    clock.start();
    tick.start(5);
    const auto t0 = std::chrono::steady_clock::now();
    WriteTagsInBackground(Borrow(songs));
    WaitForBackgroundTagWrites();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("Background writer, same files, event loop reading the library every 5 ms: %.0f files/s, longest "
                "main-thread gap %.1f ms over %lld turns (aim <= 50)\n",
                n / seconds, static_cast<double>(worst) / 1e6, static_cast<long long>(turns));
  }
  return failures == 0 ? 0 : 1;
}
