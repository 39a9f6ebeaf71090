// ReplayGain tags on every type that carries them: values another tagger (mutagen) wrote reach
// the record read at scan; values we write are what mutagen reads back, with the audio and the
// other tags untouched; garbage is ignored and types without tags are refused.
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <cmath>

#include "TagFixtures.h"
#include "formats/FormatsHandler.h"
#include "formats/ReadSong.h"
#include "formats/ReplayGainTags.h"

namespace {
// Writes arg (tag name -> text) in the tag form of the file's type, with the name as given.
constexpr char kWriteTags[] = R"(
import mutagen
from mutagen.id3 import TXXX
from mutagen.mp3 import MP3
from mutagen.mp4 import MP4
f = mutagen.File(path)
for k, v in arg.items():
    if isinstance(f, MP3): f.tags.add(TXXX(encoding=3, desc=k, text=[v]))
    elif isinstance(f, MP4): f.tags['----:com.apple.iTunes:' + k] = [v.encode()]
    else: f.tags[k] = [v]
f.save()
)";

// Every ReplayGain-like value mutagen finds, by lower-case name, several values joined by '|'
// (a stale variant in another letter case shows), and the first title.
constexpr char kReadTags[] = R"(
import mutagen
from mutagen.mp3 import MP3
from mutagen.mp4 import MP4
from mutagen.asf import ASF
f = mutagen.File(path)
pairs = []
if isinstance(f, MP3):
    pairs = [(fr.desc, str(fr.text[0])) for fr in f.tags.getall('TXXX')] + [('title', str(f.tags['TIT2']))]
elif isinstance(f, MP4):
    pairs = [(k.split(':', 2)[2], bytes(v[0]).decode()) for k, v in f.tags.items() if k.startswith('----')]
    pairs += [('title', f.tags['\xa9nam'][0])]
else:
    pairs = [(k, str(v)) for k, vs in f.tags.items() for v in vs]
out = {}
for k, v in pairs:
    k = k.lower()
    if k == 'title': out.setdefault(k, v)  # FFmpeg's WMA files hold it twice ("Title", "title")
    elif 'replaygain' in k or 'r128' in k: out[k] = out[k] + '|' + v if k in out else v
print(json.dumps(out, sort_keys=True, separators=(',', ':'), ensure_ascii=False))
)";

// Tag names and texts as a JSON object.
QJsonObject Tags(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  QJsonObject o;
  for (const auto& [k, v] : pairs) o.insert(QString::fromUtf8(k), QString::fromUtf8(v));
  return o;
}

class ReplayGainTags : public tagtest::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_EQ(registry.Load(), 1);
    SetFormatRegistry(&registry);
  }
  void TearDown() override {
    SetFormatRegistry(nullptr);
    LibraryTest::TearDown();
  }
  // A 1-second tone in the given codec, titled "Old" by FFmpeg.
  QString Make(const QString& name, const QString& codec) {
    const QString path = home.file(name);
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1")};
    if (!codec.isEmpty()) args << QStringLiteral("-c:a") << codec;
    tagtest::Run(QStringLiteral("ffmpeg"), args << QStringLiteral("-metadata") << QStringLiteral("title=Old") << path);
    return path;
  }
  static QByteArray Pcm(const QString& path) {
    return QCryptographicHash::hash(tagtest::Run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                                            QStringLiteral("-i"), path, QStringLiteral("-f"),
                                                                            QStringLiteral("s16le"), QStringLiteral("-")}),
                                    QCryptographicHash::Sha1);
  }
  static TSongRef Scan(const QString& path) {
    TSongRef s = SongRecord(path);
    EXPECT_EQ(ReadSongFromFile(*s, {}, false, false, false), rsOk);
    return s;
  }
  TFormatHandlers registry{BuiltProgram(QStringLiteral("plugins"))};
};
}  // namespace

TEST(ReplayGainText, LenientFormsAreReadAndGarbageIsNot) {
  const struct {
    const char* text;
    std::optional<double> gain;
  } gains[] = {
      {"+1.23 dB", 1.23}, {"-6.5", -6.5},  {"  -3.10 DB ", -3.1}, {"\xe2\x88\x92" "4.5 dB", -4.5}, {"2,5 dB", 2.5},
      {"60", 60.0},       {"abc", {}},     {"nan", {}},           {"inf dB", {}},                  {"1e400", {}},
      {"200 dB", {}},     {"-60.01", {}},  {"", {}},              {"1.2.3", {}},                   {"0x10", {}},
  };
  for (const auto& c : gains) {
    const std::optional<double> got = ParseReplayGainGain(QString::fromUtf8(c.text));
    ASSERT_EQ(got.has_value(), c.gain.has_value()) << c.text;
    if (got) {
      EXPECT_NEAR(*got, *c.gain, 1e-9) << c.text;
    }
  }
  EXPECT_EQ(ParseReplayGainGain(QString(100, u'1')), std::nullopt);  // no value is that long
  for (const char* bad : {"0", "-0.5", "10.5", "nan", "abc"}) EXPECT_EQ(ParseReplayGainPeak(QString::fromLatin1(bad)), std::nullopt) << bad;
  EXPECT_EQ(ParseReplayGainPeak(u"0.988547"), 0.988547);
  EXPECT_EQ(ParseReplayGainPeak(u"10"), 10.0);
}

// Per type: mutagen writes values in the type's own form (names in the letter case other
// taggers use) and our scan takes them; we write new track values and mutagen finds exactly
// those, the album values and the title as they were, and the same audio.
TEST_F(ReplayGainTags, EveryTypeIsReadAtScanAndWrittenInItsOwnForm) {
  const struct {
    const char* name;
    const char* codec;
    QJsonObject before;
    double gain, peak;  // what the scan takes
    QJsonObject after;        // what mutagen reads after our write of -6.5 dB, peak 0.9885
  } cases[] = {
      {"a.mp3", "libmp3lame",
       Tags({{"replaygain_track_gain", "-4.20 dB"}, {"replaygain_track_peak", "0.5"}, {"REPLAYGAIN_ALBUM_GAIN", "-3 dB"}}),
       -4.2, 0.5,
       Tags({{"replaygain_track_gain", "-6.50 dB"}, {"replaygain_track_peak", "0.988500"}, {"replaygain_album_gain", "-3 dB"}})},
      {"a.ogg", "libvorbis", Tags({{"REPLAYGAIN_TRACK_GAIN", "+1.23 dB"}, {"REPLAYGAIN_ALBUM_GAIN", "-3 dB"}}), 1.23, 1.0,
       Tags({{"replaygain_track_gain", "-6.50 dB"}, {"replaygain_track_peak", "0.988500"}, {"replaygain_album_gain", "-3 dB"}})},
      {"a.flac", "flac", Tags({{"replaygain_album_gain", "-2.5 dB"}, {"replaygain_album_peak", "0.75"}}), -2.5, 0.75,
       Tags({{"replaygain_track_gain", "-6.50 dB"}, {"replaygain_track_peak", "0.988500"},
            {"replaygain_album_gain", "-2.5 dB"}, {"replaygain_album_peak", "0.75"}})},
      // Opus: R128 gains in Q7.8 relative to -23 LUFS, no peaks.
      {"a.opus", "libopus", Tags({{"R128_TRACK_GAIN", "-1280"}, {"R128_ALBUM_GAIN", "256"}}), 0.0, 1.0,
       Tags({{"r128_track_gain", "-2944"}, {"r128_album_gain", "256"}})},
      {"a.m4a", "aac", Tags({{"REPLAYGAIN_TRACK_GAIN", "-7.00 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.25"}}), -7.0, 0.25,
       Tags({{"replaygain_track_gain", "-6.50 dB"}, {"replaygain_track_peak", "0.988500"}})},
      // APE items (WavPack); letter case does not matter there.
      {"a.wv", "wavpack", Tags({{"Replaygain_Track_Gain", "-2 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.8"}}), -2.0, 0.8,
       Tags({{"replaygain_track_gain", "-6.50 dB"}, {"replaygain_track_peak", "0.988500"}})},
      {"a.wma", "wmav2", Tags({{"replaygain_track_gain", "-1.5 dB"}, {"replaygain_track_peak", "0.9"}}), -1.5, 0.9,
       Tags({{"replaygain_track_gain", "-6.50 dB"}, {"replaygain_track_peak", "0.988500"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Make(QString::fromLatin1(c.name), QString::fromLatin1(c.codec));
    tagtest::Python(path, kWriteTags, c.before);
    const TSongRef s = Scan(path);
    EXPECT_NEAR(s->NormalizeTrack, c.gain, 1e-9);
    EXPECT_NEAR(s->MaxSample, c.peak, 1e-9);
    EXPECT_EQ(s->SongTitle, QStringLiteral("Old"));

    const QByteArray audio = Pcm(path);
    QString error;
    ASSERT_TRUE(WriteReplayGainTags(path, {-6.5, 0.9885, std::nullopt, std::nullopt}, &error)) << error.toStdString();
    QJsonObject expected = c.after;
    expected.insert(QStringLiteral("title"), QStringLiteral("Old"));
    EXPECT_EQ(tagtest::Python(path, kReadTags).trimmed().toStdString(), QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString());
    EXPECT_EQ(Pcm(path), audio);
    const std::optional<TReplayGainValues> back = ReadReplayGainTags(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(back->TrackGain, -6.5, 1e-9);
    EXPECT_NEAR(back->TrackPeak, QByteArray(c.name).endsWith("opus") ? 1.0 : 0.9885, 1e-9);
  }
}

// Album values are written when given; our texts read back through our own reader.
TEST_F(ReplayGainTags, AlbumValuesAreWrittenWhenGiven) {
  for (const char* name : {"b.mp3", "b.flac", "b.opus", "b.m4a", "b.wma"}) {
    SCOPED_TRACE(name);
    const QString path = Make(QString::fromLatin1(name), {});
    QString error;
    ASSERT_TRUE(WriteReplayGainTags(path, {1.25, 0.5, -2.0, 0.75}, &error)) << error.toStdString();
    const std::optional<TReplayGainValues> v = ReadReplayGainTags(path);
    ASSERT_TRUE(v.has_value());
    EXPECT_NEAR(v->TrackGain, 1.25, 1e-9);
    ASSERT_TRUE(v->AlbumGain.has_value());
    EXPECT_NEAR(*v->AlbumGain, -2.0, 1e-9);
    if (QByteArray(name).endsWith("opus")) continue;  // Opus keeps no peaks
    EXPECT_NEAR(v->TrackPeak, 0.5, 1e-9);
    EXPECT_EQ(v->AlbumPeak, 0.75);
  }
}

// Garbage in a file's tags gives no leveling values; an analysed record keeps its own.
TEST_F(ReplayGainTags, GarbageIsIgnoredAndAnalysedRecordsKeepTheirValues) {
  const QString flac = Make(QStringLiteral("g.flac"), QStringLiteral("flac"));
  tagtest::Python(flac, kWriteTags,
                  Tags({{"REPLAYGAIN_TRACK_GAIN", "nan"}, {"REPLAYGAIN_ALBUM_GAIN", "200 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.5"}}));
  const TSongRef garbage = Scan(flac);
  EXPECT_EQ(garbage->MaxSample, -1.0);
  EXPECT_EQ(garbage->NormalizeTrack, -999999.0);
  EXPECT_EQ(ReadReplayGainTags(flac), std::nullopt);

  const QString mp3 = Make(QStringLiteral("g.mp3"), QStringLiteral("libmp3lame"));
  tagtest::Python(mp3, kWriteTags, Tags({{"REPLAYGAIN_TRACK_GAIN", "-5 dB"}, {"REPLAYGAIN_TRACK_PEAK", "1e400"}}));
  EXPECT_EQ(Scan(mp3)->MaxSample, 1.0);  // a gain without a usable peak: full scale
  TSongRef analysed = SongRecord(mp3);
  analysed->MaxSample = 0.7;
  analysed->NormalizeTrack = 2.0;
  ASSERT_EQ(ReadSongFromFile(*analysed, {}, false, false, false), rsOk);
  EXPECT_EQ(analysed->MaxSample, 0.7);
  EXPECT_EQ(analysed->NormalizeTrack, 2.0);
}

TEST_F(ReplayGainTags, TypesWithoutTagsAndBadValuesAreRefusedWithTheFileUntouched) {
  const QString wav = Make(QStringLiteral("r.wav"), {});
  const QString mp3 = Make(QStringLiteral("r.mp3"), {});
  const QByteArray wavBytes = ReadAll(wav), mp3Bytes = ReadAll(mp3);
  QString error;
  EXPECT_FALSE(WriteReplayGainTags(wav, {-6.5, 0.9, std::nullopt, std::nullopt}, &error));
  EXPECT_EQ(error, QStringLiteral("ReplayGain tags cannot be written to this file type."));
  EXPECT_FALSE(WriteReplayGainTags(QStringLiteral("/dev/sr0/Track01.cda"), {-6.5, 0.9, std::nullopt, std::nullopt}, &error));
  EXPECT_EQ(error, QStringLiteral("ReplayGain tags cannot be written to this file type."));
  for (const TReplayGainValues& bad : {TReplayGainValues{NAN, 0.9, {}, {}}, TReplayGainValues{-6.5, 0.0, {}, {}},
                                       TReplayGainValues{-6.5, 0.9, 100.0, {}}, TReplayGainValues{-6.5, 0.9, {}, INFINITY}}) {
    error.clear();
    EXPECT_FALSE(WriteReplayGainTags(mp3, bad, &error));
    EXPECT_FALSE(error.isEmpty());
  }
  ASSERT_EQ(::chmod(QFile::encodeName(mp3).constData(), 0444), 0);
  EXPECT_FALSE(WriteReplayGainTags(mp3, {-6.5, 0.9, std::nullopt, std::nullopt}, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("read-only"))) << error.toStdString();
  EXPECT_FALSE(WriteReplayGainTags(home.file(QStringLiteral("gone.flac")), {-6.5, 0.9, std::nullopt, std::nullopt}, &error));
  EXPECT_EQ(ReadAll(wav), wavBytes);
  EXPECT_EQ(ReadAll(mp3), mp3Bytes);
}
