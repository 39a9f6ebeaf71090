/*
 * Gives the navigation tests a library fixture. SetUp opens a ready database file in a temporary
 * home, stores one medium row whose id is kept in media, and loads the media cache; TearDown
 * clears the library connection. Track stores one song on that medium with fixed file and song
 * lengths and returns the new row id.
 */
#pragma once
// A ready library with one medium (case-sensitive, not mounted) and a helper that stores tracks.
#include <gtest/gtest.h>

#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "scanning/MediaManage.h"
#include "support/LibraryFixture.h"
#include "support/TestSupport.h"

class TrackLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenReadyLibrary(home.file(QStringLiteral("Cadenzo.db"))));
    media = static_cast<int>(InsertString(QStringLiteral(
        "INSERT INTO Medias (SerialNumber, DriveType, Label, ShowLabel, VolumeKey) VALUES (7, 3, 'disk', 'disk', 'mnt:/x')")));
    LoadMediaCache();
  }
  void TearDown() override { SetLibraryConnection(nullptr); }

  // A track; the artist is also the album artist. Empty names store id 0.
  int Track(const QString& title, const QString& artistName, const QString& albumName, const QString& path, int year = -1,
            int genre = -1, int rating = -1, int order = -1) {
    const int artist = artistName.isEmpty() ? 0 : FindOrCreateArtist(artistName, false);
    // The album is looked up under the artist id, so one album name under two artists gives two
    // albums, which the multiple-artist album case relies on.
    const int album = albumName.isEmpty() ? 0 : FindOrCreateAlbum(artist, albumName, false);
    return static_cast<int>(InsertString(
        QStringLiteral("INSERT INTO Songs (SongTitle, IDArtist, IDAlbum, SongPath, IDMedia, Year, Genre, Rating, SongOrder, "
                       "FileLength, SongLength) VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
        {title, artist, album, path, media, year, genre, rating, order, 1000, 60000}));
  }

  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  int media = 0;
};
