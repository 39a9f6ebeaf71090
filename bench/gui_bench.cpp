// Timing of the main window over a library of N tracks (default 100,000; N/20 artists, N/10
// albums), offscreen: selecting the Artist root (which lists every track) — first rows painted,
// list complete, the longest time the event loop was blocked during the fill — then sorting by
// Artist and by Year through header clicks, expanding the Artist root, and resident memory with
// the full list shown. Usage: gui_bench [tracks]
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

#include "BenchLibrary.h"
#include "Comps/GenThread.h"
#include "core/AppPaths.h"
#include "library/DatabaseManage.h"
#include "navigation/LibraryTreeModel.h"
#include "navigation/TrackColumns.h"
#include "navigation/TrackListModel.h"
#include "appcore/AppCore.h"
#include "ui/MainWindow.h"

namespace {
// Counts paints of a widget that show rows.
class TPaintWatch : public QObject {
 public:
  // The filter goes on the widget passed in (the list's viewport in main), so that widget's paints
  // reach eventFilter; hasRows_ decides whether a paint counts as one that shows rows.
  TPaintWatch(QWidget* w, std::function<bool()> hasRows) : hasRows_(std::move(hasRows)) { w->installEventFilter(this); }
  // Milliseconds on clock at the first paint while hasRows_ held; stays -1 if no such paint came
  // or no clock was set, and main prints it as it is.
  qint64 firstRowsAt = -1;
  QElapsedTimer* clock = nullptr;
  bool eventFilter(QObject*, QEvent* e) override {
    // Only the first qualifying paint is recorded: once firstRowsAt is non-negative the test fails
    // for every later paint.
    if (e->type() == QEvent::Paint && firstRowsAt < 0 && clock && hasRows_()) firstRowsAt = clock->elapsed();
    // Returning false lets the paint reach the widget, so watching never changes what is drawn.
    return false;
  }

 private:
  std::function<bool()> hasRows_;
};

// The longest gap between two turns of the event loop.
class TStallWatch : public QObject {
 public:
  TStallWatch() {
    // A zero-interval timer fires about once per turn of the event loop, so the gap between two
    // timeouts is how long one turn took.
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const qint64 now = clock_.nsecsElapsed();
      // The first timeout after Start only sets last_, so longest counts gaps between timeouts.
      // E.g. timeouts at 2, 3 and 40 ms give 37 ms, held in nanoseconds; main divides by 1e6.
      if (last_ >= 0) longest = std::max(longest, now - last_);
      last_ = now;
    });
  }
  // Clears the previous figures so a measurement can be restarted on the same object.
  void Start() {
    longest = 0;
    last_ = -1;
    clock_.start();
    timer_.start();
  }
  void Stop() { timer_.stop(); }
  qint64 longest = 0;

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
};

// Times every event the main thread handles; reports the longest with its receiver.
class TTimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    // Events sent while another is being handled pass through untimed, so each inner event's time
    // is counted once, inside the outermost event that contains it.
    if (depth_++ > 0) {
      const bool r = QApplication::notify(receiver, event);
      --depth_;
      return r;
    }
    QElapsedTimer t;
    t.start();
    const bool r = QApplication::notify(receiver, event);
    --depth_;
    const qint64 ns = t.nsecsElapsed();
    // Only outermost events that finish while watching is set are compared; the record keeps the
    // receiver's class name and the event's type number.
    if (watching && ns > longestNs) {
      longestNs = ns;
      longestWhat = QStringLiteral("%1 event %2").arg(QString::fromLatin1(receiver->metaObject()->className())).arg(event->type());
    }
    return r;
  }
  bool watching = false;
  qint64 longestNs = 0;
  QString longestWhat;

 private:
  int depth_ = 0;
};

// Runs the loop for about ms milliseconds, spending at most 5 ms per call, so posted work such as
// layouts and paints gets done.
void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}
}  // namespace

int main(int argc, char** argv) {
  // Set before the application object is built, because the platform plug-in is chosen when it
  // starts.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TTimedApplication app(argc, argv);
  // At least 1000 tracks: "500" gives 1000, and a non-number (atoi gives 0) also gives 1000.
  const int tracks = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
  QTemporaryDir home;
  AppPaths::InitWithHome(home.path());
  {
    // The library is built and SetLibraryConnection(nullptr) is called inside this block, all
    // before the core is started.
    if (const QString e = benchlib::OpenLibrary(home.filePath(QStringLiteral("Cadenzo.db"))); !e.isEmpty()) {
      std::fprintf(stderr, "cannot open: %s\n", qPrintable(e));
      return 1;
    }
    benchlib::BuildTracks(tracks, 0);
    SetLibraryConnection(nullptr);
  }
  TThreadsManager::Instance();
  TakeDatabaseLockAtStart();
  TAppCore core;
  core.Start();
  auto window = std::make_unique<TFMainWindow>(core);
  window->resize(1200, 800);
  window->show();
  Pump(200);
  auto* tree = window->findChild<QTreeView*>(QStringLiteral("MainTree"));
  auto* list = window->findChild<QTableView*>(QStringLiteral("VTSongs"));
  auto* treeModel = dynamic_cast<TLibraryTreeModel*>(tree->model());
  auto* listModel = dynamic_cast<TTrackListModel*>(list->model());
  // Resident memory before the fill, set against the figure printed at the end.
  const long before = benchlib::ResidentKb();

  QElapsedTimer clock;
  // Paints before the model reports any row are not counted as first rows.
  TPaintWatch paints(list->viewport(), [&] { return listModel->rowCount() > 0; });
  paints.clock = &clock;
  TStallWatch stalls;
  stalls.Start();
  app.watching = true;
  // Every watch is armed before the clock starts and the root is selected, so the records cover
  // the fill from its first event.
  clock.start();
  tree->setCurrentIndex(treeModel->FixedNode(nkArtistRoot));
  // Waits until the model holds every track and its fill is over, or 60 s pass; at that bound
  // complete is about 60000 and the figures still print.
  while (!(listModel->rowCount() == tracks && !listModel->Filling()) && clock.elapsed() < 60000)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  const qint64 complete = clock.elapsed();
  // Another 100 ms of the loop brings the paints and posted events that follow the fill into the
  // stall and event records.
  Pump(100);
  stalls.Stop();
  app.watching = false;
  std::printf("select the Artist root (%d tracks): first rows painted %lld ms (aim <= 150), list complete %lld ms "
              "(aim <= 1000), longest event-loop stall %.1f ms (aim <= 50)\n",
              tracks, static_cast<long long>(paints.firstRowsAt), static_cast<long long>(complete), stalls.longest / 1e6);
  std::printf("longest event handled during the fill: %.1f ms (%s)\n", app.longestNs / 1e6, qPrintable(app.longestWhat));

  // Each pass emits the header's sectionClicked for the column, as a click does; the time covers
  // the sort and one repaint.
  for (const auto& [tag, name] : {std::pair{ctArtist, "Artist"}, std::pair{ctYear, "Year"}}) {
    QElapsedTimer t;
    t.start();
    Q_EMIT list->horizontalHeader()->sectionClicked(tag);
    // repaint draws at once instead of posting an update, so the drawing falls inside the timed
    // span.
    list->viewport()->repaint();
    std::printf("sort by %s: %lld ms (aim <= 300)\n", name, static_cast<long long>(t.elapsed()));
  }
  {
    QElapsedTimer t;
    t.start();
    tree->expand(treeModel->FixedNode(nkArtistRoot));
    tree->viewport()->repaint();
    const qint64 root = t.elapsed();
    // Row 1 of the Artist root, its second child, is the artist expanded and timed next.
    const QModelIndex artist = treeModel->index(1, 0, treeModel->FixedNode(nkArtistRoot));
    t.restart();
    tree->expand(artist);
    tree->viewport()->repaint();
    std::printf("expand the Artist root (%d children): %lld ms, an artist: %lld ms (aim <= 150 each)\n",
                treeModel->rowCount(treeModel->FixedNode(nkArtistRoot)), static_cast<long long>(root),
                static_cast<long long>(t.elapsed()));
  }
  std::printf("resident memory with the full list: %.0f MB (%.0f MB before the fill; aim <= 250)\n",
              benchlib::ResidentKb() / 1024.0, before / 1024.0);
  // The window is destroyed before the application object at the end of main.
  window->close();
  window.reset();
  return 0;
}
