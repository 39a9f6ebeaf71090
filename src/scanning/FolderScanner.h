#pragma once
// The folder scanner: walks folders, decides for each audio file whether it is new, unchanged or
// changed, reads and stores what is new or changed, and imports the M3U playlists it meets.
//
// Threads: ScanFolders runs on the calling thread (a scan worker, or the main thread of a
// command-line tool). Unchanged files cost a stat and a hash look-up: what the library knows of
// a folder tree is read with one query. Rows are written in batched transactions; other
// threads' statements run between batches. A scan asked to end stops before the next file and
// keeps everything stored so far.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "scanning/ScanSetting.h"

class TSongListData;

// What this thread's scans met (reset when a scan of folders starts on a worker).
struct TScanCounters {
  qint64 Examined = 0;   // files looked at ("FTot")
  qint64 Accepted = 0;   // files in the library after the scan: new, updated or unchanged ("FAdd")
  qint64 New = 0, Updated = 0, Unchanged = 0;
  qint64 Skipped = 0;    // files not taken: of a type not scanned, or too small or too short
  qint64 Failed = 0;     // audio files their reader could not read
  qint64 FilesRead = 0;  // files opened by a reader
  qint64 PlaylistEntries = 0;
  QStringList FailedFiles;  // the first 100 failures
  QString StoreError;       // why the library refused rows (empty when it took them all)
};
TScanCounters& ScanCounters();
void ResetScanCounters();

// Scans the folders (or, with singleFile and no folders, that one file). 0 when the scan ran,
// -1 when there was nothing to scan.
int ScanFolders(const QStringList* folders, TScanSetting& setting, const QString& singleFile = {});

// Looks the file of song.SongPath up; when the library does not have it, scans it as a single
// file and looks it up again. 0 when song then holds a stored track.
int AddSingleFile(TSongListData& song);

// Starts a scan of the folders on a worker thread with a progress display (main thread). False
// when no thread could start (the program is closing). finished, when given, gets the scan's
// counters on the main thread after the thread ended.
bool StartScanThread(const QStringList& folders, std::unique_ptr<TScanSetting> setting,
                     std::function<void(const TScanCounters&)> finished = {});

// A scan announces Events().ScanProgress on the scanning thread at most every 100 ms with the
// counters and the current folder (command-line progress), and Events().ScanRefresh on the main
// thread, waiting, when the library tree's aggregate nodes are due for a refresh.
