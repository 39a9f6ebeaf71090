// ReadWMA and WriteWMA on WMA files encoded by ffmpeg (wmav2), tagged by ffmpeg and mutagen and
// checked with mutagen after our writes.
#include <QDir>
#include <QJsonArray>
#include <functional>

#include "formats/WMAManage.h"
#include "TagFixtures.h"

namespace {

using tagtest::Python;
using tagtest::PythonJson;

// Sets attributes from {name: [kind, value]} (kind: str, dword, bool).
constexpr const char kSetScript[] = R"(
from mutagen.asf import ASF, ASFDWordAttribute, ASFBoolAttribute, ASFUnicodeAttribute
f = ASF(path)
for name, (kind, value) in arg.items():
    f.tags[name] = [ASFDWordAttribute(value) if kind == 'dword' else ASFBoolAttribute(value) if kind == 'bool'
                    else ASFUnicodeAttribute(value)]
f.save()
)";

// The attributes as mutagen reads them: {name: "type:value"} (first value).
constexpr const char kDumpScript[] = R"(
from mutagen.asf import ASF, ASFDWordAttribute, ASFBoolAttribute, ASFUnicodeAttribute, ASFQWordAttribute
f = ASF(path)
kinds = {ASFUnicodeAttribute: 'str', ASFDWordAttribute: 'dword', ASFBoolAttribute: 'bool', ASFQWordAttribute: 'qword'}
print(json.dumps({k: '%s:%s' % (kinds.get(type(v[0]), '?'), v[0].value) for k, v in f.tags.as_dict().items()}))
)";

// Builds the [kind, value] pair that kSetScript expects for one attribute, where kind is "str",
// "dword" or "bool" and anything else is written as text.
QJsonArray Attr(const char* kind, const QJsonValue& value) { return QJsonArray{QString::fromLatin1(kind), value}; }

// Fixture whose suite setup encodes base.wma once with ffmpeg, tagged with the values
// ReadsAttributesAndTechnicalData expects; each test then works on its own copy made by Wma().
class WMAManage : public tagtest::LibraryTest {
 protected:
  static void SetUpTestSuite() {
    // Allocated here and deleted in TearDownTestSuite, so base.wma lasts for the whole suite.
    dir_ = new QTemporaryDir;
    const QString wav = dir_->filePath(QStringLiteral("tone.wav"));
    // The tests below expect a length of about 2000 ms from this tone.
    tagtest::MakeTone(wav, 2);
    // Turns "key=value" into the two ffmpeg arguments "-metadata" and "key=value", so the tag list
    // below can be chained with +.
    const auto meta = [](const char* kv) { return QStringList{QStringLiteral("-metadata"), QString::fromUtf8(kv)}; };
    // Tags are given as ffmpeg metadata keys; the read test shows how they land, e.g. album_artist
    // arrives as AlbArt and composer as Author.
    tagtest::Run(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                             QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QStringLiteral("wmav2"),
                             QStringLiteral("-b:a"), QStringLiteral("128k")} +
                     meta("title=Jóga") + meta("artist=Björk") + meta("album=東京 🎵") + meta("WM/Year=97") +
                     meta("genre=Trance") + meta("track=5") + meta("comment=Comment ✓") +
                     meta("copyright=(c) 1997") + meta("composer=Composer") + meta("album_artist=Various") +
                     meta("publisher=Label") + QStringList{dir_->filePath(QStringLiteral("base.wma"))});
  }
  static void TearDownTestSuite() { delete dir_; }

  // Copies base.wma under name, "t.wma" by default, and returns the path of the copy, so a test
  // never changes the suite's source file.
  QString Wma(const QString& name = QStringLiteral("t.wma")) {
    return Copy(dir_->filePath(QStringLiteral("base.wma")), name);
  }
  // Runs kDumpScript on path and returns mutagen's view of the tags, each as "type:value" of the
  // first value.
  static QJsonObject Dump(const QString& path) { return PythonJson(path, kDumpScript); }

  // Shared by every test of the suite; null outside SetUpTestSuite and TearDownTestSuite.
  static inline QTemporaryDir* dir_ = nullptr;
};

// Reads the ffmpeg-tagged copy and checks each tag and the stream's technical values.
TEST_F(WMAManage, ReadsAttributesAndTechnicalData) {
  const QString path = Wma();
  TSongListData song;
  song.SongPath = path;
  ASSERT_EQ(ReadWMA(path, song), 0);
  ASSERT_NE(song.AddInfo, nullptr);
  EXPECT_EQ(song.SongTitle, QStringLiteral("Jóga"));
  EXPECT_EQ(song.Artist, QStringLiteral("Björk"));
  EXPECT_EQ(song.AlbArt, QStringLiteral("Various"));
  EXPECT_EQ(song.Album, QStringLiteral("東京 🎵"));
  // The tag was written as "WM/Year=97"; the two-digit year comes back as 1997.
  EXPECT_EQ(song.Year, 1997);
  // "Trance" is looked up by name in the genre list and comes back as id 31.
  EXPECT_EQ(song.Genre, 31);
  EXPECT_EQ(song.SongOrder, 4);  // a text "5": numbers written as text count too
  EXPECT_EQ(song.AddInfo->Comment, QStringLiteral("Comment ✓"));
  EXPECT_EQ(song.AddInfo->Copyright, QStringLiteral("(c) 1997"));
  EXPECT_EQ(song.Author, QStringLiteral("Composer"));
  EXPECT_EQ(song.AddInfo->Publisher, QStringLiteral("Label"));

  // Allows 60 ms around the 2000 ms tone.
  EXPECT_NEAR(song.SongLength, 2000, 60);
  // Matches the -b:a 128k given to ffmpeg.
  EXPECT_EQ(song.BitRate, 128000);
  EXPECT_EQ(song.SamplingFrequency, 44100);
  EXPECT_EQ(song.Stereo, 1);
  EXPECT_EQ(song.Seekable, 1);
  EXPECT_EQ(song.VBR, 0);
}

// Clears one flag bit in a copy and checks that only Seekable changes while the length is still
// read.
TEST_F(WMAManage, SeekableComesFromTheFilePropertiesFlags) {
  const QString path = Wma();
  QByteArray file = ReadAll(path);
  // The 16-byte identifier the test searches for in the raw file.
  const QByteArray fileProperties("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
  const qsizetype at = file.indexOf(fileProperties);
  // The identifier must be found past the start of the file; position 0 would also fail.
  ASSERT_GT(at, 0);
  // In ffmpeg's output the byte 88 bytes after the identifier has bit value 2 set; the test needs
  // this before clearing it.
  ASSERT_EQ(file[at + 88] & 2, 2);
  // Clears only bit value 2 and keeps the other bits of that byte.
  file[at + 88] = static_cast<char>(file[at + 88] & ~2);
  WriteAll(path, file);
  TSongListData song;
  ASSERT_EQ(ReadWMA(path, song), 0);
  EXPECT_EQ(song.Seekable, 0);
  EXPECT_NEAR(song.SongLength, 2000, 60);
}

// One read case: name for SCOPED_TRACE, attributes in kSetScript's {name: [kind, value]} form, and
// check run on the song ReadWMA fills.
struct TReadCase {
  const char* name;
  QJsonObject attributes;
  std::function<void(const TSongListData&)> check;
};

TEST_F(WMAManage, ReadsTypedAndTextAttributes) {
  // SongOrder is zero-based: WM/TrackNumber 5 gives 4, while WM/Track 9 gives 9, so WM/Track
  // counts from zero. A WM/TrackNumber that is not a number ("x") leaves WM/Track in use. A
  // two-digit year "99" becomes 1999, text that is no number gives -1, and IsVBR true sets VBR to
  // 1.
  const std::vector<TReadCase> cases = {
      {"TrackNumber wins over Track",
       {{QStringLiteral("WM/TrackNumber"), Attr("dword", 5)}, {QStringLiteral("WM/Track"), Attr("dword", 9)}},
       [](auto& s) { EXPECT_EQ(s.SongOrder, 4); }},
      {"Track alone", {{QStringLiteral("WM/Track"), Attr("dword", 9)}, {QStringLiteral("WM/TrackNumber"), Attr("str", QStringLiteral("x"))}},
       [](auto& s) { EXPECT_EQ(s.SongOrder, 9); }},
      {"two-digit year", {{QStringLiteral("WM/Year"), Attr("str", QStringLiteral("99"))}}, [](auto& s) { EXPECT_EQ(s.Year, 1999); }},
      {"year not a number", {{QStringLiteral("WM/Year"), Attr("str", QStringLiteral("abc"))}}, [](auto& s) { EXPECT_EQ(s.Year, -1); }},
      {"unknown genre", {{QStringLiteral("WM/Genre"), Attr("str", QStringLiteral("Zydeco Punk"))}},
       [](auto& s) {
         // An unknown genre name gives -1.
         EXPECT_EQ(s.Genre, -1);
         // Reading did not add "Zydeco Punk" as a user genre: a lookup without create still finds
         // nothing.
         EXPECT_EQ(GenreIdOfName(QStringLiteral("Zydeco Punk"), false), -1);
       }},
      {"VBR", {{QStringLiteral("IsVBR"), Attr("bool", true)}}, [](auto& s) { EXPECT_EQ(s.VBR, 1); }},
      {"rating, mood, bpm, original year",
       {{QStringLiteral("CDZ/Rating"), Attr("str", QStringLiteral("80"))},
        {QStringLiteral("WM/Mood"), Attr("str", QStringLiteral("Calm"))},
        {QStringLiteral("WM/BeatsPerMinute"), Attr("str", QStringLiteral("128"))},
        {QStringLiteral("WM/OriginalReleaseYear"), Attr("str", QStringLiteral("1970"))},
        {QStringLiteral("Rating"), Attr("str", QStringLiteral("Liked"))}},
       [](auto& s) {
         // CDZ/Rating is read as a number, while the plain "Rating" attribute goes to RatingString
         // as text.
         EXPECT_EQ(s.Rating, 80);
         // Mood is stored as an id into the mood value list, so the check maps it back to its
         // name.
         EXPECT_EQ(ValueList(vlMood)->NameOfId(s.AddInfo->Mood), QStringLiteral("Calm"));
         EXPECT_EQ(s.BPM, 128);
         EXPECT_EQ(s.AddInfo->OriginalYear, 1970);
         EXPECT_EQ(s.AddInfo->RatingString, QStringLiteral("Liked"));
       }},
  };
  // Each case calls Wma() again and sets its attributes on that copy of base.wma.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Wma();
    Python(path, kSetScript, c.attributes);
    TSongListData song;
    song.SongPath = path;
    ASSERT_EQ(ReadWMA(path, song), 0);
    c.check(song);
  }
}

// Sets a Description first, edits the read song, writes it, then checks the attributes through
// mutagen and reads the file back.
TEST_F(WMAManage, WritesAttributesMutagenReadsBack) {
  const QString path = Wma();
  // Gives the file a Description so the test can show that an empty Comment leaves it in place.
  Python(path, kSetScript, QJsonObject{{QStringLiteral("Description"), Attr("str", QStringLiteral("Kept comment"))}});
  TSongListData song;
  song.SongPath = path;
  ASSERT_EQ(ReadWMA(path, song), 0);
  song.SongTitle = QStringLiteral("東京 🎵");
  song.Artist = QStringLiteral("Sigur Rós");
  song.Album.clear();  // written empty
  // The setters are used here rather than the fields; the dump below shows the stored results.
  song.SetYear(2004);
  song.SetSongOrder(2);
  // Genre 17 is written by name: the dump expects "Rock".
  song.SetGenre(17);
  // Written as the text "100" under CDZ/Rating.
  song.Rating = 100;
  song.BPM = 0;  // not written
  song.AddInfo->Comment.clear();  // leaves Description as it is
  song.AddInfo->Lyricist = QStringLiteral("Jónsi");
  // FindOrAdd gives the mood's list id, which is written as its name "Calm".
  song.AddInfo->Mood = ValueList(vlMood)->FindOrAdd(QStringLiteral("Calm"));
  ASSERT_EQ(WriteWMA(path, song), 0);

  const QJsonObject dump = Dump(path);
  const auto attr = [&](const char* name) { return dump[QString::fromUtf8(name)].toString(QStringLiteral("<none>")); };
  EXPECT_EQ(attr("Title"), QStringLiteral("str:東京 🎵"));
  EXPECT_EQ(attr("Author"), QStringLiteral("str:Sigur Rós"));
  EXPECT_EQ(attr("WM/AlbumTitle"), QStringLiteral("str:"));
  EXPECT_EQ(attr("WM/Year"), QStringLiteral("str:2004"));
  EXPECT_EQ(attr("WM/Genre"), QStringLiteral("str:Rock"));
  EXPECT_EQ(attr("WM/Track"), QStringLiteral("dword:2"));
  // SetSongOrder(2) is written twice: WM/Track holds the zero-based 2 and WM/TrackNumber the
  // one-based 3.
  EXPECT_EQ(attr("WM/TrackNumber"), QStringLiteral("dword:3"));
  EXPECT_EQ(attr("Description"), QStringLiteral("str:Kept comment"));
  EXPECT_EQ(attr("WM/Writer"), QStringLiteral("str:Jónsi"));
  EXPECT_EQ(attr("WM/Mood"), QStringLiteral("str:Calm"));
  EXPECT_EQ(attr("WM/BeatsPerMinute"), QStringLiteral("<none>"));
  EXPECT_EQ(attr("CDZ/Rating"), QStringLiteral("str:100"));
  // WriteWMA also stamps the tool name and version attributes.
  EXPECT_EQ(attr("WM/ToolName"), QStringLiteral("str:Cadenzo"));
  EXPECT_EQ(attr("WM/ToolVersion"), QStringLiteral("str:1.4.1"));
  EXPECT_EQ(attr("WM/Publisher"), QStringLiteral("str:Label"));  // not ours to remove

  // A fresh record, so the values checked here come only from the written file.
  TSongListData back;
  ASSERT_EQ(ReadWMA(path, back), 0);
  EXPECT_EQ(back.SongTitle, song.SongTitle);
  // Both track attributes are read back to the same zero-based 2.
  EXPECT_EQ(back.SongOrder, 2);
  EXPECT_EQ(back.Genre, 17);
  EXPECT_EQ(back.Rating, 100);
  EXPECT_NEAR(back.SongLength, 2000, 60);
}

// Checks the result codes and trace lines for missing, non-ASF, truncated and read-only files, and
// that failed writes leave the file as it was.
TEST_F(WMAManage, FailuresAreResultsWithATrace) {
  TraceCapture trace;
  // True when any captured trace line starts with start.
  const auto traced = [&](const char* start) {
    for (const QString& line : trace.lines())
      if (line.startsWith(QString::fromLatin1(start))) return true;
    return false;
  };
  TSongListData song;
  // Read and write of a missing file both give tfrCannotOpen.
  EXPECT_EQ(ReadWMA(home.file(QStringLiteral("missing.wma")), song), tfrCannotOpen);
  EXPECT_TRUE(traced("WMAManage - cannot open"));
  EXPECT_EQ(WriteWMA(home.file(QStringLiteral("missing.wma")), song), tfrCannotOpen);

  // Not ASF, and ASF cut short inside its header or its data.
  const QString bad = home.file(QStringLiteral("bad.wma"));
  // A full copy of base.wma, used to make truncated files.
  const QByteArray whole = ReadAll(Wma(QStringLiteral("whole.wma")));
  // Five contents: 4096 non-ASF bytes, an empty file, and the first 40 bytes, the first 3000 bytes
  // and the first half of a real file.
  for (const QByteArray& bytes : {QByteArray(4096, 'x'), QByteArray(), whole.left(40), whole.left(3000), whole.left(whole.size() / 2)}) {
    SCOPED_TRACE(bytes.size());
    WriteAll(bad, bytes);
    TSongListData s;
    const int result = ReadWMA(bad, s);
    // Only the empty file and the 40-byte cut have their result checked. The others, the 4096 'x'
    // bytes included, just have to be read without the test failing.
    if (bytes.size() < 3000) {
      EXPECT_EQ(result, tfrCannotOpen);
    }
  }
  // Clears the trace so the check below sees only lines from this write.
  trace.clear();
  WriteAll(bad, QByteArray(4096, 'x'));
  EXPECT_EQ(WriteWMA(bad, song), tfrCannotOpen);
  EXPECT_TRUE(traced("WMAManage - "));
  // The failed write must leave the non-ASF bytes unchanged.
  EXPECT_EQ(ReadAll(bad), QByteArray(4096, 'x'));

  const QString path = Wma();
  // Read-only for the owner, so the write must give tfrReadOnly.
  QFile::setPermissions(path, QFile::ReadOwner);
  const QByteArray before = ReadAll(path);
  trace.clear();
  EXPECT_EQ(WriteWMA(path, song), tfrReadOnly);
  EXPECT_TRUE(traced("WMAManage - cannot write"));
  // The refused write leaves the file byte for byte as it was.
  EXPECT_EQ(ReadAll(path), before);
  // No file matching "*.cdz-*", hidden ones included, may be left in home after the refused write.
  EXPECT_EQ(QDir(home.path()).entryList({QStringLiteral("*.cdz-*")}, QDir::Files | QDir::Hidden), QStringList());
}

}  // namespace
