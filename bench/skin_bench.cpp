// The skinned player: CPU time of the title scroll redrawn five times a second, and the time
// of a switch between two skin archives. Usage: skin_bench [ticks] [switches]
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "support/ZipFixture.h"
#include "ui/WinampSkin.h"

namespace {

// This is process CPU time, not wall time, so time spent waiting is not counted.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// A skin of the eleven pictures at their classic sizes, filled with a pattern of `seed`.
std::vector<TZipEntry> Skin(int seed) {
  // Names and sizes are matched by index.
  static const char* const kNames[] = {"main.bmp",   "titlebar.bmp", "cbuttons.bmp", "volume.bmp",
                                       "nums_ex.bmp", "shufrep.bmp", "balance.bmp",  "posbar.bmp",
                                       "text.bmp",   "playpaus.bmp", "monoster.bmp"};
  static const QSize kSizes[] = {{275, 116}, {344, 87}, {136, 36}, {68, 433}, {108, 13}, {92, 85},
                                 {68, 433},  {307, 10}, {155, 18}, {42, 9},   {58, 24}};
  std::vector<TZipEntry> entries;
  for (int p = 0; p < 11; ++p) {
    QImage image(kSizes[p], QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * seed, y * 3, (x ^ y) + seed));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    entries.push_back({QString::fromLatin1(kNames[p]), bytes});
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform must be set before QGuiApplication is created, so the benchmark runs
  // without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int ticks = argc > 1 ? atoi(argv[1]) : 3000;
  const int switches = argc > 2 ? atoi(argv[2]) : 50;

  TWinampSkin skin;
  skin.SetTitle(QStringLiteral("1. An artist with a long name - A title long enough to scroll  ***  "));
  skin.SetStatus(TWinampSkin::ssPlay);
  // The first render happens before the clock starts, so the one-time cost is left out.
  skin.Image();
  const double cpu0 = CpuSeconds();
  for (int i = 0; i < ticks; ++i) {
    // One 200 ms tick: the title moves, the time and position change now and then.
    skin.ScrollTick();
    // At five ticks per second, minutes are i / 300 and seconds are (i / 5) % 60. For example, i =
    // 1234 shows "004:06".
    skin.SetProgress(QStringLiteral("%1:%2").arg(i / 300, 3, 10, QLatin1Char('0')).arg((i / 5) % 60, 2, 10, QLatin1Char('0')));
    skin.SetPositionBar(i % 257);
    skin.Image();
  }
  // Share of one core = CPU seconds per tick * 5 ticks per second * 100. For example, 20 us per
  // tick is 0.01 %.
  const double perTick = (CpuSeconds() - cpu0) / ticks;
  std::printf("skin_bench: title scroll, %d ticks of a %d-character title: %.1f us CPU per tick, "
              "%.3f %% of one core at 5 Hz\n",
              ticks, int(skin.Title().size()), perTick * 1e6, perTick * 5 * 100);

  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("a.wsz")), b = dir.filePath(QStringLiteral("b.wsz"));
  if (!WriteZip(a, Skin(1)) || !WriteZip(b, Skin(2))) return 1;
  double worst = 0, total = 0;
  for (int i = 0; i < switches; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    // Even switches load a and odd ones load b. The rendered image is included in the switch time.
    if (skin.LoadSkinArchive(i % 2 ? b : a) != 0) return 1;
    skin.Image();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    total += ms;
    worst = std::max(worst, ms);
  }
  std::printf("skin_bench: skin switch, %d switches between two archives of 11 bitmaps: "
              "%.2f ms mean, %.2f ms worst\n",
              switches, total / switches, worst);
  return 0;
}
