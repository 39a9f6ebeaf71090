/*
 * Asks how tracks are to be removed and then removes them from the library database, the disk and
 * the cached copies. ConfirmDelete looks up a mode's options, parallel choice codes and settings
 * members in one static table. It then asks, or reuses the remembered choice, and returns a choice
 * code. RemoveTracks takes that code, or asks for it, and deletes each track's file before its
 * row, so a file that cannot go keeps its track. It then announces the removed records once and
 * prunes unused entries. Settings are read through Settings() and written only through
 * EditSettings.
 */
#include "scanning/TrackRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/Progress.h"
#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"
#include "core/EventHub.h"
#include "core/OwnFileChanges.h"
#include "core/Settings.h"
#include "formats/TagWriting.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/LibraryMaintenance.h"
#include "library/SongData.h"
#include "scanning/MediaManage.h"

namespace {
// One confirmation mode. options and codes run in parallel, so the option index the dialog returns
// picks the code at the same position. Both pointers are members of TSettingsValues, applied to
// the settings object.
struct TModeText {
  TConfirmMode mode;
  QStringList options;
  std::vector<int> codes;
  bool TSettingsValues::*doNotAsk;  // the "ask" switch (null: always asked)
  int TSettingsValues::*remembered;
};

// A linear search over the six modes; a mode missing from the table falls back to the first entry,
// the plain track question.
const TModeText& ModeText(TConfirmMode mode) {
  using V = TSettingsValues;
  static const TModeText kModes[] = {
      {cmTracks,
       {QStringLiteral("Delete from Library only"), QStringLiteral("Delete from Library and Computer")},
       {rcLibraryOnly, rcLibraryAndFiles}, nullptr, &V::ConfirmDeleteValue},
      {cmPlaylist,
       {QStringLiteral("Remove from the Playlist only"), QStringLiteral("Delete from the Playlist and the Library only"),
        QStringLiteral("Delete from the Playlist, Library, and the Computer")},
       {rcPlaylistOnly, rcLibraryOnly, rcLibraryAndFiles}, &V::ConfirmDeletePlaylist, &V::ConfirmDeletePlaylistValue},
      {cmFolder,
       {QStringLiteral("Delete Library content from Library only"), QStringLiteral("Delete Library content from Library and Computer"),
        QStringLiteral("Delete all content from Library and Computer")},
       {rcLibraryOnly, rcLibraryAndFiles, rcFolderAllContent}, nullptr, &V::ConfirmDeleteFolderValue},
      {cmMoveFolder, {QStringLiteral("Move Library content only"), QStringLiteral("Move all content")},
       {rcMoveLibraryContent, rcMoveAllContent}, &V::ConfirmMoveDBFolder, &V::ConfirmMoveDBFolderValue},
      {cmCopyFolder, {QStringLiteral("Copy Library content only"), QStringLiteral("Copy all content")},
       {rcCopyLibraryContent, rcCopyAllContent}, &V::ConfirmCopyDBFolder, &V::ConfirmCopyDBFolderValue},
      {cmNowPlaying,
       {QStringLiteral("Remove from Now Playing only"), QStringLiteral("Delete from Now Playing and the Library only"),
        QStringLiteral("Delete from Now Playing, the Library, and the Computer")},
       {rcNowPlayingOnly, rcLibraryOnly, rcLibraryAndFiles}, &V::ConfirmDeletePlaying, &V::ConfirmDeletePlayingValue},
  };
  for (const TModeText& m : kModes)
    if (m.mode == mode) return m;
  return kModes[0];
}

// For example, count 1 with name "a.mp3" gives "Are you sure you want to delete 'a.mp3'?", count 0
// with a name takes the same single-name form, and count 3 gives "… delete 3 tracks?".
QString Question(int count, TConfirmMode mode, const QString& name) {
  if (mode == cmMoveFolder) return QStringLiteral("Do you really want to move '%1'?").arg(name);
  if (mode == cmCopyFolder) return QStringLiteral("Do you really want to copy '%1'?").arg(name);
  const QString start = QStringLiteral("Are you sure you want to delete ");
  if (count == 1 || (count == 0 && !name.isEmpty())) return start + u'\'' + name + QStringLiteral("'?");
  return start + QString::number(count) + QStringLiteral(" tracks?");
}

// Without a release callback the path may always go. Otherwise the callback runs on the main
// thread and its answer decides; RemoveTracks skips a refused file.
bool MayRelease(const QString& path) {
  const std::function<bool(const QString&)> release = CurrentRelease().Remove;
  if (!release) return true;
  bool allowed = true;
  RunOnMainThread([&] { allowed = release(path); });
  return allowed;
}

// Clears the Virtual CD copy and the preview of a library track, deleting their files inside
// their folders (FileInFolder: a stored name that is not a plain file name is not ours to
// delete). A copy still queued (CacheStatus 2) has no finished file to delete.
void DropCachedCopies(TSongListData& track) {
  const auto settings = Settings();
  auto dropFile = [](const QString& folder, const QString& name) {
    const QString path = FileInFolder(folder, name);
    if (!path.isEmpty() && QFileInfo(path).isFile()) QFile::remove(path);
  };
  if (track.CacheStatus != 0) {
    if (track.ID > 0)
      ExecuteString(QStringLiteral("UPDATE Songs SET CacheStatus = 0, CacheName = '' WHERE ID = ?"), {track.ID});
    if (track.CacheStatus == 1) dropFile(settings->CacheDir, track.CacheName);
    track.CacheStatus = 0;
    track.CacheName.clear();
  }
  if (track.PreviewState != 0 || !track.PreviewName.isEmpty()) {
    if (track.ID > 0)
      ExecuteString(QStringLiteral("UPDATE Songs SET PreviewState = 0, PreviewName = '' WHERE ID = ?"), {track.ID});
    dropFile(settings->PreviewDir, track.PreviewName);
    track.PreviewState = 0;
    track.PreviewName.clear();
  }
}

// The lambda holds the list by reference. RunOnMainThread's waiting keeps it valid, even for the
// one-element temporary that DeleteSongRow passes.
void AnnounceRemoved(const std::vector<TSongListData*>& tracks) {
  if (tracks.empty()) return;
  RunOnMainThread([&] { Q_EMIT Events().TracksRemoved(tracks); });
}
}  // namespace

int ConfirmDelete(int count, TConfirmMode mode, const QString& name, int* code) {
  const TModeText& m = ModeText(mode);
  const auto settings = Settings();
  // The stored choice is clamped into the option range, so a value of 2 left in a two-option mode
  // becomes 1.
  const int remembered = std::clamp(settings.get()->*m.remembered, 0, static_cast<int>(m.options.size()) - 1);
  TChoiceAnswer answer;
  // A mode whose switch is off skips the dialog and acts as Yes on the remembered option. A mode
  // without a switch is always asked.
  if (m.doNotAsk && !(settings.get()->*m.doNotAsk)) {
    answer.result = mrYes;
    answer.option = remembered;
  } else {
    TChoiceRequest request;
    request.caption = QStringLiteral("Confirmation");
    request.question = Question(count, mode, name);
    request.options = m.options;
    request.selected = remembered;
    request.offerDoNotAsk = m.doNotAsk != nullptr;
    // The trash note appears only when some option removes files from the computer.
    if (std::find(m.codes.begin(), m.codes.end(), rcLibraryAndFiles) != m.codes.end() ||
        std::find(m.codes.begin(), m.codes.end(), rcFolderAllContent) != m.codes.end())
      request.note = QStringLiteral("Files deleted from the computer are moved to the trash.");
    answer = ChooseOption(request);
    // Any answer other than Yes returns here, before any setting is written.
    if (answer.result != mrYes) return mrNo;
    answer.option = std::clamp(answer.option, 0, static_cast<int>(m.options.size()) - 1);
  }
  // Only a switch that is on can change here: ticking the box stores false, and a skipped dialog
  // leaves the switch as it was.
  EditSettings([&](TSettingsValues& v) {
    v.*m.remembered = answer.option;
    if (m.doNotAsk && v.*m.doNotAsk) v.*m.doNotAsk = !answer.doNotAsk;
  });
  // In every mode codes has as many entries as options, so the clamped index always picks a code.
  if (code) *code = m.codes[answer.option];
  return mrYes;
}

bool RecycleFile(const QString& path) {
  // The home trash lives in the data folder; Qt picks a wrong place when that folder is missing.
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  QFile file(path);
  if (file.moveToTrash()) return true;
  // The failure is only traced; the caller decides what to do with the file that stays.
  Trace(TraceCat::App, QStringLiteral("Could not move '%1' to the trash: %2").arg(path, file.errorString()));
  return false;
}

// Without notify, the caller batches the announcement and the cleanup. With notify, a record whose
// ID is 0 or less is still announced, though no row is deleted.
void DeleteSongRow(TSongListData& track, bool notify) {
  if (notify) AnnounceRemoved({&track});
  if (track.ID > 0) ExecuteString(QStringLiteral("DELETE FROM Songs WHERE ID = ?"), {track.ID});
  if (notify) RemoveUnusedAsConfigured();
}

int RemoveTracks(const std::vector<TSongListData*>& tracks, bool askPlain, bool toTrash, int code) {
  const int count = static_cast<int>(tracks.size());
  // An empty list returns at once, with no question and no announcement.
  if (count == 0) return 0;
  if (code == 0) {
    // Only a single track names its file in the question; several tracks get the count form.
    const QString name = count == 1 ? QFileInfo(tracks.front()->SongPath).fileName() : QString();
    if (ConfirmDelete(count, cmTracks, name, &code) != mrYes) return 1;
  } else if (askPlain) {
    const QString text = QStringLiteral("Are you sure you want to delete %1 %2?")
                             .arg(count)
                             .arg(count == 1 ? QStringLiteral("track") : QStringLiteral("tracks"));
    if (MessageDialog(text, mtConfirmation, Btns(mbYes, mbNo)) != mrYes) return 1;
  }
  // Every other code, rcLibraryOnly included, removes rows and cached copies but leaves files in
  // place.
  const bool deleteFiles = code == rcLibraryAndFiles;
  std::vector<TSongListData*> removed;
  QStringList kept;
  // On a worker: progress per track, and a request to stop ends the loop between tracks.
  TGenThread* worker = IsMainThread() ? nullptr : CurrentThread();
  if (worker) {
    ProgressSetVisible(true);
    ProgressPushStage(1);
  }
  for (int i = 0; i < count; ++i) {
    TSongListData* track = tracks[i];
    if (worker) {
      // Stopping keeps the tracks already handled: they are still announced and cleaned up after
      // the loop.
      if (worker->Terminated()) break;
      ProgressSetText(QStringLiteral("Removing song %s (%d of %d)."),
                      {QStringLiteral("%1 - %2").arg(track->SongTitle, track->Artist), i + 1, count}, count);
      ProgressSetPosition(i);
    }
    QString path = track->SongPath;
    // path is rewritten to where the medium is reached now. A file is deleted only when that
    // resolved path exists.
    const bool absent = ResolveLocation(track->IDMedia, path, false);
    const bool fileToGo = deleteFiles && !absent && QFileInfo::exists(path);
    if (fileToGo) {
      // A refused release skips the track entirely: it keeps its row and is not listed among the
      // kept files.
      if (!MayRelease(path)) continue;
      // The file goes first: a file that stays keeps its track, so nothing is left untracked.
      const TOwnFileChange own(path);  // the row goes here; the file monitor need not
      const bool gone = toTrash ? RecycleFile(path) : QFile::remove(path);
      if (!gone) {
        kept << path;
        continue;
      }
    }
    {
      // Cached copies are dropped for every track that gets this far, whether it is in the library
      // or not.
      TNoDialogsScope quiet;
      DropCachedCopies(*track);
    }
    // notify is false so that the announcement and unused-item cleanup run once for the whole
    // batch below. Tracks outside the library still join removed.
    if (track->ID > 0) DeleteSongRow(*track, false);
    removed.push_back(track);
  }
  if (worker) ProgressPopStage();
  AnnounceRemoved(removed);
  RemoveUnusedAsConfigured();
  if (!kept.isEmpty()) {
    const QString what = toTrash ? QStringLiteral("moved to the trash") : QStringLiteral("deleted");
    // The count covers every kept file, but at most the first ten paths are listed.
    ShowError(QStringLiteral("%1 file(s) could not be %2 and stay in the library:\n%3")
                  .arg(kept.size())
                  .arg(what, kept.mid(0, 10).join(u'\n')));
  }
  // Failed files do not change the result: 1 is returned only for a declined question.
  return 0;
}
