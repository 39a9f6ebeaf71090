// Ripping disc images made at test time: the samples byte for byte, the checksums against an
// independent computation, windows, and reads that fail (bounded, counted, never a stale or
// partial file), and a cancel.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cdaudio/AccurateRip.h"
#include "cdaudio/CdDriveSettings.h"
#include "cdaudio/Conversion.h"
#include "cdaudio/RipLog.h"
#include <cdio/cdio.h>
#include <QDir>
#include "tests/cdaudio/CdImage.h"

namespace {
// The samples of a RIFF wave file the encoder wrote (44-byte header).
QByteArray WavData(const QString& path) { return ReadAll(path).mid(44); }

// CRC32 and the AccurateRip v1/v2 sums of track PCM, computed by Python from the published
// description, independently of the program's code.
QJsonObject PythonSums(const QString& rawPath, bool first, bool last) {
  // The script reads each 4-byte little-endian word as one sample, numbered from 1, so a track of
  // n bytes has n/4 of them. Only samples numbered lo through hi are summed: the first track
  // starts at 2940, and the last track stops 2940 before its end. v1 keeps the low 32 bits of s*i.
  // v2 also adds the high part: s=0x80000000 at i=3 gives p=0x180000000, so v1 gains 0x80000000
  // and v2 gains 0x80000001.
  static const char* script = R"(
import sys, json, zlib, struct
data = open(sys.argv[1], 'rb').read()
first, last = sys.argv[2] == '1', sys.argv[3] == '1'
n = len(data) // 4
lo = 2940 if first else 1
hi = n - 2940 if last else n
v1 = v2 = 0
for i, (s,) in enumerate(struct.iter_unpack('<I', data), start=1):
    if lo <= i <= hi:
        p = s * i
        v1 = (v1 + p) & 0xffffffff
        v2 = (v2 + (p & 0xffffffff) + (p >> 32)) & 0xffffffff
print(json.dumps({'crc': '%08X' % (zlib.crc32(data) & 0xffffffff), 'v1': '%08X' % v1, 'v2': '%08X' % v2}))
)";
  // The script is passed with -c, so sys.argv[1] to [3] are the raw path and the first and last
  // flags, each written as "1" or "0".
  const QByteArray out = RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), rawPath,
                                                                     first ? QStringLiteral("1") : QStringLiteral("0"),
                                                                     last ? QStringLiteral("1") : QStringLiteral("0")});
  // Output that is not JSON yields an empty object, and the checksum comparisons that follow then
  // fail.
  return QJsonDocument::fromJson(out).object();
}

// Formats as eight upper-case hex digits, zero-padded: 0xAB gives "000000AB". This matches the
// script's '%08X' format, so the two strings can be compared directly.
QString Hex(uint32_t v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); }

// Each test gets a fresh temporary home and a new image of three audio tracks followed by one data
// track. The output is WAV, so WavData can compare the ripped samples directly with the image's
// bytes.
class Rip : public ::testing::Test {
 protected:
  void SetUp() override {
    image = cdtest::MakeImage(home.path(), {cdtest::Audio(2.1), cdtest::Audio(1.3), cdtest::Audio(1.7), cdtest::Data(1)});
    settings.ActiveFormat = fiWAV;
  }
  // Report and error are filled by ConvertFile. The control defaults to an empty one unless a test
  // passes its own, as the cancel test does.
  int RipTo(int track, const QString& target, const TConvertEnvironment& env, TRipTrackReport* report, QString* error,
            const TEncodeControl& control = {}) {
    return ConvertFile(CdTrackPath(image.cue, track), 1.0, target, settings, env, control, error, report);
  }
  TempHome home;
  cdtest::TImage image;
  TFormatSettings settings;
};
}  // namespace

// The same three tracks are ripped once with paranoia and once without. Each result must match the
// image byte for byte, report no errors or skips, and carry the checksums the independent script
// computes.
TEST_F(Rip, TracksComeOutByteForByteWithTheirChecksums) {
  for (const bool paranoia : {true, false}) {
    TConvertEnvironment env;
    env.Rip.Paranoia = paranoia;
    for (int track = 1; track <= 3; ++track) {
      SCOPED_TRACE(QStringLiteral("paranoia %1, track %2").arg(paranoia).arg(track).toStdString());
      const QString target = home.file(QStringLiteral("out/%1-%2.wav").arg(paranoia).arg(track));
      TRipTrackReport report;
      QString error;
      ASSERT_EQ(RipTo(track, target, env, &report, &error), erOk) << error.toStdString();
      // image.audio is indexed from 0, so track t's PCM sits at t-1.
      const QByteArray& source = image.audio[static_cast<size_t>(track - 1)];
      EXPECT_TRUE(WavData(target) == source);
      EXPECT_TRUE(report.Complete);
      EXPECT_EQ(report.ReadErrors + report.Skips, 0);
      // The last audio track is 3: the data track that follows does not count.
      const QString raw = home.file(QStringLiteral("t%1.pcm").arg(track));
      WriteAll(raw, source);
      // Only track 1 gets the first-track exclusion and only track 3 the last-track one. Track 2
      // sums every sample.
      const QJsonObject sums = PythonSums(raw, track == 1, track == 3);
      EXPECT_EQ(Hex(report.CopyCrc), sums[QStringLiteral("crc")].toString());
      EXPECT_EQ(Hex(report.AccurateRipV1), sums[QStringLiteral("v1")].toString());
      EXPECT_EQ(Hex(report.AccurateRipV2), sums[QStringLiteral("v2")].toString());
    }
  }
}

TEST_F(Rip, ReadErrorsAreRetriedABoundedNumberOfTimesAndNeverLeaveAFile) {
  // image.lsn is indexed from 0, so this is 40 sectors past the start of track 2.
  const int32_t bad = image.lsn[1] + 40;  // a sector of track 2
  for (const bool paranoia : {false, true}) {
    SCOPED_TRACE(paranoia ? "paranoia" : "straight");
    // Two failures, then the sector reads: the copy is exact, the errors are counted.
    int failures = 2;
    TConvertEnvironment env;
    env.Rip.Paranoia = paranoia;
    env.Rip.MaxRetries = 5;
    std::unique_ptr<TCdDisc> disc;
    QString error;
    disc = TCdDisc::Open(image.cue, &error);
    ASSERT_TRUE(disc);
    // Any request whose range covers the bad sector fails while failures is positive. For example,
    // lsn = bad-10 with 20 sectors covers it. Every other request goes through libcdio on the
    // opened disc and returns the full sector count, or -1 if the read fails.
    env.Rip.Read = [&](void* buffer, int32_t lsn, long sectors) -> long {
      if (lsn <= bad && bad < lsn + sectors && failures > 0) {
        --failures;
        return -1;
      }
      return cdio_read_audio_sectors(disc->Handle(), buffer, lsn, static_cast<uint32_t>(sectors)) == 0 ? sectors : -1;
    };
    TRipTrackReport report;
    const QString target = home.file(QStringLiteral("flaky-%1.wav").arg(paranoia));
    ASSERT_EQ(RipTo(2, target, env, &report, &error), erOk) << error.toStdString();
    EXPECT_TRUE(WavData(target) == image.audio[1]);
    EXPECT_GE(report.ReadErrors, 1);
    EXPECT_TRUE(report.Complete);

    // A sector that never reads: the straight read gives up after its retries and fails the
    // track; paranoia gives up on the sector, and the report says the copy is not exact.
    failures = 1 << 30;
    const QString broken = home.file(QStringLiteral("broken-%1.wav").arg(paranoia));
    // The report from the first rip is reused here. The checks below only read the fields this rip
    // sets.
    const int r = RipTo(2, broken, env, &report, &error);
    if (paranoia) {
      EXPECT_FALSE(report.Complete);
      EXPECT_GT(report.Skips, 0);
    } else {
      EXPECT_EQ(r, erFailed);
      // MaxRetries is 5; together with the first attempt that makes six tries.
      EXPECT_TRUE(error.contains(QStringLiteral("cannot be read (6 tries)"))) << error.toStdString();
      EXPECT_FALSE(QFile::exists(broken));
    }
  }
}

// Asking for the data track or a track that does not exist fails. A cancel must remove both the
// target and any hidden working file with the ".cadenzo-convert-*" prefix.
TEST_F(Rip, WrongTracksAndACancelLeaveNothing) {
  TConvertEnvironment env;
  TRipTrackReport report;
  QString error;
  EXPECT_EQ(RipTo(4, home.file(QStringLiteral("data.wav")), env, &report, &error), erFailed);  // the data track
  EXPECT_EQ(RipTo(9, home.file(QStringLiteral("none.wav")), env, &report, &error), erFailed);
  EXPECT_TRUE(error.contains(QStringLiteral("no audio track 9"))) << error.toStdString();
  int blocks = 0;
  TEncodeControl stopSoon;
  // The callback returns false on its first three calls and true from the fourth call on.
  stopSoon.cancelled = [&blocks] { return ++blocks > 3; };
  EXPECT_EQ(RipTo(1, home.file(QStringLiteral("cancelled.wav")), env, &report, &error, stopSoon), erCancelled);
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("cancelled.wav"))));
  EXPECT_TRUE(QDir(home.path()).entryList({QStringLiteral(".cadenzo-convert-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// Runs the command-line tool twice. "cd" prints the disc as JSON. "rip" writes track 2 only,
// naming the file with the mask "%T %S", and writes a log whose copy and test CRCs must equal the
// script's.
TEST(RipCli, DiscInfoAndARipWithItsLog) {
  TempHome home;
  const cdtest::TImage image = cdtest::MakeImage(home.path(), {cdtest::Audio(1.2, QStringLiteral("First")), cdtest::Audio(1.5, QStringLiteral("Second"))},
                                                 1, QStringLiteral("Record"), QStringLiteral("Band"));
  TCliResult r = RunCli({QStringLiteral("cd"), image.cue});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QJsonObject disc = QJsonDocument::fromJson(r.out.toUtf8()).object();
  EXPECT_EQ(disc[QStringLiteral("title")].toString(), QStringLiteral("Record"));
  EXPECT_EQ(disc[QStringLiteral("tracks")].toArray().size(), 2);

  const QString out = home.file(QStringLiteral("rips"));
  r = RunCli({QStringLiteral("--home"), home.path(), QStringLiteral("rip"), QStringLiteral("--no-accuraterip"), QStringLiteral("--test-and-copy"), QStringLiteral("--tracks"), QStringLiteral("2"), QStringLiteral("--out"),
              out, QStringLiteral("--mask"), QStringLiteral("%T %S"), image.cue});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(WavData(out + QStringLiteral("/02 Second.wav")) == image.audio[1]);
  const QString log = QString::fromUtf8(ReadAll(out + QStringLiteral("/rip.log")));
  WriteAll(home.file(QStringLiteral("t2.pcm")), image.audio[1]);
  // Track 2 is the last of two audio tracks, so only the last-track exclusion applies.
  const QJsonObject sums = PythonSums(home.file(QStringLiteral("t2.pcm")), false, true);
  EXPECT_TRUE(log.contains(QStringLiteral("Copy CRC:      ") + sums[QStringLiteral("crc")].toString())) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Test CRC:      ") + sums[QStringLiteral("crc")].toString() + u'\n'));
  EXPECT_TRUE(log.contains(QStringLiteral("v1 %1, v2 %2").arg(sums[QStringLiteral("v1")].toString(), sums[QStringLiteral("v2")].toString())));
  EXPECT_TRUE(log.contains(QStringLiteral("All tracks read without errors.")));
}

TEST_F(Rip, AccurateRipIdsRepliesAndTheLog) {
  QString error;
  std::unique_ptr<TCdDisc> disc = TCdDisc::Open(image.cue, &error);
  ASSERT_TRUE(disc);
  // The ids from the image's own positions: three audio tracks, the audio ending where the data
  // session's gap begins.
  const uint32_t end = static_cast<uint32_t>(image.lsn[2] + image.audio[2].size() / cdtest::kSectorBytes);
  const TAccurateRipIds ids = AccurateRipIdsOf(*disc);
  EXPECT_EQ(ids.AudioTracks, 3);
  // Id1 is the sum of the three track starts plus the audio end.
  EXPECT_EQ(ids.Id1, static_cast<uint32_t>(image.lsn[0] + image.lsn[1] + image.lsn[2]) + end);
  // Id2 weights each position by its track number. The first track's term is written as 1*1 in
  // place of its start.
  EXPECT_EQ(ids.Id2, 1u * 1 + static_cast<uint32_t>(image.lsn[1]) * 2 + static_cast<uint32_t>(image.lsn[2]) * 3 + end * 4);
  // The "003" in the file name is the audio track count. The three ids follow as eight-digit
  // lower-case hex.
  EXPECT_TRUE(ids.Path().endsWith(QStringLiteral("dBAR-003-%1-%2-%3.bin").arg(ids.Id1, 8, 16, QLatin1Char('0'))
                                      .arg(ids.Id2, 8, 16, QLatin1Char('0')).arg(ids.FreedbId, 8, 16, QLatin1Char('0'))));

  // Rip the three tracks, then a recorded reply of two pressings that knows tracks 1 and 3.
  TConvertEnvironment env;
  std::vector<TConvertOutcome> outcomes;
  for (int track = 1; track <= 3; ++track) {
    TConvertOutcome o;
    o.Target = home.file(QStringLiteral("ar/%1.wav").arg(track));
    o.Ripped = true;
    o.Result = RipTo(track, o.Target, env, &o.Rip, &error);
    ASSERT_EQ(o.Result, erOk) << error.toStdString();
    outcomes.push_back(o);
  }
  // Appends v as four bytes, least significant byte first: 0x12345678 becomes 78 56 34 12.
  const auto u32 = [](QByteArray& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.append(static_cast<char>(v >> (8 * i)));
  };
  // One pressing record is a count byte of 3 and the three ids, then for each track a confidence
  // byte, a CRC and four zero bytes. That makes 13 + 3*9 = 40 bytes per pressing.
  const auto pressing = [&](std::vector<std::pair<int, uint32_t>> tracks) {
    QByteArray b;
    b.append(static_cast<char>(3));
    u32(b, ids.Id1);
    u32(b, ids.Id2);
    u32(b, ids.FreedbId);
    for (const auto& [confidence, crc] : tracks) {
      b.append(static_cast<char>(confidence));
      u32(b, crc);
      u32(b, 0);
    }
    return b;
  };
  // The first pressing matches track 1's v2 sum with confidence 5, and the second matches track
  // 3's v1 sum with confidence 2. Neither pressing holds track 2's sums, so the log must report
  // track 2 as not found.
  const QByteArray reply = pressing({{5, outcomes[0].Rip.AccurateRipV2}, {3, 0x12345678u}, {0, 0}}) +
                           pressing({{1, 0}, {2, 0x9abcdef0u}, {2, outcomes[2].Rip.AccurateRipV1}});
  TAccurateRipResult ar;
  ar.LookedUp = true;
  ar.Pressings = ParseAccurateRipReply(reply, ids, &ar.Error);
  ASSERT_EQ(ar.Pressings.size(), 2u) << ar.Error.toStdString();
  const QString log = RipLogText(*disc, env.Rip, outcomes, ar);
  EXPECT_TRUE(log.contains(QStringLiteral("2 pressing(s) in the database")));
  const QStringList lines = log.split(u'\n').filter(QStringLiteral("AccurateRip:   v1"));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("accurately ripped (confidence 5)"))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains(QStringLiteral("NOT in the database's results"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral("accurately ripped (confidence 2)"))) << lines[2].toStdString();

  // Replies that are not this disc's, or cut short, are refused.
  QString why;
  // Dropping the last four bytes cuts short the final track entry of the second pressing, so the
  // parser refuses the whole reply.
  EXPECT_TRUE(ParseAccurateRipReply(reply.left(reply.size() - 4), ids, &why).empty());
  EXPECT_TRUE(why.contains(QStringLiteral("cut short")));
  TAccurateRipIds other = ids;
  ++other.Id1;
  // Changing Id1 by one is enough for the same reply to be refused as belonging to another disc.
  EXPECT_TRUE(ParseAccurateRipReply(reply, other, &why).empty());
  EXPECT_TRUE(why.contains(QStringLiteral("another disc")));
}

// ReadType 0 switches paranoia off for this drive. A ReadSectors of 500 comes back held to 75. A
// different device path keeps the secure default.
TEST_F(Rip, EachDriveKeepsHowItIsRead) {
  // A drive not yet known reads securely; what is saved comes back, out-of-range values held in.
  EXPECT_TRUE(RipOptionsFor(image.cue).Paranoia);
  TCdDriveSettings s;
  s.ReadType = 0;
  s.ReadSectors = 500;
  SaveCdDriveSettings(image.cue, s);
  const TCdDriveSettings back = LoadCdDriveSettings(image.cue);
  EXPECT_EQ(back.ReadType, 0);
  EXPECT_EQ(back.ReadSectors, 75);
  EXPECT_FALSE(RipOptionsFor(image.cue).Paranoia);
  EXPECT_TRUE(RipOptionsFor(QStringLiteral("/dev/sr1")).Paranoia);  // another drive
}
