// Track pictures on screen: bounded decoding, the viewer that shows only the latest track's
// picture, the Now Playing panel following the player, and the song properties' Picture page.
#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

#include "Comps/Pump.h"
#include "formats/CoverFixtures.h"
#include "library/SongData.h"
#include "playback/FullPlayer.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"
#include "ui/CoverArtView.h"
#include "ui/NowPlayingPanel.h"
#include "ui/SongPropertiesDialog.h"

using namespace covertest;

namespace {
// A JPEG whose header declares side × side pixels (the data is that of a tiny picture): the
// frame header's height and width are rewritten, found by walking the segments.
QByteArray DeclaringJpeg(int side) {
  QByteArray jpeg = Picture(8, 8);
  qsizetype at = 2;
  while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
    const uchar marker = uchar(jpeg[at + 1]);
    if (marker >= 0xC0 && marker <= 0xC2) {
      for (int field : {5, 7}) {  // height, width
        jpeg[at + field] = char(side >> 8);
        jpeg[at + field + 1] = char(side & 0xff);
      }
      return jpeg;
    }
    at += 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
  }
  return {};
}

QSize DeclaredSize(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader(&buffer).size();
}

TEST(DecodeCoverImage, FitsTheBoxAndRefusesWhatIsNoPicture) {
  const QByteArray jpeg = Picture(400, 300);
  const struct {
    const char* what;
    QByteArray bytes;
    QSize box, size;  // an invalid size: no picture
  } cases[] = {
      {"scaled into the box", jpeg, {128, 128}, {128, 96}},
      {"never enlarged", Picture(50, 40, "PNG"), {128, 128}, {50, 40}},
      {"BMP", Picture(10, 10, "BMP"), {128, 128}, {10, 10}},
      {"cut inside its header", jpeg.left(60), {128, 128}, {}},
      {"garbage after a JPEG mark", QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(500, 'x'), {128, 128}, {}},
      {"not a picture", QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>"), {128, 128}, {}},
      {"enormous dimensions declared", DeclaringJpeg(60000), {128, 128}, {}},
      {"empty", QByteArray(), {128, 128}, {}},
  };
  ASSERT_EQ(DeclaredSize(DeclaringJpeg(60000)), QSize(60000, 60000));
  for (const auto& c : cases) {
    const QImage image = DecodeCoverImage(c.bytes, c.box);
    if (c.size.isValid()) EXPECT_EQ(image.size(), c.size) << c.what;
    else EXPECT_TRUE(image.isNull()) << c.what;
  }
}

class CoverArtViews : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    ClearCoverImageCache();
    // Two albums: one with its picture in the file, one with a folder image.
    for (const char* folder : {"embedded", "folder"}) QDir(home.path()).mkdir(QString::fromLatin1(folder));
    embedded = home.file(QStringLiteral("embedded/a.mp3"));
    MakeAudio(embedded);
    ASSERT_TRUE(AddPictures(embedded, {{3, Picture(300, 300, "JPEG", qRgb(0, 0, 220))}}));
    inFolder = home.file(QStringLiteral("folder/b.mp3"));
    MakeAudio(inFolder);
    WriteAll(home.file(QStringLiteral("folder/Folder.jpg")), Picture(200, 100, "JPEG", qRgb(0, 200, 0)));
  }
  void TearDown() override {
    player.reset();
    EXPECT_TRUE(PumpUntil([] { return !TThreadsManager::Instance().ExistsThread(); }));
    SetLibraryConnection(nullptr);
  }
  void MakePlayer() {
    QDir().mkpath(home.file(QStringLiteral("noplugins")));
    player = std::make_unique<TFullPlayer>(home.file(QStringLiteral("noplugins")));
    TSongRefs songs;
    int id = 0;
    for (const QString& path : {embedded, inFolder}) {
      TSongRef s = MakeRef<TSongListData>();
      s->SongPath = path;
      s->SongTitle = QStringLiteral("Title %1").arg(++id);
      s->Artist = QStringLiteral("Artist");
      s->Album = QStringLiteral("Album");
      s->Year = 1999;
      s->ID = id;  // as library tracks: no background refresh from the files
      s->IDMedia = -1;
      songs.push_back(std::move(s));
    }
    player->AddSongs(Borrow(songs), false, false, false, -1);
  }
  static bool Loaded(const TCoverArtView& view) {
    return PumpUntil([&] { return !view.Loading(); });
  }

  TempHome home;
  QString embedded, inFolder;
  std::unique_ptr<TFullPlayer> player;
};

TEST_F(CoverArtViews, OnlyTheLatestTracksPictureIsShown) {
  TCoverArtView view;
  view.resize(200, 200);
  int changes = 0;
  QObject::connect(&view, &TCoverArtView::PictureChanged, [&] { ++changes; });
  // The first track's picture is still being decoded when the second track comes.
  view.ShowTrack(inFolder);
  view.ShowTrack(embedded);
  ASSERT_TRUE(Loaded(view));
  PumpFor(100);  // time for a stale result to (wrongly) arrive
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(view.Shown().Origin, TCoverOrigin::Embedded);
  EXPECT_EQ(view.Shown().Image.pixel(10, 10), qRgb(0, 0, 220));
  EXPECT_LE(view.Shown().Image.width(), kMaxCoverBox);

  // Back to the folder image, then to a track without a picture: the placeholder.
  view.ShowTrack(inFolder);
  ASSERT_TRUE(Loaded(view));
  EXPECT_EQ(view.Shown().Origin, TCoverOrigin::FolderFile);
  EXPECT_EQ(view.Shown().File, home.file(QStringLiteral("folder/Folder.jpg")));
  const QString bare = home.file(QStringLiteral("bare.mp3"));
  MakeAudio(bare);
  view.ShowTrack(bare);
  ASSERT_TRUE(Loaded(view));
  EXPECT_TRUE(view.Shown().Image.isNull());
  EXPECT_EQ(view.Shown().Origin, TCoverOrigin::None);
}

TEST_F(CoverArtViews, ThePanelFollowsThePlayersCurrentTrack) {
  for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
    MakePlayer();
    TNowPlayingPanel panel(*player, orientation);
    panel.resize(300, 400);
    panel.show();
    EXPECT_EQ(panel.Text("Title"), QStringLiteral("Nothing is playing"));
    EXPECT_TRUE(panel.Picture()->Track().isEmpty());

    player->SetCurrentIndex(1);
    EXPECT_EQ(panel.Text("Title"), QStringLiteral("Title 2"));
    EXPECT_EQ(panel.Text("Artist"), QStringLiteral("Artist"));
    EXPECT_EQ(panel.Text("Album"), QStringLiteral("Album"));
    EXPECT_EQ(panel.Text("Year"), QStringLiteral("1999"));
    ASSERT_TRUE(Loaded(*panel.Picture()));
    EXPECT_EQ(panel.Picture()->Shown().Origin, TCoverOrigin::FolderFile);

    player->SetCurrentIndex(0);
    ASSERT_TRUE(Loaded(*panel.Picture()));
    EXPECT_EQ(panel.Picture()->Shown().Origin, TCoverOrigin::Embedded);

    // The list emptied while stopped: nothing is current any more.
    player->Clear();
    EXPECT_EQ(panel.Text("Title"), QStringLiteral("Nothing is playing"));
    EXPECT_TRUE(panel.Picture()->Shown().Image.isNull());
  }
}

TEST_F(CoverArtViews, TheSongPropertiesShowOneTracksPicture) {
  TSongRef song = MakeRef<TSongListData>();
  song->SongPath = inFolder;
  TFSongProperties one({song}, TFSongProperties::TMode::Dialog);
  ASSERT_NE(one.Picture(), nullptr);
  ASSERT_TRUE(Loaded(*one.Picture()));
  EXPECT_EQ(one.Picture()->Shown().Origin, TCoverOrigin::FolderFile);
  EXPECT_TRUE(one.findChild<QLabel*>(QStringLiteral("PictureOrigin"))->text().contains(QStringLiteral("Folder.jpg")));
  // Another track shown in the same dialog.
  TSongRef other = MakeRef<TSongListData>();
  other->SongPath = embedded;
  one.ShowSong(other.get());
  ASSERT_TRUE(Loaded(*one.Picture()));
  EXPECT_EQ(one.Picture()->Shown().Origin, TCoverOrigin::Embedded);

  TFSongProperties several({song, other}, TFSongProperties::TMode::Dialog);
  EXPECT_EQ(several.Picture(), nullptr);
}
}  // namespace
