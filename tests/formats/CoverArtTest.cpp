// Where a track's picture comes from: the embedded picture of each tag kind (the front cover
// before others), else the folder image chosen in a fixed order, and the size limit on both.
#include <gtest/gtest.h>

#include <QDir>

#include "formats/CoverArt.h"
#include "formats/CoverFixtures.h"
#include "support/TestSupport.h"

using namespace covertest;

namespace {
class CoverArt : public ::testing::Test {
 protected:
  QString Track(const QString& name) {
    const QString path = home.file(name);
    MakeAudio(path);
    return path;
  }
  TempHome home;
};

TEST_F(CoverArt, TheFrontCoverOfEachTagKindWins) {
  const QByteArray back = Picture(20, 10), front = Picture(30, 30, "PNG");
  // MP4 has no picture types: its first picture counts.
  const struct {
    const char* name;
    TPictureList pictures;
    QByteArray expected;
  } cases[] = {
      {"id3.mp3", {{4, back}, {3, front}}, front},
      {"id3 first.mp3", {{4, back}, {0, front}}, back},
      {"blocks.flac", {{4, back}, {3, front}}, front},
      {"vorbis.ogg", {{4, back}, {3, front}}, front},
      {"covr.m4a", {{0, back}, {0, front}}, back},
      {"attribute.wma", {{4, back}, {3, front}}, front},
  };
  for (const auto& c : cases) {
    const QString path = Track(QString::fromLatin1(c.name));
    ASSERT_TRUE(AddPictures(path, c.pictures)) << c.name;
    const TCoverPicture p = FindCoverPicture(path);
    EXPECT_EQ(p.Origin, TCoverOrigin::Embedded) << c.name;
    EXPECT_EQ(p.Data, c.expected) << c.name;
    EXPECT_TRUE(p.File.isEmpty()) << c.name;
  }
}

TEST_F(CoverArt, TheFolderImageIsChosenByNameThenExtensionThenBytes) {
  const QString track = Track(QStringLiteral("plain.mp3"));
  EXPECT_TRUE(FindCoverPicture(track).IsNull());
  // Added one at a time, each better than those before it.
  const char* names[] = {"front.jpg", "FOLDER.png", "Folder.JPEG", "folder.jpg", "cover.PNG", "cover.jpeg",
                         "cover.jpg", "Cover.jpg"};
  for (const char* name : names) {
    const QByteArray bytes = Picture(8, 8) + name;
    WriteAll(home.file(QString::fromLatin1(name)), bytes);
    const TCoverPicture p = FindCoverPicture(track);
    EXPECT_EQ(p.Origin, TCoverOrigin::FolderFile) << name;
    EXPECT_EQ(p.File, home.file(QString::fromLatin1(name))) << name;
    EXPECT_EQ(p.Data, bytes) << name;
  }
  // Not candidates: other names, other types, a folder of a candidate's name.
  QDir(home.path()).mkdir(QStringLiteral("only"));
  QDir(home.file(QStringLiteral("only"))).mkdir(QStringLiteral("cover.jpg"));
  for (const char* name : {"only/covers.jpg", "only/cover.gif", "only/cover", "only/.cover.jpg"})
    WriteAll(home.file(QString::fromLatin1(name)), Picture(8, 8));
  EXPECT_TRUE(FolderCoverPicture(home.file(QStringLiteral("only"))).IsNull());
}

TEST_F(CoverArt, PicturesAboveTheLimitAreRefused) {
  const QByteArray big = Picture(200, 200), small = Picture(2, 2, "PNG");
  ASSERT_GT(big.size(), small.size() + 64);
  const qint64 limit = big.size() - 1;
  const QString track = Track(QStringLiteral("big.mp3"));
  ASSERT_TRUE(AddPictures(track, {{3, big}}));
  EXPECT_TRUE(EmbeddedCoverPicture(track, limit).IsNull());
  EXPECT_EQ(EmbeddedCoverPicture(track, big.size()).Data, big);
  // The embedded picture too large: the folder image; a folder image too large: the next one.
  WriteAll(home.file(QStringLiteral("cover.jpg")), big);
  WriteAll(home.file(QStringLiteral("folder.jpg")), small);
  const TCoverPicture p = FindCoverPicture(track, limit);
  EXPECT_EQ(p.Origin, TCoverOrigin::FolderFile);
  EXPECT_EQ(p.File, home.file(QStringLiteral("folder.jpg")));
  // An ID3v2 tag far larger than a picture within the limit needs is not read at all, though
  // its front cover is small.
  const QString padded = Track(QStringLiteral("padded.mp3"));
  ASSERT_TRUE(AddPictures(padded, {{3, small}, {4, QByteArray(1200 * 1024, 'x')}}));
  EXPECT_EQ(EmbeddedCoverPicture(padded).Data, small);
  EXPECT_TRUE(EmbeddedCoverPicture(padded, 1024).IsNull());
}

TEST(CoverPictureType, KnowsThePictureTypesByTheirBytes) {
  EXPECT_EQ(CoverPictureType(Picture(4, 4, "JPEG")), QStringLiteral("jpg"));
  EXPECT_EQ(CoverPictureType(Picture(4, 4, "PNG")), QStringLiteral("png"));
  EXPECT_EQ(CoverPictureType(QByteArray("GIF89a\x01\x00\x01\x00", 10)), QStringLiteral("gif"));
  EXPECT_EQ(CoverPictureType(Picture(4, 4, "BMP")), QStringLiteral("bmp"));
  EXPECT_EQ(CoverPictureType("<svg xmlns='http://www.w3.org/2000/svg'/>"), QString());
  EXPECT_EQ(CoverPictureType(QByteArray()), QString());
}
}  // namespace
