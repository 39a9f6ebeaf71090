// Column layouts: the defaults of each list, a stored layout read back, and the rules for
// values that cannot be read.
#include <QSettings>
#include <gtest/gtest.h>

#include "core/RegistryStores.h"
#include "navigation/VirtTreeManager.h"
#include "support/TestSupport.h"

TEST(VirtTreeManager, DefaultSetsAndScaledWidths) {
  TempHome home;
  const TVirtTreeManager songs(QStringLiteral("SongListManager"), QStringLiteral("SongList"));
  ASSERT_EQ(songs.Columns().size(), 24u);
  EXPECT_EQ(songs.Column(ctTitle)->Width, 150);
  EXPECT_TRUE(songs.Column(ctPath)->Visible);
  EXPECT_FALSE(songs.Column(ctCustom1)->Visible);
  EXPECT_EQ(songs.Column(ctCustom2)->Caption, QStringLiteral("Custom 2"));
  EXPECT_EQ(songs.DisplayOrder().front(), ctTitle);
  EXPECT_EQ(songs.DisplayOrder()[3], ctAlbumArtist);

  TVirtTreeManager playing(QStringLiteral("Plst"), QStringLiteral("PlaylistView"));
  playing.SetDefaults(26);
  EXPECT_EQ(playing.Column(ctTitle)->Width, 270);
  EXPECT_EQ(playing.Column(ctArtist)->Width, 160);
  int visible = 0;
  for (const TVTColumnData& c : playing.Columns()) visible += c.Visible;
  EXPECT_EQ(visible, 3);
}

TEST(VirtTreeManager, LayoutRoundTripAndUnreadableValues) {
  TempHome home;
  TVirtTreeManager m(QStringLiteral("SongListManager"), QStringLiteral("SongList"));
  m.SetWidth(ctArtist, 222);
  m.SetVisible(ctCustom1, true);
  m.SetVisible(ctPath, false);
  m.MoveColumn(ctYear, 0);
  m.StoreSettings();
  TVirtTreeManager back(QStringLiteral("Other"), QStringLiteral("SongList"));
  back.LoadSettings();
  EXPECT_EQ(back.Columns(), m.Columns());
  EXPECT_EQ(back.DisplayOrder().front(), ctYear);

  // Hand-edited values: a bad width becomes 50, a bad order or visibility keeps the default,
  // a width of 0 hides the column; captions are not read back.
  {
    const auto s = OpenRegistryStore();
    const QString key = RegistryKeyPath(QStringLiteral("Interface/ListViews/SongList/"));
    s->setValue(key + QStringLiteral("Column1/Width"), QStringLiteral("wide"));
    s->setValue(key + QStringLiteral("Column1/Column name"), QStringLiteral("Name"));
    s->setValue(key + QStringLiteral("Column2/Order"), QStringLiteral("x"));
    s->setValue(key + QStringLiteral("Column2/Visible"), QStringLiteral("maybe"));
    s->setValue(key + QStringLiteral("Column3/Width"), 0);
  }
  TVirtTreeManager edited(QStringLiteral("E"), QStringLiteral("SongList"));
  edited.LoadSettings();
  EXPECT_EQ(edited.Column(ctTitle)->Width, 50);
  EXPECT_EQ(edited.Column(ctTitle)->Caption, QStringLiteral("Title"));
  EXPECT_EQ(edited.Column(ctArtist)->Width, 222);
  EXPECT_EQ(edited.Column(ctArtist)->Position, 1);  // the default, not the stored 2
  EXPECT_TRUE(edited.Column(ctArtist)->Visible);
  EXPECT_FALSE(edited.Column(ctAlbum)->Visible);

  // An unreadable count reads nothing.
  OpenRegistryStore()->setValue(RegistryKeyPath(QStringLiteral("Interface/ListViews/SongList/Column count")),
                                QStringLiteral("many"));
  TVirtTreeManager none(QStringLiteral("N"), QStringLiteral("SongList"));
  none.LoadSettings();
  EXPECT_EQ(none.Columns(), TVirtTreeManager(QStringLiteral("D"), QStringLiteral("SongList")).Columns());
}
