// Auto-Tag from Filename and Auto-Rename Files on real MP3s in a real library: what the grids
// propose, what the user's own cells keep, and what Ok changes in the library and the files.
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "appcore/AppCore.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "formats/Masks.h"
#include "formats/TagFixtures.h"
#include "formats/TagWriting.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"
#include "support/TestSupport.h"
#include "ui/AutoRenameDialog.h"
#include "ui/AutoTagDialog.h"
#include "ui/MaskEditing.h"

namespace {
class TagTools : public ::testing::Test {
 protected:
  void SetUp() override {
    tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 1);
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), home.file(QStringLiteral("tone.wav")),
                                          home.file(QStringLiteral("tone.mp3"))});
    // The untagged bytes are kept so a file the tools must not touch can be compared byte for byte
    // at the end.
    tone = ReadAll(home.file(QStringLiteral("tone.mp3")));
    ASSERT_EQ(core.Start(), QString());
    // With StoreID3AfterEdit, Ok also writes the tags into the files. UserFriendlyMasks makes the
    // mask box show "<Artist>" instead of "%A".
    EditSettings([](TSettingsValues& v) {
      v.StoreID3AfterEdit = true;
      v.UserFriendlyMasks = true;
    });
  }
  void TearDown() override { WaitForBackgroundTagWrites(); }

  // A library track for an untagged MP3 at path (below the home), with the given tags in the
  // library only.
  TSongRef Track(const QString& name, const QString& artist = {}, const QString& title = {}) {
    const QString path = home.file(name);
    QDir().mkpath(QFileInfo(path).path());
    // The file itself carries no tags; artist and title given here exist in the library row only.
    WriteAll(path, tone);
    TSongRef song = MakeRef<TSongListData>();
    EXPECT_EQ(LoadSongForPath(path, *song, {}, false, true, false, true), 0);
    song->Artist = artist;
    song->SongTitle = title;
    song->IDArtist = song->IDAlbArt = song->IDAlbum = -1;
    song->IDMedia = MediaIdOfPath(path, true);
    EXPECT_TRUE(StoreSong(*song));
    return song;
  }
  // What the file's own tags say now.
  static TSongRef FileTags(const QString& path) {
    TSongRef song = MakeRef<TSongListData>();
    EXPECT_EQ(LoadSongForPath(path, *song, {}, false, true, false, false), 0);
    return song;
  }
  static QString Cell(const QAbstractItemModel& m, int row, int column, int role = Qt::DisplayRole) {
    return m.data(m.index(row, column), role).toString();
  }
  // Pumps events in 20 ms slices for at most 20 s, since the rename finishes through a callback
  // that needs the event loop.
  static void WaitFor(const bool& flag) {
    QElapsedTimer timer;
    timer.start();
    while (!flag && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(flag);
  }

  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  TAppCore core{TCoreParts::LibraryTool()};
  QByteArray tone;
};
}  // namespace

TEST_F(TagTools, AutoTagProposesFromTheNameKeepsTypedCellsAndStoresOnlyCheckedRows) {
  TSongRef abba = Track(QStringLiteral("music/Abba - Waterloo.mp3"));
  TSongRef kept = Track(QStringLiteral("music/Queen - Bicycle_Race.mp3"), {}, QStringLiteral("Own title"));
  TSongRef skipped = Track(QStringLiteral("music/Toto - Africa.mp3"));
  TFAutoTag dialog({abba.get(), kept.get(), skipped.get()});
  TAutoTagModel& m = dialog.Model();
  // Each track has two rows: an even row with its current values, read-only, and the odd row below
  // it with the proposal. Three tracks give six rows.
  ASSERT_EQ(m.rowCount(), 6);
  SetMaskOfBox(dialog.MaskBox(), QStringLiteral("%A - %S"));
  EXPECT_EQ(dialog.MaskBox()->currentText(), QStringLiteral("<Artist> - <Title>"));  // shown in the friendly form
  EXPECT_EQ(Cell(m, 1, TAutoTagModel::colArtist), QStringLiteral("Abba"));
  EXPECT_EQ(Cell(m, 1, TAutoTagModel::colTitle), QStringLiteral("Waterloo"));
  // Only proposal cells that differ from the current value have a background.
  EXPECT_TRUE(m.data(m.index(1, TAutoTagModel::colTitle), Qt::BackgroundRole).isValid());  // changed: highlighted
  EXPECT_FALSE(m.data(m.index(0, TAutoTagModel::colTitle), Qt::BackgroundRole).isValid());
  EXPECT_FALSE(m.flags(m.index(0, TAutoTagModel::colTitle)) & Qt::ItemIsEditable);  // the current row is read-only

  // Underscores and "empty fields only" change the proposals at once.
  dialog.RemoveUnderscoresBox()->setChecked(true);
  dialog.UpdateEmptyOnlyBox()->setChecked(true);
  EXPECT_EQ(Cell(m, 3, TAutoTagModel::colTitle), QStringLiteral("Own title"));  // it has one
  EXPECT_EQ(Cell(m, 3, TAutoTagModel::colArtist), QStringLiteral("Queen"));
  dialog.UpdateEmptyOnlyBox()->setChecked(false);
  EXPECT_EQ(Cell(m, 3, TAutoTagModel::colTitle), QStringLiteral("Bicycle Race"));

  // A typed cell survives another mask; a track number must be a number.
  ASSERT_TRUE(m.setData(m.index(1, TAutoTagModel::colAlbum), QStringLiteral("Gold"), Qt::EditRole));
  EXPECT_FALSE(m.setData(m.index(1, TAutoTagModel::colTrack), QStringLiteral("two"), Qt::EditRole));
  // The swapped mask puts "Waterloo" into the artist cell, yet "Gold" stays. Switching back
  // restores Abba and Waterloo.
  SetMaskOfBox(dialog.MaskBox(), QStringLiteral("%S - %A"));
  EXPECT_EQ(Cell(m, 1, TAutoTagModel::colAlbum), QStringLiteral("Gold"));
  EXPECT_EQ(Cell(m, 1, TAutoTagModel::colArtist), QStringLiteral("Waterloo"));
  SetMaskOfBox(dialog.MaskBox(), QStringLiteral("%A - %S"));
  // Row 5 is the proposal for the Toto track; unchecking it leaves two rows to store.
  ASSERT_TRUE(m.setData(m.index(5, TAutoTagModel::colModify), Qt::Unchecked, Qt::CheckStateRole));

  EXPECT_EQ(dialog.Apply(), 2);
  WaitForBackgroundTagWrites();
  // Apply also saves the mask first in the AutoTag list and keeps the underscore setting.
  EXPECT_EQ(MaskList(TMaskList::AutoTag).front(), QStringLiteral("%A - %S"));
  EXPECT_TRUE(Settings()->AutoTagRemoveUnderscores);
  auto row = OpenString(QStringLiteral("SELECT Songs.SongTitle, Artists.Artist, Albums.Album FROM Songs JOIN Artists "
                                       "ON Artists.ID = Songs.IDArtist JOIN Albums ON Albums.ID = Songs.IDAlbum "
                                       "WHERE Songs.ID = ?"),
                        {abba->ID});
  ASSERT_FALSE(row->Eof());
  EXPECT_EQ(row->Str(0), QStringLiteral("Waterloo"));
  EXPECT_EQ(row->Str(1), QStringLiteral("Abba"));
  EXPECT_EQ(row->Str(2), QStringLiteral("Gold"));
  const TSongRef file = FileTags(abba->SongPath);  // the tags followed into the file
  EXPECT_EQ(file->Artist, QStringLiteral("Abba"));
  EXPECT_EQ(file->Album, QStringLiteral("Gold"));
  // "Empty only" was off at Apply, so the library's "Own title" gave way to the name's title.
  EXPECT_EQ(FileTags(kept->SongPath)->SongTitle, QStringLiteral("Bicycle Race"));
  EXPECT_TRUE(FileTags(skipped->SongPath)->Artist.isEmpty());  // unchecked: untouched
  // The unchecked file is still the exact bytes written by Track.
  EXPECT_EQ(ReadAll(skipped->SongPath), tone);
}

TEST_F(TagTools, AutoRenameMovesCheckedFilesWithinTheirFoldersWhateverTheTagsSay) {
  TSongRef acdc = Track(QStringLiteral("in/one.mp3"), QStringLiteral("AC/DC"), QStringLiteral("T.N.T."));
  TSongRef hostile = Track(QStringLiteral("in/two.mp3"), QStringLiteral("../.."), QStringLiteral("x"));
  TSongRef typed = Track(QStringLiteral("in/three.mp3"), QStringLiteral("Band"), QStringLiteral("Song"));
  TFAutoRename dialog({acdc.get(), hostile.get(), typed.get()});
  TAutoRenameModel& m = dialog.Model();
  // In the mask a backslash separates folders; the new paths use "/" and stay below the track's
  // own folder.
  SetMaskOfBox(dialog.MaskBox(), QStringLiteral("%A\\%S"));
  const QString in = home.file(QStringLiteral("in/"));
  // The slash in "AC/DC" becomes "-", and "T.N.T." does not end in a doubled dot before ".mp3".
  EXPECT_EQ(Cell(m, 0, TAutoRenameModel::colNewPath), in + QStringLiteral("AC-DC/T.N.T.mp3"));
  // An artist of "../.." turns into the folder "-", so the new path stays inside in/.
  EXPECT_EQ(Cell(m, 1, TAutoRenameModel::colNewPath), in + QStringLiteral("-/x.mp3"));  // never above "in"
  // A typed path is relative to the track's folder and is not replaced when a new mask is chosen.
  ASSERT_TRUE(m.setData(m.index(2, TAutoRenameModel::colNewPath), QStringLiteral("sub/mine.mp3"), Qt::EditRole));
  SetMaskOfBox(dialog.MaskBox(), QStringLiteral("%S"));  // a typed path stays
  EXPECT_EQ(Cell(m, 2, TAutoRenameModel::colNewPath), in + QStringLiteral("sub/mine.mp3"));
  EXPECT_TRUE(m.data(m.index(2, TAutoRenameModel::colOldPath), Qt::BackgroundRole).isValid());
  // The hostile track is unchecked, so only two moves remain at Apply.
  ASSERT_TRUE(m.setData(m.index(1, TAutoRenameModel::colModify), Qt::Unchecked, Qt::CheckStateRole));
  SetMaskOfBox(dialog.MaskBox(), QStringLiteral("%A\\%S"));

  bool finished = false;
  int moved = -1;
  // Apply returns whether the moves started; the callback later reports how many files moved, and
  // WaitFor pumps events until it has run.
  ASSERT_TRUE(dialog.Apply([&](int n) {
    moved = n;
    finished = true;
  }));
  WaitFor(finished);
  EXPECT_EQ(moved, 2);
  EXPECT_EQ(ReadAll(in + QStringLiteral("AC-DC/T.N.T.mp3")), tone);
  EXPECT_FALSE(QFileInfo::exists(in + QStringLiteral("one.mp3")));
  EXPECT_TRUE(QFileInfo::exists(in + QStringLiteral("two.mp3")));  // unchecked
  EXPECT_TRUE(QFileInfo::exists(in + QStringLiteral("sub/mine.mp3")));
  EXPECT_EQ(acdc->SongPath, in + QStringLiteral("AC-DC/T.N.T.mp3"));  // the records follow
  EXPECT_EQ(StoredSongIdOfPath(in + QStringLiteral("AC-DC/T.N.T.mp3")), acdc->ID);
  EXPECT_EQ(StoredSongIdOfPath(in + QStringLiteral("sub/mine.mp3")), typed->ID);
  // The mask is saved first in the File list and also in the settings file as Mask1 of
  // RenameMasks.
  EXPECT_EQ(MaskList(TMaskList::File).front(), QStringLiteral("%A\\%S"));
  IniFile ini(SettingsFilePath());
  ASSERT_EQ(ini.Load(), IniFile::LoadResult::Ok);
  EXPECT_EQ(ini.ReadString(QStringLiteral("RenameMasks"), QStringLiteral("Mask1"), {}), QStringLiteral("%A\\%S"));
}

TEST_F(TagTools, ADestinationFolderReplacesTheMasksPlainFoldersAndPrefixesMasksPickedLater) {
  TSongRef song = Track(QStringLiteral("in/one.mp3"), QStringLiteral("Band"), QStringLiteral("Song"));
  TFAutoRename dialog({song.get()});
  // The mask's plain folders are taken relative to the track's folder, so the folder picker starts
  // at in/old/place.
  SetMaskOfBox(dialog.MaskBox(), QStringLiteral("old/place/%A - %S"));
  // The scripted dialog service answers the folder picker with out/.
  dialogs->folder = home.file(QStringLiteral("out"));
  dialog.ChooseDestination();
  EXPECT_EQ(dialogs->folderStart, home.file(QStringLiteral("in/old/place")));
  // The chosen folder replaces the mask's plain folders, and the new path follows at once.
  EXPECT_EQ(MaskOfBox(dialog.MaskBox()), home.file(QStringLiteral("out/%A - %S")));
  EXPECT_EQ(Cell(dialog.Model(), 0, TAutoRenameModel::colNewPath), home.file(QStringLiteral("out/Band - Song.mp3")));
  dialog.MaskBox()->setCurrentIndex(1);
  Q_EMIT dialog.MaskBox()->activated(1);  // "%A - %L\%A - %S" from the list
  EXPECT_EQ(MaskOfBox(dialog.MaskBox()), home.file(QStringLiteral("out/%A - %L/%A - %S")));
}
