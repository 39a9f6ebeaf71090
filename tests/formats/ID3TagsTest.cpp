// ReadID3Tags and WriteID3Tags on MP3 files made by sox and lame, tagged and checked by mutagen
// (so a fault shared by our reader and writer cannot hide), plus hand-built ID3v1 tags and an
// ID3v2.4 tag with a footer.
#include <sys/stat.h>

#include <QDir>
#include <QJsonArray>
#include <functional>

#include "formats/ID3Tags.h"
#include "TagFixtures.h"

namespace {

using tagtest::Python;
using tagtest::PythonJson;

// Writes the frames [[name, {mutagen keyword arguments}], ...] as an ID3v2.<arg.v> tag ("data"
// texts become bytes). A tag built this way is written as given, v2.3 frame ids included.
constexpr const char kTagScript[] = R"(
from mutagen.id3 import ID3, Frames
t = ID3()
for name, kw in arg['frames']:
    if 'data' in kw:
        kw['data'] = kw['data'].encode('latin-1')
    t.add(Frames[name](**kw))
t.save(path, v2_version=arg['v'], v1=0)
)";

// The ID3v2 frames as mutagen reads them: {"version": "2.4", "frames": {hash key: text}}.
constexpr const char kDumpScript[] = R"(
from mutagen.id3 import ID3
t = ID3(path, translate=False, load_v1=False)
out = {}
for f in t.values():
    k = f.HashKey
    if f.FrameID == 'POPM': v = '%s|%d' % (f.email, f.rating)
    elif f.FrameID == 'PRIV': k, v = 'PRIV:' + f.owner, '%d bytes' % len(f.data)
    elif f.FrameID == 'APIC': v = '%d bytes' % len(f.data)
    elif f.FrameID in ('TIPL', 'IPLS'): v = '; '.join('%s: %s' % tuple(p) for p in f.people)
    elif f.FrameID == 'USLT': v = f.text
    elif hasattr(f, 'text'): v = '|'.join(str(x) for x in f.text)
    else: v = repr(f)
    out[k] = v
print(json.dumps({'version': '%d.%d' % t.version[:2], 'frames': out}))
)";

// A [name, keyword-arguments] pair in the shape kTagScript iterates over; mutagen builds the frame
// class of that name from the arguments.
QJsonArray Frame(const char* name, const QJsonObject& args) {
  return QJsonArray{QString::fromLatin1(name), args};
}
// A text frame (UTF-16 in v2.3 fixtures, UTF-8 in v2.4 ones).
QJsonArray Text(const char* name, const QString& text, int encoding = 1) {
  // Encoding 1 is mutagen's UTF-16 and 3 is UTF-8. Callers that pass no encoding get UTF-16 even
  // in v2.4 fixtures.
  return Frame(name, {{QStringLiteral("encoding"), encoding}, {QStringLiteral("text"), text}});
}
// Every COMM built here has the language "eng"; the description is what the reader uses to tell
// comments apart.
QJsonArray Comm(const QString& desc, const QString& text, int encoding = 1) {
  return Frame("COMM", {{QStringLiteral("encoding"), encoding},
                        {QStringLiteral("lang"), QStringLiteral("eng")},
                        {QStringLiteral("desc"), desc},
                        {QStringLiteral("text"), text}});
}
// The play count is fixed at 3 and never checked; only the owner and the rating byte matter to the
// reader.
QJsonArray Popm(const QString& email, int rating) {
  return Frame("POPM", {{QStringLiteral("email"), email}, {QStringLiteral("rating"), rating}, {QStringLiteral("count"), 3}});
}

// A list of frames (not a QJsonArray: {frame} would copy the one frame instead of listing it).
using TFrames = std::vector<QJsonArray>;

// Copies the frames into a QJsonArray and runs kTagScript on the file with {v, frames}, writing an
// ID3v2.<version> tag with no ID3v1 tag.
void Tag(const QString& path, int version, const TFrames& frames) {
  QJsonArray list;
  for (const QJsonArray& frame : frames) list.append(frame);
  Python(path, kTagScript, QJsonObject{{QStringLiteral("v"), version}, {QStringLiteral("frames"), list}});
}
QJsonObject Dump(const QString& path) { return PythonJson(path, kDumpScript); }
QString FrameOf(const QJsonObject& dump, const char* key) {
  return dump[QStringLiteral("frames")].toObject()[QString::fromUtf8(key)].toString(QStringLiteral("<none>"));
}

// ID3v1.1 tags by hand: 128 bytes at the end of the file.
QByteArray Field(const QByteArray& text, int size) { return text.leftJustified(size, '\0', true); }
// Builds an ID3v1.1 tag of 3+30+30+30+4+28+1+1+1 = 128 bytes. Field pads with NULs and cuts longer
// text. The zero byte after the 28-byte comment marks v1.1, so the next byte is the track. Track
// and genre are raw bytes: track 3 is read back as SongOrder 2.
QByteArray MakeV1(const QByteArray& title, const QByteArray& artist, const QByteArray& album, const QByteArray& year,
                  const QByteArray& comment, int track, int genre) {
  return "TAG" + Field(title, 30) + Field(artist, 30) + Field(album, 30) + Field(year, 4) + Field(comment, 28) +
         '\0' + static_cast<char>(track) + static_cast<char>(genre);
}
// The -1 values mean the file did not end in a "TAG" block.
struct TV1 {
  QByteArray title, artist, album, year, comment;
  int track = -1, genre = -1;
};
// Reads the last 128 bytes at the same offsets MakeV1 writes: title 3, artist 33, album 63, year
// 93, comment 97, track 126, genre 127. Each text field ends at its first NUL.
TV1 ParseV1(const QByteArray& file) {
  TV1 v;
  const QByteArray t = file.right(128);
  if (!t.startsWith("TAG")) return v;
  const auto field = [&](int at, int size) {
    QByteArray f = t.mid(at, size);
    return f.left(f.indexOf('\0') < 0 ? size : f.indexOf('\0'));
  };
  v.title = field(3, 30);
  v.artist = field(33, 30);
  v.album = field(63, 30);
  v.year = field(93, 4);
  v.comment = field(97, 28);
  // Going through unsigned char keeps bytes above 127 from becoming negative ints.
  v.track = static_cast<unsigned char>(t[126]);
  v.genre = static_cast<unsigned char>(t[127]);
  return v;
}

// Size of the ID3v2 tag at the start of the file, header and footer included; 0 without one.
qsizetype V2Size(const QByteArray& file) {
  // Files shorter than a header, or without "ID3" at the start, count as having no tag.
  if (!file.startsWith("ID3") || file.size() < 10) return 0;
  qsizetype size = 0;
  // The size is syncsafe, using 7 bits of each of bytes 6 to 9. For example, 00 00 02 01 gives
  // 2<<7 | 1 = 257, so the tag is 267 bytes, or 277 with a footer.
  for (int i = 6; i < 10; ++i) size = (size << 7) | (file[i] & 0x7F);
  // Flag 0x10 in byte 5 is the v2.4 footer flag, which adds 10 bytes after the frames.
  return 10 + size + ((file[5] & 0x10) ? 10 : 0);
}

// Encodes one untagged MP3 per test suite, a 1 s tone run through lame at 128 kbps. Each test then
// works on copies of it, so no test sees another's tags.
class ID3Tags : public tagtest::LibraryTest {
 protected:
  static void SetUpTestSuite() {
    // The suite owns the directory through a raw pointer and frees it in TearDownTestSuite, after
    // every test of the suite has run.
    dir_ = new QTemporaryDir;
    const QString wav = dir_->filePath(QStringLiteral("tone.wav"));
    tagtest::MakeTone(wav, 1);
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"), wav,
                                          dir_->filePath(QStringLiteral("base.mp3"))});
  }
  static void TearDownTestSuite() { delete dir_; }

  // A fresh copy of the untagged MP3.
  QString Mp3(const QString& name = QStringLiteral("t.mp3")) {
    // Loops call this with the default name on each round and expect an untagged file each time.
    return Copy(dir_->filePath(QStringLiteral("base.mp3")), name);
  }
  // Tempo, occasion and mood are stored as ids into value lists, so the checks compare the names
  // behind those ids.
  static QString ListText(int listType, int id) { return ValueList(listType)->NameOfId(id); }

  static inline QTemporaryDir* dir_ = nullptr;
};

// ---- Reading ------------------------------------------------------------------------------

TEST_F(ID3Tags, ReadsEveryMappedFrameOfV23AndV24Tags) {
  // The same content is written as v2.3 and as v2.4. The frames whose ids differ between the
  // versions are added separately below.
  for (const int version : {3, 4}) {
    SCOPED_TRACE(version);
    const int enc = version == 3 ? 1 : 3;  // UTF-16 / UTF-8
    const QString path = Mp3();
    // The comments carry descriptions the reader maps to fields. One of them (Tempo) appears under
    // two prefixes, so the test also shows which prefix wins.
    TFrames frames{
        Text("TPE1", QStringLiteral("Björk"), enc), Text("TALB", QStringLiteral("東京 Sessions"), enc),
        Text("TPE2", QStringLiteral("Various 🎵"), enc), Text("TIT2", QStringLiteral("Jóga"), enc),
        Text("TCOM", QStringLiteral("Composer"), enc), Text("TCOP", QStringLiteral("© 1997"), enc),
        Text("TENC", QStringLiteral("Encoded by"), enc), Text("TEXT", QStringLiteral("Lyricist"), enc),
        Text("TIT1", QStringLiteral("Group"), enc), Text("TIT3", QStringLiteral("Subtitle"), enc),
        Text("TKEY", QStringLiteral("Am"), enc), Text("TOAL", QStringLiteral("Orig Title"), enc),
        Text("TOPE", QStringLiteral("Orig Artist"), enc), Text("TOLY", QStringLiteral("Orig Lyricist"), enc),
        Text("TPUB", QStringLiteral("One Little Indian"), enc), Text("TRCK", QStringLiteral("05/12"), enc),
        Text("TSRC", QStringLiteral("GBAAA9700001"), enc), Text("TSSE", QStringLiteral("LAME"), enc),
        Text("TCON", QStringLiteral("(31)Trance"), enc), Text("TBPM", QStringLiteral("120"), enc),
        Text("TLEN", QStringLiteral("183000"), enc),
        Frame("USLT", {{QStringLiteral("encoding"), enc}, {QStringLiteral("lang"), QStringLiteral("eng")},
                       {QStringLiteral("desc"), QString()}, {QStringLiteral("text"), QStringLiteral("Lyrics ∞")}}),
        Popm(QStringLiteral("someone@example.com"), 128), Comm(QString(), QStringLiteral("Plain ✓"), enc),
        Comm(QStringLiteral("ID3v1 Comment"), QStringLiteral("v1 comment"), enc),
        Comm(QStringLiteral("Cadenzo_Custom1"), QStringLiteral("C1"), enc),
        Comm(QStringLiteral("Cadenzo_Custom3"), QStringLiteral("C3"), enc),
        Comm(QStringLiteral("Cadenzo_Tempo"), QStringLiteral("Fast"), enc),
        Comm(QStringLiteral("MusicMatch_Tempo"), QStringLiteral("Slow"), enc),
        Comm(QStringLiteral("MusicMatch_Situation"), QStringLiteral("Party"), enc),
        Comm(QStringLiteral("MusicMatch_Mood"), QStringLiteral("Sad"), enc)};
    const QJsonArray people{QJsonArray{QStringLiteral("producer"), QStringLiteral("Mark Bell")},
                            QJsonArray{QStringLiteral("mix"), QStringLiteral("Nellee")}};
    // v2.3 has TYER, TORY and IPLS. v2.4 uses TDRC, TDOR and TIPL and adds TMOO. These Text calls
    // without an encoding use UTF-16.
    if (version == 3) {
      frames.insert(frames.end(), {Text("TYER", QStringLiteral("1997")), Text("TORY", QStringLiteral("1977")),
                                   Frame("IPLS", {{QStringLiteral("encoding"), 1}, {QStringLiteral("people"), people}})});
    } else {
      frames.insert(frames.end(), {Text("TDRC", QStringLiteral("1997-09-22"), enc),
                                   Text("TDOR", QStringLiteral("1977-01-01"), enc),
                                   Frame("TIPL", {{QStringLiteral("encoding"), enc}, {QStringLiteral("people"), people}}),
                                   Text("TMOO", QStringLiteral("Calm"), enc)});
    }
    Tag(path, version, frames);

    TSongListData song;
    song.SongPath = path;
    // The tag has no Custom2 comment, so this value must survive reading. Rating 10 must be
    // replaced by the POPM value.
    song.Custom2 = QStringLiteral("kept");
    song.Rating = 10;
    ASSERT_EQ(ReadID3Tags(song), 0);
    ASSERT_NE(song.AddInfo, nullptr);
    const TSongAddInfo& info = *song.AddInfo;
    EXPECT_EQ(song.Artist, QStringLiteral("Björk"));
    EXPECT_EQ(song.Album, QStringLiteral("東京 Sessions"));
    EXPECT_EQ(song.AlbArt, QStringLiteral("Various 🎵"));
    EXPECT_EQ(song.SongTitle, QStringLiteral("Jóga"));
    EXPECT_EQ(song.Author, QStringLiteral("Composer"));
    EXPECT_EQ(info.Copyright, QStringLiteral("© 1997"));
    EXPECT_EQ(info.EncodedBy, QStringLiteral("Encoded by"));
    EXPECT_EQ(info.Lyricist, QStringLiteral("Lyricist"));
    EXPECT_EQ(info.ContentGroup, QStringLiteral("Group"));
    EXPECT_EQ(info.Subtitle, QStringLiteral("Subtitle"));
    EXPECT_EQ(info.InitialKey, QStringLiteral("Am"));
    EXPECT_EQ(info.OriginalTitle, QStringLiteral("Orig Title"));
    EXPECT_EQ(info.OriginalArtist, QStringLiteral("Orig Artist"));
    EXPECT_EQ(info.OriginalLyricist, QStringLiteral("Orig Lyricist"));
    // The original year comes from TORY in v2.3 and from the year part of the TDOR date in v2.4.
    EXPECT_EQ(info.OriginalYear, 1977);
    // The role and name pairs are joined as "role: name", separated by "; ".
    EXPECT_EQ(info.InvolvedPeople, QStringLiteral("producer: Mark Bell; mix: Nellee"));
    EXPECT_EQ(info.Publisher, QStringLiteral("One Little Indian"));
    EXPECT_EQ(info.ISRC, QStringLiteral("GBAAA9700001"));
    EXPECT_EQ(info.Encoder, QStringLiteral("LAME"));
    EXPECT_EQ(info.Lyrics, QStringLiteral("Lyrics ∞"));
    EXPECT_EQ(info.Comment, QStringLiteral("Plain ✓"));
    // "05/12" is read as zero-based track 4; the total after the slash is not kept in SongOrder.
    EXPECT_EQ(song.SongOrder, 4);
    EXPECT_EQ(song.Year, 1997);
    // The number in parentheses decides the genre.
    EXPECT_EQ(song.Genre, 31);
    EXPECT_EQ(song.BPM, 120);
    EXPECT_EQ(song.SongLength, 183000);
    EXPECT_EQ(song.Rating, 50);  // round(128 × 101 / 255 − 1)
    EXPECT_EQ(song.Custom1, QStringLiteral("C1"));
    EXPECT_EQ(song.Custom2, QStringLiteral("kept"));
    EXPECT_EQ(song.Custom3, QStringLiteral("C3"));
    EXPECT_EQ(ListText(vlTempo, info.Tempo), QStringLiteral("Fast"));  // ours wins over MusicMatch's
    EXPECT_EQ(ListText(vlOccasion, info.Occasion), QStringLiteral("Party"));
    // Only v2.4 has TMOO, and it wins over the mood comment. In v2.3 the comment's value is used.
    EXPECT_EQ(ListText(vlMood, info.Mood), version == 4 ? QStringLiteral("Calm") : QStringLiteral("Sad"));
    EXPECT_EQ(info.Quality, 0);
  }
}

// One frame (or a few) per case, and what the record holds after reading.
struct TReadCase {
  // The frames are built by a function, so each case makes its own list when it runs.
  const char* name;
  int version;
  std::function<TFrames()> frames;
  std::function<void(const TSongListData&)> check;
};

TEST_F(ID3Tags, ReadsYearsTracksGenresCommentsAndRatings) {
  const auto one = [](const char* id, const char* text) {
    return [=] { return TFrames{Text(id, QString::fromUtf8(text), 3)}; };
  };
  // Each record starts with marker values (year 1234, track 7, rating 40, comment "old"), so a
  // check can tell a field left alone from one that was set. Two-digit years map to 1998 and 2004.
  // Text that is not a number leaves the marker in place. A POPM rating of 0 means no rating (-1),
  // 255 gives 100 and 3 gives 0. The POPM with the program's own owner is taken even when another
  // comes first.
  const std::vector<TReadCase> cases = {
      {"two-digit TYER 98", 3, one("TYER", "98"), [](auto& s) { EXPECT_EQ(s.Year, 1998); }},
      {"two-digit TYER 04", 3, one("TYER", "04"), [](auto& s) { EXPECT_EQ(s.Year, 2004); }},
      {"TDRC time stamp", 4, one("TDRC", "2001-05-03"), [](auto& s) { EXPECT_EQ(s.Year, 2001); }},
      {"TYER not a number", 3, one("TYER", "abc"), [](auto& s) { EXPECT_EQ(s.Year, 1234); }},
      {"TRCK 05/12", 4, one("TRCK", "05/12"), [](auto& s) { EXPECT_EQ(s.SongOrder, 4); }},
      {"TRCK x", 4, one("TRCK", "x"), [](auto& s) { EXPECT_EQ(s.SongOrder, 7); }},
      {"TCON (17)Rock", 3, one("TCON", "(17)Rock"), [](auto& s) { EXPECT_EQ(s.Genre, 17); }},
      {"TCON (17)", 3, one("TCON", "(17)"), [](auto& s) { EXPECT_EQ(s.Genre, 17); }},
      {"TCON (13)Other name", 3, one("TCON", "(13)Something"), [](auto& s) { EXPECT_EQ(s.Genre, 13); }},
      {"TCON Trance", 3, one("TCON", "Trance"), [](auto& s) { EXPECT_EQ(s.Genre, 31); }},
      {"TCON numeric v2.4", 4, one("TCON", "13"), [](auto& s) { EXPECT_EQ(s.Genre, 13); }},
      {"TCON (200)Foo Bar", 3, one("TCON", "(200)Foo Bar"),
       [](auto& s) {
         // Genre 200 is not a known number, so reading creates a user genre named after the text
         // that follows the parentheses.
         EXPECT_GE(s.Genre, kFirstUserGenreId);
         EXPECT_EQ(GenreNameOfId(s.Genre), QStringLiteral("Foo Bar"));
       }},
      {"comment of one space", 4, [] { return TFrames{Comm(QString(), QStringLiteral(" "))}; },
       [](auto& s) { EXPECT_EQ(s.AddInfo->Comment, QString()); }},
      {"ID3v1 Comment only", 4, [] { return TFrames{Comm(QStringLiteral("ID3v1 Comment"), QStringLiteral("short"))}; },
       [](auto& s) { EXPECT_EQ(s.AddInfo->Comment, QStringLiteral("short")); }},
      {"other comments ignored", 4,
       [] { return TFrames{Comm(QStringLiteral("iTunNORM"), QStringLiteral("x")), Comm(QStringLiteral("ID3v1 Comment"), QStringLiteral("short"))}; },
       [](auto& s) { EXPECT_EQ(s.AddInfo->Comment, QStringLiteral("short")); }},
      {"POPM 0", 4, [] { return TFrames{Popm(QStringLiteral("a@b"), 0)}; }, [](auto& s) { EXPECT_EQ(s.Rating, -1); }},
      {"POPM 255", 4, [] { return TFrames{Popm(QStringLiteral("a@b"), 255)}; }, [](auto& s) { EXPECT_EQ(s.Rating, 100); }},
      {"POPM 3", 4, [] { return TFrames{Popm(QStringLiteral("a@b"), 3)}; }, [](auto& s) { EXPECT_EQ(s.Rating, 0); }},
      {"our POPM first", 4,
       [] { return TFrames{Popm(QStringLiteral("a@b"), 255), Popm(QString::fromLatin1(kPopmOwner), 3)}; },
       [](auto& s) { EXPECT_EQ(s.Rating, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Mp3();
    Tag(path, c.version, c.frames());
    TSongListData song;
    song.SongPath = path;
    song.Year = 1234;
    song.SongOrder = 7;
    song.Rating = 40;
    // AddInfo must exist before its comment can be set to the marker.
    song.EnsureAddInfo();
    song.AddInfo->Comment = QStringLiteral("old");
    ASSERT_EQ(ReadID3Tags(song), 0);
    c.check(song);
  }
}

TEST_F(ID3Tags, ID3v1FillsWhatTheV2TagLacks) {
  // The artist holds a Latin-1 byte (0xE9), which the reader must turn into é.
  const QByteArray v1 = MakeV1("V1 Title", "V1 Art\xe9st", "V1 Album", "1999", "v1 comment", 3, 17);
  // Only an ID3v1 tag.
  QString path = Mp3();
  WriteAll(path, ReadAll(path) + v1);
  TSongListData song;
  song.SongPath = path;
  ASSERT_EQ(ReadID3Tags(song), 0);
  EXPECT_EQ(song.SongTitle, QStringLiteral("V1 Title"));
  EXPECT_EQ(song.Artist, QStringLiteral("V1 Artést"));
  EXPECT_EQ(song.Album, QStringLiteral("V1 Album"));
  EXPECT_EQ(song.Year, 1999);
  EXPECT_EQ(song.AddInfo->Comment, QStringLiteral("v1 comment"));
  // The v1 track byte 3 becomes zero-based 2.
  EXPECT_EQ(song.SongOrder, 2);
  EXPECT_EQ(song.Genre, 17);

  // Both: the v2 frames win, the v1 tag fills in.
  path = Mp3(QStringLiteral("both.mp3"));
  Tag(path, 3, {Text("TIT2", QStringLiteral("V2 Title")), Text("TCON", QStringLiteral("(31)Trance"))});
  WriteAll(path, ReadAll(path) + v1);
  TSongListData both;
  both.SongPath = path;
  ASSERT_EQ(ReadID3Tags(both), 0);
  EXPECT_EQ(both.SongTitle, QStringLiteral("V2 Title"));
  // The v2 tag has no TPE1, so the artist comes from the v1 tag while the v2 title and genre win.
  EXPECT_EQ(both.Artist, QStringLiteral("V1 Artést"));
  EXPECT_EQ(both.Genre, 31);
}

TEST_F(ID3Tags, V24TagWithFooterIsReadAndReplacedWhole) {
  const QString path = Mp3();
  const QByteArray audio = ReadAll(path);
  Tag(path, 4, {Text("TIT2", QStringLiteral("Footer"), 3)});
  QByteArray file = ReadAll(path);
  // The tag end is read before the header is changed, so it still excludes the footer.
  const qsizetype tagEnd = V2Size(file);
  // Sets the footer flag in the header before the header bytes are copied, so the footer carries
  // the same flags.
  file[5] = static_cast<char>(file[5] | 0x10);
  // A footer is "3DI" followed by the same version, flags and size bytes as the header. It goes
  // right after the frames, before the audio.
  file.insert(tagEnd, "3DI" + file.mid(3, 7));
  WriteAll(path, file);
  // V2Size now counts the footer's 10 bytes too, which shows the footer flag is seen.
  ASSERT_EQ(V2Size(file), tagEnd + 10);

  TSongListData song;
  song.SongPath = path;
  ASSERT_EQ(ReadID3Tags(song), 0);
  EXPECT_EQ(song.SongTitle, QStringLiteral("Footer"));

  // Under store version 2, as the test further down shows, only the ID3v2 tag is written.
  SetStoreVersion(2);
  song.SongTitle = QStringLiteral("Rewritten");
  ASSERT_EQ(WriteID3Tags(song), 0);
  const QByteArray after = ReadAll(path);
  // Everything after the new tag must equal the audio taken before tagging, so the old footer has
  // to be dropped along with the old tag.
  EXPECT_EQ(after.mid(V2Size(after)), audio) << "the old footer (or part of the tag) stayed before the audio";
  EXPECT_EQ(FrameOf(Dump(path), "TIT2"), QStringLiteral("Rewritten"));
}

// ---- Writing ------------------------------------------------------------------------------

TEST_F(ID3Tags, WritesUnicodeV24AndLatin1V1KeepingFramesItDoesNotKnow) {
  const QString path = Mp3();
  // The APIC, PRIV, TXXX and foreign COMM frames are not ones the writer maps. The checks below
  // require them to survive unchanged.
  Tag(path, 3,
      {Text("TPE1", QStringLiteral("Old artist")), Text("TYER", QStringLiteral("1990")),
       Frame("APIC", {{QStringLiteral("encoding"), 0}, {QStringLiteral("mime"), QStringLiteral("image/png")},
                      {QStringLiteral("type"), 3}, {QStringLiteral("desc"), QStringLiteral("cover")},
                      {QStringLiteral("data"), QString(2000, QLatin1Char('x'))}}),
       Frame("PRIV", {{QStringLiteral("owner"), QStringLiteral("org.example")}, {QStringLiteral("data"), QStringLiteral("abc")}}),
       Frame("TXXX", {{QStringLiteral("encoding"), 1}, {QStringLiteral("desc"), QStringLiteral("mine")}, {QStringLiteral("text"), QStringLiteral("kept")}}),
       Comm(QStringLiteral("other"), QStringLiteral("not ours"))});

  TSongListData song;
  song.SongPath = path;
  song.ID = -1;  // not in the library: an empty AddInfo to fill
  song.EnsureAddInfo();
  song.Artist = QStringLiteral("Björk");
  song.SongTitle = QStringLiteral("東京 🎵");
  song.Album = QStringLiteral("Ünïcödé");
  song.AlbArt = QStringLiteral("Various");
  song.Author = QStringLiteral("Composer");
  // The setters are used for year, track and genre, which the tests treat as one-based or list
  // values rather than raw fields.
  song.SetYear(2004);
  song.SetSongOrder(2);
  song.SetGenre(17);
  song.BPM = 128;
  song.Rating = 100;
  song.Custom1 = QStringLiteral("c1");
  TSongAddInfo& info = *song.AddInfo;
  info.Comment = QStringLiteral("Comment ✓");
  info.Lyrics = QStringLiteral("Lyrics 東京");
  info.Publisher = QStringLiteral("Label");
  info.InvolvedPeople = QStringLiteral("producer: Mark Bell; mix: Nellee");
  info.OriginalYear = 1970;
  info.Tempo = ValueList(vlTempo)->FindOrAdd(QStringLiteral("Fast"));
  info.Mood = ValueList(vlMood)->FindOrAdd(QStringLiteral("Calm"));
  // Store version 3 writes both tags: the v2.3 input comes back as v2.4 (with TDRC, and no TYER)
  // plus an ID3v1 tag at the end.
  SetStoreVersion(3);
  ASSERT_EQ(WriteID3Tags(song), 0);

  const QJsonObject dump = Dump(path);
  EXPECT_EQ(dump[QStringLiteral("version")].toString(), QStringLiteral("2.4"));
  EXPECT_EQ(FrameOf(dump, "TPE1"), QStringLiteral("Björk"));
  EXPECT_EQ(FrameOf(dump, "TIT2"), QStringLiteral("東京 🎵"));
  EXPECT_EQ(FrameOf(dump, "TALB"), QStringLiteral("Ünïcödé"));
  EXPECT_EQ(FrameOf(dump, "TPE2"), QStringLiteral("Various"));
  EXPECT_EQ(FrameOf(dump, "TCOM"), QStringLiteral("Composer"));
  EXPECT_EQ(FrameOf(dump, "TDRC"), QStringLiteral("2004"));
  EXPECT_EQ(FrameOf(dump, "TYER"), QStringLiteral("<none>"));
  // Zero-based track 2 is written as "3".
  EXPECT_EQ(FrameOf(dump, "TRCK"), QStringLiteral("3"));
  // A genre with a list number is written as "(number)name".
  EXPECT_EQ(FrameOf(dump, "TCON"), QStringLiteral("(17)Rock"));
  EXPECT_EQ(FrameOf(dump, "TBPM"), QStringLiteral("128"));
  EXPECT_EQ(FrameOf(dump, "TPUB"), QStringLiteral("Label"));
  EXPECT_EQ(FrameOf(dump, "TDOR"), QStringLiteral("1970"));
  EXPECT_EQ(FrameOf(dump, "TIPL"), QStringLiteral("producer: Mark Bell; mix: Nellee"));
  EXPECT_EQ(FrameOf(dump, "TMOO"), QStringLiteral("Calm"));
  EXPECT_EQ(FrameOf(dump, "USLT::XXX"), QStringLiteral("Lyrics 東京"));
  EXPECT_EQ(FrameOf(dump, "POPM:Cadenzo"), QStringLiteral("Cadenzo|255"));
  EXPECT_EQ(FrameOf(dump, "COMM::XXX"), QStringLiteral("Comment ✓"));
  // The comment is also copied into the "ID3v1 Comment" COMM frame.
  EXPECT_EQ(FrameOf(dump, "COMM:ID3v1 Comment:XXX"), QStringLiteral("Comment ✓"));
  EXPECT_EQ(FrameOf(dump, "COMM:Cadenzo_Tempo:XXX"), QStringLiteral("Fast"));
  EXPECT_EQ(FrameOf(dump, "COMM:Cadenzo_Custom1:XXX"), QStringLiteral("c1"));
  // An empty custom field gets no frame at all.
  EXPECT_EQ(FrameOf(dump, "COMM:Cadenzo_Custom2:XXX"), QStringLiteral("<none>"));
  // Not ours: kept as they were.
  EXPECT_EQ(FrameOf(dump, "APIC:cover"), QStringLiteral("2000 bytes"));
  EXPECT_EQ(FrameOf(dump, "PRIV:org.example"), QStringLiteral("3 bytes"));
  EXPECT_EQ(FrameOf(dump, "TXXX:mine"), QStringLiteral("kept"));
  EXPECT_EQ(FrameOf(dump, "COMM:other:eng"), QStringLiteral("not ours"));

  // The v1 tag is Latin-1. Characters inside Latin-1 become their single bytes, and each character
  // outside it becomes one '?'. The emoji is one '?' although it takes two UTF-16 units.
  const TV1 v1 = ParseV1(ReadAll(path));
  EXPECT_EQ(v1.title, QByteArray("?? ?"));
  EXPECT_EQ(v1.artist, QByteArray("Bj\xf6rk"));
  EXPECT_EQ(v1.album, QByteArray("\xdc" "n" "\xef" "c" "\xf6" "d" "\xe9"));
  EXPECT_EQ(v1.year, QByteArray("2004"));
  EXPECT_EQ(v1.comment, QByteArray("Comment ?"));
  // Zero-based 2 is stored as 3 in the v1 track byte, as in v2.
  EXPECT_EQ(v1.track, 3);
  EXPECT_EQ(v1.genre, 17);

  // And our reader gets back what it wrote.
  TSongListData back;
  back.SongPath = path;
  ASSERT_EQ(ReadID3Tags(back), 0);
  EXPECT_EQ(back.SongTitle, song.SongTitle);
  EXPECT_EQ(back.Artist, song.Artist);
  EXPECT_EQ(back.Year, 2004);
  EXPECT_EQ(back.SongOrder, 2);
  EXPECT_EQ(back.Genre, 17);
  EXPECT_EQ(back.Rating, 100);
  EXPECT_EQ(back.AddInfo->InvolvedPeople, info.InvolvedPeople);
  EXPECT_EQ(back.AddInfo->OriginalYear, 1970);
  EXPECT_EQ(back.AddInfo->Tempo, info.Tempo);
  EXPECT_EQ(back.AddInfo->Mood, info.Mood);
}

// The file before writing, the record's change, and the frames mutagen must then see.
struct TWriteCase {
  const char* name;
  std::function<TFrames()> before;
  std::function<void(TSongListData&)> change;
  std::vector<std::pair<const char*, QString>> expected;  // hash key, text ("<none>": absent)
};

TEST_F(ID3Tags, WritesCommentsRatingsYearsAndGenresAsTheirFramesNeed) {
  const QString forty = QStringLiteral("0123456789abcdefghij0123456789ABCDEFGHIJ");
  // An empty comment removes both COMM frames and leaves a single space in the "ID3v1 Comment"
  // frame. A 40-character comment is kept whole, while its "ID3v1 Comment" copy is cut to 30. No
  // rating with a foreign POPM writes the program's own POPM as 0 and drops the foreign one.
  // Rating 0 writes 3, the inverse of reading. Year -1 removes both year frames, and a matching
  // year keeps the full date. Setting a track keeps the total after the slash. A user genre is
  // written as its bare name, and -1 removes the frame.
  const std::vector<TWriteCase> cases = {
      {"empty comment", [] { return TFrames{Comm(QString(), QStringLiteral("old"))}; },
       [](auto& s) { s.AddInfo->Comment.clear(); },
       {{"COMM::eng", QStringLiteral("<none>")}, {"COMM::XXX", QStringLiteral("<none>")},
        {"COMM:ID3v1 Comment:XXX", QStringLiteral(" ")}}},
      {"40-character comment", [] { return TFrames{}; }, [&](auto& s) { s.AddInfo->Comment = forty; },
       {{"COMM::XXX", forty}, {"COMM:ID3v1 Comment:XXX", forty.left(30)}}},
      {"no rating, no POPM", [] { return TFrames{}; }, [](auto& s) { s.Rating = -1; },
       {{"POPM:Cadenzo", QStringLiteral("<none>")}}},
      {"no rating, a POPM", [] { return TFrames{Popm(QStringLiteral("a@b"), 200)}; }, [](auto& s) { s.Rating = -1; },
       {{"POPM:Cadenzo", QStringLiteral("Cadenzo|0")}, {"POPM:a@b", QStringLiteral("<none>")}}},
      {"rating 0", [] { return TFrames{}; }, [](auto& s) { s.Rating = 0; }, {{"POPM:Cadenzo", QStringLiteral("Cadenzo|3")}}},
      {"year -1", [] { return TFrames{Text("TYER", QStringLiteral("1990")), Text("TDRC", QStringLiteral("1990"))}; },
       [](auto& s) { s.SetYear(-1); }, {{"TYER", QStringLiteral("<none>")}, {"TDRC", QStringLiteral("<none>")}}},
      {"date of the same year kept", [] { return TFrames{Text("TDRC", QStringLiteral("2001-05-03"))}; },
       [](auto& s) { s.SetYear(2001); }, {{"TDRC", QStringLiteral("2001-05-03")}}},
      {"track total kept", [] { return TFrames{Text("TRCK", QStringLiteral("5/12"))}; },
       [](auto& s) { s.SetSongOrder(6); }, {{"TRCK", QStringLiteral("7/12")}}},
      {"no track", [] { return TFrames{Text("TRCK", QStringLiteral("5/12"))}; },
       [](auto& s) { s.SetSongOrder(-1); }, {{"TRCK", QStringLiteral("<none>")}}},
      {"user genre", [] { return TFrames{Text("TCON", QStringLiteral("(17)Rock"))}; },
       [](auto& s) { s.SetGenre(GenreIdOfName(QStringLiteral("Neo Soul"), true)); },
       {{"TCON", QStringLiteral("Neo Soul")}}},
      {"no genre", [] { return TFrames{Text("TCON", QStringLiteral("(17)Rock"))}; }, [](auto& s) { s.SetGenre(-1); },
       {{"TCON", QStringLiteral("<none>")}}},
  };
  // Only the v2 tag is written, so the expectations concern v2 frames only.
  SetStoreVersion(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Mp3();
    Tag(path, 3, c.before());
    TSongListData song;
    song.SongPath = path;
    // The cases change AddInfo->Comment, which needs AddInfo to exist.
    song.EnsureAddInfo();
    song.SongTitle = QStringLiteral("Title");
    c.change(song);
    ASSERT_EQ(WriteID3Tags(song), 0);
    const QJsonObject dump = Dump(path);
    for (const auto& [key, text] : c.expected) EXPECT_EQ(FrameOf(dump, key), text) << key;
  }
}

TEST_F(ID3Tags, DuplicateArtistFramesBecomeOne) {
  // An ID3v2.3 tag with two TPE1 frames (mutagen would merge them, so by hand).
  const auto frame = [](const QByteArray& text) {
    // The leading zero byte selects Latin-1 for the text.
    const QByteArray body = '\0' + text;
    QByteArray size(4, '\0');
    // v2.3 frame sizes are plain big-endian, and these bodies are short enough to fit in the last
    // byte alone.
    size[3] = static_cast<char>(body.size());
    // A frame header is the id, four size bytes and two flag bytes, then the body.
    return "TPE1" + size + QByteArray(2, '\0') + body;
  };
  const QByteArray frames = frame("First") + frame("Second");
  // The header is "ID3", version 3.0, no flags, and a syncsafe size whose only nonzero byte is the
  // last. That is valid only while the frames stay under 128 bytes.
  QByteArray tag = QByteArray("ID3\x03\x00\x00", 6) + QByteArray(3, '\0') + static_cast<char>(frames.size()) + frames;
  const QString path = Mp3();
  WriteAll(path, tag + ReadAll(path));

  TSongListData song;
  song.SongPath = path;
  ASSERT_EQ(ReadID3Tags(song), 0);
  // When a frame repeats, the reader takes the first one.
  EXPECT_EQ(song.Artist, QStringLiteral("First"));
  SetStoreVersion(2);
  song.Artist = QStringLiteral("Only");
  ASSERT_EQ(WriteID3Tags(song), 0);
  const QByteArray after = ReadAll(path);
  // Only the tag region is searched, so the letters "TPE1" appearing by chance in the audio are
  // not counted.
  EXPECT_EQ(after.left(V2Size(after)).count("TPE1"), 1);
  EXPECT_EQ(FrameOf(Dump(path), "TPE1"), QStringLiteral("Only"));
}

TEST_F(ID3Tags, EachTagKindIsWrittenAloneLeavingTheOtherByteIdentical) {
  const QString path = Mp3();
  Tag(path, 3, {Text("TIT2", QStringLiteral("Old title")), Text("TPE1", QStringLiteral("Old artist"))});
  WriteAll(path, ReadAll(path) + MakeV1("Old v1 title", "Old v1 artist", "", "1980", "", 1, 0));
  TSongListData song;
  song.SongPath = path;
  song.EnsureAddInfo();
  song.SongTitle = QStringLiteral("New title");
  song.Artist = QStringLiteral("New artist");

  SetStoreVersion(2);
  QByteArray before = ReadAll(path);
  ASSERT_EQ(WriteID3Tags(song), 0);
  QByteArray after = ReadAll(path);
  // Store version 2 leaves the last 128 bytes, the v1 tag, exactly as they were.
  EXPECT_EQ(after.right(128), before.right(128));
  EXPECT_EQ(FrameOf(Dump(path), "TIT2"), QStringLiteral("New title"));

  // Store version 1 leaves everything before the v1 tag unchanged and rewrites only the v1 title.
  SetStoreVersion(1);
  song.SongTitle = QStringLiteral("Newer title");
  before = after;
  ASSERT_EQ(WriteID3Tags(song), 0);
  after = ReadAll(path);
  EXPECT_EQ(after.left(after.size() - 128), before.left(before.size() - 128));
  EXPECT_EQ(ParseV1(after).title, QByteArray("Newer title"));
}

// A new tag that fits the old one's padding is written over it in the same file (same inode,
// same size); one that does not is written through a copy. The audio stays byte for byte.
TEST_F(ID3Tags, ATagThatFitsIsWrittenInPlaceAndOneThatDoesNotThroughACopy) {
  const QString path = Mp3();
  Tag(path, 3, {Text("TIT2", QStringLiteral("Old title")), Text("TPE1", QStringLiteral("Old artist"))});
  WriteAll(path, ReadAll(path) + MakeV1("Old v1 title", "", "", "1980", "", 1, 0));
  // Unlike V2Size, this does not count a footer, since these fixtures have none.
  const auto tagSize = [](const QByteArray& b) {
    qint64 n = 0;
    for (int i = 6; i < 10; ++i) n = n << 7 | (static_cast<unsigned char>(b[i]) & 0x7F);
    return 10 + n;
  };
  // The audio lies between the v2 tag and the 128-byte v1 tag; both ends are taken from each
  // file's own tag size.
  const auto audio = [&](const QByteArray& b) { return b.mid(tagSize(b), b.size() - tagSize(b) - 128); };
  const auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_ino;
  };
  const QByteArray before = ReadAll(path);
  // The inode shows whether the file was rewritten in place or replaced by another file.
  const ino_t first = inode();
  TSongListData song;
  song.SongPath = path;
  song.EnsureAddInfo();
  song.SongTitle = QStringLiteral("Neuer Titel");
  song.Artist = QStringLiteral("Ärtist");
  SetStoreVersion(3);
  // The new title and artist fit in the old tag's padding, so the file keeps its inode and its
  // size.
  ASSERT_EQ(WriteID3Tags(song), 0);
  QByteArray after = ReadAll(path);
  EXPECT_EQ(inode(), first);
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(audio(after), audio(before));
  EXPECT_EQ(FrameOf(Dump(path), "TIT2"), QStringLiteral("Neuer Titel"));
  EXPECT_EQ(FrameOf(Dump(path), "TPE1"), QStringLiteral("Ärtist"));
  EXPECT_EQ(ParseV1(after).title, QByteArray("Neuer Titel"));

  // A 5000-character title cannot fit in the padding. The tag grows, the file is replaced by a new
  // one (new inode), and the audio is unchanged.
  song.SongTitle = QString(5000, u'x');  // far more than the padding
  ASSERT_EQ(WriteID3Tags(song), 0);
  after = ReadAll(path);
  EXPECT_NE(inode(), first);
  EXPECT_GT(tagSize(after), tagSize(before));
  EXPECT_EQ(audio(after), audio(before));
  EXPECT_EQ(FrameOf(Dump(path), "TIT2"), QString(5000, u'x'));
}

TEST_F(ID3Tags, FailuresAreResultsWithATrace) {
  // Collects trace lines while it lives, so each failure can be checked for the trace it leaves.
  TraceCapture trace;
  const auto traced = [&](const char* start) {
    for (const QString& line : trace.lines())
      if (line.startsWith(QString::fromLatin1(start))) return true;
    return false;
  };
  TSongListData missing;
  missing.SongPath = home.file(QStringLiteral("missing.mp3"));
  // A missing file is reported as tfrCannotOpen by both reading and writing, each with a "cannot
  // open" trace.
  EXPECT_EQ(ReadID3Tags(missing), tfrCannotOpen);
  EXPECT_TRUE(traced("ID3Tags - cannot open"));
  trace.clear();
  EXPECT_EQ(WriteID3Tags(missing), tfrCannotOpen);
  EXPECT_TRUE(traced("ID3Tags - cannot open"));

  const QString path = Mp3();
  Tag(path, 3, {Text("TIT2", QStringLiteral("Kept"))});
  // Owner and group can read but not write, so reading works while writing must fail.
  QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup);
  const QByteArray before = ReadAll(path);
  TSongListData song;
  song.SongPath = path;
  ASSERT_EQ(ReadID3Tags(song), 0);  // reading a read-only file is fine
  song.SongTitle = QStringLiteral("Changed");
  SetStoreVersion(3);
  trace.clear();
  // Writing returns tfrReadOnly and leaves the file byte for byte as it was.
  EXPECT_EQ(WriteID3Tags(song), tfrReadOnly);
  EXPECT_TRUE(traced("ID3Tags - cannot write"));
  EXPECT_EQ(ReadAll(path), before);
  // No file matching the pattern, hidden ones included, may be left in the folder after the failed
  // write.
  EXPECT_EQ(QDir(home.path()).entryList({QStringLiteral("*.cdz-*")}, QDir::Files | QDir::Hidden), QStringList());
}

}  // namespace
