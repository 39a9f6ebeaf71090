// "Choose encoding destination" on library tracks: the file each track becomes as the mask and
// the format change, the folder button, and what Ok keeps.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include "appcore/AppCore.h"
#include "formats/Masks.h"
#include "formats/TagFixtures.h"
#include "library/SongData.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"
#include "support/TestSupport.h"
#include "ui/ChooseFormatDialog.h"
#include "ui/MaskEditing.h"

namespace {
// Each test starts a library core in a fresh home and stores two MP3 tracks in it. The tracks are
// encoded by lame from a one-second tone, titled One and Two, with artist Band.
class ChooseFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(core.Start(), QString());
    tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 1);
    QDir().mkpath(home.file(QStringLiteral("music")));
    for (const char* title : {"One", "Two"}) {
      const QString mp3 = home.file(QStringLiteral("music/%1.mp3").arg(QLatin1String(title)));
      tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("--tt"), QLatin1String(title), QStringLiteral("--ta"),
                                            QStringLiteral("Band"), home.file(QStringLiteral("tone.wav")), mp3});
      TSongRef song = MakeRef<TSongListData>();
      // 0 means the file's tags were read.
      EXPECT_EQ(LoadSongForPath(mp3, *song, {}, false, true, false, true), 0);
      song->IDMedia = MediaIdOfPath(mp3, true);
      // The tracks need a media id and a stored row to count as library tracks for the dialog.
      EXPECT_TRUE(StoreSong(*song));
      songs.push_back(song);
    }
  }
  // The destination file the model shows for a row.
  QString Output(TFChooseFormat& d, int row) {
    return d.Model().data(d.Model().index(row, TChooseFormatModel::colOutput), Qt::DisplayRole).toString();
  }

  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  // Declared after home, so the core starts inside the temporary home.
  TAppCore core{TCoreParts::LibraryTool()};
  TSongRefs songs;
};
}  // namespace

TEST_F(ChooseFormat, OutputFollowsMaskAndFormatAndOkKeepsTheChoice) {
  // A copy of the encoding settings; the dialog is given this copy.
  TFormatSettings settings = core.Conversion().Encoding;
  TFChooseFormat dialog(Borrow(songs), settings, TMaskList::Encode, false);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Choose encoding destination"));
  // A relative mask is resolved against the source's folder: music/../out gives home/out. The
  // default format here writes .ogg.
  SetMaskOfBox(dialog.MaskBox(), QStringLiteral("../out/%A - %S"));
  EXPECT_EQ(Output(dialog, 0), home.file(QStringLiteral("out/Band - One.ogg")));  // against the source's folder
  // Changing the format changes the extension of every row, and the summary describes the new
  // format.
  dialog.FormatBox()->setCurrentIndex(fiMP3);
  EXPECT_EQ(Output(dialog, 1), home.file(QStringLiteral("out/Band - Two.mp3")));
  EXPECT_TRUE(dialog.Summary()->toPlainText().contains(QStringLiteral("Constant bitrate")));

  // The folder button keeps the mask's file part.
  dialogs->folder = home.file(QStringLiteral("elsewhere"));
  // The chosen folder replaces the mask's folder part and keeps its file part "%A - %S".
  dialog.ChooseDestination();
  EXPECT_EQ(dialog.Mask(), home.file(QStringLiteral("elsewhere/%A - %S")));
  EXPECT_EQ(Output(dialog, 0), home.file(QStringLiteral("elsewhere/Band - One.mp3")));

  // Unticking row 1 leaves it out of CheckedTracks.
  dialog.Model().setData(dialog.Model().index(1, TChooseFormatModel::colOutput), Qt::Unchecked, Qt::CheckStateRole);
  dialog.LevelBox()->setChecked(true);
  dialog.accept();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(dialog.CheckedTracks().size(), 1u);
  EXPECT_EQ(dialog.CheckedTracks()[0], songs[0].get());
  EXPECT_EQ(dialog.Settings().ActiveFormat, fiMP3);
  EXPECT_TRUE(dialog.Settings().Normalize);
  // The accepted mask becomes the first entry of the Encode mask list.
  EXPECT_EQ(MaskList(TMaskList::Encode).front(), home.file(QStringLiteral("elsewhere/%A - %S")));
}

TEST_F(ChooseFormat, AnEmptyMaskIsNotAccepted) {
  TFChooseFormat dialog(Borrow(songs), core.Conversion().Encoding, TMaskList::Encode, false);
  // An empty mask must stop accept and explain why through the dialog service.
  SetMaskOfBox(dialog.MaskBox(), QString());
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_FALSE(dialogs->asked.empty());
  EXPECT_EQ(dialogs->asked.back().text, QStringLiteral("Please enter how the new files are to be named."));
}
