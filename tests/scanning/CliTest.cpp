// cadenzo-cli as a user runs it: scan, stats and info, with their output and exit status.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <QDir>
#include <QProcess>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <sqlite3.h>
#include <future>
#include <gtest/gtest.h>

#include "core/FileNames.h"
#include "formats/TagFixtures.h"
#include "support/TestSupport.h"

// Runs the built program in a scratch home with one tagged MP3 and one damaged WAV in a folder
// whose name holds an apostrophe, then checks the counters of three scans, the lines of stats, the
// JSON lines of info, and the status codes 0, 1 and 2 that each case must give.
TEST(Cli, ScanStatsAndInfo) {
  TempHome home;
  const QString music = home.file(QStringLiteral("music/Band's Best"));
  QDir().mkpath(music);
  // A 3-second tone; every length checked below (3000 ms, within 100) comes from it.
  tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 3);
  // lame encodes the tone with a non-ASCII title, an artist and track 4, which info must give back
  // unchanged in its JSON.
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("Première"),
                                        QStringLiteral("--ta"), QStringLiteral("Band"), QStringLiteral("--tn"),
                                        QStringLiteral("4"), home.file(QStringLiteral("tone.wav")),
                                        music + QStringLiteral("/a.mp3")});
  // A RIFF/WAVE header followed by junk and 30000 filler bytes: it starts like a WAV but holds no
  // readable audio, so it can only fail when read.
  WriteAll(music + QStringLiteral("/broken.wav"), QByteArray("RIFF\x10\0\0\0WAVEjunk", 16) + QByteArray(30000, 'x'));
  const QString lib = home.file(QStringLiteral("lib"));
  // WAV is not among the default scan types: broken.wav is not examined as audio, only counted.
  TCliResult r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("scan"), home.file(QStringLiteral("music"))});
  // The first scan creates the library under lib and every later check reads it, so a failure here
  // stops the test.
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // Only the MP3 is added and broken.wav counts as skipped. The line goes on with timings that
  // vary, so only its start is compared.
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("added 1, updated 0, unchanged 0, skipped 1, failed 0, seconds ")))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("files/s "))) << r.out.toStdString();
  // A file named on the command line is read whatever its type; a bad one is counted and named.
  r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("scan"), home.file(QStringLiteral("music")),
           music + QStringLiteral("/broken.wav")});
  // Status stays 0 although a file failed. The counters trace as a.mp3 unchanged, broken.wav
  // skipped by the folder walk and failed when named: 1 + 1 + 1.
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("added 0, updated 0, unchanged 1, skipped 1, failed 1,"))) << r.out.toStdString();
  // The failure goes to standard error with the full path of the file.
  EXPECT_TRUE(r.err.contains(QStringLiteral("failed: ") + music + QStringLiteral("/broken.wav"))) << r.err.toStdString();
  // A path that does not exist: status 1, the rest is still scanned.
  r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("scan"), home.file(QStringLiteral("nowhere")),
           home.file(QStringLiteral("music"))});
  // The missing path sets status 1, yet the counters show that the folder after it was still
  // walked.
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.contains(QStringLiteral("unchanged 1"))) << r.out.toStdString();

  // stats only reads the library: one track and its one artist are in it, and "mounted" appears
  // somewhere in its output.
  r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("stats")});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.contains(QStringLiteral("tracks 1\n"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("artists 1\n"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("mounted"))) << r.out.toStdString();

  // info runs without --home. It reads the files directly and prints one JSON object per line in
  // argument order, error objects included.
  r = RunCli({QStringLiteral("info"), music + QStringLiteral("/a.mp3"), music + QStringLiteral("/broken.wav"),
           home.file(QStringLiteral("none.mp3"))});
  // Status 1 because two of the three files failed, while the good file still gets its line.
  EXPECT_EQ(r.code, 1);
  const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
  // ASSERT because the indexing below needs exactly three lines.
  ASSERT_EQ(lines.size(), 3);
  const QJsonObject a = QJsonDocument::fromJson(lines[0].toUtf8()).object();
  EXPECT_EQ(a[QStringLiteral("title")].toString(), QStringLiteral("Première"));
  EXPECT_EQ(a[QStringLiteral("artist")].toString(), QStringLiteral("Band"));
  EXPECT_EQ(a[QStringLiteral("track")].toInt(), 4);
  EXPECT_EQ(a[QStringLiteral("sample_rate")].toInt(), 44100);
  EXPECT_EQ(a[QStringLiteral("channels")].toInt(), 2);
  EXPECT_NEAR(a[QStringLiteral("length_ms")].toInt(), 3000, 100);
  // broken.wav gives an error object whose text is not fixed here; a missing file gives the fixed
  // text "no such file".
  EXPECT_TRUE(QJsonDocument::fromJson(lines[1].toUtf8()).object().contains(QStringLiteral("error")));
  EXPECT_EQ(QJsonDocument::fromJson(lines[2].toUtf8()).object()[QStringLiteral("error")].toString(),
            QStringLiteral("no such file"));

  // A library that cannot be opened: status 2.
  QDir().mkpath(home.file(QStringLiteral("bad")));
  // 4096 bytes of 'z' where the database should be are not an SQLite file, so stats cannot open
  // the library and exits with 2, a status kept apart from the per-file status 1.
  WriteAll(home.file(QStringLiteral("bad/Cadenzo.db")), QByteArray(4096, 'z'));
  r = RunCli({QStringLiteral("--home"), home.file(QStringLiteral("bad")), QStringLiteral("stats")});
  EXPECT_EQ(r.code, 2) << r.err.toStdString();
}

namespace {
// Writes v as four bytes, most significant first, as ID3v2.3 frame sizes and the VBRI fields need.
// For example, 400000 gives 00 06 1A 80.
QByteArray BigEndian32(quint32 v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  return QByteArray(bytes, 4);
}

// An ID3v2.3 tag of the frames (id, content) in order.
QByteArray Id3v23(const std::vector<std::pair<const char*, QByteArray>>& frames) {
  // Each frame is its 4-character id, a plain big-endian content size, two zero flag bytes and the
  // content. An empty content, as for POPM below, still gives a 10-byte frame.
  QByteArray body;
  for (const auto& [id, content] : frames) body += QByteArray(id) + BigEndian32(content.size()) + QByteArray(2, '\0') + content;
  const quint32 n = body.size();
  // The tag size in the header is synchsafe, with seven bits per byte and the high bit clear. A
  // 300-byte body gives 0, 0, 2, 44, since 2 * 128 + 44 = 300.
  const char size[4] = {char(n >> 21 & 0x7F), char(n >> 14 & 0x7F), char(n >> 7 & 0x7F), char(n & 0x7F)};
  // "ID3", version 3 revision 0, no flags, then the size. No padding follows the frames, so the
  // audio starts right after the last frame.
  return QByteArray("ID3\x03\0\0", 6) + QByteArray(size, 4) + body;
}

// A text frame's content: encoding byte 0 (ISO-8859-1), then the text without a terminator.
QByteArray Latin1Text(const char* text) { return QByteArray(1, '\0') + text; }

// Parses one output line. A line that is not a JSON object gives an empty object, so the field
// checks fail rather than crash.
QJsonObject InfoOf(const QString& line) { return QJsonDocument::fromJson(line.toUtf8()).object(); }
}  // namespace

// info reads what a scan reads, without a library and without creating one: files that crashed
// it, damaged files other readers still read, and plainly wrong lengths.
TEST(Cli, InfoReadsOutsideFilesWithoutALibrary) {
  // Builds MP3 files with odd tags or headers by hand and FLAC, Ogg, Opus and MP4 files with
  // ffmpeg. One info run with --home covers them all, and the test checks each line's tags and
  // technical data, the two files that must fail, and that no library file appeared.
  TempHome home;
  const QString dir = home.file(QStringLiteral("files/"));
  QDir().mkpath(dir);
  const QString wav = dir + QStringLiteral("tone.wav");
  // The rate and channel count given here are what the cases expect back: 44100 Hz (48000 for Opus
  // and the AC-3 file) and 2 channels.
  tagtest::MakeTone(wav, 3, 44100, 2);
  // Plain CBR frames, no Xing header, no tag: the first frame is at 0.
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-t"), QStringLiteral("-b"),
                                        QStringLiteral("128"), wav, dir + QStringLiteral("plain.mp3")});
  // These raw frames are the audio that every hand-made MP3 below shares, so each of them should
  // measure about 3000 ms.
  const QByteArray audio = ReadAll(dir + QStringLiteral("plain.mp3"));
  // At 128 kbit/s, 3 seconds are about 128000 * 3 / 8 = 48000 bytes; less than 40000 would mean
  // the encoding went wrong.
  ASSERT_GT(audio.size(), 40000);

  // An empty POPM frame before readable frames, and a genre written as "(17)", from which the case
  // table expects Rock.
  WriteAll(dir + QStringLiteral("empty-popm.mp3"),
           Id3v23({{"POPM", {}}, {"TIT2", Latin1Text("Title")}, {"TPE1", Latin1Text("Artist")}, {"TCON", Latin1Text("(17)")}}) + audio);
  // The same genre as a bare number, without parentheses.
  WriteAll(dir + QStringLiteral("genre-number.mp3"), Id3v23({{"TCON", Latin1Text("17")}}) + audio);
  // An ID3v1 tag: "TAG", empty text fields, and genre byte 17 as its last byte. It is appended
  // after the audio, where such a tag sits.
  QByteArray v1(128, '\0');
  v1.replace(0, 3, "TAG");
  v1[127] = 17;
  WriteAll(dir + QStringLiteral("v1-genre.mp3"), audio + v1);
  // TLEN claims 600000 ms; the case expects about 3000, the length the frames give.
  WriteAll(dir + QStringLiteral("wrong-tlen.mp3"), Id3v23({{"TLEN", Latin1Text("600000")}}) + audio);
  QByteArray vbri = audio;  // a VBRI header of 1000 frames after the side information
  // Offset 36 lies after the 4-byte frame header and the 32 bytes of side information of an MPEG-1
  // stereo frame. The 18 bytes written replace 18, so the file keeps its size. The header counts
  // 1000 frames, which the case turns into 1000 * 1152 * 1000 / 44100 = 26122 ms.
  vbri.replace(36, 18, QByteArray("VBRI\0\x01\0\0\0\x50", 10) + BigEndian32(400000) + BigEndian32(1000));
  WriteAll(dir + QStringLiteral("vbri.mp3"), vbri);
  // Bytes from a fixed formula, the same on every run, in which info is expected to find neither a
  // tag nor a frame.
  QByteArray noise(20000, '\0');
  for (int i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919) % 251 ^ 0x55);
  WriteAll(dir + QStringLiteral("noise.mp3"), noise);
  // A header whose size bytes are all 0x7F declares the largest synchsafe size, 268435455 bytes,
  // while the file has only 110, so the tag cannot be whole.
  WriteAll(dir + QStringLiteral("huge-tag.mp3"), QByteArray("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10) + noise.left(100));

  // Each call encodes the same tone. args goes between the input and the output file, so it can
  // set codec, rate or metadata.
  const auto ffmpeg = [&](QStringList args, const QString& out) {
    tagtest::Run(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                       QStringLiteral("-i"), wav} + args + QStringList{out});
  };
  const QStringList tags{QStringLiteral("-metadata"), QStringLiteral("title=T"), QStringLiteral("-metadata"),
                         QStringLiteral("artist=A"), QStringLiteral("-metadata"), QStringLiteral("album=B"),
                         QStringLiteral("-metadata"), QStringLiteral("genre=Jazz")};
  // ffmpeg picks the container from the extension, and each file gets title T, artist A, album B
  // and genre Jazz.
  for (const char* type : {"flac", "ogg", "opus", "m4a"}) ffmpeg(tags, dir + QStringLiteral("tagged.") + QLatin1String(type));
  // A FLAC file with an empty APPLICATION block after STREAMINFO (TagLib refuses it).
  QByteArray flac = ReadAll(dir + QStringLiteral("tagged.flac"));
  // The high bit of byte 4 is the last-block flag of the first metadata block, STREAMINFO. It must
  // be clear, so that another block follows and the inserted one keeps the chain valid.
  ASSERT_TRUE(flac.startsWith("fLaC") && (flac[4] & 0x80) == 0);
  // 42 = 4 bytes "fLaC" + a 4-byte block header + 34 bytes of STREAMINFO. The inserted header is
  // type 2 (APPLICATION), not last, with length 0.
  flac.insert(42, QByteArray("\x02\0\0\0", 4));
  WriteAll(dir + QStringLiteral("short-block.flac"), flac);
  // MP4 with AC-3 audio at 48 kHz, whose technical data TagLib does not know.
  ffmpeg({QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-c:a"), QStringLiteral("ac3")}, dir + QStringLiteral("ac3.m4a"));

  const QString lib = home.file(QStringLiteral("lib"));
  // One expected info line; file is relative to dir.
  struct Case {
    const char* file;
    const char* title;  // an untagged file shows its name
    const char* artist;
    const char* genre;
    int lengthMs;  // 0: not checked
    int rate;      // 0: not checked
  };
  // The order here is the order of the output lines, which the loop and lines[6] rely on.
  const Case cases[] = {
      {"empty-popm.mp3", "Title", "Artist", "Rock", 3000, 44100},
      {"genre-number.mp3", "genre-number", "", "Rock", 3000, 44100},
      {"v1-genre.mp3", "v1-genre", "", "Rock", 3000, 44100},
      {"wrong-tlen.mp3", "wrong-tlen", "", "", 3000, 44100},
      {"vbri.mp3", "vbri", "", "", 1000 * 1152 * 1000 / 44100, 44100},
      {"tagged.flac", "T", "A", "Jazz", 3000, 44100},
      {"tagged.ogg", "T", "A", "Jazz", 3000, 44100},
      {"tagged.opus", "T", "A", "Jazz", 3000, 48000},
      {"tagged.m4a", "T", "A", "Jazz", 3000, 44100},
      {"short-block.flac", "T", "A", "Jazz", 3000, 44100},
      {"ac3.m4a", "ac3", "", "", 3000, 48000},
  };
  QStringList args{QStringLiteral("--home"), lib, QStringLiteral("info")};
  for (const Case& c : cases) args << dir + QLatin1String(c.file);
  // The two files that must fail come after all cases, so lines.size() - 2 and back() find them.
  args << dir + QStringLiteral("noise.mp3") << dir + QStringLiteral("huge-tag.mp3");
  const TCliResult r = RunCli(args);
  EXPECT_EQ(r.code, 1) << r.err.toStdString();  // noise.mp3 is no MP3 file
  const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
  // One line per file, failures included, since failure lines are JSON objects with an error
  // field.
  ASSERT_EQ(lines.size(), std::size(cases) + 2) << r.out.toStdString() << r.err.toStdString();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const QJsonObject o = InfoOf(lines[static_cast<int>(i)]);
    SCOPED_TRACE(c.file);
    // ASSERT ends this case at an error line, whose other fields would be missing.
    ASSERT_FALSE(o.contains(QStringLiteral("error"))) << lines[static_cast<int>(i)].toStdString();
    EXPECT_EQ(o[QStringLiteral("title")].toString(), QLatin1String(c.title));
    EXPECT_EQ(o[QStringLiteral("artist")].toString(), QLatin1String(c.artist));
    EXPECT_EQ(o[QStringLiteral("genre")].toString(), QLatin1String(c.genre));
    // The tolerance is 60 ms. The VBRI case expects about 26122 ms, far from the 3000 ms the
    // frames alone would give, so its length must come from the header.
    EXPECT_NEAR(o[QStringLiteral("length_ms")].toInt(), c.lengthMs, 60);
    EXPECT_EQ(o[QStringLiteral("sample_rate")].toInt(), c.rate);
    EXPECT_EQ(o[QStringLiteral("channels")].toInt(), 2);
    // Only a lower bound, because bitrates differ per format; Ogg is checked exactly below.
    EXPECT_GT(o[QStringLiteral("bitrate")].toInt(), 1000);
  }
  // Ogg Vorbis shows its nominal bitrate (quality 3: 112 kbit/s), not the average of a short sine.
  EXPECT_EQ(InfoOf(lines[6])[QStringLiteral("bitrate")].toInt(), 112000) << lines[6].toStdString();
  for (const QString& failed : {lines[lines.size() - 2], lines.back()})  // no audio, no (whole) tag
    EXPECT_TRUE(InfoOf(failed)[QStringLiteral("error")].toString().contains(QStringLiteral("no ID3 tag and no MPEG audio frame")))
        << failed.toStdString();
  EXPECT_FALSE(QFile::exists(lib + QStringLiteral("/Cadenzo.db")));  // no library made
}

// A library on a full disk: the tracks it did not take are counted as failed and named, the
// scan says why and ends with status 2, and what it reported as added is what is stored.
TEST(Cli, AScanThatCannotStoreItsTracksSaysSo) {
  // Mounts a small tmpfs for the library database, fills a folder with 3000 names of one MP3, and
  // scans as the mount grows from 400k to 900k and then to 8m.
  TempHome home;
  const QString disk = home.file(QStringLiteral("disk"));
  // Mounting may not be allowed where the test runs; the test then skips rather than fails.
  TestMount mount(disk, TestMount::Tmpfs("400k"));
  if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";

  const QString music = home.file(QStringLiteral("music/"));
  QDir().mkpath(music);
  tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 2);
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("Tone"),
                                        home.file(QStringLiteral("tone.wav")), music + QStringLiteral("0000.mp3")});
  // Hard links give 3000 distinct paths, each its own row, without encoding 3000 files.
  for (int i = 1; i < 3000; ++i)  // names of their own, one file's bytes
    ASSERT_EQ(::link(QFile::encodeName(music + QStringLiteral("0000.mp3")).constData(),
                     QFile::encodeName(music + QStringLiteral("%1.mp3").arg(i, 4, 10, QLatin1Char('0'))).constData()),
              0);
  QDir().mkpath(home.file(QStringLiteral("lib")));
  // DBName puts the database on the small mount while the settings stay in lib.
  home.write(QStringLiteral("lib/Cadenzo.ini"),
             "[System]\nDBName=" + (disk + QStringLiteral("/Cadenzo.db")).toUtf8() + "\n[Options]\ndoIgnoreShorterKB=0\n");
  // Too small for more than the empty library: not even the medium's row is stored.
  TCliResult r = RunCli({QStringLiteral("--home"), home.file(QStringLiteral("lib")), QStringLiteral("scan"), music});
  // Status 2, the library status, not the per-file status 1.
  EXPECT_EQ(r.code, 2) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("the library did not take every track: "))) << r.err.toStdString();

  // Room for the library and some of the tracks.
  ASSERT_EQ(std::system(("mount -o remount,size=900k '" + disk.toLocal8Bit() + "'").constData()), 0);
  // After the remount to 900k, the same scan stores what fits and is then refused.
  r = RunCli({QStringLiteral("--home"), home.file(QStringLiteral("lib")), QStringLiteral("scan"), music});
  EXPECT_EQ(r.code, 2) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("the library did not take every track: "))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("failed: ") + music)) << r.err.toStdString();
  // updated, unchanged and skipped must be 0, because the first scan stored nothing and every file
  // is an MP3.
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("^added (\\d+), updated 0, unchanged 0, skipped 0, failed (\\d+),")).match(r.out);
  ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
  const int added = m.captured(1).toInt(), failed = m.captured(2).toInt();
  EXPECT_GT(failed, 0);
  EXPECT_LE(added + failed, 3000);  // a scan stopped by the refusal does not examine the rest

  // The disk has room again: stats sees exactly the tracks the scan reported.
  ASSERT_EQ(std::system(("mount -o remount,size=8m '" + disk.toLocal8Bit() + "'").constData()), 0);
  // After the disk grows to 8m, the track count must equal the added counter of the second scan:
  // nothing reported as added was lost, and nothing refused was stored.
  r = RunCli({QStringLiteral("--home"), home.file(QStringLiteral("lib")), QStringLiteral("stats")});
  EXPECT_TRUE(r.out.contains(QStringLiteral("tracks %1\n").arg(added))) << r.out.toStdString();
}

// Two scans of one folder at once, into a library neither has made yet: they work side by
// side, every file is stored once, and between them they report each as added once.
TEST(Cli, TwoScansAtOnceStoreEveryTrackOnce) {
  // Makes 1200 linked names of one MP3, starts two scans of the folder on threads at the same
  // moment, then checks their counters, stats and a third scan.
  TempHome home;
  const QString music = home.file(QStringLiteral("music/"));
  QDir().mkpath(music);
  tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 1);
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--ta"), QStringLiteral("Band"),
                                        home.file(QStringLiteral("tone.wav")), music + QStringLiteral("0000.mp3")});
  constexpr int kFiles = 1200;
  // As above, hard links give 1200 paths cheaply, all with artist Band.
  for (int i = 1; i < kFiles; ++i)
    ASSERT_EQ(::link(QFile::encodeName(music + QStringLiteral("0000.mp3")).constData(),
                     QFile::encodeName(music + QStringLiteral("%1.mp3").arg(i, 4, 10, QLatin1Char('0'))).constData()),
              0);
  QDir().mkpath(home.file(QStringLiteral("lib")));
  // Only options are written; no Cadenzo.db exists, so both scans may try to create it.
  home.write(QStringLiteral("lib/Cadenzo.ini"), "[Options]\ndoIgnoreShorterKB=0\n");
  const QStringList scan{QStringLiteral("--home"), home.file(QStringLiteral("lib")), QStringLiteral("scan"), music};
  // Both lambdas capture scan by reference, which lives until both futures are read.
  auto first = std::async(std::launch::async, [&] { return RunCli(scan); });
  auto second = std::async(std::launch::async, [&] { return RunCli(scan); });
  int added = 0;
  // get() blocks until each run ends, and the order of the two does not matter.
  for (const TCliResult& r : {first.get(), second.get()}) {
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^added (\\d+), updated (\\d+), unchanged (\\d+), skipped 0, failed 0,")).match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString() << r.err.toStdString();
    // Each scan accounts for every file, whether it added it or found the other's row, for example
    // 700 added + 500 unchanged = 1200.
    EXPECT_EQ(m.captured(1).toInt() + m.captured(2).toInt() + m.captured(3).toInt(), kFiles) << r.out.toStdString();
    added += m.captured(1).toInt();
  }
  // Across both scans each file was added exactly once; a file added by both would push the sum
  // past 1200.
  EXPECT_EQ(added, kFiles);
  TCliResult r = RunCli({QStringLiteral("--home"), home.file(QStringLiteral("lib")), QStringLiteral("stats")});
  // One row per file and a single artist, so there are no duplicates.
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("tracks %1\nartists 1\n").arg(kFiles))) << r.out.toStdString();
  r = RunCli(scan);
  // A third scan finds all 1200 unchanged.
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("added 0, updated 0, unchanged %1,").arg(kFiles))) << r.out.toStdString();
}

// Another program's SQLite database where the library should be: refused with a clear message
// and left byte for byte as it was (no journal mode switched, no table added).
TEST(Cli, AnotherProgramsDatabaseIsRefusedAndLeftUntouched) {
  // Makes an SQLite database with a table of its own, runs stats and scan against it, and checks
  // that both refuse with status 2 while the file's bytes and the folder stay unchanged.
  TempHome home;
  const QString lib = home.file(QStringLiteral("lib"));
  QDir().mkpath(lib);
  const QString db = lib + QStringLiteral("/Cadenzo.db");
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(db).constData(), &handle), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes (text) VALUES ('mine');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closed before the CLI runs, so no connection of the test holds the file.
  sqlite3_close(handle);
  // The bytes taken here are compared at the end.
  const QByteArray before = ReadAll(db);
  for (const char* command : {"stats", "scan"}) {
    QStringList args{QStringLiteral("--home"), lib, QLatin1String(command)};
    // scan also needs a folder; home.path() is one, and it holds the database's own folder.
    if (QLatin1String(command) == QLatin1String("scan")) args << home.path();
    const TCliResult r = RunCli(args);
    EXPECT_EQ(r.code, 2) << command << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("it is not a Cadenzo library"))) << r.err.toStdString();
  }
  // Byte equality shows that nothing was written, including a header change that a switch of
  // journal mode would make.
  EXPECT_EQ(ReadAll(db), before);
  // No companion files such as -wal, -shm or -journal are left beside the database.
  EXPECT_EQ(QDir(lib).entryList({QStringLiteral("Cadenzo.db-*")}, QDir::Files), QStringList());
}

// A Latin-1 name from an old disk is no UTF-8: it is scanned, stored with its exact bytes, found
// again by a rescan and read by info. Its neighbour is the name a lossy decoding (U+FFFD) would
// reach instead, with other tags: nothing may read that one in its place.
TEST(Cli, ANameThatIsNotUtf8IsScannedStoredAndFoundAgain) {
  // Writes two MP3 files whose names are raw bytes, then scans, rescans, scans one file by its own
  // path, reads the Songs table directly and runs info on the Latin-1 file.
  TempHome home;
  const QString music = home.file(QStringLiteral("music"));
  QDir().mkpath(music);
  const QByteArray folder = QFile::encodeName(music) + '/';
  // latin1 holds the bytes e9 and ff, which are not valid UTF-8. lossy is the same name with each
  // of them replaced by EF BF BD, the UTF-8 of U+FFFD.
  const QByteArray latin1 = "caf\xe9 \xff.mp3", lossy = "caf\xef\xbf\xbd \xef\xbf\xbd.mp3";
  tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 2);
  // The Latin-1 file gets the title "Café" (given here as UTF-8 bytes) and the lossy one gets
  // "Other", so the title a command shows tells which file it read.
  for (const auto& [name, title] : {std::pair{latin1, "Caf\xc3\xa9"}, std::pair{lossy, "Other"}}) {
    const QString made = home.file(QStringLiteral("made.mp3"));
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QString::fromUtf8(title),
                                          QStringLiteral("--ta"), QStringLiteral("Band"),
                                          home.file(QStringLiteral("tone.wav")), made});
    // rename takes byte strings, so the names reach the file system unchanged.
    ASSERT_EQ(::rename(QFile::encodeName(made).constData(), (folder + name).constData()), 0);
  }
  // The QString standing for the raw bytes; HasEscapedBytes must hold for it, and it is what scan
  // and info get below.
  const QString path = DecodePath(folder + latin1);
  ASSERT_TRUE(HasEscapedBytes(path));

  const QString lib = home.file(QStringLiteral("lib"));
  TCliResult r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("scan"), music});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // Two names give two rows, so the Latin-1 name was not merged with its lossy twin.
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("added 2, updated 0, unchanged 0, skipped 0, failed 0,"))) << r.out.toStdString();
  r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("scan"), music});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // On the second scan both files match their stored rows.
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("added 0, updated 0, unchanged 2, skipped 0, failed 0,"))) << r.out.toStdString();
  // The file named on its own is the same row.
  r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("scan"), path});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  // Scanning the path alone counts 1 unchanged, not 1 added, so the stored path matches the
  // QString from DecodePath.
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("added 0, updated 0, unchanged 1,"))) << r.out.toStdString();

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(lib + QStringLiteral("/Cadenzo.db")).constData(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  // Ordered by title, "Café" comes before "Other", which fixes the row indexes below.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT SongPath, SongTitle FROM Songs ORDER BY SongTitle", -1, &q, nullptr), SQLITE_OK);
  std::vector<std::pair<QByteArray, QString>> rows;
  // EncodePath turns the stored text back into bytes, so they can be compared with the names on
  // disk.
  while (sqlite3_step(q) == SQLITE_ROW)
    rows.emplace_back(EncodePath(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)))),
                      QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 1))));
  sqlite3_finalize(q);
  sqlite3_close(db);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].second, QStringLiteral("Café"));
  // On failure the hex output shows the exact bytes.
  EXPECT_TRUE(rows[0].first.endsWith('/' + latin1)) << rows[0].first.toHex().constData();
  EXPECT_EQ(rows[1].second, QStringLiteral("Other"));
  EXPECT_TRUE(rows[1].first.endsWith('/' + lossy)) << rows[1].first.toHex().constData();

  // info without --home, given the escaped QString.
  r = RunCli({QStringLiteral("info"), path});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QJsonObject info = QJsonDocument::fromJson(r.out.toUtf8()).object();
  // The title Café shows that info opened the Latin-1 file, not its lossy twin.
  EXPECT_EQ(info[QStringLiteral("title")].toString(), QStringLiteral("Café")) << r.out.toStdString();
  EXPECT_EQ(info[QStringLiteral("artist")].toString(), QStringLiteral("Band"));
  // The printed path shows each undecodable byte as U+FFFD, which is the same text as the lossy
  // twin's name; only the tags tell the two apart.
  EXPECT_EQ(info[QStringLiteral("path")].toString(), music + QStringLiteral("/caf\uFFFD \uFFFD.mp3"));
}

namespace {
// The MPEG audio of an MP3 file: its bytes without the ID3v2 tag in front and an ID3v1 tag at
// the end.
QByteArray AudioOf(const QString& path) {
  // Strips the ID3v2 tag in front and the ID3v1 tag at the end, so only the frames are compared.
  QByteArray b = ReadAll(path);
  if (b.startsWith("ID3") && b.size() > 10) {
    const auto byte = [&](int i) { return static_cast<qint64>(static_cast<unsigned char>(b[i]) & 0x7F); };
    // 10 header bytes + the synchsafe size + 10 more if flag bit 0x10 (a footer) is set. Size
    // bytes 0, 0, 2, 44 give 10 + 300 = 310.
    const qint64 size = 10 + (byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9)) + ((b[5] & 0x10) ? 10 : 0);
    b = b.mid(size);
  }
  // An ID3v1 tag is the last 128 bytes and starts with "TAG".
  if (b.size() >= 128 && b.mid(b.size() - 128, 3) == "TAG") b.chop(128);
  return b;
}
}  // namespace

// tag writes the file (audio untouched, its date kept) and, for a file the library holds, the
// library's row; a read-only file and a value that does not fit its field are refused.
TEST(Cli, TagWritesTheFileAndTheLibrary) {
  // Makes one file the library holds and a copy outside it, then tags both. It checks the tags
  // through info, the audio, the modification time, a rescan, the library row and three refusals.
  TempHome home;
  const QString music = home.file(QStringLiteral("music/"));
  QDir().mkpath(music);
  tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 2);
  const QString held = music + QStringLiteral("held.mp3"), loose = home.file(QStringLiteral("loose.mp3"));
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("Old"),
                                        QStringLiteral("--ta"), QStringLiteral("Band"), QStringLiteral("--ty"),
                                        QStringLiteral("2001"), home.file(QStringLiteral("tone.wav")), held});
  // loose is the same file outside the scanned folder, so the library has no row for it.
  ASSERT_TRUE(QFile::copy(held, loose));
  QDir().mkpath(home.file(QStringLiteral("lib")));
  home.write(QStringLiteral("lib/Cadenzo.ini"), "[Options]\ndoIgnoreShorterKB=0\n");
  const QString lib = home.file(QStringLiteral("lib"));
  ASSERT_EQ(RunCli({QStringLiteral("--home"), lib, QStringLiteral("scan"), music}).code, 0);
  const QByteArray audio = AudioOf(held);
  ASSERT_GT(audio.size(), 10000);
  struct stat before {};
  // Taken after the scan, so the tag write is measured against it.
  ASSERT_EQ(::stat(QFile::encodeName(held).constData(), &before), 0);

  TCliResult r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("tag"), QStringLiteral("--set"),
                         QStringLiteral("title=Über Neu"), QStringLiteral("--set"), QStringLiteral("artist=Other"),
                         QStringLiteral("--set"), QStringLiteral("year=1999"), QStringLiteral("--set"),
                         QStringLiteral("track=3"), QStringLiteral("--set"), QStringLiteral("genre=Rock"), held, loose});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  // One "tagged <path>" line per file, in argument order.
  EXPECT_EQ(r.out, QStringLiteral("tagged %1\ntagged %2\n").arg(held, loose));
  // info with the library; each of the two lines must show all five new values.
  r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("info"), held, loose});
  for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
    const QJsonObject o = InfoOf(line);
    EXPECT_EQ(o[QStringLiteral("title")].toString(), QStringLiteral("Über Neu")) << line.toStdString();
    EXPECT_EQ(o[QStringLiteral("artist")].toString(), QStringLiteral("Other"));
    EXPECT_EQ(o[QStringLiteral("year")].toInt(), 1999);
    EXPECT_EQ(o[QStringLiteral("track")].toInt(), 3);
    EXPECT_EQ(o[QStringLiteral("genre")].toString(), QStringLiteral("Rock"));
  }
  // Both files keep their frames byte for byte, so only the tags changed.
  EXPECT_EQ(AudioOf(held), audio);
  EXPECT_EQ(AudioOf(loose), audio);
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(held).constData(), &after), 0);
  // The write keeps the file's modification time, compared to the second.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  // The library took the changes and still knows the file as it is now.
  EXPECT_TRUE(RunCli({QStringLiteral("--home"), lib, QStringLiteral("scan"), music})
                  .out.startsWith(QStringLiteral("added 0, updated 0, unchanged 1,")));
  // Opened read-only, so the check cannot change the library.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(lib + QStringLiteral("/Cadenzo.db")).constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr),
            SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  // The join fetches the artist's name through IDArtist, and the first row is the only song,
  // held.mp3.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT SongTitle, Artist, Year, SongOrder FROM Songs JOIN Artists ON Artists.ID = IDArtist",
                               -1, &q, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))), QStringLiteral("Über Neu"));
  EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 1))), QStringLiteral("Other"));
  EXPECT_EQ(sqlite3_column_int(q, 2), 1999);
  EXPECT_EQ(sqlite3_column_int(q, 3), 2);
  sqlite3_finalize(q);
  sqlite3_close(db);

  // Refusals leave the files as they were.
  const QByteArray kept = ReadAll(loose);
  // Mode 0444 makes the file read-only, and tag must refuse it with status 1.
  ASSERT_EQ(::chmod(QFile::encodeName(loose).constData(), 0444), 0);
  r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("tag"), QStringLiteral("--set"), QStringLiteral("title=X"), loose});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("the file is read-only"))) << r.err.toStdString();
  ::chmod(QFile::encodeName(loose).constData(), 0644);
  // The mode is restored first, so this refusal comes from the value, not the mode.
  r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("tag"), QStringLiteral("--set"), QStringLiteral("year=199x"), loose});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("year must be a number: 199x"))) << r.err.toStdString();
  // An unknown field name gives status 64, apart from the 1 of a refused file or value.
  EXPECT_EQ(RunCli({QStringLiteral("--home"), lib, QStringLiteral("tag"), QStringLiteral("--set"), QStringLiteral("mood=x"), loose}).code,
            64);
  // All three refusals left loose unchanged.
  EXPECT_EQ(ReadAll(loose), kept);
}

// rename names files by a mask from their tags and moves them with their library rows; tag text
// cannot lead out of the destination, a mask that does is refused; tag --from-filename reads
// tags from a name.
TEST(Cli, RenameByMaskKeepsFilesUnderTheDestinationAndTheLibraryInStep) {
  // Makes one untagged MP3 named "Some Artist - Some Title" and one with path-like tags, scans,
  // and fills the first file's tags from its name. It then runs rename as a dry run, for real, and
  // with a mask that leaves the destination.
  TempHome home;
  const QString music = home.file(QStringLiteral("music/"));
  QDir().mkpath(music);
  tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 1);
  const QString named = music + QStringLiteral("Some Artist - Some Title.mp3");
  // With no tags, its artist and title can only come from the file name.
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), home.file(QStringLiteral("tone.wav")), named});
  const QString hostile = music + QStringLiteral("x.mp3");
  // Tags with "..", slashes and a track number, which mask substitution must keep inside dest.
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("../../../escape"),
                                        QStringLiteral("--ta"), QStringLiteral("a/b"), QStringLiteral("--tl"), QStringLiteral(".."),
                                        QStringLiteral("--tn"), QStringLiteral("7"), home.file(QStringLiteral("tone.wav")), hostile});
  const QString lib = home.file(QStringLiteral("lib"));
  QDir().mkpath(lib);
  home.write(QStringLiteral("lib/Cadenzo.ini"), "[Options]\ndoIgnoreShorterKB=0\n");
  ASSERT_EQ(RunCli({QStringLiteral("--home"), lib, QStringLiteral("scan"), music}).code, 0);
  // The mask splits the name at " - " into artist and title, and the same run sets track 2.
  TCliResult r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("tag"), QStringLiteral("--from-filename"),
                         QStringLiteral("<Artist> - <Title>"), QStringLiteral("--set"), QStringLiteral("track=2"), named});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();

  const QString dest = home.file(QStringLiteral("sorted"));
  const QStringList rename{QStringLiteral("--home"), lib, QStringLiteral("rename"), QStringLiteral("--mask"),
                           QStringLiteral("<Artist>/<Album>/<Track#> - <Title>"), QStringLiteral("--dest"), dest};
  // QStringList(rename) makes a copy, so the const list serves again below.
  r = RunCli(QStringList(rename) << QStringLiteral("--dry-run") << named << hostile);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  // Artist and title come from the name, track 2 is padded to two digits, and the missing album
  // gives Unknown.
  const QString first = dest + QStringLiteral("/Some Artist/Unknown/02 - Some Title.mp3");
  // The slash in the artist becomes "-" and the album ".." gives Unknown. The title's slashes
  // become dashes, so it stays one path part.
  const QString second = dest + QStringLiteral("/a-b/Unknown/07 - -..-..-escape.mp3");
  // The dry run prints "old -> new" per file and creates nothing.
  EXPECT_EQ(r.out, QStringLiteral("%1 -> %2\n%3 -> %4\n").arg(named, first, hostile, second));
  EXPECT_FALSE(QFile::exists(dest));

  // A listing of home before the move, to show that rename creates nothing beside dest.
  const QStringList beside = QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
  r = RunCli(QStringList(rename) << named << hostile);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(QFile::exists(first));
  EXPECT_TRUE(QFile::exists(second));
  // named was moved, not copied.
  EXPECT_FALSE(QFile::exists(named));
  QStringList expected = QStringList(beside) << QStringLiteral("sorted");  // nothing written beside
  expected.sort();
  EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), expected);
  r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("scan"), dest});
  // Scanning dest finds both rows unchanged, so they moved with the files.
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("added 0, updated 0, unchanged 2,"))) << r.out.toStdString();
  // Still 2 tracks, so no old rows stayed behind.
  EXPECT_TRUE(RunCli({QStringLiteral("--home"), lib, QStringLiteral("stats")}).out.startsWith(QStringLiteral("tracks 2\n")));

  // "../%S" points above dest. The refusal has status 1, and first stays where it is.
  r = RunCli({QStringLiteral("--home"), lib, QStringLiteral("rename"), QStringLiteral("--mask"), QStringLiteral("../%S"),
              QStringLiteral("--dest"), dest, first});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("the mask leads out of"))) << r.err.toStdString();
  EXPECT_TRUE(QFile::exists(first));
}

// A tag write killed while it rewrites a large file leaves the file whole: either as it was or
// with the new tag, the audio the same.
TEST(Cli, ATagWriteKilledMidwayLeavesTheFileWhole) {
  // Builds a 60 MB MP3 and starts tag with a 6000-character title. It kills the process with
  // SIGKILL after 700 ms, then checks that the audio is the same and, if the bytes changed, that
  // the new title is there in full.
  TempHome home;
  tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 1);
  const QString small = home.file(QStringLiteral("small.mp3")), large = home.file(QStringLiteral("large.mp3"));
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("Old"),
                                        home.file(QStringLiteral("tone.wav")), small});
  const QByteArray one = ReadAll(small);
  const QByteArray frames = AudioOf(small);
  // The bytes before the first frame; any ID3v1 tag of small is left out of big.
  QByteArray big = one.left(one.indexOf(frames));  // the ID3v2 tag
  // 4000 copies keep the write running long enough to be killed midway.
  for (int i = 0; i < 4000; ++i) big += frames;  // ~60 MB of audio
  WriteAll(large, big);
  // The frames of large before the kill, which the check after the kill compares against.
  const QByteArray audio = AudioOf(large);
  QProcess tag;
  tag.start(BuiltProgram(QStringLiteral("cadenzo-cli")),
            {QStringLiteral("--home"), home.file(QStringLiteral("lib")), QStringLiteral("tag"), QStringLiteral("--set"),
             QStringLiteral("title=") + QString(6000, u'n'), large});
  // Started directly by QProcess, so that its process id can be killed.
  ASSERT_TRUE(tag.waitForStarted());
  QThread::msleep(700);  // past the start, while the file is copied
  ::kill(static_cast<pid_t>(tag.processId()), SIGKILL);
  // SIGKILL gives the program no chance to clean up, so what is on disk is all that remains.
  tag.waitForFinished();
  const QByteArray now = ReadAll(large);
  // This holds either way, because the old and the new file have the same frames.
  EXPECT_EQ(AudioOf(large), audio);
  if (now != big) {  // the write was complete
    const TCliResult r = RunCli({QStringLiteral("--home"), home.file(QStringLiteral("lib")), QStringLiteral("info"), large});
    // A partial title here would mean a torn write.
    EXPECT_EQ(InfoOf(r.out.trimmed())[QStringLiteral("title")].toString(), QString(6000, u'n'));
  }
}

// watch: started on a library whose settings name a folder; a file copied in is announced and
// stored; SIGTERM ends it cleanly with the folders written back to the settings.
TEST(Cli, WatchFollowsAFolderUntilSigterm) {
  // Writes settings naming one folder and starts watch. It moves a new MP3 in, waits for the
  // announcement, ends the program with SIGTERM, and checks the exit, the settings and stats.
  TempHome home;
  const QString lib = home.file(QStringLiteral("lib"));
  const QString music = home.file(QStringLiteral("music"));
  QDir().mkpath(lib);
  QDir().mkpath(music);
  // One folder with subfolders and ScanOnStart1=0, so the only track stored is the file moved in.
  WriteAll(lib + QStringLiteral("/Cadenzo.ini"),
           "[AutoScan]\nFolderCount=1\nPath1=" + music.toUtf8() + "\nSubfolders1=1\nScanOnStart1=0\n");
  tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 2);
  const QString made = home.file(QStringLiteral("new.mp3"));
  // Made outside the folder, so it appears there complete, in one rename.
  tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), home.file(QStringLiteral("tone.wav")), made});

  QProcess cli;
  cli.start(BuiltProgram(QStringLiteral("cadenzo-cli")),
            {QStringLiteral("--home"), lib, QStringLiteral("watch"), QStringLiteral("--settle"), QStringLiteral("200")});
  ASSERT_TRUE(cli.waitForStarted());
  QString out;
  // Polls up to 600 times for 100 ms each, about 60 s, collecting standard output until text
  // appears, and returns whether it did.
  const auto waitFor = [&](const QString& text) {
    for (int i = 0; i < 600 && !out.contains(text); ++i) {
      cli.waitForReadyRead(100);
      out += QString::fromUtf8(cli.readAllStandardOutput());
    }
    return out.contains(text);
  };
  // A file moved in before this line could be missed by a watcher that is not yet set up.
  ASSERT_TRUE(waitFor(QStringLiteral("watching 1 folder(s)"))) << out.toStdString() << cli.readAllStandardError().toStdString();
  ASSERT_TRUE(QFile::rename(made, music + QStringLiteral("/new.mp3")));
  // The announcement carries the full path of the file.
  EXPECT_TRUE(waitFor(QStringLiteral("added ") + music + QStringLiteral("/new.mp3"))) << out.toStdString();
  ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
  // SIGTERM has been sent, and the program must exit on its own within 30 s.
  ASSERT_TRUE(cli.waitForFinished(30000));
  out += QString::fromUtf8(cli.readAllStandardOutput());
  // A normal exit with code 0, not a crash or death by the signal.
  EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("stopping")));
  const QString ini = QString::fromUtf8(ReadAll(lib + QStringLiteral("/Cadenzo.ini")));
  // The settings file is rewritten on exit, and the test looks for the Relative1 entry there.
  EXPECT_TRUE(ini.contains(QStringLiteral("Relative1=:/"))) << ini.toStdString();
  const TCliResult stats = RunCli({QStringLiteral("--home"), lib, QStringLiteral("stats")});
  // The file the watch announced is stored in the library.
  EXPECT_TRUE(stats.out.contains(QStringLiteral("tracks 1\n"))) << stats.out.toStdString();
}
