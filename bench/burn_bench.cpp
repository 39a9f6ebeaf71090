// Burning into a BIN/CUE image as the program runs it: MP3 files decoded by the FFmpeg input
// plug-in in the decoder helper into temporary raw files, then written as the image (the
// path a disc takes before libburn gets the same files).
//   one 70-minute disc of 14 MP3s (192 kbit/s, 300 s each): times real time of the whole job,
//   and the shares of decoding and of writing the image
// usage: burn_bench BIN_DIR   (BIN_DIR: the build's bin/, with cadenzo-decoder and plugins/)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "appcore/AppCore.h"
#include "cdaudio/CdBurn.h"
#include "cdaudio/CueImageWriter.h"
#include "core/AppPaths.h"
#include "scanning/SongStore.h"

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
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: burn_bench BIN_DIR\n");
    return 64;
  }
  const QString bin = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir dir;
  QStringList args{QStringLiteral("burn_bench"), QStringLiteral("--home"), dir.path() + QStringLiteral("/home")};
  AppPaths::Init(&args);
  TAppCore core(TCoreParts::FileReader());  // a library in memory: the user's is never touched
  if (!core.Start().isEmpty()) return 2;
  TBurnEnvironment env;
  env.Convert.Helper = bin + QStringLiteral("/cadenzo-decoder");
  env.Convert.Inputs = {{bin + QStringLiteral("/plugins/in_ffmpeg.so"), {QStringLiteral("MP3")}}};
  env.TempDir = dir.path() + QStringLiteral("/tmp");

  // Two different files, seven times each: decoding costs the same for a copy.
  constexpr int kSeconds = 300, kTracks = 14;
  const QStringList mp3s{dir.path() + QStringLiteral("/a.mp3"), dir.path() + QStringLiteral("/b.mp3")};
  for (int i = 0; i < mp3s.size(); ++i)
    if (!MakeMp3(mp3s[i], kSeconds, i)) {
      std::fprintf(stderr, "burn_bench: sox or lame could not make the files\n");
      return 1;
    }
  TSongRefs songs;
  for (int i = 0; i < kTracks; ++i) {
    TSongRef s = MakeRef<TSongListData>();
    LoadSongForPath(mp3s[i % 2], *s, {}, false, true, false, true);
    s->SongTitle = QStringLiteral("Track %1").arg(i + 1);
    songs.push_back(std::move(s));
  }
  TBurnOptions options;
  options.CdText = true;
  const TBurnJob job = BurnJobOf(songs, options);
  TCueImageWriter writer(dir.path() + QStringLiteral("/disc.cue"));

  QElapsedTimer t;
  double writingFrom = -1;
  TBurnControl control;
  control.progress = [&](const QString& text, double) {
    if (writingFrom < 0 && text.startsWith(QStringLiteral("Burning"))) writingFrom = t.nsecsElapsed() / 1e9;
  };
  t.start();
  const TBurnOutcome out = RunBurn(job, writer, env, control);
  const double total = t.nsecsElapsed() / 1e9;
  if (out.Result != erOk) {
    std::fprintf(stderr, "burn_bench: %s\n", qPrintable(out.Error));
    return 1;
  }
  const double audio = kSeconds * kTracks;
  const double image = QFileInfo(writer.BinPath()).size() / 1e6;
  std::printf("image of %d MP3s of %d s (%.0f min, %.1f MB of CD audio): %.2f s, %.1fx real time (aim >= 30x)\n", kTracks,
              kSeconds, audio / 60, image, total, audio / total);
  std::printf("  decoding into temporary files %.2f s (%.1fx real time), writing the image %.2f s\n", writingFrom,
              audio / writingFrom, total - writingFrom);
  return 0;
}
