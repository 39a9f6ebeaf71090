// Timing of the Now Playing window over a list of N entries (default 100,000), offscreen:
// opening the window with the list (until its first rows are painted), scrolling through it
// page by page (the longest time one step blocks the event loop), and moving 1,000 selected
// rows spread over the list by a drop. Usage: nowplaying_bench [entries]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

#include "core/AppPaths.h"
#include "library/SongData.h"
#include "playback/FullPlayer.h"
#include "ui/NowPlayingView.h"
#include "ui/NowPlayingWindow.h"

namespace {
double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int n = argc > 1 ? std::max(2000, std::atoi(argv[1])) : 100000;
  QTemporaryDir home;
  AppPaths::InitWithHome(home.path());
  QDir().mkpath(home.filePath(QStringLiteral("noplugins")));
  TFullPlayer player(home.filePath(QStringLiteral("noplugins")));
  {
    TSongRefs songs;
    songs.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
      TSongRef s = MakeRef<TSongListData>();
      s->ID = i + 1;  // library tracks: nothing to refresh from files
      s->IDMedia = -1;
      s->SongTitle = QStringLiteral("Title %1").arg(i);
      s->Artist = QStringLiteral("Artist %1").arg(i % 997);
      s->SongPath = QStringLiteral("/music/%1.mp3").arg(i);
      s->SongLength = 180000 + i % 60000;
      songs.push_back(std::move(s));
    }
    player.AddSongs(Borrow(songs), false, false, false, -1);
  }

  QElapsedTimer t;
  t.start();
  TFNowPlayingWindow window(player);
  window.resize(500, 700);
  window.show();
  QTableView* view = window.List()->List();
  view->viewport()->repaint();
  QApplication::processEvents();
  const double open = Ms(t);

  double longestStep = 0;
  QScrollBar* bar = view->verticalScrollBar();
  const int steps = 200;
  for (int i = 1; i <= steps; ++i) {
    t.restart();
    bar->setValue(bar->maximum() / steps * i);
    view->viewport()->repaint();
    QApplication::processEvents();
    longestStep = std::max(longestStep, Ms(t));
  }

  QItemSelection selection;
  for (int r = 0; r < 1000; ++r) {
    const QModelIndex i = view->model()->index(r * (n / 1000), 0);
    selection.select(i, i);
  }
  view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  t.restart();
  window.List()->MoveSelected(n / 2, TDropSpot::Onto);
  view->viewport()->repaint();
  QApplication::processEvents();
  const double move = Ms(t);

  std::printf("Now Playing: %d entries; window open %.0f ms (aim <= 300)\n", n, open);
  std::printf("Now Playing: scrolling %d pages, longest step %.1f ms (aim <= 50)\n", steps, longestStep);
  std::printf("Now Playing: 1000 selected rows moved by a drop in %.1f ms (aim <= 100)\n", move);
  return 0;
}
