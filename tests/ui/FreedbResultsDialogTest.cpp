// "Import Freedb Album data": what the lists show, and how focusing and checking choose the
// match each disc applies.
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "ui/FreedbResultsDialog.h"

namespace {
TCDDBDataOut Match(const char* artist, const char* album, int year) {
  TCDDBDataOut m;
  m.AlbumArtist = QString::fromUtf8(artist);
  m.Album = QString::fromUtf8(album);
  m.Year = year;
  m.Genre = QStringLiteral("Rock");
  m.TrackCount = 2;
  m.TrackArtists = {QString(), QStringLiteral("Guest")};
  m.TrackTitles = {QStringLiteral("One"), QStringLiteral("Two")};
  m.TrackExtended = {QStringLiteral("note"), QString()};
  return m;
}
QString Cell(QTreeWidget* list, int row, int column) { return list->topLevelItem(row)->text(column); }
}  // namespace

TEST(FreedbResultsDialog, FocusAndChecksChooseOneMatchPerDisc) {
  TempHome home;
  TQueryCDDB q;
  q.Discs.resize(2);
  q.Discs[0].Matches = {Match("A", "First", 1998), Match("B", "Second", -1)};
  q.Discs[1].Label = QStringLiteral("My disc");
  TFCDDBResults d(q);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Import Freedb Album data"));
  EXPECT_EQ(Cell(d.MediaList(), 0, 0), QStringLiteral("Audio CD"));
  EXPECT_EQ(Cell(d.MediaList(), 0, 1), QStringLiteral("2"));
  EXPECT_EQ(Cell(d.MediaList(), 1, 1), QStringLiteral("0"));
  EXPECT_EQ(Cell(d.MatchList(), 0, 3), QStringLiteral("1998"));
  EXPECT_EQ(Cell(d.MatchList(), 1, 3), QString());  // no year shown
  EXPECT_EQ(d.MatchList()->topLevelItem(0)->checkState(0), Qt::Checked);
  EXPECT_EQ(Cell(d.TrackList(), 0, 1), QStringLiteral("A"));  // the disc artist stands in
  EXPECT_EQ(Cell(d.TrackList(), 1, 1), QStringLiteral("Guest"));
  EXPECT_EQ(Cell(d.TrackList(), 0, 3), QStringLiteral("note"));

  // Focusing the second match chooses it and unchecks the first.
  d.MatchList()->setCurrentItem(d.MatchList()->topLevelItem(1));
  EXPECT_EQ(q.Discs[0].ChosenMatch, 1);
  EXPECT_EQ(d.MatchList()->topLevelItem(0)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(Cell(d.TrackList(), 0, 1), QStringLiteral("B"));
  // Unchecking it leaves the disc without a choice.
  d.MatchList()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(q.Discs[0].ChosenMatch, -1);
  // Checking the first again chooses it; another disc and back keeps the choice.
  d.MatchList()->topLevelItem(0)->setCheckState(0, Qt::Checked);
  d.MediaList()->setCurrentItem(d.MediaList()->topLevelItem(1));
  EXPECT_EQ(d.MatchList()->topLevelItemCount(), 0);
  d.MediaList()->setCurrentItem(d.MediaList()->topLevelItem(0));
  EXPECT_EQ(q.Discs[0].ChosenMatch, 0);
  EXPECT_EQ(d.MatchList()->currentItem(), d.MatchList()->topLevelItem(0));
}
