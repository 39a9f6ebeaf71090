// M3U lists: the reader over the forms lists come in, the relative-path rule, the writer's
// golden text and its mends, and the export of a playlist over real media.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "formats/M3UText.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/Playlists.h"
#include "library/SongData.h"
#include "navigation/M3UManage.h"
#include "scanning/MediaFixture.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"

namespace {
// Builds an entry with only a path, relying on TM3UEntry's defaults for every other field.
TM3UEntry Local(const QString& path) {
  TM3UEntry e;
  e.Path = path;
  return e;
}
// An entry with the duration and title an EXTINF line carries.
TM3UEntry Info(const QString& path, int seconds, const QString& title) {
  TM3UEntry e = Local(path);
  e.HasInfo = true;
  e.Seconds = seconds;
  e.Title = title;
  return e;
}
// Like Local, but marked as not a local file.
TM3UEntry Foreign(const QString& path) {
  TM3UEntry e = Local(path);
  e.IsLocal = false;
  return e;
}
// Converted to std::string so gtest prints readable paths when a comparison fails.
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

TEST(M3UReadTest, EveryLineFormOfAWindowsEraList) {
  // CRLF, a byte-order mark, EXTINF for the next entry only, our own tags, comments, a URL, a
  // file URL, an old Windows entry, a drive path, an absent medium, "." and "..", blanks.
  const QByteArray bytes =
      "\xEF\xBB\xBF#EXTM3U\r\n"
      "#CADENZO_ID:42\r\n#MEDIA_SN:-7\r\n#EXTINF:215, Artist - Title, with comma\r\n"
      "rock/a.mp3\r\n"
      "# a comment\r\n"
      "\r\n"
      "#EXTINF:-1,Radio\r\nhttp://radio.example/stream?x=1\r\n"
      "Sub\\01.mp3\r\n"
      "C:\\Music\\x.mp3\r\n"
      "?:/absent/y.mp3\r\n"
      "file:///music/b%20c.mp3\r\n"
      "  ./#1 hit.mp3\t\r\n"
      "../other/./c.mp3\r\n"
      "/abs//d.mp3\r\n"
      "#EXTINF:abc\r\n"
      "e.mp3";  // no line end at the end
  // Relative entries resolve against the base folder "/lists".
  const TM3UList list = ParseM3U(bytes, QStringLiteral("/lists"));
  EXPECT_TRUE(list.Extended);
  EXPECT_FALSE(list.Truncated);
  // The ID and MEDIA_SN tags and the EXTINF before it attach to the next path line; the title
  // loses the blank after the first comma but keeps later commas.
  TM3UEntry first = Info(QStringLiteral("/lists/rock/a.mp3"), 215, QStringLiteral("Artist - Title, with comma"));
  first.LibraryId = 42;
  first.MediaSerial = -7;
  // A URL keeps its text, is not local, and keeps the -1 duration its EXTINF gave.
  TM3UEntry radio = Info(QStringLiteral("http://radio.example/stream?x=1"), -1, QStringLiteral("Radio"));
  radio.IsLocal = false;
  // Expected results: backslashes become slashes in a relative entry; a drive path and a "?:" path
  // stay as text but are foreign; the file URL is decoded; surrounding blanks and "./" are
  // dropped; ".." and "." are resolved; a doubled slash collapses; the comment and blank lines
  // give no entry; the bad EXTINF still marks the last entry as having info, with -1 and no title.
  const std::vector<TM3UEntry> want = {
      first,
      radio,
      Local(QStringLiteral("/lists/Sub/01.mp3")),
      Foreign(QStringLiteral("C:/Music/x.mp3")),
      Foreign(QStringLiteral("?:/absent/y.mp3")),
      Local(QStringLiteral("/music/b c.mp3")),
      Local(QStringLiteral("/lists/#1 hit.mp3")),
      Local(QStringLiteral("/other/c.mp3")),
      Local(QStringLiteral("/abs/d.mp3")),
      Info(QStringLiteral("/lists/e.mp3"), -1, {}),
  };
  // Paths are compared first only to get a readable message; the whole entry is then compared with
  // ==.
  ASSERT_EQ(list.Entries.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(S(list.Entries[i].Path), S(want[i].Path)) << i;
    EXPECT_TRUE(list.Entries[i] == want[i]) << i << " " << S(list.Entries[i].Path);
  }
}

// Bytes are read as UTF-8 when they are valid UTF-8 and as Latin-1 otherwise, even after a UTF-8
// mark; the UTF-16 case is recognised by its mark.
TEST(M3UReadTest, EncodingsAreUtf8ThenLatin1) {
  const struct {
    QByteArray bytes;
    QString path;
  } cases[] = {
      {"caf\xC3\xA9.mp3\n", QStringLiteral("/l/caf\u00e9.mp3")},               // UTF-8
      {"\xEF\xBB\xBF" "caf\xC3\xA9.mp3\n", QStringLiteral("/l/caf\u00e9.mp3")},  // UTF-8 with its mark
      {"caf\xE9.mp3\n", QStringLiteral("/l/caf\u00e9.mp3")},                    // not UTF-8: Latin-1
      {"\xEF\xBB\xBF" "caf\xE9.mp3\n", QStringLiteral("/l/caf\u00e9.mp3")},     // a mark, then Latin-1
      {QByteArray("\xFF\xFE" "c\0\xE9\0.\0m\0p\0" "3\0", 14), QStringLiteral("/l/c\u00e9.mp3")},  // UTF-16LE
  };
  for (const auto& c : cases) {
    const TM3UList list = ParseM3U(c.bytes, QStringLiteral("/l"));
    ASSERT_EQ(list.Entries.size(), 1u) << c.bytes.toHex().constData();
    EXPECT_EQ(S(list.Entries[0].Path), S(c.path)) << c.bytes.toHex().constData();
  }
}

TEST(M3UReadTest, BoundsOnEntriesLinesAndBytes) {
  QByteArray many;
  // One line more than kM3UMaxEntries keeps exactly the maximum and marks the list truncated.
  for (int i = 0; i <= kM3UMaxEntries; ++i) many += "a.mp3\n";
  TM3UList list = ParseM3U(many, QStringLiteral("/l"));
  EXPECT_EQ(list.Entries.size(), static_cast<std::size_t>(kM3UMaxEntries));
  EXPECT_TRUE(list.Truncated);

  // The overlong line and the line holding a NUL (kept by the explicit length 9) are both dropped,
  // leaving "x.mp3" and "last.mp3".
  const QByteArray longLine = "x.mp3\n" + QByteArray(kM3UMaxLineChars + 1, 'a') + "\nlast.mp3\n" + QByteArray("nul\0.mp3\n", 9);
  list = ParseM3U(longLine, QStringLiteral("/l"));
  ASSERT_EQ(list.Entries.size(), 2u);
  EXPECT_EQ(S(list.Entries[1].Path), "/l/last.mp3");

  // More than 16 MiB: read up to the last whole line inside the bound; a cut never turns the
  // UTF-8 text into Latin-1.
  QByteArray big;
  // Each line is 1000 + 2 + 4 + 1 = 1007 bytes, so the entries kept are kM3UMaxBytes / 1007 whole
  // lines.
  const QByteArray line = QByteArray(1000, 'b') + "\xC3\xA9.mp3\n";
  while (big.size() <= kM3UMaxBytes) big += line;
  list = ParseM3U(big, QStringLiteral("/l"));
  EXPECT_TRUE(list.Truncated);
  EXPECT_EQ(list.Entries.size(), static_cast<std::size_t>(kM3UMaxBytes / line.size()));
  // The last kept entry still decodes its two-byte letter as UTF-8, so the cut did not switch the
  // reading to Latin-1.
  EXPECT_TRUE(list.Entries.back().Path.endsWith(QStringLiteral("\u00e9.mp3")));
}

// Each row gives the list's folder, a track path, whether case is ignored, and the expected
// relative path; an empty expectation means no relative path exists.
TEST(M3UWriteTest, RelativePathsOnWholeComponents) {
  const struct {
    const char* folder;
    const char* path;
    bool caseInsensitive;
    const char* relative;
  } cases[] = {
      {"/music/lists/", "/music/rock/a.mp3", false, "../rock/a.mp3"},
      {"/music/", "/music/a.mp3", false, "a.mp3"},
      {"/music", "/music/a.mp3", false, "a.mp3"},
      {"/music/lists", "/music/lists/sub/a.mp3", false, "sub/a.mp3"},
      {"/music/", "/musicx/a.mp3", false, "../musicx/a.mp3"},  // "/music/" is no prefix of it
      {"/a/b/c", "/x/y.mp3", false, "../../../x/y.mp3"},       // only the root in common
      {"/Music/Lists", "/music/rock/a.mp3", true, "../rock/a.mp3"},
      {"/Music/Lists", "/music/rock/a.mp3", false, "../../music/rock/a.mp3"},
      {"/music/a.mp3", "/music/a.mp3", false, "../a.mp3"},  // a folder named like the file
      {"/music", "//server/share/a.mp3", false, ""},          // network and local share nothing
      {"/music", "relative.mp3", false, ""},
      {"", "/music/a.mp3", false, ""},
  };
  // Components are matched whole, so "/music/" is no prefix of "/musicx"; a trailing slash on the
  // folder makes no difference; and a folder equal to the file is still treated as a folder,
  // giving "../a.mp3".
  for (const auto& c : cases)
    EXPECT_EQ(S(M3URelativePath(QString::fromUtf8(c.path), QString::fromUtf8(c.folder), c.caseInsensitive)), c.relative)
        << c.folder << " " << c.path;
}

TEST(M3UWriteTest, GoldenTextWithItsMendsReadsBackTheSame) {
  TM3UEntry withIds = Info(QStringLiteral("Bj\u00f6rk/J\u00f3ga \u2013 \u65e5\u672c.mp3"), 215, QStringLiteral("Bj\u00f6rk - J\u00f3ga"));
  withIds.LibraryId = 9;
  // The library id and a negative media serial are written as tags before the entry's EXTINF line.
  withIds.MediaSerial = -559038737;
  TM3UEntry url = Foreign(QStringLiteral("http://radio.example/s"));
  const std::vector<TM3UEntry> entries = {
      withIds,
      Info(QStringLiteral("#1 hit.mp3"), 3, QStringLiteral("Line\r\nbreak\tand\x01" "control\u2028end ")),
      Local(QStringLiteral("a\\b.mp3")),        // would read as an old Windows entry
      Local(QStringLiteral(" lead.mp3")),       // would lose its blank
      Local(QStringLiteral("http:/x.mp3")),     // a folder "http:" is no URL...
      Local(QStringLiteral("C:/x.mp3")),        // ...and a folder "C:" no drive
      Local(QStringLiteral("ftp://host/x.mp3")),
      Local(QStringLiteral("/abs/#x.mp3")),     // absolute: as it is
      url,
      Local(QStringLiteral("bad\nname.mp3")),   // no line can carry these two
      Local(QStringLiteral("trailing.mp3 ")),
  };
  int skipped = 0;
  // skipped counts the entries no line can carry: the embedded newline and the trailing blank.
  const QByteArray text = FormatM3U(entries, &skipped);
  EXPECT_EQ(skipped, 2);
  EXPECT_EQ(text.toStdString(),
            "#EXTM3U\n"
            "#CADENZO_ID:9\n#MEDIA_SN:-559038737\n#EXTINF:215,Bj\xC3\xB6rk - J\xC3\xB3ga\n"
            "Bj\xC3\xB6rk/J\xC3\xB3ga \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC.mp3\n"
            "#EXTINF:3,Line  break and control end\n"
            "./#1 hit.mp3\n"
            "./a\\b.mp3\n"
            "./ lead.mp3\n"
            "http:/x.mp3\n"
            "./C:/x.mp3\n"
            "./ftp://host/x.mp3\n"
            "/abs/#x.mp3\n"
            "http://radio.example/s\n");

  // Through our own reader: every written entry comes back, the title as written.
  const TM3UList back = ParseM3U(text, QStringLiteral("/l"));
  // Only the first nine entries were written; the last two were skipped.
  std::vector<TM3UEntry> want(entries.begin(), entries.begin() + 9);
  for (TM3UEntry& e : want) {
    // Relative local paths come back under the base "/l", and titles come back in the cleaned form
    // M3UInfoTitle gives.
    if (e.IsLocal && !e.Path.startsWith(u'/')) e.Path = QStringLiteral("/l/") + e.Path;
    e.Title = M3UInfoTitle(e.Title);
  }
  want[6].Path = QStringLiteral("/l/ftp:/host/x.mp3");  // the reader drops empty components
  ASSERT_EQ(back.Entries.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(back.Entries[i] == want[i]) << i << " " << S(back.Entries[i].Path);

  // ".m3u" is added unless the name already ends in it, in any case; ".m3u8" is not accepted and
  // gets ".m3u" added.
  EXPECT_EQ(S(M3UExportFileName(QStringLiteral("/x/List"))), "/x/List.m3u");
  EXPECT_EQ(S(M3UExportFileName(QStringLiteral("/x/List.M3U"))), "/x/List.M3U");
  EXPECT_EQ(S(M3UExportFileName(QStringLiteral("/x/List.m3u8"))), "/x/List.m3u8.m3u");
}

class M3UExportTest : public ::testing::Test {
 protected:
  // Every test gets a library plus a "usb" folder mounted as a separate vfat medium and a
  // "music/lists" folder on the home medium, where the list is written.
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    QDir().mkpath(home.file(QStringLiteral("usb")));
    QDir().mkpath(home.file(QStringLiteral("music/lists")));
    mounts.Add(home.file(QStringLiteral("usb")), QStringLiteral("vfat"), QStringLiteral("sdb1"), QStringLiteral("1A2B-3C4D"))
        .Apply();
  }
  void TearDown() override { SetLibraryConnection(nullptr); }

  // Finds the medium and stored path of a real file, then inserts the track there.
  int Track(const QString& path, const QString& artist, const QString& title, int lengthMs) {
    const TMediaLocation loc = LocatePath(path, true);
    return Insert(loc.IDMedia, loc.StoredPath, artist, title, lengthMs);
  }
  // An empty artist is stored as id 0 and no album is set; FileLength is always 1000.
  int Insert(int media, const QString& stored, const QString& artist, const QString& title, int lengthMs) {
    const int idArtist = artist.isEmpty() ? 0 : FindOrCreateArtist(artist, false);
    return static_cast<int>(InsertString(
        QStringLiteral("INSERT INTO Songs (SongTitle, IDArtist, IDAlbum, SongPath, IDMedia, SongLength, FileLength) "
                       "VALUES (?,?,0,?,?,?,1000)"),
        {title, idArtist, stored, media, lengthMs}));
  }

  TempHome home;
  FakeMounts mounts{home};
};

TEST_F(M3UExportTest, PlaylistExportIsRelativeOnItsMediumAbsoluteElsewhereAndSkipsAbsentMedia) {
  const QString rock = home.file(QStringLiteral("music/rock/Bj\u00f6rk \u2013 J\u00f3ga.mp3"));
  const QString hash = home.file(QStringLiteral("music/lists/#1 hit.mp3"));
  const QString usb = home.file(QStringLiteral("usb/b.mp3"));
  // a lies on the home medium outside the list's folder, b sits in that folder with CR LF in its
  // artist, a control character in its title and a negative length, c is on the usb medium, and d
  // is on a medium that is not mounted.
  const int a = Track(rock, QStringLiteral("Bj\u00f6rk"), QStringLiteral("J\u00f3ga"), 215499);
  const int b = Track(hash, QStringLiteral("A\r\nB"), QStringLiteral("T\x01"), -5);
  const int c = Track(usb, {}, {}, 1000);
  const int absentMedia = FindOrCreateMedia(QStringLiteral("uuid:ext4:gone"), 99, 2, QStringLiteral("gone"));
  const int d = Insert(absentMedia, QStringLiteral(":/x.mp3"), QStringLiteral("X"), QStringLiteral("Y"), 1000);
  LoadMediaCache();
  const int playlist = FindOrCreatePlaylist(QStringLiteral("Mine"), 0);
  // The playlist order a, b, d, c is the order the file must follow, minus the absent track.
  ASSERT_TRUE(AddTracksToPlaylist(playlist, {a, b, d, c}));

  const QString target = home.file(QStringLiteral("music/lists/My list"));
  // A file already at the target name must be replaced, and the single file counted later shows
  // this.
  home.write(QStringLiteral("music/lists/My list.m3u"), "old");
  // The target has no extension, so ".m3u" is added to the written name.
  const TM3UExportResult r = ExportPlaylistToM3U(playlist, target);
  ASSERT_TRUE(r.Ok) << S(r.Error);
  EXPECT_EQ(S(r.FileName), S(target + QStringLiteral(".m3u")));
  EXPECT_EQ(r.Written, 3);
  // d is left out because its medium is absent.
  EXPECT_EQ(r.LeftOut, 1);

  // The serials are read from the media so the expected text does not depend on their values.
  const QString rootSerial = QString::number(SerialOfMedia(MediaIdOfPath(rock, false)));
  const QString usbSerial = QString::number(SerialOfMedia(MediaIdOfPath(usb, false)));
  // a is relative to the list's folder ("../rock"); b gets -1 for its negative length and cleaned
  // names; 215499 ms is written as 215 and 1000 ms as 1; c has no artist or title, so its EXTINF
  // shows only "b", and it is written with its absolute path since it lies on another medium.
  const QString want = QStringLiteral("#EXTM3U\n#CADENZO_ID:%1\n#MEDIA_SN:%2\n#EXTINF:215,Bj\u00f6rk - J\u00f3ga\n"
                                      "../rock/Bj\u00f6rk \u2013 J\u00f3ga.mp3\n"
                                      "#CADENZO_ID:%3\n#MEDIA_SN:%2\n#EXTINF:-1,A  B - T\n./#1 hit.mp3\n"
                                      "#CADENZO_ID:%4\n#MEDIA_SN:%5\n#EXTINF:1,b\n%6\n")
                           .arg(a)
                           .arg(rootSerial)
                           .arg(b)
                           .arg(c)
                           .arg(usbSerial, usb);
  QFile f(r.FileName);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(S(QString::fromUtf8(f.readAll())), S(want));
  EXPECT_EQ(QDir(home.file(QStringLiteral("music/lists"))).entryList(QDir::Files).size(), 1);  // no temporary left

  // Our own reader gives the tracks' paths back.
  const TM3UList back = ReadM3UFile(r.FileName);
  ASSERT_EQ(back.Entries.size(), 3u);
  EXPECT_EQ(S(back.Entries[0].Path), S(rock));
  EXPECT_EQ(S(back.Entries[1].Path), S(hash));
  EXPECT_EQ(S(back.Entries[2].Path), S(usb));
  EXPECT_EQ(back.Entries[1].LibraryId, b);

  // The Now Playing form: no base folder, absent tracks kept with their "?:" path.
  TSongRefs records;
  for (const int id : {a, d}) {
    TSongRef s = MakeRef<TSongListData>();
    s->ID = id;
    s->IDMedia = id == d ? absentMedia : MediaIdOfPath(rock, false);
    s->SongPath = id == d ? QStringLiteral(":/x.mp3") : rock;
    s->SongLength = 1000;
    records.push_back(std::move(s));
  }
  int leftOut = -1;
  // Here the list is built with an empty base folder and false; the absent track is kept as a "?:"
  // path, so nothing is left out, and reading the text from an unrelated folder gives the absolute
  // path and a foreign entry.
  const TM3UList now = ParseM3U(BuildM3U(Borrow(records), {}, false, &leftOut), QStringLiteral("/elsewhere"));
  EXPECT_EQ(leftOut, 0);
  ASSERT_EQ(now.Entries.size(), 2u);
  EXPECT_EQ(S(now.Entries[0].Path), S(rock));
  EXPECT_EQ(S(now.Entries[1].Path), "?:/x.mp3");
  EXPECT_FALSE(now.Entries[1].IsLocal);

  // An id that matches no playlist makes the export fail.
  EXPECT_FALSE(ExportPlaylistToM3U(99999, target).Ok);
}
