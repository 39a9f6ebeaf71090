// File monitor benchmark, on a library in a temporary home and real inotify watches:
//   latency: one new MP3 closed in a watched folder until its track is stored (settle 3 s,
//            3 runs, the worst);
//   burst:   N files (default 10,000) copied into a watched folder at once, until all are
//            stored, counted from the end of the copy; the longest the main thread waited
//            between two turns of its loop meanwhile;
//   folders: F folders (default 20,000) watched: time until the watches are in place and the
//            resident memory they added.
// Usage: monitor_bench [files] [folders]
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <thread>

#include "BenchLibrary.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "appcore/AppCore.h"
#include "scanning/FileMonitor.h"
#include "scanning/SongStore.h"

namespace {
using benchlib::Clock;
using benchlib::Seconds;

qint64 Tracks() {
  auto q = OpenString(QStringLiteral("SELECT COUNT(*) FROM Songs"));
  return q && !q->Eof() ? q->Int(0) : -1;
}

// Serves the main thread until done() holds; the longest gap between two turns (ms).
double PumpUntil(const std::function<bool()>& done, double* worstGapMs, int boundMs = 120000) {
  const auto start = Clock::now();
  auto last = start;
  while (!done()) {
    ProcessPendingMainThreadCalls();
    QCoreApplication::processEvents();
    const auto now = Clock::now();
    if (worstGapMs) *worstGapMs = std::max(*worstGapMs, Seconds(last, now) * 1000);
    last = now;
    if (Seconds(start, now) * 1000 > boundMs) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Seconds(start, Clock::now());
}

bool Run(const QString& program, const QStringList& args) {
  QStringList quoted;
  for (const QString& a : args) quoted << u'\'' + a + u'\'';
  return std::system((program + u' ' + quoted.join(u' ') + QStringLiteral(" >/dev/null 2>&1")).toLocal8Bit().constData()) == 0;
}
}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("CADENZO_HOME", home.path().toLocal8Bit());
  QCoreApplication app(argc, argv);
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int folders = argc > 2 ? std::atoi(argv[2]) : 20000;
  TAppCore core(TCoreParts::LibraryTool());
  if (!core.Start().isEmpty()) return 2;

  const QString tone = home.filePath(QStringLiteral("tone.wav")), mp3 = home.filePath(QStringLiteral("tone.mp3"));
  if (!Run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                   QStringLiteral("2"), tone, QStringLiteral("synth"), QStringLiteral("1"), QStringLiteral("sine"),
                                   QStringLiteral("440")}) ||
      !Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("192"), tone, mp3}))
    return 1;
  const QByteArray bytes = [&] {
    QFile f(mp3);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  const QString music = home.filePath(QStringLiteral("music"));
  QDir().mkpath(music + QStringLiteral("/burst"));

  auto monitor = std::make_unique<TAutoScanner>();  // settle 3 s
  monitor->AddFolder(music, true, false);
  monitor->StartMonitoring();
  PumpUntil([&] { return monitor->TreesWatched() == 1; }, nullptr);

  // Latency.
  double worstLatency = 0;
  for (int run = 0; run < 3; ++run) {
    const QString path = music + QStringLiteral("/latency-%1.mp3").arg(run);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(bytes + QByteArray(run + 1, '\0'));
    f.close();
    const double s = PumpUntil([&] { return StoredSongIdOfPath(path) > 0; }, nullptr);
    worstLatency = std::max(worstLatency, s);
  }
  std::printf("latency: new file stored %.2f s after it was closed (worst of 3, settle 3 s)\n", worstLatency);

  // The machine's own noise: the longest wait of the main thread over 3 s with nothing to do.
  double idleGap = 0;
  const auto idleStart = Clock::now();
  PumpUntil([&] { return Seconds(idleStart, Clock::now()) > 3; }, &idleGap);

  // Burst.
  const qint64 before = Tracks();
  const auto copyStart = Clock::now();
  for (int i = 0; i < files; ++i) {
    QFile f(music + QStringLiteral("/burst/%1.mp3").arg(i));
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(bytes);
    f.write(QByteArray(i, '\0'));  // each file of its own size, as the files of an album are
  }
  const double copy = Seconds(copyStart, Clock::now());
  // The count is read on a thread of its own: the main thread only serves what the monitor
  // asks of it, as a window's would.
  std::atomic<bool> all{false};
  std::thread counter([&] {
    while (!all) {
      if (Tracks() >= before + files) all = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  double worstGap = 0;
  const double stored = PumpUntil([&] { return all.load(); }, &worstGap);
  all = true;
  counter.join();
  std::printf("burst: %d files copied in %.2f s, all stored %.2f s after the copy ended; main thread's longest wait %.1f ms "
              "(%.1f ms while idle)\n",
              files, copy, stored, worstGap, idleGap);
  monitor.reset();

  // Folders.
  const QString tree = home.filePath(QStringLiteral("tree"));
  for (int i = 0; i < folders; ++i) QDir().mkpath(tree + QStringLiteral("/%1/%2").arg(i / 100).arg(i % 100));
  const long rssBefore = benchlib::ResidentKb();
  monitor = std::make_unique<TAutoScanner>();
  monitor->AddFolder(tree, true, false);
  const auto watchStart = Clock::now();
  monitor->StartMonitoring();
  PumpUntil([&] { return monitor->TreesWatched() == 1; }, nullptr);
  const double watchTime = Seconds(watchStart, Clock::now());
  std::printf("folders: %d watches in place in %.2f s, %.1f MB more resident memory\n", monitor->WatchCount(), watchTime,
              (benchlib::ResidentKb() - rssBefore) / 1024.0);
  monitor.reset();
  core.Close();
  return 0;
}
