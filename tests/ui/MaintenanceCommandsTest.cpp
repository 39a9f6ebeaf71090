// The main window's maintenance commands: "&Remove" on the toolbar acts on the list's selected
// tracks when the list has the focus (a playlist's tracks get the playlist question, not the
// playlist's removal), and "&Clear Library..." empties the library.
#include <QAction>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <gtest/gtest.h>

#include "Comps/Pump.h"
#include "appcore/AppCore.h"
#include "core/AppManage.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/Playlists.h"
#include "navigation/LibraryTreeModel.h"
#include "navigation/TrackListModel.h"
#include "support/TestSupport.h"
#include "ui/MainWindow.h"

namespace {
// Runs a query and returns the first column of its first row, or -1 when there is no row. A count
// query therefore always yields a number.
qint64 Scalar(const QString& sql, const QVariantList& params = {}) {
  auto q = OpenString(sql, params);
  return q->Eof() ? -1 : q->Int(0);
}
}  // namespace

// With the list focused, the toolbar's "&Remove" acts on the selected track of a playlist and
// offers the playlist-only choice. "&Clear Library..." then removes every track and the playlist.
TEST(MaintenanceCommands, RemoveOnTheListAsksThePlaylistQuestionAndClearEmptiesTheLibrary) {
  TempHome home;
  AppState() = TAppState{};
  // The settings file turns the tip of the day off before the core reads it.
  WriteAll(home.file(QStringLiteral("Cadenzo.ini")), "[System]\nShowTipOfDay=0\n");
  auto core = std::make_unique<TAppCore>();
  core->Start();
  auto window = std::make_unique<TFMainWindow>(*core);
  window->show();
  // Scripted dialogs are installed only after the window exists, and every question below goes
  // through them.
  auto dialogs = ScriptedDialogs::Install();
  const int artist = FindOrCreateArtist(QStringLiteral("Band"), false);
  std::vector<int> songs;
  // Two tracks of one artist are inserted directly, with album and media 0. Their ids become the
  // playlist's entries.
  for (const char* title : {"One", "Two"})
    songs.push_back(static_cast<int>(InsertString(
        QStringLiteral("INSERT INTO Songs (SongTitle, IDArtist, IDAlbum, SongPath, IDMedia) VALUES (?, ?, 0, ?, 0)"),
        {QString::fromLatin1(title), artist, QStringLiteral(":/Music/%1.mp3").arg(QString::fromLatin1(title))})));
  const int playlist = CreatePlaylist(QStringLiteral("Mix"), 0);
  ASSERT_TRUE(AddTracksToPlaylist(playlist, songs));

  auto* tree = window->findChild<QTreeView*>(QStringLiteral("MainTree"));
  auto* list = window->findChild<QTableView*>(QStringLiteral("VTSongs"));
  auto* treeModel = dynamic_cast<TLibraryTreeModel*>(tree->model());
  auto* listModel = dynamic_cast<TTrackListModel*>(list->model());
  const QModelIndex playlists = treeModel->FixedNode(nkPlaylistsRoot);
  // The playlists node loads its children on demand, so they are loaded before the search.
  treeModel->EnsureChildren(playlists);
  const QModelIndex mix = treeModel->FindChild(playlists, [&](const TMusicTreeData& d) { return d.IDPlaylist == playlist; });
  ASSERT_TRUE(mix.isValid());
  tree->setCurrentIndex(mix);
  // The list fills asynchronously, so the test waits until filling is done and both playlist
  // tracks are shown.
  ASSERT_TRUE(EventsUntil([&] { return !listModel->Filling() && listModel->rowCount() == 2; }));
  list->selectRow(0);
  // Focusing the list makes Remove act on the selected track, not on the playlist node current in
  // the tree.
  list->setFocus();

  QAction* remove = nullptr;
  for (QAction* a : window->findChild<QToolBar*>(QStringLiteral("TBActions"))->actions())
    if (a->text() == QStringLiteral("&Remove")) remove = a;
  ASSERT_TRUE(remove);
  // Option 0 with Yes chooses to remove the track from the playlist only.
  TChoiceAnswer playlistOnly;
  playlistOnly.result = mrYes;
  playlistOnly.option = 0;
  dialogs->choices.push_back(playlistOnly);
  remove->trigger();
  ASSERT_FALSE(dialogs->choicesAsked.empty());
  EXPECT_EQ(dialogs->choicesAsked.back().options.value(0), QStringLiteral("Remove from the Playlist only"));
  // One of the two entries is gone from the playlist, while both tracks and the playlist itself
  // remain.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM PlaylistSongs WHERE IDPlaylist=?"), {playlist}), 1);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Songs")), 2);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Playlists WHERE IDPlaylist=?"), {playlist}), 1);
  ASSERT_TRUE(EventsUntil([&] { return !listModel->Filling() && listModel->rowCount() == 1; }));

  QAction* clear = nullptr;
  for (QAction* a : window->findChildren<QAction*>())
    if (a->text() == QStringLiteral("&Clear Library...")) clear = a;
  ASSERT_TRUE(clear);
  // Clearing takes two answers: Yes to the question, then "YES" typed into the input prompt.
  dialogs->answer(mrYes);
  dialogs->input = QStringLiteral("YES");
  clear->trigger();
  EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Songs")), 0);
  // The playlist row is removed along with the tracks.
  EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Playlists WHERE IDPlaylist=?"), {playlist}), 0);

  // The window goes before the core it was built on, and the global state is reset for later
  // tests.
  window.reset();
  core.reset();
  AppState() = TAppState{};
}
