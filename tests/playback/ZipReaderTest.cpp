// Skin archives read in memory with limits: entries found by their last path part, and a
// table of hostile archives that are refused as a whole.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "playback/ZipReader.h"
#include "support/TestSupport.h"
#include "support/ZipFixture.h"

using namespace Qt::StringLiterals;

namespace {

class ZipReaderTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString Path(const QString& name) const { return dir.filePath(name); }
};

// Four entries go in, one of them in a subfolder and one a bare folder entry, to check that
// lookups match the last path part and not the whole name.
TEST_F(ZipReaderTest, FindsEntriesInSubFoldersByTheirLastPart) {
  ASSERT_TRUE(WriteZip(Path(u"a.wsz"_s), {{"myskin/Main.BMP", "main"},
                                       {"xtext.bmp", "not text"},
                                       {"posbar.bmp", "bar"},
                                       {"myskin/", {}}}));
  TZipReader reader(Path(u"a.wsz"_s));
  ASSERT_TRUE(reader.Valid()) << reader.Error().toStdString();
  // The expected list is sorted rather than in the written order, and it keeps the folder entry
  // "myskin/".
  EXPECT_EQ(reader.Entries(), QStringList({u"myskin/"_s, u"myskin/Main.BMP"_s, u"posbar.bmp"_s, u"xtext.bmp"_s}));
  QByteArray data;
  // "main.bmp" finds "myskin/Main.BMP": the folder is ignored and the case differs.
  ASSERT_TRUE(reader.Read(u"main.bmp"_s, data));
  EXPECT_EQ(data, "main");
  ASSERT_TRUE(reader.Read(u"posbar.bmp"_s, data));
  EXPECT_EQ(data, "bar");
  data = "untouched";
  // The whole last part must match, so a name that only ends in "text.bmp" does not count.
  EXPECT_FALSE(reader.Read(u"text.bmp"_s, data));  // xtext.bmp does not stand for it
  EXPECT_FALSE(reader.Read(u"volume.bmp"_s, data));
  // Neither failed Read wrote to data.
  EXPECT_EQ(data, "untouched");
}

TEST_F(ZipReaderTest, FolderFilesMatchWithoutRegardToCase) {
  WriteAll(Path(u"Main.BMP"_s), "pixels");
  QByteArray data;
  ASSERT_TRUE(ReadSkinFolderFile(dir.path(), u"main.bmp"_s, data));
  EXPECT_EQ(data, "pixels");
  EXPECT_FALSE(ReadSkinFolderFile(dir.path(), u"text.bmp"_s, data));
  // The last argument is a byte limit: "pixels" is 6 bytes, more than 3, so the file is refused
  // even though its name matches.
  EXPECT_FALSE(ReadSkinFolderFile(dir.path(), u"main.bmp"_s, data, 3));  // beyond the size limit
}

TEST_F(ZipReaderTest, HostileArchivesAreRefused) {
  // 9 << 20 is 9 MiB.
  const QByteArray zeros(9 << 20, '\0');  // compresses to a few kilobytes
  const QByteArray sevenMb(7 << 20, '\0');
  std::vector<TZipEntry> total;
  // Seven entries of 7 MiB make 49 MiB in all; the expected error for this case is the total one,
  // not the per-file one.
  for (int i = 0; i < 7; ++i) total.push_back({QStringLiteral("t%1.bmp").arg(i), sevenMb});
  struct Case {
    const char* name;
    std::vector<TZipEntry> entries;
    const char* error;
  };
  // Each case names an archive, its entries and a piece of the error text it must give; the link
  // case writes its entry with the extra true flag.
  const std::vector<Case> cases = {
      {"bomb", {{"main.bmp", zeros}}, "larger than"},
      {"total", total, "in all"},
      {"dotdot", {{"main.bmp", "m"}, {"../x.bmp", "x"}}, "unsafe"},
      {"inner-dotdot", {{"skin/../../x.bmp", "x"}}, "unsafe"},
      {"absolute", {{"/etc/x.bmp", "x"}}, "unsafe"},
      {"drive", {{"C:\\x.bmp", "x"}}, "unsafe"},
      {"backslash", {{"skin\\..\\..\\x.bmp", "x"}}, "unsafe"},
      {"link", {{"main.bmp", "/etc/passwd", true}}, "link"},
  };
  // 100,000 entries, and a small archive of them to show the hand-made form reads.
  WriteAll(Path(u"many.wsz"_s), ManyEntriesZip(100000));
  TZipReader many(Path(u"many.wsz"_s));
  EXPECT_FALSE(many.Valid());
  EXPECT_TRUE(many.Error().contains(u"more than"_s)) << many.Error().toStdString();
  WriteAll(Path(u"few.wsz"_s), ManyEntriesZip(3));
  // The 3-entry archive in the same hand-made form opens, so the refusal above comes from the
  // count and not from the layout.
  EXPECT_EQ(TZipReader(Path(u"few.wsz"_s)).Entries().size(), 3);
  for (const Case& c : cases) {
    const QString path = Path(QString::fromLatin1(c.name) + u".wsz"_s);
    ASSERT_TRUE(WriteZip(path, c.entries)) << c.name;
    TZipReader reader(path);
    EXPECT_FALSE(reader.Valid()) << c.name;
    EXPECT_TRUE(reader.Error().contains(QLatin1String(c.error))) << c.name << ": " << reader.Error().toStdString();
    QByteArray data;
    // Refusal covers the whole archive: even the harmless main.bmp in the dotdot case can't be
    // read.
    EXPECT_FALSE(reader.Read(u"main.bmp"_s, data)) << c.name;
  }
}

TEST_F(ZipReaderTest, BrokenFilesAreRefused) {
  ASSERT_TRUE(WriteZip(Path(u"good.wsz"_s), {{"main.bmp", QByteArray(4000, 'm')}, {"text.bmp", "t"}}));
  const QByteArray good = ReadAll(Path(u"good.wsz"_s));
  // Half of a valid archive: the cut runs through the 4000-byte entry's data or past it.
  WriteAll(Path(u"truncated.wsz"_s), good.left(good.size() / 2));
  WriteAll(Path(u"garbage.wsz"_s), QByteArray(5000, 'g'));
  WriteAll(Path(u"empty.wsz"_s), {});
  // missing.wsz is never written, so it covers a path that does not exist.
  for (const char* name : {"truncated.wsz", "garbage.wsz", "empty.wsz", "missing.wsz"}) {
    TZipReader reader(Path(QString::fromLatin1(name)));
    EXPECT_FALSE(reader.Valid()) << name;
    EXPECT_FALSE(reader.Error().isEmpty()) << name;
  }
  TZipLimits small;
  small.maxFileSize = 100;
  // A 100-byte file limit refuses the 4000-byte main.bmp, while the default limits at the next
  // line accept the same archive.
  EXPECT_FALSE(TZipReader(Path(u"good.wsz"_s), small).Valid());
  EXPECT_TRUE(TZipReader(Path(u"good.wsz"_s)).Valid());
}

}  // namespace
