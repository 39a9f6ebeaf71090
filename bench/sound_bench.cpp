// Sound benchmark, through a real PulseAudio server's null sink (run it under
// tests/support/with-pulse; scripts/bench.sh does): the player and the shipped plug-ins play
// through out_pulse while the sink's monitor is recorded, and the recording is timed against
// the commands:
// - Play (from stopped) to the first sample at the sink, pause to silence, seek to the new
//   position's audio (median and worst of 20);
// - the CPU the process uses while an MP3 plays (10 s, % of one core);
// - the gap between two consecutive tracks cut from one tone (ms of sound missing or extra).
// Input: a 30-second MP3 whose first half is a 300 Hz tone and second half a 3000 Hz tone
// (made with sox and lame at the first run, kept in the data folder).
// Usage: sound_bench [data folder] [plug-in folder]  (build/bench-data, build/bin/plugins).
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "BenchLibrary.h"
#include "Comps/MainThread.h"
#include "core/AppPaths.h"
#include "core/Settings.h"
#include "playback/FullPlayer.h"
#include "support/SinkRecorder.h"

namespace {

using sound::SinkRecorder;
using sound::SteadyNs;
constexpr int kRate = SinkRecorder::kRate;

bool Run(const QStringList& command) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(command.first(), command.mid(1));
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "%s failed\n", qPrintable(command.join(u' ')));
    return false;
  }
  return true;
}

QStringList Sox(const QString& out, const char* seconds, const char* freq) {
  return {QStringLiteral("sox"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
          QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), out, QStringLiteral("synth"),
          QLatin1String(seconds), QStringLiteral("sine"), QLatin1String(freq), QStringLiteral("vol"), QStringLiteral("0.5")};
}

struct TFixtures {
  QString twoTones;  // 15 s at 300 Hz, then 15 s at 3000 Hz (MP3)
  QString a, b;      // one 3 s tone of 441 Hz cut in two at 1.5 s (WAV)
  int wholeFrames = 0;
};

bool MakeFixtures(const QString& dir, TFixtures* f) {
  QDir().mkpath(dir);
  const QString low = dir + QStringLiteral("/low.wav"), high = dir + QStringLiteral("/high.wav"),
                both = dir + QStringLiteral("/twotones.wav"), whole = dir + QStringLiteral("/whole.wav");
  f->twoTones = dir + QStringLiteral("/twotones.mp3");
  f->a = dir + QStringLiteral("/part1.wav");
  f->b = dir + QStringLiteral("/part2.wav");
  f->wholeFrames = 3 * kRate;
  if (!QFileInfo::exists(f->twoTones) &&
      !(Run(Sox(low, "15", "300")) && Run(Sox(high, "15", "3000")) &&
        Run({QStringLiteral("sox"), low, high, both}) &&
        Run({QStringLiteral("lame"), QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("192"), both, f->twoTones})))
    return false;
  if (!QFileInfo::exists(f->b) &&
      !(Run(Sox(whole, "3", "441")) &&
        Run({QStringLiteral("sox"), whole, f->a, QStringLiteral("trim"), QStringLiteral("0s"), QStringLiteral("66150s")}) &&
        Run({QStringLiteral("sox"), whole, f->b, QStringLiteral("trim"), QStringLiteral("66150s")})))
    return false;
  return true;
}

// Runs the event loop and the main-thread calls for ms.
void Pump(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  ProcessPendingMainThreadCalls();
}

bool PumpUntil(const std::function<bool()>& done, int boundMs) {
  const int64_t end = SteadyNs() + int64_t(boundMs) * 1'000'000;
  while (!done()) {
    if (SteadyNs() > end) return false;
    Pump(2);
  }
  return true;
}

// The first frame from `from` that starts `window` silent frames; s.size() when none.
size_t SilenceStart(const std::vector<int16_t>& s, size_t from, size_t window) {
  size_t run = 0;
  for (size_t i = from; i < s.size(); ++i) {
    run = std::abs(s[i]) <= sound::kQuiet ? run + 1 : 0;
    if (run >= window) return i + 1 - run;
  }
  return s.size();
}

// The first frame from `from` where a 2 ms window crosses zero often enough for 3000 Hz.
size_t HighToneStart(const std::vector<int16_t>& s, size_t from) {
  const size_t window = kRate / 500;
  for (size_t i = from; i + window < s.size(); i += window / 4) {
    int crossings = 0;
    for (size_t k = i + 1; k < i + window; ++k)
      if ((s[k - 1] < 0) != (s[k] < 0)) ++crossings;
    if (crossings >= 8) return i;
  }
  return s.size();
}

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s median %7.1f ms   worst %7.1f ms   (%zu runs)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (qgetenv("PULSE_SERVER").isEmpty()) {
    std::fprintf(stderr, "sound_bench: run it under tests/support/with-pulse\n");
    return 1;
  }
  const QString exeDir = QCoreApplication::applicationDirPath();
  const QString data = (argc > 1 ? QString::fromLocal8Bit(argv[1]) : exeDir + QStringLiteral("/../bench-data")) +
                       QStringLiteral("/sound");
  const QString plugins = QDir(argc > 2 ? QString::fromLocal8Bit(argv[2]) : exeDir + QStringLiteral("/../bin/plugins"))
                              .absolutePath();
  TFixtures f;
  if (!MakeFixtures(data, &f)) return 1;

  QTemporaryDir home;
  AppPaths::InitWithHome(home.path());
  if (const QString e = benchlib::OpenLibrary(home.filePath(QStringLiteral("Cadenzo.db"))); !e.isEmpty()) {
    std::fprintf(stderr, "cannot open a library: %s\n", qPrintable(e));
    return 1;
  }
  EditSettings([](TSettingsValues& s) { s.OutputPlugin = QStringLiteral("out_pulse.so"); });

  std::printf("input: 30 s MP3 (15 s of 300 Hz, 15 s of 3000 Hz, 192 kbit/s); output out_pulse to a PulseAudio null sink\n");
  int status = 0;
  {
    TFullPlayer player(plugins);
    player.SetVolume(1.0);
    player.AddFile(f.twoTones);
    player.WaitForScan();
    SinkRecorder rec;
    if (!rec.Start()) {
      std::fprintf(stderr, "cannot record the sink: %s\n", rec.error().c_str());
      return 1;
    }
    std::vector<double> play, pause, seek;
    for (int run = 0; run < 20 && status == 0; ++run) {
      player.StopAndReset();
      Pump(150);
      const int64_t t0 = SteadyNs();
      player.Play();
      if (!player.IsPlaying()) {
        std::fprintf(stderr, "nothing plays: %s\n", qPrintable(player.OutputError()));
        return 1;
      }
      Pump(400);
      const int64_t tPause = SteadyNs();
      player.TogglePause();
      Pump(300);
      player.TogglePause();
      Pump(300);
      const int64_t tSeek = SteadyNs();
      player.SeekMs(20000);
      Pump(400);
      const std::vector<int16_t> s = rec.Samples();
      const size_t first = sound::FirstSound(s, rec.FrameAt(t0));
      const size_t quiet = SilenceStart(s, rec.FrameAt(tPause), kRate / 50);
      const size_t high = HighToneStart(s, rec.FrameAt(tSeek));
      if (first >= s.size() || quiet >= s.size() || high >= s.size()) {
        std::fprintf(stderr, "run %d: the recording shows no %s\n", run,
                     first >= s.size() ? "sound" : quiet >= s.size() ? "pause" : "seek");
        status = 1;
        break;
      }
      play.push_back((rec.FrameNs(first) - t0) / 1e6);
      pause.push_back((rec.FrameNs(quiet) - tPause) / 1e6);
      seek.push_back((rec.FrameNs(high) - tSeek) / 1e6);
    }
    player.StopAndReset();
    rec.Stop();
    if (status == 0) {
      Report("Play to first sample at the sink", play);
      Report("pause to silence at the sink", pause);
      Report("seek to new audio at the sink", seek);
    }

    // CPU while playing, without the recorder.
    Pump(200);
    player.Play();
    Pump(500);
    const double cpu0 = CpuSeconds();
    const int64_t w0 = SteadyNs();
    Pump(10000);
    const double cpu = (CpuSeconds() - cpu0) / ((SteadyNs() - w0) / 1e9);
    player.StopAndReset();
    std::printf("CPU while playing the MP3 (10 s)     %6.2f %% of one core\n", cpu * 100);
  }

  {
    TFullPlayer player(plugins);
    player.SetVolume(1.0);
    player.AddFile(f.a);
    player.AddFile(f.b);
    player.WaitForScan();
    SinkRecorder rec;
    if (!rec.Start()) return 1;
    int ended = 0;
    QObject::connect(&player, &TFullPlayer::OnTrackEnded, [&] { ++ended; });
    const int64_t t0 = SteadyNs();
    player.Play();
    if (!PumpUntil([&] { return ended >= 2; }, 10000)) {
      std::fprintf(stderr, "the two tracks did not end\n");
      return 1;
    }
    Pump(300);
    rec.Stop();
    const std::vector<int16_t> s = rec.Samples();
    const size_t onset = sound::FirstSound(s, rec.FrameAt(t0));
    const size_t end = sound::EndOfSound(s);
    const double extra = (double(end) - double(onset) - f.wholeFrames) * 1000.0 / kRate;
    const double silence = sound::LongestSilence(s, onset, end) * 1000.0 / kRate;
    std::printf("gap between two tracks of one tone   %6.2f ms (sound %+.2f ms against the source; longest silence %.2f ms)\n",
                std::max(0.0, extra), extra, silence);
  }
  CloseLibraryDatabase();
  return status;
}
