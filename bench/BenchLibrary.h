#pragma once
// A library of N tracks (N/20 artists, N/10 albums, folders per artist and album) built as a
// scan builds it: names through FindOrCreateArtist/FindOrCreateAlbum, rows committed in batches
// of 5,000. Shared by the benchmarks.
#include <QString>
#include <chrono>
#include <unistd.h>
#include <fstream>
#include <vector>

#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"

namespace benchlib {
using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

inline long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Opens a library file and prepares it as the program does at start. Empty on success.
inline QString OpenLibrary(const QString& path) {
  if (QString e = OpenSqliteLibrary(path); !e.isEmpty()) return e;
  CreateBaseSchema();
  CheckDatabaseVersion();
  DoFirstTimeActions();
  EnsureLookupKeys();
  return {};
}

// Adds the tracks on medium idMedia; returns the seconds it took.
inline double BuildTracks(int tracks, int idMedia) {
  const int artists = tracks / 20, albums = tracks / 10;
  static const QString kInsert = QStringLiteral(
      "INSERT INTO Songs (SongPath, SongPathKey, IDArtist, IDAlbum, SongTitle, Genre, Year, IDMedia, SongLength, SongOrder, BitRate, "
      "FileLength, Seekable, SamplingFrequency, Stereo, Copyrighted, Original, VBR, BPM, Author, Rating, AudioCDTrack, "
      "FileModified, MaxSample, NormalizeTrack, SignType, PlayCounter, CacheStatus, PreviewState) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  std::vector<QString> artistNames, albumNames;
  for (int a = 0; a < artists; ++a) artistNames.push_back(QStringLiteral("Artist %1").arg(a));
  for (int b = 0; b < albums; ++b) albumNames.push_back(QStringLiteral("Album %1").arg(b));
  const auto t0 = Clock::now();
  for (int done = 0; done < tracks;) {
    TDbTransaction batch;
    for (int i = 0; i < 5000 && done < tracks; ++i, ++done) {
      const int artist = done % artists, album = done % albums;
      const int artistId = FindOrCreateArtist(artistNames[static_cast<size_t>(artist)], false);
      const int albumId = FindOrCreateAlbum(artistId, albumNames[static_cast<size_t>(album)], false);
      const QString path = QStringLiteral(":/Music/Artist %1/Album %2/%3 - Track %4.mp3").arg(artist).arg(album).arg(done).arg(done % 12);
      ExecuteString(kInsert, {path, LookupKey(path),
                              artistId, albumId, QStringLiteral("Track %1").arg(done), done % 148, 1970 + done % 50, idMedia,
                              180000 + done % 60000, done % 12, 192000, 4000000 + done, 1, 44100, 1, 0, 1, 0, -1, QString(),
                              -1, -1, 45000.5, -1.0, -999999.0, 0, 0, 0, 0});
    }
    batch.Commit();
  }
  return Seconds(t0, Clock::now());
}
}  // namespace benchlib
