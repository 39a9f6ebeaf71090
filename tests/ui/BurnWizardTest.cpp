// "Audio CD burning wizard": the tracks in the order the user gives them (numbers, total time),
// CD-Text that follows its track, the image target after the drives, and what Finish keeps.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "appcore/AppCore.h"
#include "cdaudio/CueImageWriter.h"
#include "core/Settings.h"
#include "support/TestSupport.h"
#include "ui/BurnWizard.h"

namespace {
// Builds a song with a fixed album; ms is its length, and -1 stands for an unknown length.
TSongRef Song(const char* title, const char* artist, int ms) {
  TSongRef s = MakeRef<TSongListData>();
  s->SongTitle = QLatin1String(title);
  s->Artist = QLatin1String(artist);
  s->Album = QStringLiteral("Album");
  s->SongLength = ms;
  return s;
}

// The texts of one column across the top-level rows, in list order.
QStringList Column(QTreeWidget* list, int column) {
  QStringList texts;
  for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(column);
  return texts;
}
}  // namespace

TEST(BurnWizard, OrderTextsTargetAndSettings) {
  TempHome home;
  auto dialogs = ScriptedDialogs::Install();
  TAppCore core{TCoreParts::LibraryTool()};
  // Start returns an empty string when the core starts.
  ASSERT_EQ(core.Start(), QString());
  // A has 61000 ms and C has 120500 ms. Their 181500 ms shows as 3:01, while B's -1 adds nothing.
  const TSongRefs songs{Song("A", "Ann", 61000), Song("B", "Bob", -1), Song("C", "Cy", 120500)};
  TBurnWizard wizard(songs);
  wizard.show();
  // The first next leaves the opening page for the track list.
  wizard.next();
  EXPECT_EQ(wizard.currentPage()->title(), QStringLiteral("Audio tracks list"));
  QTreeWidget* list = wizard.TrackList();
  EXPECT_EQ(Column(list, 0), (QStringList{QStringLiteral("1. A"), QStringLiteral("2. B"), QStringLiteral("3. C")}));
  bool totalShown = false;
  for (QLabel* label : wizard.findChildren<QLabel*>()) totalShown = totalShown || label->text() == QStringLiteral("Total time: 3:01");
  EXPECT_TRUE(totalShown);  // the unknown length counts nothing

  // C dragged to the top: numbers follow; its CD-Text edited there travels with it.
  list->insertTopLevelItem(0, list->takeTopLevelItem(2));
  EXPECT_EQ(Column(list, 0), (QStringList{QStringLiteral("1. C"), QStringLiteral("2. A"), QStringLiteral("3. B")}));
  wizard.next();
  EXPECT_EQ(wizard.currentPage()->title(), QStringLiteral("CD-Text"));
  auto* texts = wizard.currentPage()->findChild<QTreeWidget*>();
  ASSERT_TRUE(texts);
  EXPECT_EQ(Column(texts, 1), (QStringList{QStringLiteral("Cy"), QStringLiteral("Ann"), QStringLiteral("Bob")}));
  // Column 2 holds the title; the edited row is C's.
  texts->topLevelItem(0)->setText(2, QStringLiteral("C (live)"));
  wizard.back();
  // C goes back to the end. The check below shows that the edited title moved with it rather than
  // staying on row 0.
  list->insertTopLevelItem(2, list->takeTopLevelItem(0));
  wizard.next();
  EXPECT_EQ(Column(texts, 2), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C (live)")}));

  wizard.next();
  EXPECT_EQ(wizard.currentPage()->title(), QStringLiteral("Burn settings"));
  QComboBox* drive = wizard.DriveBox();
  // The image-file choice is always the drive box's last entry, after the drives.
  EXPECT_EQ(drive->itemText(drive->count() - 1), QStringLiteral("Image file (BIN/CUE)…"));
  drive->setCurrentIndex(drive->count() - 1);
  // Validating with no file named fails and asks for a file through the dialog service.
  EXPECT_FALSE(wizard.validateCurrentPage());  // no file named yet
  EXPECT_EQ(dialogs->asked.back().text, QStringLiteral("Please choose the image file to write."));
  wizard.ImagePath()->setText(home.file(QStringLiteral("disc")));
  for (QAbstractButton* b : wizard.findChildren<QAbstractButton*>())
    if (b->text() == QStringLiteral("Test and Burn") || b->text() == QStringLiteral("Track-At-Once")) b->click();
  // Passing validation stores both choices in Settings.
  EXPECT_TRUE(wizard.validateCurrentPage());
  EXPECT_EQ(Settings()->BurnTestOrBurn, bmTestAndBurn);
  EXPECT_EQ(Settings()->BurnMethod, bmTrackAtOnce);

  const TBurnJob job = wizard.Job();
  ASSERT_EQ(job.Tracks.size(), 3u);
  // The job holds the wizard's own song objects, in the final order, with the edited title.
  EXPECT_EQ(job.Tracks[2].Song.get(), songs[2].get());
  EXPECT_EQ(job.Tracks[2].Title, QStringLiteral("C (live)"));
  EXPECT_EQ(job.Title, QStringLiteral("Album"));
  // Performer is Ann, the artist of the first track in the final order.
  EXPECT_EQ(job.Performer, QStringLiteral("Ann"));
  std::unique_ptr<TBurnTarget> target = wizard.Target();
  auto* image = dynamic_cast<TCueImageWriter*>(target.get());
  ASSERT_TRUE(image);
  // The image path "disc" gets ".cue" appended for the cue sheet.
  EXPECT_EQ(image->CuePath(), home.file(QStringLiteral("disc.cue")));
}
