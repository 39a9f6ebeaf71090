/*
 * Makes WMA excerpts of tracks. MakePreview encodes a time window of a source file into a partial
 * file and moves it onto the target only when encoding succeeds. MakeSongPreview finds where a
 * library track's audio is, picks or reuses the preview name and records the result in the track's
 * database row. StartPreviews runs MakeSongPreview for a list of tracks on a worker thread with a
 * progress display and counts the previews made. Each step reports with an erOk, erCancelled or
 * failure code, plus a message in *error.
 */
#include "cdaudio/Previews.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/Progress.h"
#include "Comps/ThreadContext.h"
#include "cdaudio/Encoders.h"
#include "cdaudio/GenDecode.h"
#include "core/FileNames.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "formats/Masks.h"
#include "library/DBPlus.h"
#include "scanning/MediaManage.h"

namespace {
// MakePreview and StartPreviews both use this message to reject every preview format but WMA
// before doing any work.
const QString kOnlyWma =
    QStringLiteral("Just WMA format is supported for previews now, please select it in the setup dialog.");

// Whether a track already has the preview name (compared ignoring case).
bool PreviewNameTaken(const QString& name) {
  // Only rows with PreviewState 1 count, and UCASE on both sides makes names that differ only in
  // case collide. A failed query (null q) counts as not taken.
  auto q = OpenString(QStringLiteral("SELECT NULL FROM Songs WHERE PreviewState = 1 AND UCASE(PreviewName) = UCASE(?) LIMIT 1"),
                      {name});
  return q && !q->Eof();
}

// Where the track's file is now: its medium, else its Virtual CD copy, else the user is asked to
// insert the medium. Empty when the user cancels.
QString LocateSource(TSongListData& song) {
  // Loops until the file is reached or the user gives up: each OK on the insert-medium question
  // refreshes the drive list and tries the medium again.
  for (;;) {
    QString path = song.SongPath;
    // ResolveLocation returning false means path now names the file on a present medium; true
    // falls through to the cache copy.
    if (!ResolveLocation(song.IDMedia, path, true)) return path;
    const QString cached = Settings()->CacheDir + song.CacheName;
    // The Virtual CD copy counts only when the row marks it cached (CacheStatus 1), names a file,
    // and that file exists.
    if (song.CacheStatus == 1 && !song.CacheName.isEmpty() && PathIsFile(cached)) return cached;
    // When dialogs may not be shown, nobody can be asked for the medium, so the track is given up
    // at once.
    if (!MayShowDialogs()) return {};
    TMediaInfo m;
    const QString label = MediaInfoOfId(song.IDMedia, &m) ? m.ShowLabel : QStringLiteral("Unknown");
    if (MessageDialog(QStringLiteral("Requested medium labeled '%1' is not inserted. Insert it and then press OK.").arg(label),
                      mtInformation, Btns(mbOK, mbCancel)) != mrOk)
      return {};
    UpdateDrives();
  }
}
}  // namespace

int MakePreview(const QString& source, const QString& target, int64_t startMs, int64_t lengthMs,
                const TFormatSettings& previewSettings, const TConvertEnvironment& env, const TEncodeControl& control,
                QString* error) {
  if (previewSettings.ActiveFormat != fiWMA) {
    *error = kOnlyWma;
    return erFailed;
  }
  // The folder is made before decoding starts; ForceFolderOfPath returns 0 on success.
  if (ForceFolderOfPath(target) != 0) {
    *error = QStringLiteral("The folder of file %1 cannot be created.").arg(ShownPath(target));
    return erFailed;
  }
  std::unique_ptr<TGenDecode> decoder = OpenDecoder(source, env, error);
  if (!decoder) return erFailed;
  // Encoding writes to a separate partial file, so an existing target stays intact until the new
  // one is complete. An empty result means NewPartFile failed and set *error.
  const QString part = NewPartFile(target, error);
  if (part.isEmpty()) return erFailed;
  // Note the argument order: EncodeWMA takes lengthMs before startMs.
  const TEncodeResult r = EncodeWMA(*decoder, part, previewSettings.WMA(), control, error, lengthMs, startMs);
  // The decoder is released before the partial file is deleted or committed, so the source is no
  // longer read during either step.
  decoder.reset();
  // Cancel and failure alike delete the partial file and pass the code on, so erCancelled reaches
  // the caller unchanged.
  if (r != erOk) {
    ::unlink(EncodePath(part).constData());
    return r;
  }
  // Only now is the target replaced; a failed commit returns erFailed with *error from
  // CommitPartFile.
  if (!CommitPartFile(part, target, error)) return erFailed;
  return erOk;
}

int MakeSongPreview(TSongListData& song, int64_t startMs, int64_t lengthMs, const TFormatSettings& previewSettings,
                    const TConvertEnvironment& env, const TEncodeControl& control, QString* error) {
  // Tracks outside the library (ID 0 or below) have no row to record the preview in.
  if (song.ID <= 0) {
    *error = QStringLiteral("Only tracks of the library get previews.");
    return erFailed;
  }
  const QString source = LocateSource(song);
  // An unreachable source returns -1 with *error untouched, so StartPreviews shows no message for
  // it.
  if (source.isEmpty()) return -1;
  const QString folder = IncludeTrailingSlash(Settings()->PreviewDir);
  if (song.PreviewState == 1 && !song.PreviewName.isEmpty()) {
    // Made before and lost: made again as it was; the row stays.
    const QString path = MakeAbsolutePath(folder, song.PreviewName);
    // An existing file is left as is and counts as done, without encoding again.
    if (PathIsFile(path)) return erOk;
    // The stored name comes from the database, so a name that resolves outside the previews folder
    // is refused instead of written.
    if (!PathIsInFolder(path, folder)) {
      *error = QStringLiteral("The stored preview name %1 leads out of the previews folder.").arg(song.PreviewName);
      return erFailed;
    }
    // The stored window is reused, with 100 ms added to the stored length, the same margin new
    // previews get.
    return MakePreview(source, path, song.PreviewStartTime, song.PreviewLength + 100, previewSettings, env, control, error);
  }
  // Sanitised: each tag value goes through the file-name mapping and stays within its folder
  // level; the mask's own folders stay below the previews folder.
  const QString base = FormatMask(song, Settings()->PreviewMask, true);
  QString name;
  // Tries up to 1000 names: n = 0 gives "base.wma" and n = 3 gives "base 3.wma". A name is kept
  // when no preview row and no file in the folder has it; if all 1000 are taken, name stays empty.
  for (int n = 0; n < 1000 && name.isEmpty(); ++n) {
    const QString candidate = base + (n == 0 ? QString() : QStringLiteral(" %1").arg(n)) + QStringLiteral(".wma");
    if (!PreviewNameTaken(candidate) && !PathExists(MakeAbsolutePath(folder, candidate))) name = candidate;
  }
  const QString target = MakeAbsolutePath(folder, name);
  // Both an exhausted name search and a mask that yields a path outside the folder end here.
  if (name.isEmpty() || !PathIsInFolder(target, folder)) {
    *error = QStringLiteral("No preview name can be made from the mask %1.").arg(Settings()->PreviewMask);
    return erFailed;
  }
  // The encoded length is lengthMs plus 100 ms, while the row below stores the requested lengthMs.
  const int r = MakePreview(source, target, startMs, lengthMs + 100, previewSettings, env, control, error);
  if (r != erOk) return r;
  // The in-memory row is updated only after the file is committed, so a failed encode leaves the
  // track's preview state as it was.
  song.PreviewState = 1;
  song.PreviewName = name;
  // Start and length are narrowed to 32 bits for the row's fields, while the SQL statement gets
  // the 64-bit values.
  song.PreviewStartTime = static_cast<int32_t>(startMs);
  song.PreviewLength = static_cast<int32_t>(lengthMs);
  ExecuteString(QStringLiteral("UPDATE Songs SET PreviewState = 1, PreviewName = ?, PreviewStartTime = ?, PreviewLength = ? WHERE ID = ?"),
                {name, static_cast<qint64>(startMs), static_cast<qint64>(lengthMs), song.ID});
  return erOk;
}

bool StartPreviews(const std::vector<TSongListData*>& songs, const TFormatSettings& previewSettings,
                   const TConvertEnvironment& env, std::function<void(int made)> finished) {
  if (songs.empty()) return false;
  if (previewSettings.ActiveFormat != fiWMA) {
    MessageDialog(kOnlyWma, mtError, Btn(mbOK));
    return false;
  }
  // The tracks are retained and the settings copied into shared pointers, so both the worker and
  // the finish lambda can use them after this function returns.
  auto held = std::make_shared<const TSongRefs>(RetainAll(songs));
  auto settings = std::make_shared<const TFormatSettings>(previewSettings);
  auto made = std::make_shared<std::atomic<int>>(0);
  // Start and length are read from the settings once, on the calling thread, and are the same for
  // every track.
  const int64_t start = Settings()->PreviewStartTime, length = Settings()->PreviewLength;
  auto* threader = new TThreader;  // frees itself when the thread ends
  threader->OnCallProcObj = [held, settings, env, made, start, length](TGenThread& thread, const QVariant&) {
    const int total = static_cast<int>(held->size());
    // Terminating the thread stops the loop between tracks; the same flag cancels an encoding in
    // progress through control.cancelled.
    for (int i = 0; i < total && !thread.Terminated(); ++i) {
      TSongListData& song = *(*held)[static_cast<size_t>(i)];
      ProgressSetText(QStringLiteral("%s"), {FormatMask(song, QStringLiteral("%A - %S"), false)}, total);
      ProgressSetPosition(i);
      TEncodeControl control;
      // Progress runs from i to i + 1 for track i, on a scale whose total is the number of tracks.
      // For example, halfway through the third track gives 2.5.
      control.progress = [i](double f) { ProgressSetPosition(i + f); };
      control.cancelled = [&thread] { return thread.Terminated(); };
      QString error;
      const int r = MakeSongPreview(song, start, length, *settings, env, control, &error);
      // erCancelled (1) and failures without text are not shown; only negative codes with a
      // message get a dialog, raised from the worker.
      if (r == erOk) ++*made;
      else if (r < 0 && !error.isEmpty()) MessageDialog(error, mtError, Btn(mbOK));
    }
  };
  threader->OnFinished = [held, made, finished](TThreader&, int) {
    if (finished) finished(made->load());
  };
  return TThreadedProgress::Start(*threader) != nullptr;
}
