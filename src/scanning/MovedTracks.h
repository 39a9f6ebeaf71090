#pragma once
// Finding where tracks went: a file is the moved file of a track when its size equals the
// track's FileLength and its date lies within 0.1 s of FileModified; where several tracks match
// one file, the content signature decides. The file monitor uses this for files that appear;
// "Retrieve &Moved Tracks..." walks folders the user picks for the selected tracks.
//
// Threads: any but the main one for RetrieveMovedTracks' search (it runs on a worker); the
// matching helpers on any.
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

class TSongListData;

// A stored track as the search sees it.
struct TMovedRow {
  int ID = 0;
  int IDMedia = -1;
  QString StoredPath;  // ":/…" (or a network path)
  qint64 FileLength = 0;
  double FileModified = 0;
  std::array<qint32, 4> Sign{};
  bool HasSign() const { return Sign[0] || Sign[1] || Sign[2] || Sign[3]; }
};

// The tracks whose FileLength is one of sizes (bound parameters, in chunks).
std::vector<TMovedRow> RowsOfSizes(const std::vector<qint64>& sizes);
// Whether the track's file is gone: its medium is mounted and nothing is at its path.
bool TrackFileGone(int idMedia, const QString& storedPath);
// Of the rows that match the file at path by size and date, the one it is: the only one, or
// the one whose signature is the file's. -1 when none is, or several are and none has the
// file's signature.
int ChooseMovedRow(const std::vector<const TMovedRow*>& matching, const QString& path);

// A track and the new path the search found for it (empty when none).
struct TMovedSongData {
  TSongListData* Song = nullptr;
  QString NewPath;
};


// The search of "Retrieve &Moved Tracks..." for the tracks in the folders (recursively); each
// track's found path in the result (the latest match wins). progress gets the folder and the
// running count of files; stop is asked between files.
std::vector<TMovedSongData> FindMovedTracks(const std::vector<TSongListData*>& tracks, const QStringList& folders,
                                            const std::function<void(const QString&, int)>& progress = {},
                                            const std::function<bool()>& stop = {});
// The command: asks for the folders, searches on a worker with a progress display, lets the user
// confirm (unless AutomaticallyUpdateMovedFiles) and updates the found tracks. 0 done, -1
// declined or nothing to do. Main thread.
int RetrieveMovedTracks(const std::vector<TSongListData*>& tracks);
