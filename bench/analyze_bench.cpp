// "Analyze Volume" as the program runs it: MP3 files decoded by the FFmpeg input plug-in in the
// decoder helper, measured (EBU R128 integrated loudness and sample peak).
//   1. one MP3 of 300 s: times real time on one job, and the processor time it took
//   2. 20 MP3s of 30 s with 1 and with 2 jobs: the speed-up and the cores kept busy
//   3. the loudness measure alone on PCM in memory
// usage: analyze_bench BIN_DIR   (BIN_DIR: the build's bin/, with cadenzo-decoder and plugins/)
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "appcore/AppCore.h"
#include "cdaudio/VolumeAnalysis.h"
#include "core/AppPaths.h"

namespace {
bool MakeMp3(const QString& mp3, int seconds, int n) {
  const QString wav = mp3 + QStringLiteral(".wav");
  const bool ok =
      QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"),
                                                wav, QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                                                QString::number(220 + n), QStringLiteral("sine"), QString::number(1375 + n),
                                                QStringLiteral("whitenoise"), QStringLiteral("vol"), QStringLiteral("0.3")}) == 0 &&
      QProcess::execute(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("192"), wav, mp3}) == 0;
  QFile::remove(wav);
  return ok;
}

// Processor seconds of this process and its finished children.
double CpuSeconds() {
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    total += u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

struct TRun {
  double wall = 0, cpu = 0;
  int failed = 0;
};
TRun Measure(const std::vector<QString>& paths, TConvertEnvironment env, int jobs) {
  env.Jobs = jobs;
  TRun r;
  TMeasureCalls calls;
  calls.done = [&r](size_t, int result, TTrackLoudness&, const QString& error) {
    if (result != erOk) {
      ++r.failed;
      std::fprintf(stderr, "analyze_bench: %s\n", qPrintable(error));
    }
  };
  const double cpu = CpuSeconds();
  QElapsedTimer t;
  t.start();
  MeasureEach(paths, env, calls);
  r.wall = t.nsecsElapsed() / 1e9;
  r.cpu = CpuSeconds() - cpu;
  return r;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: analyze_bench BIN_DIR\n");
    return 64;
  }
  const QString bin = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir dir;
  QStringList args{QStringLiteral("analyze_bench"), QStringLiteral("--home"), dir.path() + QStringLiteral("/home")};
  AppPaths::Init(&args);
  TAppCore core(TCoreParts::FileReader());
  if (!core.Start().isEmpty()) return 2;
  TConvertEnvironment env;
  env.Helper = bin + QStringLiteral("/cadenzo-decoder");
  env.Inputs = {{bin + QStringLiteral("/plugins/in_ffmpeg.so"), {QStringLiteral("MP3")}}};

  const QString longMp3 = dir.path() + QStringLiteral("/long.mp3");
  std::vector<QString> shortMp3s;
  bool made = MakeMp3(longMp3, 300, 0);
  for (int i = 0; i < 20 && made; ++i) {
    shortMp3s.push_back(dir.path() + QStringLiteral("/t%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
    made = MakeMp3(shortMp3s.back(), 30, i);
  }
  if (!made) {
    std::fprintf(stderr, "analyze_bench: sox or lame could not make the files\n");
    return 1;
  }
  const TRun one = Measure({longMp3}, env, 1);
  std::printf("1 MP3 of 300 s (44.1 kHz stereo, 192 kbit/s), 1 job: %.2f s, %.0fx real time; processor time %.2f s "
              "(%.0fx real time per core; aim >= 150x)\n",
              one.wall, 300 / one.wall, one.cpu, 300 / one.cpu);
  const TRun serial = Measure(shortMp3s, env, 1);
  const TRun parallel = Measure(shortMp3s, env, 2);
  std::printf("20 MP3s of 30 s: 1 job %.2f s (%.0fx real time), 2 jobs %.2f s (%.0fx real time), speed-up %.2fx; "
              "cores busy with 2 jobs: %.2f\n",
              serial.wall, 600 / serial.wall, parallel.wall, 600 / parallel.wall, serial.wall / parallel.wall,
              parallel.cpu / parallel.wall);

  // The measure alone: 300 s of stereo noise at 44.1 kHz.
  std::vector<int16_t> pcm(300 * 44100 * 2);
  uint32_t x = 1;
  for (int16_t& s : pcm) s = static_cast<int16_t>((x = x * 1664525u + 1013904223u) >> 20) - 2048;
  QString error;
  auto a = InitGainAnalysis(44100, 2, &error);
  QElapsedTimer t;
  t.start();
  for (size_t at = 0; at < pcm.size(); at += 2 * 10240) a->AnalyzeSamples(pcm.data() + at, std::min<size_t>(10240, (pcm.size() - at) / 2));
  const double measure = t.nsecsElapsed() / 1e9 + 1e-9;
  std::printf("loudness measure alone, 300 s in memory: %.3f s, %.0fx real time (%.1f LUFS)\n", measure, 300 / measure,
              a->Loudness());
  return one.failed + serial.failed + parallel.failed ? 1 : 0;
}
