// The media properties: the volume's own data shown, the user's notes stored.
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include "../scanning/MediaFixture.h"
#include "support/LibraryFixture.h"
#include "ui/MediaPropertiesDialog.h"

// Media properties are loaded from a fake mounted volume, and user notes survive a save-and-load
// round trip.
TEST(MediaProperties, NotesAreStoredAndTheCacheFollows) {
  TempHome home;
  ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
  QDir().mkpath(home.file(QStringLiteral("usb")));
  // Fakes a mounted vfat volume whose serial is given as "1A2B-3C4D".
  FakeMounts(home).Add(home.file(QStringLiteral("usb")), QStringLiteral("vfat"), QStringLiteral("sdb1"),
                       QStringLiteral("1A2B-3C4D")).Apply();
  const int id = MediaIdOfPath(home.file(QStringLiteral("usb")), true);
  TMediaProperties props;
  ASSERT_TRUE(LoadMediaProperties(id, &props));
  // The serial is shown in lower case, split by a dash, and -1 renders as all f digits.
  EXPECT_EQ(SerialText(props.SerialNumber), QStringLiteral("1a2b-3c4d"));
  EXPECT_EQ(SerialText(-1), QStringLiteral("ffff-ffff"));

  TFMediaProperties dialog(props);
  // Quotes, non-ASCII letters and a line break check that the notes are stored unchanged.
  dialog.ShowLabelEdit()->setText(QStringLiteral("Dad's stick"));
  dialog.LocationEdit()->setText(QStringLiteral("Drawer 'B'"));
  dialog.CommentEdit()->setPlainText(QStringLiteral("Ünïcode\nsecond line"));
  ASSERT_TRUE(SaveMediaProperties(dialog.Properties()));
  EXPECT_EQ(ShowLabelOfMedia(id), QStringLiteral("Dad's stick"));
  TMediaProperties again;
  ASSERT_TRUE(LoadMediaProperties(id, &again));
  EXPECT_EQ(again.Location, QStringLiteral("Drawer 'B'"));
  EXPECT_EQ(again.Comment, QStringLiteral("Ünïcode\nsecond line"));
  // An id with no media row makes loading fail.
  EXPECT_FALSE(LoadMediaProperties(9999, &again));
  // The library connection is closed so that later tests start without it.
  SetLibraryConnection(nullptr);
}
