// Scan benchmark: N MP3 files (default 10,000; 500 artists, 1,000 albums, ID3v2 tags, 24 KB
// each) are made once under the data folder, then scanned with cadenzo-cli:
//   first scan into a fresh library (3 runs, median files/s, peak resident memory),
//   rescan of the same unchanged files (3 runs, median files/s),
//   the first scan again on a worker thread with the progress display (the window's path).
// Usage: scan_bench CADENZO_CLI DATA_DIR [files]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Builds one ID3v2.3 text frame: a 4-byte id, a plain 32-bit big-endian size, two flag bytes, then
// a body that starts with encoding byte 0 (Latin-1). For example, "Track 7" makes an 8-byte body,
// so the size bytes are 00 00 00 08.
QByteArray Frame(const char* id, const QByteArray& text) {
  QByteArray body = QByteArray(1, '\0') + text;  // Latin-1
  QByteArray f(id, 4);
  const auto n = static_cast<quint32>(body.size());
  f += static_cast<char>(n >> 24);
  f += static_cast<char>(n >> 16);
  f += static_cast<char>(n >> 8);
  f += static_cast<char>(n);
  f += QByteArray(2, '\0');
  return f + body;
}

// Puts a version 3.0 tag header with no flags in front of the frames. The tag size is written as
// four bytes of 7 bits each. For example, 300 gives 00 00 02 2C.
QByteArray Id3(int i, int files) {
  // Album is i % 1000 and artist is album % 500, so each artist has two albums. For example, i =
  // 1234 and i = 1734 both map to artist 234, on albums 234 and 734.
  const int album = i % 1000, artist = album % 500;
  QByteArray frames = Frame("TIT2", "Track " + QByteArray::number(i)) + Frame("TPE1", "Artist " + QByteArray::number(artist)) +
                      Frame("TALB", "Album " + QByteArray::number(album)) +
                      Frame("TRCK", QByteArray::number(i / 1000 + 1) + '/' + QByteArray::number(files / 1000)) +
                      Frame("TYER", QByteArray::number(1960 + artist % 60));
  const auto n = static_cast<quint32>(frames.size());
  QByteArray h("ID3\x03\x00\x00", 6);
  for (int shift : {21, 14, 7, 0}) h += static_cast<char>((n >> shift) & 0x7f);
  return h + frames;
}

// Makes the file set once per file count. The stamp file is written last, so a run that stopped
// partway is found incomplete and rebuilt from scratch.
bool MakeData(const QString& dir, int files) {
  const QString stamp = dir + QStringLiteral("/.complete-%1").arg(files);
  if (QFile::exists(stamp)) return true;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  // The tone files go in the parent of the data folder, so the scans never see them.
  const QString wav = dir + QStringLiteral("/../tone.wav"), mp3 = dir + QStringLiteral("/../tone.mp3");
  if (QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                QStringLiteral("-c"), QStringLiteral("2"), wav, QStringLiteral("synth"),
                                                QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("440")}) != 0 ||
      QProcess::execute(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("96"),
                                                 wav, mp3}) != 0)
    return false;
  QFile in(mp3);
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QByteArray audio = in.readAll();
  // Every file shares the same 2 s of 96 kbit/s audio and differs only in its tag. TRCK counts one
  // step per 1000 files, so with 10,000 files, i = 1234 is "2/10".
  for (int i = 0; i < files; ++i) {
    const int album = i % 1000, artist = album % 500;
    const QString folder = dir + QStringLiteral("/Artist %1/Album %2").arg(artist, 3, 10, QChar(u'0')).arg(album, 4, 10, QChar(u'0'));
    QDir().mkpath(folder);
    QFile out(folder + QStringLiteral("/%1 Track %2.mp3").arg(i / 1000 + 1, 2, 10, QChar(u'0')).arg(i));
    if (!out.open(QIODevice::WriteOnly) || out.write(Id3(i, files) + audio) < 0) return false;
  }
  QFile(stamp).open(QIODevice::WriteOnly);
  return true;
}

struct TRun {
  double filesPerSecond = 0;
  long peakKb = 0;
};

// Runs the command-line scan and reads "files/s" from its summary line.
TRun Scan(const QString& cli, const QString& home, const QString& data, bool threaded) {
  // Each call launches a separate cadenzo-cli process, so its peak memory is that process's own.
  QStringList args{QStringLiteral("--home"), home, QStringLiteral("scan")};
  if (threaded) args << QStringLiteral("--threaded");
  args << data;
  // argv points into the buffers held by raw, so raw must outlive the execv call. The nullptr ends
  // the list as execv requires.
  std::vector<QByteArray> raw{QFile::encodeName(cli)};
  for (const QString& a : args) raw.push_back(QFile::encodeName(a));
  std::vector<char*> argv;
  for (QByteArray& a : raw) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return {};
  // The child sends its stdout into the pipe and runs the CLI. It exits with 127 if execv fails.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFd[1], STDOUT_FILENO);
    ::close(pipeFd[0]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFd[1]);
  QByteArray out;
  char buf[4096];
  // The output is read to EOF before waiting, so the child never blocks on a full pipe.
  for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  ::close(pipeFd[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  TRun r;
  r.peakKb = usage.ru_maxrss;
  // The number after the last "files/s " is parsed. If that text is missing, or other text follows
  // the number, the rate stays 0.
  const qsizetype at = out.lastIndexOf("files/s ");
  if (at >= 0) r.filesPerSecond = out.mid(at + 8).trimmed().toDouble();
  std::fputs(out.constData(), stdout);
  return r;
}

// v is taken by copy and sorted. For the three runs, the median is the element at index 1.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: scan_bench CADENZO_CLI DATA_DIR [files]\n");
    return 64;
  }
  const QString cli = QString::fromLocal8Bit(argv[1]), data = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
  // The file count is raised to at least 100.
  const int files = argc > 3 ? std::max(100, std::atoi(argv[3])) : 10000;
  if (!MakeData(data, files)) {
    std::fprintf(stderr, "scan_bench: cannot make the files\n");
    return 1;
  }
  // Warm the page cache.
  { QTemporaryDir warm; Scan(cli, warm.path(), data, false); }
  std::vector<double> first, rescan, threaded;
  long peakKb = 0;
  QTemporaryDir last;
  // Each run gets a fresh home and so an empty library. Only the third run's home is then scanned
  // three more times, which measures rescans of unchanged files. Peak memory is taken from the
  // first scans only.
  for (int run = 0; run < 3; ++run) {
    QTemporaryDir home;
    const TRun r = Scan(cli, home.path(), data, false);
    first.push_back(r.filesPerSecond);
    peakKb = std::max(peakKb, r.peakKb);
    if (run == 2) {
      for (int i = 0; i < 3; ++i) rescan.push_back(Scan(cli, home.path(), data, false).filesPerSecond);
    }
  }
  // The worker-thread scans also start from empty homes each time, so they can be compared with
  // the first scans.
  for (int run = 0; run < 3; ++run) {
    QTemporaryDir home;
    threaded.push_back(Scan(cli, home.path(), data, true).filesPerSecond);
  }
  std::printf("first scan: %d files, median %.0f files/s (aim >= 15000), peak memory %.1f MB (aim <= 150)\n", files,
              Median(first), peakKb / 1024.0);
  std::printf("rescan: %d unchanged files, median %.0f files/s (aim >= 100000)\n", files, Median(rescan));
  std::printf("first scan on a worker with progress: median %.0f files/s (%.1f %% of the direct scan)\n",
              Median(threaded), 100.0 * Median(threaded) / Median(first));
  return 0;
}
