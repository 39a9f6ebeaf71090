// Ripping a disc image with no drive speed limit: 10 tracks of 60 s (600 s of CD audio, 106 MB)
// to WAV with paranoia (overlapped, verified reads) and without, as times real time; and how
// long opening the disc takes (table of contents, CD-Text, disc id).
// usage: rip_bench DIR   (DIR: a scratch folder for the image and the files)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cmath>
#include <cstdio>

#include "scanning/CdDisc.h"
#include "cdaudio/Conversion.h"

namespace {
// At 75 CD frames per second, track t starts at sector t * 60 * 75 = t * 4500.
constexpr int kTracks = 10, kSeconds = 60;

// Writes raw 16-bit stereo 44.1 kHz PCM to bench.bin and a cue sheet for it. Returns the cue path,
// or an empty string if either file cannot be opened.
QString MakeImage(const QString& dir) {
  QFile bin(dir + QStringLiteral("/bench.bin"));
  if (!bin.open(QIODevice::WriteOnly)) return {};
  QString cue = QStringLiteral("FILE \"bench.bin\" BINARY\n");
  // 44100 * 60 * 2 = 5,292,000 samples per track, which is 10.58 MB. Ten tracks make about 106 MB.
  std::vector<int16_t> pcm(static_cast<size_t>(44100) * kSeconds * 2);
  for (int t = 0; t < kTracks; ++t) {
    const int lsn = t * kSeconds * 75;
    // Minutes are lsn / 4500 and seconds are lsn / 75 % 60. Frames are always 00 because each
    // start is a whole second. For example, t = 3 gives lsn 13500 and INDEX 01 03:00:00.
    cue += QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 %2:%3:00\n").arg(t + 1, 2, 10, QLatin1Char('0')).arg(lsn / 4500, 2, 10, QLatin1Char('0')).arg(lsn / 75 % 60, 2, 10, QLatin1Char('0'));
    // The step 0.01 * (t + 1) gives each track its own frequency, so no two tracks hold the same
    // samples.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(0.01 * (t + 1) * static_cast<double>(i)));
    bin.write(reinterpret_cast<const char*>(pcm.data()), static_cast<qint64>(pcm.size() * 2));
  }
  QFile sheet(dir + QStringLiteral("/bench.cue"));
  if (!sheet.open(QIODevice::WriteOnly)) return {};
  sheet.write(cue.toUtf8());
  return sheet.fileName();
}

// Clears the output folder first, then converts tracks 1 to 10 one by one. Errors are printed but
// do not stop the loop. Returns wall-clock seconds.
double RipAll(const QString& cue, const QString& out, bool paranoia) {
  QDir(out).removeRecursively();
  TFormatSettings settings;
  settings.ActiveFormat = fiWAV;
  TConvertEnvironment env;
  env.Rip.Paranoia = paranoia;
  QElapsedTimer t;
  t.start();
  for (int n = 1; n <= kTracks; ++n) {
    QString error;
    if (ConvertFile(CdTrackPath(cue, n), 1.0, out + QStringLiteral("/%1.wav").arg(n), settings, env, {}, &error) != erOk)
      std::fprintf(stderr, "rip_bench: %s\n", qPrintable(error));
  }
  return t.nsecsElapsed() / 1e9;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: rip_bench DIR\n");
    return 64;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(dir);
  const QString cue = MakeImage(dir);
  if (cue.isEmpty()) return 1;
  QElapsedTimer t;
  t.start();
  QString error;
  // The time is averaged over 20 opens. The printed id comes from the last open that succeeded, or
  // is 0 if none did.
  const int opens = 20;
  uint32_t id = 0;
  for (int i = 0; i < opens; ++i)
    if (auto disc = TCdDisc::Open(cue, &error)) id = disc->FreedbId();
  std::printf("opening the image (table, CD-Text, disc id %08x): %.2f ms per open (aim <= 50 ms)\n", id,
              t.nsecsElapsed() / 1e6 / opens);
  const double audio = kTracks * kSeconds;
  const double verified = RipAll(cue, dir + QStringLiteral("/paranoia"), true);
  std::printf("rip of %d tracks, %.0f s of CD audio (%.0f MB), to WAV with paranoia: %.2f s, %.0fx real time (aim >= 40x)\n",
              kTracks, audio, audio * 176400 / 1e6, verified, audio / verified);
  const double burst = RipAll(cue, dir + QStringLiteral("/burst"), false);
  std::printf("the same without paranoia: %.2f s, %.0fx real time (aim >= 100x)\n", burst, audio / burst);
  // Removes the image as well as both rip folders.
  QDir(dir).removeRecursively();
  return 0;
}
