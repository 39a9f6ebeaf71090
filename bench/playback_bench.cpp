// Playback benchmark: a 5-minute 44.1 kHz stereo recording (pink noise, made with sox at the first
// run and kept in the data folder) as MP3 (lame, 192 kbit/s), WMA (ffmpeg wmav2, 192 kbit/s) and
// FLAC, each decoded through its input plug-in (in_cdzmp3, in_cdzwma, in_ffmpeg) and the plug-in
// engine to out_null as fast as it goes ("x real time", best of 3); then, through the player,
// the time from TFullPlayer::Play to out_null's first Write and from SeekFraction to the first
// Write after the Flush (median and worst of 20).
// Usage: playback_bench [data folder] [plug-in folder]  (build/bench-data, build/bin/plugins).
#include <dlfcn.h>
#include <time.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/AppPaths.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "out_null/out_null_record.h"
#include "playback/FullPlayer.h"
#include "playback/WAPluginEngine.h"

namespace {
// Length of the pink-noise fixture in seconds; the sox command and the real-time ratio both use
// it.
constexpr int kSeconds = 300;
// PCM bytes in the fixture: 44100 frames per second times 4 bytes (two 16-bit channels); 300 s
// gives 52,920,000 bytes.
constexpr qint64 kPcmBytes = qint64(kSeconds) * 44100 * 4;

// Monotonic clock in nanoseconds, read the same way on the main and watcher threads, so times
// taken on either can be subtracted.
int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Runs a tool to completion with no time limit, its error output forwarded to ours; a failed
// start, a crash or a non-zero exit prints the command and returns false.
bool Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "%s %s failed\n", qPrintable(program), qPrintable(args.join(u' ')));
    return false;
  }
  return true;
}

// Name to print, fixture file in the data folder, and the file name of the input plug-in expected
// to play it.
struct TFormat {
  const char* name;
  const char* file;
  const char* plugin;
};
const TFormat kFormats[] = {{"MP3", "noise5m.mp3", "in_cdzmp3.so"},
                            {"WMA", "noise5m.wma", "in_cdzwma.so"},
                            {"FLAC", "noise5m.flac", "in_ffmpeg.so"}};

// Each file is made only when it is missing, so later runs reuse them; the WAV comes first because
// the other three are encoded from it.
bool MakeFixtures(const QString& dir) {
  QDir().mkpath(dir);
  const QString wav = dir + QStringLiteral("/noise5m.wav");
  if (!QFileInfo::exists(wav) &&
      !Run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                   QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav, QStringLiteral("synth"),
                                   QString::number(kSeconds), QStringLiteral("pinknoise"), QStringLiteral("vol"),
                                   QStringLiteral("0.5")}))
    return false;
  const QString mp3 = dir + QStringLiteral("/noise5m.mp3"), wma = dir + QStringLiteral("/noise5m.wma"),
                flac = dir + QStringLiteral("/noise5m.flac");
  if (!QFileInfo::exists(mp3) &&
      !Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("192"), wav, mp3}))
    return false;
  if (!QFileInfo::exists(wma) &&
      !Run(QStringLiteral("ffmpeg"), {QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                      wav, QStringLiteral("-c:a"), QStringLiteral("wmav2"), QStringLiteral("-b:a"),
                                      QStringLiteral("192k"), wma}))
    return false;
  // sox chooses FLAC output from the .flac extension.
  if (!QFileInfo::exists(flac) && !Run(QStringLiteral("sox"), {wav, flac})) return false;
  return true;
}

class TNullRecord {
 public:
  explicit TNullRecord(const QString& pluginFolder) {
    // RTLD_NOLOAD finds out_null.so only if it is already loaded, so a TNullRecord must be made
    // after the engine or player that loads it; otherwise lib_ stays null and Ok is false.
    lib_ = dlopen((pluginFolder + QStringLiteral("/out_null.so")).toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!lib_) return;
    get_ = reinterpret_cast<cdz_out_null_get_record_fn>(dlsym(lib_, "cdz_out_null_get_record"));
    reset_ = reinterpret_cast<cdz_out_null_reset_fn>(dlsym(lib_, "cdz_out_null_reset"));
  }
  // A successful RTLD_NOLOAD dlopen still takes a reference, and dlclose gives back only that one.
  ~TNullRecord() {
    if (lib_) dlclose(lib_);
  }
  // Get and Reset call through both pointers with no check, so they may be used only when this
  // holds.
  bool Ok() const { return get_ && reset_; }
  // Returns a copy of the record as it is at the moment of the call.
  cdz_out_null_record Get() const { return *get_(); }
  void Reset() const { reset_(); }

 private:
  void* lib_ = nullptr;
  cdz_out_null_get_record_fn get_ = nullptr;
  cdz_out_null_reset_fn reset_ = nullptr;
};

// Spins until out_null has taken a Write (and, with flushed, a Flush before it); the time then,
// or 0 after 10 s without one.
int64_t FirstWriteNs(const TNullRecord& record, bool flushed) {
  // The deadline is 10 s ahead; the loop polls without sleeping, so the time returned lies as
  // close to the Write as polling allows.
  const int64_t end = NowNs() + 10000000000;
  for (;;) {
    const cdz_out_null_record r = record.Get();
    const int64_t now = NowNs();
    // The counters run from the last Reset, so with flushed a run counts only once a Flush has
    // been seen after that Reset.
    if (r.writes > 0 && (!flushed || r.flushes > 0)) return now;
    if (now > end) return 0;
  }
}

// Waits until out_null has taken nothing new for 30 ms (the decoder is draining at the end).
void WaitDecoded(const TNullRecord& record) {
  // total_bytes is sampled every 30 ms; two equal non-zero samples end the wait. E.g. samples
  // 1000, 5000, 5000 return at the third.
  int64_t last = -1;
  for (;;) {
    const int64_t now = record.Get().total_bytes;
    if (now == last && now > 0) return;
    last = now;
    // Events are served between samples so queued work of the engine and player can go on.
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

// ms is taken by value and sorted; with 20 runs the median is index 10, the upper of the two
// middle values, and the worst is the last.
void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-32s median %7.2f ms   worst %7.2f ms   (%zu runs)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString exeDir = QCoreApplication::applicationDirPath();
  // "/playback" is added both to a given folder and to the default one beside the executable.
  const QString data = (argc > 1 ? QString::fromLocal8Bit(argv[1]) : exeDir + QStringLiteral("/../bench-data")) +
                       QStringLiteral("/playback");
  // The plug-in folder is made absolute; the engine, the players and TNullRecord all get this same
  // path.
  const QString plugins = QDir(argc > 2 ? QString::fromLocal8Bit(argv[2]) : exeDir + QStringLiteral("/../bin/plugins"))
                              .absolutePath();
  if (!MakeFixtures(data)) return 1;

  QTemporaryDir home;
  AppPaths::InitWithHome(home.path());
  // The SQLite library is opened in the temporary home, given its schema, and out_null set as the
  // output plug-in, all before the engine and players below are created.
  if (const QString e = OpenSqliteLibrary(home.filePath(QStringLiteral("Cadenzo.db"))); !e.isEmpty()) {
    std::fprintf(stderr, "cannot open a library: %s\n", qPrintable(e));
    return 1;
  }
  CreateBaseSchema();
  CheckDatabaseVersion();
  EditSettings([](TSettingsValues& s) { s.OutputPlugin = QStringLiteral("out_null.so"); });

  std::printf("input: %d s of 44.1 kHz 16-bit stereo pink noise (%lld bytes of PCM), output out_null\n", kSeconds,
              static_cast<long long>(kPcmBytes));
  int status = 0;
  {
    // The engine lives only in this block, so it is gone before each format's player is created
    // further down.
    TWAPluginEngine engine(plugins);
    const TNullRecord record(plugins);
    if (!engine.CurrentOutput() || !record.Ok()) {
      std::fprintf(stderr, "no out_null in %s\n", qPrintable(plugins));
      return 1;
    }
    QEventLoop loop;
    // Each Play runs loop.exec until the engine reports the end of the track, so one run's time
    // covers the whole decode.
    engine.OnEndOfTrack = [&] { loop.quit(); };
    for (const TFormat& f : kFormats) {
      const QString path = data + u'/' + QString::fromLatin1(f.file);
      // best starts far above any real time; if Play never starts, input stays empty and the
      // format is reported as played by nothing.
      double best = 1e9;
      qint64 bytes = 0;
      QString input;
      for (int run = 0; run < 3; ++run) {
        record.Reset();
        const int64_t t0 = NowNs();
        engine.Play(path);
        // If Play does not start, the remaining runs of this format are skipped.
        if (!engine.IsPlaying()) break;
        if (engine.CurrentInput()) input = QFileInfo(engine.CurrentInput()->Path).fileName();
        loop.exec();
        // Best of the runs in seconds; e.g. 300 s decoded in 2.5 s prints 120.0 x real time.
        best = std::min(best, double(NowNs() - t0) / 1e9);
        // bytes holds the count from the last completed run.
        bytes = record.Get().total_bytes;
        engine.Stop();
      }
      // A format played by any plug-in other than the expected one is reported, sets the exit
      // status to 1, and prints no timing; the other formats still run.
      if (input != QLatin1String(f.plugin)) {
        std::fprintf(stderr, "%s: played by %s, not %s\n", f.name, qPrintable(input.isEmpty() ? QStringLiteral("nothing") : input),
                     f.plugin);
        status = 1;
        continue;
      }
      std::printf("decode %-4s via %-13s %8.1f x real time   (%.3f s for %lld of %lld bytes, %lld file bytes)\n", f.name,
                  f.plugin, kSeconds / best, best, static_cast<long long>(bytes), static_cast<long long>(kPcmBytes),
                  static_cast<long long>(QFileInfo(path).size()));
    }
  }

  // Latencies through the player, for each format.
  for (const TFormat& f : kFormats) {
    // Each format gets a fresh player and record, so none carries state from the format before it.
    TFullPlayer player(plugins);
    const TNullRecord record(plugins);
    if (!record.Ok()) return 1;
    // The track stays playing after it has been decoded, so seeks land in a playing track.
    player.Engine()->SetConfigOverride(QStringLiteral("Player"), QStringLiteral("NullDrainMs"), QStringLiteral("600000"));
    player.AddFile(data + u'/' + QString::fromLatin1(f.file));
    // The file is scanned into the player before Play is timed.
    player.WaitForScan();
    std::vector<double> play, seek;
    for (int run = 0; run < 20; ++run) {
      // Each run stops and resets the player, serves pending events, and clears the record, so the
      // first Write counted belongs to this run's Play.
      player.StopAndReset();
      QCoreApplication::processEvents();
      record.Reset();
      std::atomic<int64_t> firstWrite{0};
      // The watcher starts polling before t0 and Play, so a Write made inside Play is still
      // caught; join waits for that Write or for the 10 s limit.
      std::thread watch([&] { firstWrite = FirstWriteNs(record, false); });
      const int64_t t0 = NowNs();
      player.Play();
      watch.join();
      if (firstWrite == 0) {
        std::fprintf(stderr, "%s: nothing was written after Play\n", f.name);
        return 1;
      }
      play.push_back(double(firstWrite - t0) / 1e6);
    }
    // Waiting for the decode to drain keeps the seek timings free of writes left over from the
    // initial play.
    WaitDecoded(record);
    for (int run = 0; run < 20; ++run) {
      record.Reset();
      const int64_t t0 = NowNs();
      // Targets run from 0.5 up to 0.5 + 0.45 × 19/20 = 0.9275 of the track; e.g. run 10 seeks to
      // 0.725.
      player.SeekFraction(0.5 + 0.45 * run / 20.0);
      const int64_t written = FirstWriteNs(record, true);
      if (written == 0) {
        std::fprintf(stderr, "%s: nothing was written after the seek\n", f.name);
        return 1;
      }
      seek.push_back(double(written - t0) / 1e6);
      // Draining after each seek lets the next Reset start from an output that has gone quiet.
      WaitDecoded(record);
    }
    player.StopAndReset();
    Report(qPrintable(QStringLiteral("play to first write %1").arg(QString::fromLatin1(f.name))), play);
    Report(qPrintable(QStringLiteral("seek to first write %1").arg(QString::fromLatin1(f.name))), seek);
  }
  CloseLibraryDatabase();
  return status;
}
