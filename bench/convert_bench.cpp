// The conversion pipeline end to end, as the program runs it: WAV files decoded by the FFmpeg
// input plug-in in the decoder helper, encoded to MP3 (LAME, 192 kbit/s CBR), the new files
// stored in a library and tagged.
//   1. one 300 s file: times real time of the whole pipeline (compare encode_bench's LAME alone)
//   2. 20 files of 30 s with 1 and with 2 jobs: the speed-up
//   3. peak memory of the program and of any one helper during the 20-file job
// usage: convert_bench BIN_DIR   (BIN_DIR: the build's bin/, with cadenzo-decoder and plugins/)
#include <lame/lame.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <vector>

#include "appcore/AppCore.h"
#include "cdaudio/Conversion.h"
#include "core/AppPaths.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"

namespace {
bool Sox(const QString& wav, int seconds, int n) {
  // Tones with noise, so the encoder has something to do; each file a little different.
  return QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                   QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"),
                                                   wav, QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                                                   QString::number(220 + n), QStringLiteral("sine"), QString::number(1375 + n),
                                                   QStringLiteral("whitenoise"), QStringLiteral("vol"), QStringLiteral("0.3")}) == 0;
}

TSongRefs Tracks(const QStringList& paths) {
  TSongRefs songs;
  for (const QString& p : paths) {
    TSongRef s = MakeRef<TSongListData>();
    LoadSongForPath(p, *s, {}, false, true, false, true);
    s->SongTitle = QFileInfo(p).completeBaseName();
    songs.push_back(std::move(s));
  }
  return songs;
}

double Run(const TSongRefs& songs, const QString& out, const TFormatSettings& settings, TConvertEnvironment env, int jobs) {
  QDir(out).removeRecursively();
  env.Jobs = jobs;
  QElapsedTimer t;
  t.start();
  const std::vector<TConvertOutcome> r = RunConversion(Borrow(songs), out + QStringLiteral("/%F"), settings, env);
  const double s = t.nsecsElapsed() / 1e9;
  for (const TConvertOutcome& o : r)
    if (o.Result != erOk) std::fprintf(stderr, "convert_bench: %s\n", qPrintable(o.Error));
  return s;
}

// The samples of a 16-bit stereo RIFF file.
std::vector<short> WavSamples(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  for (qsizetype at = 12; at + 8 <= b.size();) {
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at + 4);
    const qsizetype size = p[0] | p[1] << 8 | p[2] << 16 | qsizetype(p[3]) << 24;
    if (b.mid(at, 4) == "data") {
      std::vector<short> pcm(static_cast<size_t>(std::min(size, b.size() - at - 8) / 2));
      std::memcpy(pcm.data(), b.constData() + at + 8, pcm.size() * 2);
      return pcm;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// LAME alone on the same samples, written to a file: what the pipeline is measured against.
double LameDirect(const std::vector<short>& pcm, const QString& target) {
  QElapsedTimer t;
  t.start();
  lame_global_flags* g = lame_init();
  lame_set_in_samplerate(g, 44100);
  lame_set_num_channels(g, 2);
  lame_set_brate(g, 192);
  lame_set_mode(g, JOINT_STEREO);
  lame_set_quality(g, 5);  // what the "Normal" preset of the settings gives
  lame_init_params(g);
  FILE* out = std::fopen(QFile::encodeName(target).constData(), "wb");
  std::vector<unsigned char> mp3(1 << 16);
  const int frames = static_cast<int>(pcm.size() / 2);
  for (int i = 0; i < frames; i += 1152) {
    const int n = std::min(1152, frames - i);
    const int bytes = lame_encode_buffer_interleaved(g, const_cast<short*>(pcm.data() + 2 * i), n, mp3.data(), static_cast<int>(mp3.size()));
    if (bytes > 0) std::fwrite(mp3.data(), 1, static_cast<size_t>(bytes), out);
  }
  const int bytes = lame_encode_flush(g, mp3.data(), static_cast<int>(mp3.size()));
  if (bytes > 0) std::fwrite(mp3.data(), 1, static_cast<size_t>(bytes), out);
  std::fclose(out);
  lame_close(g);
  return t.nsecsElapsed() / 1e9;
}

long MaxRssKb(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_maxrss;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: convert_bench BIN_DIR\n");
    return 64;
  }
  const QString bin = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir dir;
  QStringList args{QStringLiteral("convert_bench"), QStringLiteral("--home"), dir.path() + QStringLiteral("/home")};
  AppPaths::Init(&args);
  TAppCore core(TCoreParts::FileReader());  // a library in memory: the user's is never touched
  if (!core.Start().isEmpty()) return 2;
  TConvertEnvironment env;
  env.Helper = bin + QStringLiteral("/cadenzo-decoder");
  env.Inputs = {{bin + QStringLiteral("/plugins/in_ffmpeg.so"), {QStringLiteral("WAV")}}};
  TFormatSettings settings = core.Conversion().Encoding;
  settings.ActiveFormat = fiMP3;
  settings.MP3().MP3BitrateType = mbtConstant;
  settings.MP3().MP3BitRate = 192;

  const QString longWav = dir.path() + QStringLiteral("/long.wav");
  QStringList shortWavs;
  bool made = Sox(longWav, 300, 0);
  for (int i = 0; i < 20 && made; ++i) {
    shortWavs << dir.path() + QStringLiteral("/t%1.wav").arg(i, 2, 10, QLatin1Char('0'));
    made = Sox(shortWavs.back(), 30, i);
  }
  if (!made) {
    std::fprintf(stderr, "convert_bench: sox could not make the files\n");
    return 1;
  }
  const QString out = dir.path() + QStringLiteral("/out");
  const TSongRefs twenty = Tracks(shortWavs);
  const double serial = Run(twenty, out, settings, env, 1);
  const double parallel = Run(twenty, out, settings, env, 2);
  std::printf("20 files of 30 s: 1 job %.2f s, 2 jobs %.2f s, speed-up %.2fx (aim >= 1.7x on 2 cores)\n", serial, parallel,
              serial / parallel);
  std::printf("peak memory of the 20-file jobs: program %.1f MB, largest helper or tool %.1f MB (aim <= 100 MB)\n",
              MaxRssKb(RUSAGE_SELF) / 1024.0, MaxRssKb(RUSAGE_CHILDREN) / 1024.0);
  const TSongRefs one = Tracks({longWav});
  const double whole = Run(one, out, settings, env, 1);
  QElapsedTimer t;
  t.start();
  QString error;
  if (ConvertFile(longWav, 1.0, dir.path() + QStringLiteral("/file.mp3"), settings, env, {}, &error) != erOk)
    std::fprintf(stderr, "convert_bench: %s\n", qPrintable(error));
  const double file = t.nsecsElapsed() / 1e9;
  const double direct = LameDirect(WavSamples(longWav), dir.path() + QStringLiteral("/direct.mp3"));
  std::printf("pipeline, 1 file of 300 s 44.1 kHz stereo (52.9 MB) to MP3 CBR 192: %.2f s, %.1fx real time (aim >= 40x)\n", whole,
              300 / whole);
  std::printf("  of which decoding in the helper and encoding (ConvertFile): %.2f s, %.1fx real time\n", file, 300 / file);
  std::printf("LAME alone on the same samples in memory: %.2f s, %.1fx real time; decoding and encoding take %+.1f %% "
              "(aim <= +10 %%), with the library and the tags %+.1f %%\n",
              direct, 300 / direct, (file / direct - 1) * 100, (whole / direct - 1) * 100);
  return 0;
}
