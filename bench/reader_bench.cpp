// File reader benchmark: ReadSongFromFile over MP3 files with ID3v2.3 + ID3v1 tags (4 MB each,
// made with sox and lame and tagged with mutagen at the first run, kept in the data folder),
// one thread, page cache warm; the same files through TagLib's FileRef with audio properties
// for comparison; then Ogg, FLAC and WMA files through the format registry and readers.
// Usage: reader_bench [mp3 files] [other files] [data folder]  (2000, 500, bench-data).
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <taglib/fileref.h>

#include "core/Settings.h"
#include "formats/FormatsHandler.h"
#include "formats/ReadSong.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/Lists.h"

namespace {
using Clock = std::chrono::steady_clock;

// Runs an external tool and blocks until it ends, with the tool's error output passed through to
// this program's own, and reports whether it succeeded.
bool Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  // The -1 means no timeout. waitForFinished also returns false when the program could not be
  // started, so a missing tool fails the same way as a nonzero exit.
  if (!p.waitForFinished(-1) || p.exitCode() != 0) {
    std::fprintf(stderr, "%s failed\n", qPrintable(program));
    return false;
  }
  return true;
}

// Copies base into n files named prefix<i>.ext, each with its own tags.
const char* kTagScript = R"(
import shutil, sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TYER, TCON, COMM
base, folder, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
for i in range(n):
    path = "%s/f%05d.mp3" % (folder, i)
    shutil.copyfile(base, path)
    tags = ID3()
    tags.add(TIT2(encoding=1, text="Track %d" % i))
    tags.add(TPE1(encoding=1, text="Artist %d" % (i % 100)))
    tags.add(TALB(encoding=1, text="Album %d" % (i % 200)))
    tags.add(TRCK(encoding=1, text="%d/12" % (i % 12 + 1)))
    tags.add(TYER(encoding=1, text="1999"))
    tags.add(TCON(encoding=1, text="(17)Rock"))
    tags.add(COMM(encoding=1, lang="eng", desc="", text="made for the benchmark"))
    tags.save(path, v1=2, v2_version=3)
)";

// Builds one base MP3, then has the Python script make n tagged copies named f00000.mp3,
// f00001.mp3 and so on. The && chain stops at the first step that fails. Deleting the WAV is the
// last step, and a failed delete also makes this return false.
bool MakeMp3s(const QString& folder, int n) {
  // A folder left by an earlier run is reused when it holds at least n copies. With fewer, the
  // whole chain runs again, and the script overwrites copies that already exist.
  if (QDir(folder).entryList({QStringLiteral("f*.mp3")}).size() >= n) return true;
  QDir().mkpath(folder);
  const QString wav = folder + QStringLiteral("/base.wav"), mp3 = folder + QStringLiteral("/base.mp3");
  // 250 s encoded at 128 kbit/s gives 250 * 128000 / 8 = 4,000,000 bytes, which is the 4 MB each
  // file is said to have.
  return Run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                     QStringLiteral("-c"), QStringLiteral("2"), wav, QStringLiteral("synth"),
                                     QStringLiteral("250"), QStringLiteral("pinknoise"), QStringLiteral("vol"),
                                     QStringLiteral("0.3")}) &&
         Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"), wav, mp3}) &&
         Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kTagScript), mp3, folder, QString::number(n)}) &&
         QFile::remove(wav);
}

// Makes n files that take turns as Ogg, FLAC and WMA (i % 3). For example, i = 4 gives kinds[1],
// so the file is o00004.flac. Each one is a copy of one base file per kind.
bool MakeOthers(const QString& folder, int n) {
  if (QDir(folder).entryList({QStringLiteral("o*.*")}).size() >= n) return true;
  QDir().mkpath(folder);
  const char* kinds[][3] = {{"ogg", "-c:a", "libvorbis"}, {"flac", "-c:a", "flac"}, {"wma", "-c:a", "wmav2"}};
  for (int i = 0; i < n; ++i) {
    const auto& k = kinds[i % 3];
    const QString out = folder + QStringLiteral("/o%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(QString::fromLatin1(k[0]));
    const QString base = folder + QStringLiteral("/base.") + QString::fromLatin1(k[0]);
    // ffmpeg runs only the first time each kind is needed and makes a 60 s stereo 440 Hz sine with
    // a title and an artist. Later passes reuse base.<ext>.
    if (!QFile::exists(base) &&
        !Run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                        QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        QStringLiteral("sine=frequency=440:duration=60"), QStringLiteral("-ac"),
                                        QStringLiteral("2"), QString::fromLatin1(k[1]), QString::fromLatin1(k[2]),
                                        QStringLiteral("-metadata"), QStringLiteral("title=Sine"), QStringLiteral("-metadata"),
                                        QStringLiteral("artist=Tone"), base}))
      return false;
    // QFile::copy does not overwrite a target that already exists, and its result is not checked.
    // Copies left by earlier runs stay as they are.
    QFile::copy(base, out);
  }
  return true;
}

// Reads each file into a new song record that has only SongPath set, and returns the seconds taken
// by the whole loop. A file is a failure if the reader returns nonzero or finds no positive
// length.
double ReadAll(const QStringList& files, int* failures) {
  *failures = 0;
  const auto t0 = Clock::now();
  for (const QString& f : files) {
    const TSongRef s = MakeRef<TSongListData>();
    s->SongPath = f;
    if (ReadSongFromFile(*s, {}, false, false, false) != 0 || s->SongLength <= 0) ++*failures;
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Opens each file with audio properties read at Average accuracy and touches the title. The value
// is thrown away, because only the elapsed seconds are returned.
double TagLibAll(const QStringList& files) {
  const auto t0 = Clock::now();
  for (const QString& f : files) {
    TagLib::FileRef ref(QFile::encodeName(f).constData(), true, TagLib::AudioProperties::Average);
    if (!ref.isNull() && ref.tag()) (void)ref.tag()->title();
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Returns full paths in name order. Names starting with "base" are skipped, so the source files
// the copies come from are never timed.
QStringList Files(const QString& folder, const QString& pattern) {
  QStringList out;
  for (const QString& f : QDir(folder).entryList({pattern}, QDir::Files, QDir::Name))
    if (!f.startsWith(QStringLiteral("base"))) out << folder + u'/' + f;
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int mp3s = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int others = argc > 2 ? std::atoi(argv[2]) : 500;
  const QString data = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("bench-data");
  // All test data is made before any timing starts. If either set cannot be made, the program
  // exits with 1.
  if (!MakeMp3s(data + QStringLiteral("/mp3"), mp3s) || !MakeOthers(data + QStringLiteral("/other"), others)) return 1;

  QTemporaryDir lib;
  // The library lives in a temporary folder that is deleted when main returns.
  if (!OpenSqliteLibrary(lib.filePath(QStringLiteral("bench.db"))).isEmpty()) return 1;
  CreateBaseSchema();
  CheckDatabaseVersion();
  DoFirstTimeActions();
  LoadGenreLists();
  // Plugins are looked up in ../bin/plugins, relative to the folder of the executable.
  TFormatHandlers registry(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/plugins"));
  registry.Load();
  // The registry is a local object. The global pointer to it is cleared again before main returns,
  // so the pointer never outlives the object.
  SetFormatRegistry(&registry);

  // mid caps the list at the requested count when the folder holds more copies from an earlier,
  // larger run.
  const QStringList mp3Files = Files(data + QStringLiteral("/mp3"), QStringLiteral("f*.mp3")).mid(0, mp3s);
  int failures = 0;
  ReadAll(mp3Files, &failures);  // warms the page cache and the library's artists and albums
  const double ours = ReadAll(mp3Files, &failures);
  // An untimed TagLib pass, so that both readers are measured under the same warm conditions.
  TagLibAll(mp3Files);
  const double theirs = TagLibAll(mp3Files);
  // Rate = files / seconds. For example, 2000 files in 0.5 s print 4000 files/s. In the next line,
  // a ratio above 1 means ReadSongFromFile took longer than TagLib.
  std::printf("ReadSongFromFile: %lld MP3 files (4 MB, ID3v2.3 + ID3v1), one thread: %.0f files/s (%d failures)\n",
              static_cast<long long>(mp3Files.size()), mp3Files.size() / ours, failures);
  std::printf("TagLib FileRef with audio properties, same files: %.0f files/s; time ratio ours/TagLib = %.2f\n",
              mp3Files.size() / theirs, ours / theirs);

  const QStringList otherFiles = Files(data + QStringLiteral("/other"), QStringLiteral("o*.*")).mid(0, others);
  // The untimed first pass warms the cache for these files too, as it did for the MP3s.
  ReadAll(otherFiles, &failures);
  const double t = ReadAll(otherFiles, &failures);
  std::printf("ReadSongFromFile: %lld Ogg, FLAC and WMA files (60 s each), one thread: %.0f files/s (%d failures)\n",
              static_cast<long long>(otherFiles.size()), otherFiles.size() / t, failures);
  SetFormatRegistry(nullptr);
  SetLibraryConnection(nullptr);
  return 0;
}
