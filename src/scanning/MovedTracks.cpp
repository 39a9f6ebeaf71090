/*
 * Finds where tracks' files went by matching files on disk to stored rows by size and modification
 * date, with the content signature breaking ties when several rows fit one file. RowsOfSizes and
 * ChooseMovedRow serve callers that start from a file: fetch the rows of its size, then pick one.
 * FindMovedTracks goes the other way, walking folders for given in-memory records.
 * RetrieveMovedTracks wraps that walk as a command: a worker search, a confirmation, MoveTrackRow
 * per moved row and one TellTracksStored for the changed IDs.
 */
#include "scanning/MovedTracks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/Progress.h"
#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "formats/ReadSong.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "scanning/MediaManage.h"
#include "scanning/ScanSetting.h"
#include "scanning/SongFiles.h"
#include "scanning/SongStore.h"
#include "scanning/TrackRemoval.h"

namespace {
// Keeps each IN list at 500 placeholders; 1,200 distinct sizes, for example, become three
// statements of 500, 500 and 200.
constexpr size_t kChunk = 500;  // bound parameters per statement

// The content signature of a file as the scanner makes it (the audio range, when signatures
// are on); false when there is none.
bool FileSignature(const QString& path, std::array<qint32, 4>* out) {
  TSongListData probe;
  probe.SongPath = path;
  ReadSongFromFile(probe, {}, false, false, true);
  if (!probe.Signature) return false;
  const TSignatureData& g = *probe.Signature;
  *out = {g.SignPart1, g.SignPart2, g.SignPart3, g.SignPart4};
  // An all-zero signature counts as none, as in TMovedRow::HasSign, so an unsigned track can never
  // be picked by signature.
  return *out != std::array<qint32, 4>{};
}
std::array<qint32, 4> SignOf(const TSongListData& song) {
  if (!song.Signature) return {};
  const TSignatureData& g = *song.Signature;
  return {g.SignPart1, g.SignPart2, g.SignPart3, g.SignPart4};
}
}  // namespace

std::vector<TMovedRow> RowsOfSizes(const std::vector<qint64>& sizes) {
  std::vector<qint64> unique = sizes;
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  std::vector<TMovedRow> rows;
  for (size_t at = 0; at < unique.size(); at += kChunk) {
    QStringList marks;
    QVariantList params;
    for (size_t i = at; i < std::min(unique.size(), at + kChunk); ++i) {
      marks << QStringLiteral("?");
      params << unique[i];
    }
    auto q = OpenString(QStringLiteral("SELECT ID, IDMedia, SongPath, FileLength, FileModified, SignPart1, SignPart2, "
                                       "SignPart3, SignPart4 FROM Songs WHERE FileLength IN (") +
                            marks.join(u',') + u')',
                        params);
    // A chunk whose query fails is skipped, so the result can lack its rows without any error
    // reaching the caller.
    if (!q) continue;
    for (; !q->Eof(); q->Next()) {
      TMovedRow r;
      r.ID = static_cast<int>(q->Int(0));
      r.IDMedia = static_cast<int>(q->Int(1));
      r.StoredPath = q->Str(2);
      r.FileLength = q->Int(3);
      r.FileModified = q->Float(4);
      for (int k = 0; k < 4; ++k) r.Sign[k] = static_cast<qint32>(q->Int(5 + k));
      rows.push_back(std::move(r));
    }
  }
  return rows;
}

bool TrackFileGone(int idMedia, const QString& storedPath) {
  QString path = storedPath;
  // path is resolved in place from its stored form before PathExists tests it.
  if (ResolveLocation(idMedia, path, false)) return false;  // the medium is away: nothing is known
  return !PathExists(path);
}

int ChooseMovedRow(const std::vector<const TMovedRow*>& matching, const QString& path) {
  if (matching.empty()) return -1;
  if (matching.size() == 1) return matching.front()->ID;
  std::array<qint32, 4> sign{};
  if (!FileSignature(path, &sign)) return -1;
  for (const TMovedRow* r : matching)
    if (r->HasSign() && r->Sign == sign) return r->ID;
  return -1;  // several tracks could be this file: none is guessed
}

std::vector<TMovedSongData> FindMovedTracks(const std::vector<TSongListData*>& tracks, const QStringList& folders,
                                            const std::function<void(const QString&, int)>& progress,
                                            const std::function<bool()>& stop) {
  std::vector<TMovedSongData> result;
  for (TSongListData* t : tracks) result.push_back({t, {}});
  // M3U is dropped so playlists are never taken for moved tracks; the rest are compared upper case
  // against each file's suffix.
  QStringList ours = KnownScanExtensions();
  ours.removeAll(QStringLiteral("M3U"));
  int scanned = 0;
  for (const QString& top : folders) {
    // A stack gives a depth-first walk without recursion; stop is polled before each folder, and
    // an early return hands back the paths found so far.
    std::vector<QString> stack{top};
    while (!stack.empty()) {
      if (stop && stop()) return result;
      const QString folder = stack.back();
      stack.pop_back();
      DIR* dir = ::opendir(EncodePath(folder).constData());
      if (!dir) continue;
      if (progress) progress(folder, scanned);
      while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // Avoids a double slash: top folder "/music/" and entry "a.mp3" give "/music/a.mp3".
        const QString path = (folder.endsWith(u'/') ? folder : folder + u'/') + DecodePath(e->d_name);
        struct stat st {};
        // lstat does not follow links, so a link to a folder is not descended and a link to a file
        // fails the S_ISREG test.
        if (::lstat(EncodePath(path).constData(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
          stack.push_back(path);
          continue;
        }
        if (!S_ISREG(st.st_mode) || !ours.contains(QFileInfo(path).suffix().toUpper())) continue;
        // Only files with a known extension are counted, and progress sees the count as it stood
        // when each folder was opened.
        ++scanned;
        const double date = FileTimeToDayNumber(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        std::vector<TMovedSongData*> matching;
        // Every track is tested against every file, so one file can match several tracks and a
        // track keeps the last file that matched.
        for (TMovedSongData& m : result)
          if (SameFileState(st.st_size, date, m.Song->FileLength, m.Song->FileModified)) matching.push_back(&m);
        if (matching.size() > 1) {  // the content signature tells them apart where the tracks have one
          std::array<qint32, 4> sign{};
          if (FileSignature(path, &sign)) {
            std::vector<TMovedSongData*> same;
            for (TMovedSongData* m : matching)
              if (SignOf(*m->Song) == sign) same.push_back(m);
            // When no track carries the file's signature, all size-and-date matches take the file
            // as their new path.
            if (!same.empty()) matching = same;
          }
        }
        for (TMovedSongData* m : matching) m->NewPath = path;
      }
      ::closedir(dir);
    }
  }
  return result;
}

int RetrieveMovedTracks(const std::vector<TSongListData*>& tracks) {
  if (tracks.empty()) {
    MessageDialog(QStringLiteral("Select, please, at least one song in order to locate its new location."), mtError, Btns(mbOK));
    return -1;
  }
  const QString folder = ChooseFolder(QStringLiteral("Select folders"), QString());
  if (folder.isEmpty()) return -1;

  // The search runs on a worker with a progress display; the records are the caller's.
  std::vector<TMovedSongData> found;
  {
    // The lambda captures found, tracks and folder by reference; the loop below keeps them alive
    // by not leaving this block until the worker has finished.
    TThreader threader;
    threader.HasOwner = true;
    threader.FreeOnTerminate = false;
    threader.Priority = static_cast<TThreadPriority>(std::clamp(Settings()->DefaultThreadPriority, 0, 5));
    threader.OnCallProcObj = [&](TGenThread& thread, const QVariant&) {
      found = FindMovedTracks(
          tracks, {folder},
          [](const QString& f, int count) {
            ProgressSetText(QStringLiteral("Scanning for moved files in %s (%d files scanned)."), {f, count}, 0);
          },
          [&thread] { return thread.Terminated(); });
    };
    TThreadedProgress::Start(threader);
    while (!threader.Finished()) {
      // While waiting, the main thread keeps running queued main-thread calls, polling every 10
      // ms.
      ProcessPendingMainThreadCalls();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::vector<TMovedSongData*> toUpdate;
  QStringList lines;
  for (TMovedSongData& m : found) {
    if (m.NewPath.isEmpty() || m.NewPath == m.Song->SongPath) continue;
    QString current = m.Song->SongPath;
    // A track still present at its resolved path is not moved; when ResolveLocation returns true
    // the existence test is skipped and the track counts as moved.
    if (!ResolveLocation(m.Song->IDMedia, current, false) && PathExists(current)) continue;  // not moved
    toUpdate.push_back(&m);
    lines << m.Song->SongPath + QStringLiteral(" -> ") + m.NewPath;
  }
  if (toUpdate.empty()) return -1;
  // The confirmation lists at most the first 20 changes; cancelling leaves every row untouched.
  if (!Settings()->AutomaticallyUpdateMovedFiles &&
      MessageDialog(QStringLiteral("Change location of following songs:\n") + lines.mid(0, 20).join(u'\n'), mtConfirmation,
                    Btns(mbYes, mbCancel)) != mrYes)
    return -1;
  std::vector<int> ids;
  for (TMovedSongData* m : toUpdate) {
    // A row that fails to move is left out of ids, and its record keeps its old path and medium.
    if (!MoveTrackRow(m->Song->ID, m->NewPath)) continue;
    m->Song->IDMedia = MediaIdOfPath(m->NewPath, false);
    m->Song->SongPath = m->NewPath;
    ids.push_back(m->Song->ID);
  }
  // One notification covers all updated rows; the result is 0 once the user agreed, even when no
  // row moved.
  TellTracksStored(ids, false);
  return 0;
}
