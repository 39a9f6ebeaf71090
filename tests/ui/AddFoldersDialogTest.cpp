// The "Add Folders" dialog on a temporary folder tree, and the command that starts the scan.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include "Comps/GenThread.h"
#include "core/Settings.h"
#include "library/DBPlus.h"
#include "scanning/MediaManage.h"
#include "scanning/ScanSetting.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"
#include "ui/AddFoldersDialog.h"

namespace {
// Each test gets its own home holding a folder tree, a settings file that limits scanned types, an
// open library and fake volumes. Settings, the advanced handler and the library connection are
// global state, which TearDown resets.
class AddFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // .hidden is for the hidden-folder test, music2 for the name-prefix test and usb/albums for
    // the volume test.
    for (const char* rel : {"music/rock/live", "music/jazz", "music/.hidden/inner", "music2", "other", "usb/albums"})
      ASSERT_TRUE(QDir().mkpath(Dir(QString::fromUtf8(rel))));
    // A file beside the folders, so tests can check that a file given as a proposal is dropped and
    // that the tree lists only folders.
    home.write(QStringLiteral("music/song.mp3"), "not a folder");
    // "xyz" is lower case and no reader announces it. The dialog shows it as XYZ, while a
    // cancelled command leaves it lower case in Settings.
    home.write(QStringLiteral("Cadenzo.ini"), "[Options]\nScanExts=MP3;OGG;xyz\n");
    // Settings are reset before the file is read, so values from an earlier test cannot mix in.
    ResetSettings();
    ASSERT_EQ(ReadIniSettings(), 0);
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    MountVolumes();
  }
  void TearDown() override {
    // Clears the handler that AdvancedRunsTheInstalledHandler installs; later dialogs would
    // otherwise enable their Advanced button.
    SetAdvancedOptionsHandler({});
    ResetSettings();
    SetLibraryConnection(nullptr);
  }

  // "/" on one disk and the home's "usb" folder on a second one labelled "Stick".
  void MountVolumes() const {
    const QString disk = home.file(QStringLiteral("dev-disk"));
    QDir().mkpath(disk + QStringLiteral("/by-uuid"));
    QDir().mkpath(disk + QStringLiteral("/by-label"));
    // The links are relative and name sda1 and sdb1, the devices the mountinfo lines mount; the
    // by-label link gives sdb1 its label "Stick".
    QFile::link(QStringLiteral("../../sda1"), disk + QStringLiteral("/by-uuid/root-0000"));
    QFile::link(QStringLiteral("../../sdb1"), disk + QStringLiteral("/by-uuid/usb-1111"));
    QFile::link(QStringLiteral("../../sdb1"), disk + QStringLiteral("/by-label/Stick"));
    // Kernel mountinfo lines: mount id, parent id, major:minor, root, mount point, options, "-",
    // file system type, source and super options. The first mounts / from sda1 and the second
    // mounts the home's usb folder from sdb1.
    const QString info = QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                        "2 1 8:17 / %1 rw - ext4 /dev/sdb1 rw\n")
                             .arg(Dir(QStringLiteral("usb")));
    TVolumeSources s;
    s.MountInfo = home.write(QStringLiteral("mountinfo"), info.toUtf8());
    s.DiskFolder = disk;
    // SysBlock points at a path that is never created.
    s.SysBlock = home.file(QStringLiteral("no-sys"));
    // Without udev or device probing, the files above are all that describe the volumes.
    s.UseUdev = false;
    s.ProbeDevices = false;
    SetVolumeSources(s);
    // Drives are refreshed from the sources just set before the media cache is loaded.
    UpdateDrives();
    LoadMediaCache();
  }

  // cleanPath drops trailing and doubled slashes, so these paths compare equal to the paths the
  // dialog reports.
  QString Dir(const QString& rel) const { return QDir::cleanPath(home.file(rel)); }

  // The captions of the folders the tree lists inside index (read when needed).
  static QStringList Children(QAbstractItemModel* model, const QModelIndex& index) {
    // The tree loads folders lazily; without fetchMore, rowCount can report no children for a
    // folder that has some.
    if (model->canFetchMore(index)) model->fetchMore(index);
    QStringList names;
    for (int r = 0; r < model->rowCount(index); ++r) names << model->index(r, 0, index).data().toString();
    return names;
  }
  // The check role comes back as an int and is cast to the Qt enum.
  static Qt::CheckState Tick(const QModelIndex& index) {
    return static_cast<Qt::CheckState>(index.data(Qt::CheckStateRole).toInt());
  }
  static QStringList CheckedTypes(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
    return out;
  }
  // ASSERT_EQ in a void helper only returns from the helper, so the calling test goes on after a
  // failure. It asserts that exactly one item matches the type's exact text.
  static void SetTypeChecked(QListWidget* list, const QString& type, bool on) {
    const auto items = list->findItems(type, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << type.toStdString();
    items[0]->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }

  TempHome home;
  // Declared after home, so it is constructed once the temporary home exists.
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
};
}  // namespace

TEST_F(AddFoldersTest, OneProposedFolderArrivesTickedVisibleAndSelected) {
  // The trailing slash shows that a proposal is normalised: CheckedFolders reports the path
  // without it.
  TFAddFolders dlg(nullptr, {Dir(QStringLiteral("music/rock")) + u'/'});
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Select Folders to Add to the Library"));
  EXPECT_EQ(dlg.CheckedFolders(), QStringList{Dir(QStringLiteral("music/rock"))});

  QTreeView* tree = dlg.FolderTree();
  // With a single proposal, the tree's current index is that folder.
  const QModelIndex rock = tree->currentIndex();
  ASSERT_TRUE(rock.isValid());
  EXPECT_EQ(rock.data(TFAddFolders::FolderPathRole).toString(), Dir(QStringLiteral("music/rock")));
  EXPECT_TRUE(tree->selectionModel()->isSelected(rock));
  // Every ancestor of the proposal must be expanded so that the folder can be seen.
  for (QModelIndex up = rock.parent(); up.isValid(); up = up.parent())
    EXPECT_TRUE(tree->isExpanded(up)) << up.data(TFAddFolders::FolderPathRole).toString().toStdString();

  // Above the tick: partly ticked; below it: ticked, and not to be ticked on its own.
  EXPECT_EQ(Tick(rock), Qt::Checked);
  // music is only partly ticked because just one folder beneath it is ticked.
  EXPECT_EQ(Tick(rock.parent()), Qt::PartiallyChecked);
  // RevealFolder returns the tree index for a path, loading folders on the way.
  const QModelIndex live = dlg.RevealFolder(Dir(QStringLiteral("music/rock/live")));
  EXPECT_EQ(Tick(live), Qt::Checked);
  // A folder below a ticked one takes its state from that folder and cannot be ticked on its own.
  EXPECT_FALSE(live.flags() & Qt::ItemIsUserCheckable);
  // A sibling of the proposal stays unticked.
  EXPECT_EQ(Tick(dlg.RevealFolder(Dir(QStringLiteral("music/jazz")))), Qt::Unchecked);
}

TEST_F(AddFoldersTest, SeveralProposedFoldersAreTickedAndShownWithoutSelection) {
  TFAddFolders dlg(nullptr, {Dir(QStringLiteral("other")), Dir(QStringLiteral("music/jazz")),
                             Dir(QStringLiteral("missing")), Dir(QStringLiteral("music/song.mp3"))});
  // Folders come back sorted by path, not in the order proposed.
  EXPECT_EQ(dlg.CheckedFolders(), (QStringList{Dir(QStringLiteral("music/jazz")), Dir(QStringLiteral("other"))}));
  // With several proposals, nothing is selected, but each proposal's parent is still expanded.
  EXPECT_FALSE(dlg.FolderTree()->selectionModel()->hasSelection());
  for (const QString& rel : {QStringLiteral("other"), QStringLiteral("music/jazz")}) {
    const QModelIndex index = dlg.RevealFolder(Dir(rel));
    ASSERT_TRUE(index.isValid());
    EXPECT_TRUE(dlg.FolderTree()->isExpanded(index.parent()));
    EXPECT_EQ(Tick(index), Qt::Checked);
  }
}

TEST_F(AddFoldersTest, AFolderInsideATickedOneIsLeftOut) {
  // With no proposals, every folder starts unticked.
  TFAddFolders dlg;
  QAbstractItemModel* model = dlg.FolderTree()->model();
  const QModelIndex live = dlg.RevealFolder(Dir(QStringLiteral("music/rock/live")));
  const QModelIndex music = dlg.RevealFolder(Dir(QStringLiteral("music")));
  const QModelIndex other = dlg.RevealFolder(Dir(QStringLiteral("other")));
  ASSERT_TRUE(live.isValid() && music.isValid() && other.isValid());

  // As clicks on the boxes do it.
  EXPECT_TRUE(model->setData(live, Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(model->setData(music, Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(model->setData(other, Qt::Checked, Qt::CheckStateRole));
  // live stays ticked but is left out because music, which contains it, is ticked.
  EXPECT_EQ(dlg.CheckedFolders(), (QStringList{Dir(QStringLiteral("music")), Dir(QStringLiteral("other"))}));
  // The inner folder's box is the outer one's now.
  EXPECT_FALSE(model->setData(live, Qt::Unchecked, Qt::CheckStateRole));

  // A partly ticked folder takes a full tick on the first click.
  EXPECT_TRUE(model->setData(music, Qt::Unchecked, Qt::CheckStateRole));
  // live kept its own tick while covered, so unticking music leaves music partly ticked and brings
  // live back into the list.
  EXPECT_EQ(Tick(music), Qt::PartiallyChecked);
  EXPECT_EQ(dlg.CheckedFolders(), (QStringList{Dir(QStringLiteral("music/rock/live")), Dir(QStringLiteral("other"))}));

  // A folder whose name extends a ticked one's is not inside it.
  const QModelIndex music2 = dlg.RevealFolder(Dir(QStringLiteral("music2")));
  ASSERT_TRUE(music2.isValid());
  // From partly ticked, Checked gives music its full tick again.
  EXPECT_TRUE(model->setData(music, Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(model->setData(music2, Qt::Checked, Qt::CheckStateRole));
  // music2 is listed separately: coverage compares whole path components, not string prefixes.
  EXPECT_EQ(dlg.CheckedFolders(), (QStringList{Dir(QStringLiteral("music")), Dir(QStringLiteral("music2")),
                                               Dir(QStringLiteral("other"))}));
}

TEST_F(AddFoldersTest, PresentVolumesAreTopItemsBetweenHomeAndTheRoot) {
  TFAddFolders dlg(nullptr, {Dir(QStringLiteral("usb/albums"))});
  QAbstractItemModel* model = dlg.FolderTree()->model();
  QStringList tops;
  // Each top item's FolderPathRole gives the folder it stands for.
  for (int r = 0; r < model->rowCount(); ++r) tops << model->index(r, 0).data(TFAddFolders::FolderPathRole).toString();
  // The order is home first, then each present volume (here only the usb mount), then the root.
  EXPECT_EQ(tops, (QStringList{QDir::cleanPath(QDir::homePath()), Dir(QStringLiteral("usb")), QStringLiteral("/")}));
  // A volume's caption is its label followed by its mount point in brackets.
  EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("Stick (%1)").arg(Dir(QStringLiteral("usb"))));
  // The proposal is shown under its volume, the nearest top item.
  const QModelIndex albums = dlg.FolderTree()->currentIndex();
  ASSERT_TRUE(albums.isValid());
  // The proposal hangs under the volume item, not under the root, even though the root also
  // contains it.
  EXPECT_EQ(albums.parent(), model->index(1, 0));
}

TEST_F(AddFoldersTest, HiddenFilesAndSystemFoldersAreNotListed) {
  TFAddFolders dlg;
  QAbstractItemModel* model = dlg.FolderTree()->model();
  const QModelIndex music = dlg.RevealFolder(Dir(QStringLiteral("music")));
  ASSERT_TRUE(music.isValid());
  // .hidden and the file song.mp3 are left out, and folder names are sorted.
  EXPECT_EQ(Children(model, music), (QStringList{QStringLiteral("jazz"), QStringLiteral("rock")}));
  EXPECT_FALSE(dlg.RevealFolder(Dir(QStringLiteral("music/.hidden"))).isValid());
  EXPECT_FALSE(dlg.RevealFolder(Dir(QStringLiteral("music/.hidden/inner"))).isValid());

  // The root is the last top item.
  const QModelIndex root = model->index(model->rowCount() - 1, 0);
  ASSERT_EQ(root.data(TFAddFolders::FolderPathRole).toString(), QStringLiteral("/"));
  const QStringList top = Children(model, root);
  // proc, sys and dev are hidden among the root's children.
  for (const char* system : {"proc", "sys", "dev"}) EXPECT_FALSE(top.contains(QString::fromUtf8(system))) << system;
  // What the root lists depends on the machine, so only one of two common folders is required.
  EXPECT_TRUE(top.contains(QStringLiteral("tmp")) || top.contains(QStringLiteral("home")));
  // /run only leads to /run/media.
  if (const int run = static_cast<int>(top.indexOf(QStringLiteral("run"))); run >= 0) {
    const QStringList inRun = Children(model, model->index(run, 0, root));
    EXPECT_TRUE(inRun.isEmpty() || inRun == QStringList{QStringLiteral("media")}) << inRun.join(u',').toStdString();
  }
  // A system folder cannot be revealed at all.
  EXPECT_FALSE(dlg.RevealFolder(QStringLiteral("/proc/self")).isValid());
}

TEST_F(AddFoldersTest, TypeBoxesFollowTheSettingAndChangesShow) {
  TFAddFolders dlg(nullptr, {Dir(QStringLiteral("music"))});
  QListWidget* list = dlg.ExtensionList();
  // Every known type, plus the setting's types no reader announces now.
  QStringList expected = KnownScanExtensions();
  // The setting's unknown type is added in upper case, and the list is sorted as a whole.
  expected << QStringLiteral("XYZ");
  expected.sort();
  QStringList shown;
  for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
  EXPECT_EQ(shown, expected);
  // Ticks come from ScanExts: MP3, OGG and xyz, shown as XYZ.
  EXPECT_EQ(CheckedTypes(list), (QStringList{QStringLiteral("MP3"), QStringLiteral("OGG"), QStringLiteral("XYZ")}));
  EXPECT_EQ(dlg.CheckedExtensions(), CheckedTypes(list));

  SetTypeChecked(list, QStringLiteral("MP3"), false);
  SetTypeChecked(list, QStringLiteral("WAV"), true);
  // The result follows the list's sorted order, not the order of the clicks.
  EXPECT_EQ(dlg.CheckedExtensions(), (QStringList{QStringLiteral("OGG"), QStringLiteral("WAV"), QStringLiteral("XYZ")}));
}

TEST_F(AddFoldersTest, OkWantsAFolderAndAType) {
  TFAddFolders dlg;
  QPushButton* ok = nullptr;
  // Matches both captions because the button text may or may not carry the "&" mnemonic.
  for (QPushButton* b : dlg.findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("OK") || b->text() == QStringLiteral("&OK")) ok = b;
  ASSERT_NE(ok, nullptr);
  // OK starts disabled because no folder is ticked, even though the setting ticks some types.
  EXPECT_FALSE(ok->isEnabled());
  const QModelIndex jazz = dlg.RevealFolder(Dir(QStringLiteral("music/jazz")));
  dlg.FolderTree()->model()->setData(jazz, Qt::Checked, Qt::CheckStateRole);
  EXPECT_TRUE(ok->isEnabled());
  // Unticking the three types from the setting leaves no type ticked, which disables OK again.
  for (const char* type : {"MP3", "OGG", "XYZ"}) SetTypeChecked(dlg.ExtensionList(), QString::fromUtf8(type), false);
  EXPECT_FALSE(ok->isEnabled());
}

TEST_F(AddFoldersTest, AdvancedRunsTheInstalledHandler) {
  {
    // Without a handler, Advanced is disabled. The button is set up when the dialog is built, so
    // the second dialog is made after installing a handler.
    TFAddFolders dlg;
    EXPECT_FALSE(dlg.AdvancedButton()->isEnabled());
  }
  QWidget* shownOver = nullptr;
  SetAdvancedOptionsHandler([&](QWidget* parent) { shownOver = parent; });
  TFAddFolders dlg;
  ASSERT_TRUE(dlg.AdvancedButton()->isEnabled());
  dlg.AdvancedButton()->click();
  // The handler is called with the dialog as its parent.
  EXPECT_EQ(shownOver, &dlg);
}

namespace {
// Two channels of 16-bit silence at 44.1 kHz.
QByteArray SilentWav(int seconds) {
  const quint32 data = 44100u * 4u * static_cast<quint32>(seconds);
  QByteArray b;
  const auto put = [&b](quint32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  b.append("RIFF");
  put(36 + data, 4);
  b.append("WAVEfmt ");
  put(16, 4);
  put(1, 2);  // PCM
  // Header fields in order: channels 2, rate 44100, byte rate 176400 (44100 × 4), block align 4 (2
  // channels × 2 bytes) and 16 bits per sample.
  put(2, 2);
  put(44100, 4);
  put(44100 * 4, 4);
  put(4, 2);
  put(16, 2);
  b.append("data");
  put(data, 4);
  b.append(QByteArray(static_cast<qsizetype>(data), '\0'));
  return b;
}

// Runs action on the command's dialog once it is shown modally.
void OnModalDialog(std::function<void(TFAddFolders&)> action) {
  QTimer::singleShot(0, [action] {
    // activeModalWidget is null when no modal dialog is shown, and ASSERT_NE then only returns
    // from this lambda.
    auto* dlg = qobject_cast<TFAddFolders*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    action(*dlg);
  });
}
}  // namespace

TEST_F(AddFoldersTest, CommandSavesTheTypesAndScansWithThemOnOkOnly) {
  // A WAV file, which the setting's types (MP3, OGG, xyz) do not cover.
  home.write(QStringLiteral("music/rock/tone.wav"), SilentWav(2));
  const QByteArray before = ReadAll(home.file(QStringLiteral("Cadenzo.ini")));

  OnModalDialog([this](TFAddFolders& dlg) {
    EXPECT_EQ(dlg.CheckedFolders(), QStringList{Dir(QStringLiteral("music"))});
    SetTypeChecked(dlg.ExtensionList(), QStringLiteral("WAV"), true);
    // The WAV tick is dropped because the dialog is rejected.
    dlg.reject();
  });
  // A rejected dialog makes the command return false without scanning.
  EXPECT_FALSE(ScanFoldersCommand(nullptr, {Dir(QStringLiteral("music"))}));
  // The setting is untouched, lower-case xyz included, and the settings file stays byte for byte
  // the same.
  EXPECT_EQ(Settings()->ScanExts, (QStringList{QStringLiteral("MP3"), QStringLiteral("OGG"), QStringLiteral("xyz")}));
  EXPECT_EQ(ReadAll(home.file(QStringLiteral("Cadenzo.ini"))), before);

  // WAV files are read only because the dialog ticks their type.
  OnModalDialog([](TFAddFolders& dlg) {
    SetTypeChecked(dlg.ExtensionList(), QStringLiteral("MP3"), false);
    SetTypeChecked(dlg.ExtensionList(), QStringLiteral("WAV"), true);
    dlg.accept();
  });
  EXPECT_TRUE(ScanFoldersCommand(nullptr, {Dir(QStringLiteral("music"))}));
  // On OK, the dialog's ticks replace the setting in upper case and sorted order, and they are
  // saved to the file.
  EXPECT_EQ(Settings()->ScanExts, (QStringList{QStringLiteral("OGG"), QStringLiteral("WAV"), QStringLiteral("XYZ")}));
  EXPECT_TRUE(ReadAll(home.file(QStringLiteral("Cadenzo.ini"))).contains("ScanExts=OGG;WAV;XYZ"));

  // The scan runs on its worker: the track arrives, then the worker ends.
  const auto tracks = [] {
    const auto q = OpenString(QStringLiteral("SELECT COUNT(*) FROM Songs"));
    return q && !q->Eof() ? q->Int(0) : -1;
  };
  // Pumps events every 5 ms while pending holds, giving up after 20 seconds so that a stuck scan
  // fails the checks that follow.
  const auto pumpWhile = [](const std::function<bool()>& pending) {
    QElapsedTimer wait;
    wait.start();
    while (pending() && wait.elapsed() < 20000) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
  };
  pumpWhile([&] { return tracks() < 1; });
  // Waits for the scan worker to unregister, so no thread outlives the fixture.
  pumpWhile([] { return TThreadsManager::Instance().RegisteredCount() > 0; });
  EXPECT_EQ(tracks(), 1);
  ASSERT_EQ(TThreadsManager::Instance().RegisteredCount(), 0);
  // The scan is expected to run without asking anything, so any recorded question fails the test.
  for (const TDialogRequest& r : dialogs->asked) ADD_FAILURE() << r.text.toStdString();
}
