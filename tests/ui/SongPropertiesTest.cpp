// The track properties dialog on library tracks with real MP3 files: one track edited, stored
// and its tags written; several tracks sharing only the checked fields; the file renamed and
// moved from the dialog; previous, next and the window that follows the track list.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include "Comps/Pump.h"
#include "appcore/AppCore.h"
#include "core/AppManage.h"
#include "formats/ReadSong.h"
#include "formats/TagFixtures.h"
#include "formats/TagWriting.h"
#include "library/Lists.h"
#include "library/SongRows.h"
#include "navigation/LibraryTreeModel.h"
#include "navigation/TrackListModel.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"
#include "ui/MainWindow.h"
#include "ui/SongPropertiesDialog.h"

namespace {
using F = TPropField;

// The library's row of a track, read afresh.
TSongRef Stored(int id) {
  // Takes the first row that the ID filter finds, or a null reference when the track has no stored
  // row, so callers can ASSERT on it before reading fields.
  TSongRefs rows = LoadSongs(QStringLiteral(" AND Songs.ID = ?"), {id});
  return rows.empty() ? TSongRef() : rows.front();
}

// With CADENZO_SCREENSHOT_DIR set, the dialog is saved as a picture.
void Shot(QWidget* dialog, const char* name) {
  // The picture is written only when the variable is set, so normal runs leave no files behind;
  // the name becomes "<dir>/<name>.png".
  const QByteArray dir = qgetenv("CADENZO_SCREENSHOT_DIR");
  if (!dir.isEmpty()) dialog->grab().save(QString::fromLocal8Bit(dir) + u'/' + QString::fromUtf8(name) + QStringLiteral(".png"));
}

// Matches the whole caption exactly, mnemonic ampersands included ("&Close", "Update && Next
// song"). When nothing matches, a non-fatal failure is recorded and nullptr comes back.
QPushButton* Button(QWidget* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// Every test gets a fresh home with a WAV tone encoded to MP3 by the lame tool. Track copies that
// MP3 for each library track it makes.
class SongProperties : public ::testing::Test {
 protected:
  void SetUp() override {
    tagtest::MakeTone(home.file(QStringLiteral("tone.wav")), 1);
    tagtest::Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), home.file(QStringLiteral("tone.wav")),
                                          home.file(QStringLiteral("tone.mp3"))});
    // Start reports an error as text, so an empty string means the library is ready for StoreSong
    // and the dialog.
    ASSERT_EQ(core.Start(), QString());
  }
  // Tag writes run in the background after Apply. Waiting here keeps them from still running while
  // the members, the home among them, are destroyed.
  void TearDown() override { WaitForBackgroundTagWrites(); }

  // A library track for a copy of the tone at name (below the home).
  TSongRef Track(const QString& name, const QString& title, const QString& artist, int year,
                 const QString& album = QStringLiteral("Album")) {
    const QString path = home.file(name);
    QDir().mkpath(QFileInfo(path).path());
    // Each track is its own copy, so renaming or retagging one never touches the shared tone.mp3.
    EXPECT_TRUE(QFile::copy(home.file(QStringLiteral("tone.mp3")), path));
    TSongRef song = MakeRef<TSongListData>();
    EXPECT_EQ(LoadSongForPath(path, *song, {}, false, true, false, true), 0);
    song->IDMedia = MediaIdOfPath(path, true);
    song->SongTitle = title;
    song->Artist = song->AlbArt = artist;
    song->Album = album;
    song->SetYear(year);
    song->SetGenre(GenreIdOfName(QStringLiteral("Rock"), true));
    // The title, artist, year and Rock genre are set after the file is read, so they live in the
    // library row only until the dialog writes tags.
    EXPECT_TRUE(StoreSong(*song));
    return song;
  }

  // Members are built in order: home, then the scripted dialogs, then the core that uses both.
  // They are destroyed in reverse.
  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  TAppCore core{TCoreParts::LibraryTool()};
};
}  // namespace

TEST_F(SongProperties, OneTrackIsStoredAndItsTagsWritten) {
  // Turned on so that Apply also writes the edited tags into the MP3, which is read back below.
  EditSettings([](TSettingsValues& v) { v.StoreID3AfterEdit = true; });
  TSongRef song = Track(QStringLiteral("music/a.mp3"), QStringLiteral("Old"), QStringLiteral("Abba"), 1976);
  TFSongProperties dialog({song}, TFSongProperties::TMode::Dialog);
  // With a single track the per-field check boxes are hidden, though they still track edits (see
  // below).
  EXPECT_FALSE(dialog.Check(F::Title)->isVisibleTo(&dialog));  // one track: no check boxes
  EXPECT_EQ(dialog.FieldText(F::Title), QStringLiteral("Old"));
  EXPECT_EQ(dialog.FieldText(F::Year), QStringLiteral("1976"));
  EXPECT_EQ(dialog.FieldText(F::Genre), QStringLiteral("Rock"));
  EXPECT_EQ(dialog.FieldText(F::FileName), QStringLiteral("a.mp3"));

  // Each text goes through the dialog's own parsing. "74" is stored as 1974, track "3" becomes
  // SongOrder 2, and rating "8" becomes 80. "Europop" and "Brisk" are not yet in their lists and
  // must be created on Apply.
  const std::vector<std::pair<F, QString>> edits{
      {F::Title, QStringLiteral("Waterloo")}, {F::Artist, QStringLiteral("ABBA")},  // the artist's spelling changes
      {F::Year, QStringLiteral("74")},        {F::Genre, QStringLiteral("Europop")},  // a new genre
      {F::Track, QStringLiteral("3")},        {F::Rating, QStringLiteral("8")},
      {F::Composer, QStringLiteral("Benny")}, {F::Tempo, QStringLiteral("Brisk")},  // a new list entry
      {F::Comment, QStringLiteral("two\nlines")}, {F::Lyrics, QStringLiteral("My my")}};
  for (const auto& [field, text] : edits) dialog.SetFieldText(field, text);
  Shot(&dialog, "song-properties");
  // Setting a field's text checks its box; Album was never touched and stays unchecked, so Apply
  // leaves it as "Album".
  EXPECT_TRUE(dialog.Check(F::Title)->isChecked());
  EXPECT_FALSE(dialog.Check(F::Album)->isChecked());
  dialog.Apply();

  TSongRef row = Stored(song->ID);
  ASSERT_TRUE(row);
  // Tempo, Comment and Lyrics live in AddInfo, which a fresh row has only after this load.
  row->LoadAddInfo();
  EXPECT_EQ(row->SongTitle, QStringLiteral("Waterloo"));
  EXPECT_EQ(row->Artist, QStringLiteral("ABBA"));
  EXPECT_EQ(row->Album, QStringLiteral("Album"));
  EXPECT_EQ(row->Year, 1974);
  EXPECT_EQ(row->GetGenreName(), QStringLiteral("Europop"));
  EXPECT_EQ(row->SongOrder, 2);
  EXPECT_EQ(row->Rating, 80);
  EXPECT_EQ(row->Author, QStringLiteral("Benny"));
  EXPECT_EQ(ValueList(vlTempo)->NameOfId(row->AddInfo->Tempo), QStringLiteral("Brisk"));
  EXPECT_EQ(row->AddInfo->Comment, QStringLiteral("two\nlines"));
  EXPECT_EQ(row->AddInfo->Lyrics, QStringLiteral("My my"));
  // After Apply the dialog reloads from the stored track, which clears every check.
  EXPECT_FALSE(dialog.Check(F::Title)->isChecked());  // shown afresh

  // The file is read only after the background write has finished; otherwise it could still hold
  // the old tags.
  WaitForBackgroundTagWrites();
  TSongListData file;
  file.SongPath = song->SongPath;
  ASSERT_EQ(ReadSongFromFile(file, {}, false, true, false), rsOk);
  EXPECT_EQ(file.SongTitle, QStringLiteral("Waterloo"));
  EXPECT_EQ(file.Artist, QStringLiteral("ABBA"));
  EXPECT_EQ(file.Year, 1974);
  EXPECT_EQ(file.SongOrder, 2);
  EXPECT_EQ(file.GetGenreName(), QStringLiteral("Europop"));

  // Years as typed: two digits expanded, anything else unknown.
  const struct {
    const char* text;
    int year;
  } years[] = {{"nineteen", -1}, {"05", 2005}, {"1999", 1999}, {"", -1}, {"88", 1988}, {"19 99", -1}};
  for (const auto& y : years) {
    dialog.SetFieldText(F::Year, QString::fromUtf8(y.text));
    dialog.Apply();
    // The typed text is streamed into the failure message, so a failing case names its input.
    EXPECT_EQ(Stored(song->ID)->Year, y.year) << y.text;
  }
}

TEST_F(SongProperties, SeveralTracksTakeOnlyTheCheckedFields) {
  TSongRefs songs{Track(QStringLiteral("music/1.mp3"), QStringLiteral("One"), QStringLiteral("Ann"), 2001),
                  Track(QStringLiteral("music/2.mp3"), QStringLiteral("Two"), QStringLiteral("Bob"), 2002),
                  Track(QStringLiteral("music/3.mp3"), QStringLiteral("Three"), QStringLiteral("Bob"), 2002)};
  // Set on the in-memory rows only, after they were stored. The dialog therefore sees three
  // different composers (Carl, Dora, none).
  songs[0]->Author = QStringLiteral("Carl");
  songs[1]->Author = QStringLiteral("Dora");
  TFSongProperties dialog(songs, TFSongProperties::TMode::Dialog);
  ASSERT_TRUE(dialog.SeveralSongs());
  EXPECT_TRUE(dialog.Check(F::Title)->isVisibleTo(&dialog));
  // Two of the three share "Bob", but one differing track is enough to show the field empty.
  EXPECT_EQ(dialog.FieldText(F::Artist), QString());  // differs
  EXPECT_EQ(dialog.FieldText(F::Year), QString());
  EXPECT_EQ(dialog.FieldText(F::Genre), QStringLiteral("Rock"));  // shared
  // All three files lie in music/, so the shared folder is shown; the file name field is disabled
  // because a name cannot be shared.
  EXPECT_EQ(dialog.FieldText(F::Folder), home.file(QStringLiteral("music")));
  EXPECT_FALSE(dialog.Editor(F::FileName)->isEnabled());
  Shot(&dialog, "song-properties-several");

  dialog.SetFieldText(F::Genre, QStringLiteral("Jazz"));
  dialog.SetFieldText(F::Year, QStringLiteral("2010"));
  dialog.SetFieldText(F::Title, QStringLiteral("Same for all"));
  // Only checked fields are applied. Unchecking after the edit drops the title; Genre and Year
  // stay checked from their edits.
  dialog.Check(F::Title)->setChecked(false);  // edited, then left out
  dialog.Check(F::Composer)->setChecked(true);  // checked as shown (they differ): cleared on all
  dialog.Apply();

  const QStringList titles{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")};
  const QStringList artists{QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Bob")};
  // Titles and artists keep their per-track values, while year, genre and the cleared composer are
  // the same on every row.
  for (int i = 0; i < 3; ++i) {
    TSongRef row = Stored(songs[static_cast<size_t>(i)]->ID);
    EXPECT_EQ(row->SongTitle, titles[i]);
    EXPECT_EQ(row->Artist, artists[i]);
    EXPECT_EQ(row->Year, 2010);
    EXPECT_EQ(row->GetGenreName(), QStringLiteral("Jazz"));
    EXPECT_EQ(row->Author, QString());
  }
  // The dialog reloads from the three stored rows: the year is now common, while the titles still
  // differ and show empty.
  EXPECT_EQ(dialog.FieldText(F::Year), QStringLiteral("2010"));  // what they share now
  EXPECT_EQ(dialog.FieldText(F::Title), QString());
}

TEST_F(SongProperties, RenamingInTheDialogMovesTheFileWithItsRow) {
  TSongRef song = Track(QStringLiteral("in/Song.mp3"), QStringLiteral("Song"), QStringLiteral("Ann"), 2000);
  const int id = song->ID;
  TFSongProperties dialog({song}, TFSongProperties::TMode::Dialog);
  // Folder, file name and title are applied together. The file moves to out/Renamed.mp3 and its
  // row keeps the same ID.
  dialog.SetFieldText(F::Folder, home.file(QStringLiteral("out")));
  dialog.SetFieldText(F::FileName, QStringLiteral("Renamed.mp3"));
  dialog.SetFieldText(F::Title, QStringLiteral("Renamed"));
  dialog.Apply();
  const QString moved = home.file(QStringLiteral("out/Renamed.mp3"));
  EXPECT_EQ(song->SongPath, moved);
  EXPECT_TRUE(QFile::exists(moved));
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("in/Song.mp3"))));
  EXPECT_EQ(StoredSongIdOfPath(moved), id);
  EXPECT_EQ(Stored(id)->SongTitle, QStringLiteral("Renamed"));
  EXPECT_EQ(dialog.FieldText(F::Folder), home.file(QStringLiteral("out")));

  // A change of letter case alone renames; a name with a folder in it does not move anything.
  dialog.SetFieldText(F::FileName, QStringLiteral("renamed.mp3"));
  // Only the letter case of the name changes. Exactly one file remains in out/, now lower-case,
  // still under the same ID.
  dialog.Apply();
  EXPECT_EQ(QDir(home.file(QStringLiteral("out"))).entryList(QDir::Files), QStringList{QStringLiteral("renamed.mp3")});
  EXPECT_EQ(StoredSongIdOfPath(home.file(QStringLiteral("out/renamed.mp3"))), id);
  // A name holding a folder part is not applied as a move: the path and the file stay as they
  // were.
  dialog.SetFieldText(F::FileName, QStringLiteral("../escape.mp3"));
  dialog.Apply();
  EXPECT_EQ(song->SongPath, home.file(QStringLiteral("out/renamed.mp3")));
  EXPECT_TRUE(QFile::exists(song->SongPath));
}

// ---- In the main window -------------------------------------------------------------------

namespace {

// Runs script on the modal properties dialog once it shows (it is closed by the script).
void WhenDialogShows(std::function<void(TFSongProperties*)> script) {
  // The properties action opens the dialog modally, so trigger() blocks. This timer fires every 10
  // ms inside the dialog's event loop until a TFSongProperties is the active modal widget, then
  // stops and deletes itself so the script runs once. The dialog is rejected afterwards if the
  // script left it open.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, script] {
    auto* dialog = qobject_cast<TFSongProperties*>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll->stop();
    poll->deleteLater();
    script(dialog);
    if (dialog->isVisible()) dialog->reject();
  });
  poll->start(10);
}
}  // namespace

// Runs without the fixture: a full core with the main window, its own home and a reset AppState,
// all torn down by hand at the end.
TEST(SongPropertiesWindow, PreviousNextAndTheWindowThatFollowsTheList) {
  TempHome home;
  auto dialogs = ScriptedDialogs::Install();
  AppState() = TAppState{};
  // Written before Start so the core reads ShowTipOfDay=0 from the new home.
  WriteAll(home.file(QStringLiteral("Cadenzo.ini")), "[System]\nShowTipOfDay=0\n");
  auto core = std::make_unique<TAppCore>();
  core->Start();
  auto window = std::make_unique<TFMainWindow>(*core);
  window->show();
  // Tracks of a medium that is not mounted.
  for (const char* title : {"A", "B", "C", "D"}) {
    const int artist = FindOrCreateArtist(QStringLiteral("Artist"), false);
    ExecuteString(QStringLiteral("INSERT INTO Songs (SongTitle, IDArtist, IDAlbum, SongPath, IDMedia) VALUES (?,?,?,?,0)"),
                  {QString::fromUtf8(title), artist, FindOrCreateAlbum(artist, QStringLiteral("Album"), false),
                   QStringLiteral(":/Music/%1.mp3").arg(QString::fromUtf8(title))});
  }
  auto* tree = window->findChild<QTreeView*>(QStringLiteral("MainTree"));
  auto* list = window->findChild<QTableView*>(QStringLiteral("VTSongs"));
  auto* treeModel = dynamic_cast<TLibraryTreeModel*>(tree->model());
  auto* listModel = dynamic_cast<TTrackListModel*>(list->model());
  tree->setCurrentIndex(treeModel->FixedNode(nkArtistRoot));
  // Choosing the artist root fills the track list asynchronously, so events are pumped until
  // filling ends with all four rows.
  ASSERT_TRUE(EventsUntil([&] { return !listModel->Filling() && listModel->rowCount() == 4; }));
  const auto title = [&](int row) { return listModel->Song(row)->SongTitle; };
  // The titles are read from the model rather than assumed, since the list sets the row order.
  const QString first = title(0), second = title(1);
  list->setCurrentIndex(listModel->index(0, 0));
  list->setFocus();

  QAction* properties = nullptr;
  for (QAction* a : window->findChildren<QAction*>())
    if (a->text() == QStringLiteral("Song &properties")) properties = a;
  ASSERT_TRUE(properties);
  // Row 0 has no previous track. "Next" moves both the dialog and the list's current row to 1. The
  // edited title is stored when "Previous" leaves row 1. "Stay on top" then closes the modal
  // dialog and opens the window that follows the list.
  WhenDialogShows([&](TFSongProperties* d) {
    EXPECT_EQ(d->FieldText(F::Title), first);
    EXPECT_FALSE(Button(d, QStringLiteral("Update && Previous song"))->isEnabled());  // the first row
    Button(d, QStringLiteral("Update && Next song"))->click();
    EXPECT_EQ(d->FieldText(F::Title), second);
    EXPECT_EQ(list->currentIndex().row(), 1);
    d->SetFieldText(F::Title, QStringLiteral("Edited"));
    Button(d, QStringLiteral("Update && Previous song"))->click();
    EXPECT_EQ(d->FieldText(F::Title), first);
    EXPECT_EQ(list->currentIndex().row(), 0);
    Button(d, QStringLiteral("Stay on &top"))->click();
  });
  properties->trigger();
  // The edit was stored even though the file is absent, and the stored path is unchanged.
  auto stored = OpenString(QStringLiteral("SELECT SongPath FROM Songs WHERE SongTitle = 'Edited'"));
  ASSERT_FALSE(stored->Eof());
  EXPECT_EQ(stored->Str(0), QStringLiteral(":/Music/%1.mp3").arg(second));  // its medium is absent
  EXPECT_EQ(title(1), QStringLiteral("Edited"));

  // The window on top shows the focused track as the focus moves.
  auto* follower = window->findChild<TFSongProperties*>();
  ASSERT_TRUE(follower && follower->isVisible());
  EXPECT_TRUE(follower->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(follower->FieldText(F::Title), first);
  // Moving the list's current row to 3 is enough for the window to show that track.
  list->setCurrentIndex(listModel->index(3, 0));
  EXPECT_EQ(follower->FieldText(F::Title), title(3));
  Button(follower, QStringLiteral("&Close"))->click();
  // Closing destroys the window, so events are pumped until no child of this type is left.
  EXPECT_TRUE(EventsUntil([&] { return !window->findChild<TFSongProperties*>(); }));

  WaitForBackgroundTagWrites();
  // The window goes before the core it was built on, and the global state and dialog service are
  // reset by hand because no fixture does it.
  window.reset();
  core.reset();
  AppState() = TAppState{};
  SetDialogService(nullptr);
}
