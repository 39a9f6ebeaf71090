// cadenzo-cli watch: the file monitor of the library's "AutoScan" folders without a window, until
// SIGTERM or SIGINT; a line per change made to the library. The end is clean: the monitor
// finishes the batch in hand, the folders and the settings are written.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>

#include "CliCommon.h"
#include "Comps/GenThread.h"
#include "appcore/AppCore.h"
#include "core/Settings.h"
#include "scanning/FileMonitor.h"

namespace {
int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}
}  // namespace

int WatchFolders(QStringList args) {
  int settleMs = -1;
  while (!args.isEmpty()) {
    const QString option = args.takeFirst();
    if (option == QStringLiteral("--settle") && !args.isEmpty()) {
      bool ok = false;
      settleMs = args.takeFirst().toInt(&ok);
      if (!ok || settleMs < 0 || settleMs > 600000) return Usage();
    } else {
      return Usage();
    }
  }
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);

  TCoreParts parts = TCoreParts::LibraryTool();
  parts.Drives = true;  // disks that come and go keep their watches
  TAppCore core(parts);
  if (!StartCore(core)) return 2;

  auto monitor = std::make_unique<TAutoScanner>();
  monitor->LoadFolders();
  if (settleMs >= 0) {
    // The folders as loaded, with this run's settle time.
    TAutoScanner::TOptions options;
    options.SettleMs = settleMs;
    const std::vector<TAutoScanFolder> folders = monitor->Folders();
    monitor = std::make_unique<TAutoScanner>(options);
    for (const TAutoScanFolder& f : folders) monitor->AddFolder(f.Path, f.Subfolders, f.ScanOnStart);
  }
  const size_t count = monitor->Folders().size();
  if (count == 0) {
    Err(QStringLiteral("cadenzo-cli: no folders to watch (the settings' section AutoScan names none)"));
    core.Close();
    return 1;
  }
  monitor->SetReporter([](const QString& line) { Out(line); });
  monitor->StartMonitoring();
  monitor->QueueStartupScans();

  QSocketNotifier notifier(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, qApp, [] { QCoreApplication::quit(); });
  // Told once the trees are watched, so that a caller knows changes from now on are seen.
  QTimer ready;
  ready.setInterval(20);
  QObject::connect(&ready, &QTimer::timeout, qApp, [&] {
    if (monitor->TreesWatched() < 1) return;
    ready.stop();
    Out(QStringLiteral("watching %1 folder(s), %2 watches").arg(count).arg(monitor->WatchCount()));
  });
  ready.start();
  QCoreApplication::exec();

  Out(QStringLiteral("stopping"));
  monitor->SaveFolders();
  monitor.reset();
  core.Close();
  ::close(gSignalPipe[0]);
  ::close(gSignalPipe[1]);
  return 0;
}
