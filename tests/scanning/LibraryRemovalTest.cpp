// Removing tracks, artists, folders and the whole library on a real library file with real
// files: the confirmation's choices as the list's remove command applies them (library only,
// with the files to the trash, the playlist entries only), the artist that keeps its row while
// tracks stay, cached copies whose stored names point outside their folders, the computer's
// folders whose tracks go with them, and clearing the library.
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "Comps/MainThread.h"
#include "appcore/AppCore.h"
#include "core/Settings.h"
#include "formats/TagWriting.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/Playlists.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "navigation/ListRemoval.h"
#include "navigation/MusicTreeData.h"
#include "scanning/LibraryRemoval.h"
#include "scanning/MediaManage.h"
#include "scanning/MediaRemoval.h"
#include "scanning/SongStore.h"
#include "scanning/TrackRemoval.h"
#include "support/TestSupport.h"

namespace {
qint64 Scalar(const QString& sql, const QVariantList& params = {}) {
  auto q = OpenString(sql, params);
  return q->Eof() ? -1 : q->Int(0);
}

TMusicTreeData Node(int kind) {
  TMusicTreeData d;
  d.Kind = kind;
  return d;
}

TChoiceAnswer Choose(int option, bool doNotAsk = false) {
  TChoiceAnswer a;
  a.result = mrYes;
  a.option = option;
  a.doNotAsk = doNotAsk;
  return a;
}

class LibraryRemoval : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("XDG_DATA_HOME", home.file(QStringLiteral("xdg")).toUtf8());
    ASSERT_EQ(core.Start(), QString());
    EditSettings([this](TSettingsValues& v) {
      v.CacheDir = home.file(QStringLiteral("cache/"));
      v.PreviewDir = home.file(QStringLiteral("previews/"));
      v.autoRemoveAlbums = v.autoRemoveArtists = true;
    });
    QDir().mkpath(home.file(QStringLiteral("cache")));
    QDir().mkpath(home.file(QStringLiteral("previews")));
  }
  void TearDown() override {
    ProcessPendingMainThreadCalls();
    qunsetenv("XDG_DATA_HOME");
  }

  // A library track for a new file (its bytes do not matter here).
  TSongRef Track(const QString& name, const QString& artist, const QString& album = QStringLiteral("Album")) {
    const QString path = home.file(name);
    QDir().mkpath(QFileInfo(path).path());
    WriteAll(path, "audio");
    TSongRef s = MakeRef<TSongListData>();
    s->SongPath = path;
    s->SongTitle = QFileInfo(path).baseName();
    s->Artist = artist;
    s->AlbArt = artist;
    s->Album = album;
    s->SetMedia(MediaIdOfPath(path, true));
    EXPECT_TRUE(StoreSong(*s));
    return s;
  }
  static bool InLibrary(const TSongListData& s) { return Scalar(QStringLiteral("SELECT count(*) FROM Songs WHERE ID=?"), {s.ID}) == 1; }
  QString Trashed(const QString& name) const { return home.file(QStringLiteral("xdg/Trash/files/") + name); }

  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  TAppCore core{TCoreParts::LibraryTool()};
};
}  // namespace

TEST_F(LibraryRemoval, ConfirmationModesGiveTheirCodesAndRememberTheChoice) {
  const struct {
    TConfirmMode mode;
    int option;
    int code;
  } cases[] = {{cmTracks, 0, rcLibraryOnly},        {cmTracks, 1, rcLibraryAndFiles},     {cmPlaylist, 0, rcPlaylistOnly},
               {cmPlaylist, 1, rcLibraryOnly},      {cmPlaylist, 2, rcLibraryAndFiles},   {cmFolder, 2, rcFolderAllContent},
               {cmMoveFolder, 1, rcMoveAllContent}, {cmCopyFolder, 0, rcCopyLibraryContent}, {cmNowPlaying, 0, rcNowPlayingOnly},
               {cmNowPlaying, 2, rcLibraryAndFiles}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.option);
    dialogs->choices.push_back(Choose(c.option));
    int code = 0;
    ASSERT_EQ(ConfirmDelete(2, c.mode, QString(), &code), mrYes);
    EXPECT_EQ(code, c.code);
  }
  EXPECT_EQ(dialogs->choicesAsked[0].question, QStringLiteral("Are you sure you want to delete 2 tracks?"));
  EXPECT_FALSE(dialogs->choicesAsked[0].offerDoNotAsk);  // the tracks question is always asked
  EXPECT_TRUE(dialogs->choicesAsked[2].offerDoNotAsk);
  EXPECT_EQ(dialogs->choicesAsked[6].question, QStringLiteral("Do you really want to move ''?"));

  // "In the future, do not ask me": the playlist question is not asked again and its remembered
  // choice applies; the answer No changes nothing.
  dialogs->choices.push_back(Choose(1, true));
  int code = 0;
  ASSERT_EQ(ConfirmDelete(1, cmPlaylist, QStringLiteral("a.mp3"), &code), mrYes);
  EXPECT_EQ(dialogs->choicesAsked.back().question, QStringLiteral("Are you sure you want to delete 'a.mp3'?"));
  const size_t asked = dialogs->choicesAsked.size();
  code = 0;
  ASSERT_EQ(ConfirmDelete(3, cmPlaylist, QString(), &code), mrYes);
  EXPECT_EQ(code, rcLibraryOnly);
  EXPECT_EQ(dialogs->choicesAsked.size(), asked);
  EXPECT_FALSE(Settings()->ConfirmDeletePlaylist);
  dialogs->choices.push_back(TChoiceAnswer{});  // No
  EXPECT_EQ(ConfirmDelete(1, cmTracks, QStringLiteral("a.mp3"), &code), mrNo);
}

TEST_F(LibraryRemoval, TheListsRemoveCommandAppliesTheChosenRemoval) {
  const struct {
    const char* what;
    int kind;
    int option;  // the option chosen in the question
    bool rowStays, fileStays, entryStays;
  } cases[] = {
      {"library only", nkArtist, 0, false, true, false},
      {"library and computer", nkArtist, 1, false, false, false},
      {"playlist only", nkPlaylist, 0, true, true, false},
      {"playlist and library", nkPlaylist, 1, false, true, false},
      {"playlist, library and computer", nkPlaylist, 2, false, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = QStringLiteral("music/t%1.mp3").arg(n++);
    TSongRef t = Track(name, QStringLiteral("Band"));
    const int playlist = CreatePlaylist(QStringLiteral("List %1").arg(n), 0);
    ASSERT_TRUE(AddTracksToPlaylist(playlist, {t->ID}));
    t->IDPlaylistSong = static_cast<int>(Scalar(QStringLiteral("SELECT IDPlaylistSong FROM PlaylistSongs WHERE IDSong=?"), {t->ID}));
    dialogs->choices.push_back(Choose(c.option));
    EXPECT_TRUE(RemoveListTracks(Node(c.kind), {t.get()}, true));
    EXPECT_EQ(InLibrary(*t), c.rowStays);
    EXPECT_EQ(QFile::exists(home.file(name)), c.fileStays);
    EXPECT_EQ(QFile::exists(Trashed(QFileInfo(name).fileName())), !c.fileStays);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM PlaylistSongs WHERE IDPlaylist=?"), {playlist}) == 1, c.entryStays);
    EXPECT_EQ(dialogs->choicesAsked.back().options.size(), c.kind == nkPlaylist ? 3 : 2);
  }
  // A folder of the computer: the plain question, and the file goes with its row.
  TSongRef t = Track(QStringLiteral("music/plain.mp3"), QStringLiteral("Band"));
  dialogs->answer(mrYes);
  EXPECT_TRUE(RemoveListTracks(Node(nkComputerFolder), {t.get()}, true));
  EXPECT_EQ(dialogs->asked.back().text, QStringLiteral("Are you sure you want to delete 1 track?"));
  EXPECT_FALSE(InLibrary(*t));
  EXPECT_TRUE(QFile::exists(Trashed(QStringLiteral("plain.mp3"))));
  // A medium that is not here: the plain question only, and no file can go.
  TSongRef away = Track(QStringLiteral("music/away.mp3"), QStringLiteral("Band"));
  const int unknownMedium = static_cast<int>(InsertString(
      QStringLiteral("INSERT INTO Medias (SerialNumber, DriveType, Label, ShowLabel) VALUES (77, 2, 'Stick', 'Stick')")));
  ExecuteString(QStringLiteral("UPDATE Songs SET IDMedia = ? WHERE ID = ?"), {unknownMedium, away->ID});
  LoadMediaCache();
  away = LoadSongs(QStringLiteral("AND Songs.ID = ?"), {away->ID}).at(0);  // as the list holds it
  ASSERT_TRUE(away->SongPath.startsWith(u'?')) << away->SongPath.toStdString();
  const size_t choices = dialogs->choicesAsked.size();
  dialogs->answer(mrYes);
  EXPECT_TRUE(RemoveListTracks(Node(nkArtist), {away.get()}, true));
  EXPECT_EQ(dialogs->choicesAsked.size(), choices);
  EXPECT_FALSE(InLibrary(*away));
  EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("music/away.mp3"))));
  // Declined: nothing changes.
  TSongRef kept = Track(QStringLiteral("music/kept.mp3"), QStringLiteral("Band"));
  dialogs->choices.push_back(TChoiceAnswer{});
  EXPECT_FALSE(RemoveListTracks(Node(nkArtist), {kept.get()}, true));
  EXPECT_TRUE(InLibrary(*kept));
}

TEST_F(LibraryRemoval, AnArtistKeepsItsRowWhileAnyOfItsTracksStays) {
  TSongRef playing = Track(QStringLiteral("music/playing.mp3"), QStringLiteral("Solo"));
  TSongRef other = Track(QStringLiteral("music/other.mp3"), QStringLiteral("Solo"));
  // A compilation with a track of Solo's under Solo as album artist and one of a guest.
  TSongRef guest = Track(QStringLiteral("music/guest.mp3"), QStringLiteral("Guest"));
  const int artist = playing->IDArtist;
  const int compilation = static_cast<int>(Scalar(QStringLiteral("SELECT ID FROM Albums WHERE IDArtist=?"), {artist}));
  ExecuteString(QStringLiteral("UPDATE Songs SET IDAlbum = ? WHERE ID = ?"), {compilation, guest->ID});

  // The player keeps the playing file: that track stays, and so does its artist.
  SetFileRelease({{}, {}, [&](const QString& path) { return path != playing->SongPath; }});
  dialogs->choices.push_back(Choose(1));
  EXPECT_EQ(DeleteArtist(artist), 1);
  EXPECT_TRUE(InLibrary(*playing));
  EXPECT_FALSE(InLibrary(*other));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Artists WHERE ID=?"), {artist}), 1);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT IDArtist FROM Albums WHERE ID=?"), {compilation}), artist);
  SetFileRelease({});

  // Now all of its tracks go: the artist goes, the album with the guest's track loses its album artist.
  dialogs->choices.push_back(Choose(0));
  EXPECT_EQ(DeleteArtist(artist), 0);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Artists WHERE ID=?"), {artist}), 0);
  EXPECT_TRUE(InLibrary(*guest));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT a.IDArtist FROM Albums a JOIN Songs s ON s.IDAlbum = a.ID WHERE s.ID=?"), {guest->ID}), 0);
  // An artist without tracks: its own question; No keeps it.
  const int empty = static_cast<int>(InsertString(QStringLiteral("INSERT INTO Artists (Artist) VALUES ('Nobody')")));
  dialogs->answer(mrNo);
  EXPECT_EQ(DeleteArtist(empty), -1);
  EXPECT_EQ(dialogs->asked.back().text, QStringLiteral("Do you really want to remove this artist?"));
  dialogs->answer(mrYes);
  EXPECT_EQ(DeleteArtist(empty), 0);
}

TEST_F(LibraryRemoval, CachedCopiesAreDeletedOnlyInsideTheirFolders) {
  WriteAll(home.file(QStringLiteral("outside.wav")), "keep");
  WriteAll(home.file(QStringLiteral("cache/copy.wav")), "copy");
  WriteAll(home.file(QStringLiteral("cache/queued.wav")), "queued");
  const struct {
    const char* name;
    int status;
    const char* survivor;  // a file that must still be there afterwards (empty: none)
    const char* goner;     // a file that must be gone
  } cases[] = {{"../outside.wav", 1, "outside.wav", ""},
               {"", 1, "cache", ""},
               {"queued.wav", 2, "cache/queued.wav", ""},
               {"copy.wav", 1, "", "cache/copy.wav"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSongRef t = Track(QStringLiteral("music/c%1.mp3").arg(n++), QStringLiteral("Band"));
    t->CacheStatus = c.status;
    t->CacheName = QString::fromLatin1(c.name);
    t->PreviewState = 1;
    t->PreviewName = QString::fromLatin1(c.name);
    ExecuteString(QStringLiteral("UPDATE Songs SET CacheStatus = ?, CacheName = ? WHERE ID = ?"), {c.status, t->CacheName, t->ID});
    EXPECT_EQ(RemoveTracks({t.get()}, false, true, rcLibraryOnly), 0);
    if (*c.survivor) {
      EXPECT_TRUE(QFileInfo::exists(home.file(QString::fromLatin1(c.survivor))));
    }
    if (*c.goner) {
      EXPECT_FALSE(QFileInfo::exists(home.file(QString::fromLatin1(c.goner))));
    }
    EXPECT_EQ(t->CacheStatus, 0);
    EXPECT_TRUE(t->CacheName.isEmpty());
  }
  // The Virtual CD command: the fields cleared, the "../" name touches nothing.
  TSongRef t = Track(QStringLiteral("music/vcd.mp3"), QStringLiteral("Band"));
  t->CacheStatus = 1;
  t->CacheName = QStringLiteral("../outside.wav");
  ExecuteString(QStringLiteral("UPDATE Songs SET CacheStatus = 1, CacheName = ? WHERE ID = ?"), {t->CacheName, t->ID});
  dialogs->answer(mrYes);
  EXPECT_EQ(RemoveFromVirtualCD({t.get()}), 0);
  EXPECT_EQ(dialogs->asked.back().text, QStringLiteral("Do you really want to remove 1 songs from Virtual CD?"));
  EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("outside.wav"))));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT CacheStatus FROM Songs WHERE ID=?"), {t->ID}), 0);
}

TEST_F(LibraryRemoval, FoldersGoWithTheirTracks) {
  // A folder of the computer: to the trash, and its tracks leave the library.
  TSongRef a = Track(QStringLiteral("music/gone/a.mp3"), QStringLiteral("Band"));
  TSongRef b = Track(QStringLiteral("music/gone/sub/b.mp3"), QStringLiteral("Band"));
  TSongRef c = Track(QStringLiteral("music/stays/c.mp3"), QStringLiteral("Band"));
  dialogs->answer(mrYes);
  EXPECT_TRUE(RemoveComputerFolder(home.file(QStringLiteral("music/gone")), true));
  EXPECT_TRUE(QFileInfo(Trashed(QStringLiteral("gone"))).isDir());
  EXPECT_FALSE(InLibrary(*a) || InLibrary(*b));
  EXPECT_TRUE(InLibrary(*c));

  // A library folder, its library content with the files: the folders left empty go, a folder
  // with another file stays.
  TSongRef d = Track(QStringLiteral("music/lib/d.mp3"), QStringLiteral("Band"));
  TSongRef e = Track(QStringLiteral("music/lib/empty/e.mp3"), QStringLiteral("Band"));
  WriteAll(home.file(QStringLiteral("music/lib/notes.txt")), "mine");
  const QString stored = StoredPathOf(home.file(QStringLiteral("music/lib"))) + u'/';
  dialogs->choices.push_back(Choose(1));
  EXPECT_EQ(RemoveFolder(d->IDMedia, stored, true), 1);
  EXPECT_EQ(dialogs->choicesAsked.back().options.size(), 3);
  EXPECT_FALSE(InLibrary(*d) || InLibrary(*e));
  EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("music/lib/empty"))));
  EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("music/lib/notes.txt"))));
  EXPECT_TRUE(InLibrary(*c));
}

TEST_F(LibraryRemoval, ClearingTheLibraryNeedsTheExactWordAndKeepsPersistentPlaylists) {
  TSongRef t = Track(QStringLiteral("music/t.mp3"), QStringLiteral("Band"));
  const int persistent = CreatePlaylist(QStringLiteral("Keep"), 0);
  ExecuteString(QStringLiteral("UPDATE Playlists SET Persistent = 1 WHERE IDPlaylist = ?"), {persistent});
  const int plain = CreatePlaylist(QStringLiteral("Plain"), 0);
  const qint64 genres = Scalar(QStringLiteral("SELECT count(*) FROM Genres"));

  for (const char* typed : {"yes", "YES "}) {
    dialogs->answer(mrYes);
    dialogs->input = QString::fromLatin1(typed);
    EXPECT_FALSE(ClearLibrary());
    EXPECT_TRUE(InLibrary(*t));
  }
  dialogs->answer(mrYes);
  dialogs->input = QStringLiteral("YES");
  EXPECT_TRUE(ClearLibrary());
  EXPECT_FALSE(InLibrary(*t));
  EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Playlists WHERE IDPlaylist=?"), {persistent}), 1);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Playlists WHERE IDPlaylist=?"), {plain}), 0);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Artists WHERE ID=0")), 1);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Albums WHERE ID=0")), 1);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Genres")), genres);
  EXPECT_GT(NetworkMediaId(), 0);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Medias")), 1);
  EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("music/t.mp3"))));  // files are not touched
}
