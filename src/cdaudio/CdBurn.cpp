/*
 * Burns songs to an audio CD. Options come from the settings and a job from the selected songs.
 * RunBurn checks the disc's capacity and the temporary folder's space from the recorded lengths.
 * It decodes every track into a temporary CD-audio file, levelled when asked, checks again with
 * the exact lengths, and hands the disc to the TBurnTarget for a test write, a real write or both.
 * Each temporary file belongs to its TAudioBurnItem and is deleted with it. StartBurn runs RunBurn
 * on a worker with a progress display and reports the outcome.
 */
#include "cdaudio/CdBurn.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/Progress.h"
#include "cdaudio/GenDecode.h"
#include "cdaudio/Resampler.h"
#include "cdaudio/VolumeAnalysis.h"
#include "core/FileNames.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "Comps/Trace.h"
#include "formats/Masks.h"
#include "playback/Normalization.h"
#include "scanning/CdDisc.h"
#include "scanning/MediaManage.h"

// ---- options ----------------------------------------------------------------------------------

TBurnOptions TBurnOptions::FromSettings(const TSettingsValues& v) {
  TBurnOptions o;
  // Mode is clamped to 0..2, and any method other than track-at-once becomes disc-at-once.
  o.Mode = std::clamp(v.BurnTestOrBurn, 0, 2);
  o.Method = v.BurnMethod == bmTrackAtOnce ? bmTrackAtOnce : bmDiskAtOnce;
  o.Finalize = v.BurnFinalization != 0;
  o.UnderrunProtection = v.BurnBufferUnderrun;
  o.CdText = v.BurnWriteCDText;
  o.Eject = v.BurnEjectMedia;
  o.Level = v.BurnNormalizeVolume;
  return o;
}

void TBurnOptions::StoreInto(TSettingsValues& v) const {
  v.BurnTestOrBurn = Mode;
  v.BurnMethod = Method;
  v.BurnFinalization = Finalize ? 1 : 0;
  v.BurnBufferUnderrun = UnderrunProtection;
  v.BurnWriteCDText = CdText;
  v.BurnEjectMedia = Eject;
  v.BurnNormalizeVolume = Level;
}

TBurnJob BurnJobOf(const TSongRefs& songs, const TBurnOptions& options) {
  TBurnJob job;
  job.Options = options;
  for (const TSongRef& song : songs) {
    // Null song references are dropped. The disc's title and performer come from the first
    // remaining track's album and artist.
    if (!song) continue;
    job.Tracks.push_back({song, song->SongTitle, song->Artist});
  }
  if (!job.Tracks.empty()) {
    job.Title = job.Tracks.front().Song->Album;
    job.Performer = job.Tracks.front().Song->Artist;
  }
  return job;
}

// ---- temporary track files --------------------------------------------------------------------

std::unique_ptr<TAudioBurnItem> TAudioBurnItem::Create(const QString& folder, QString* error) {
  QByteArray name = EncodePath(IncludeTrailingSlash(folder)) + "wavXXXXXX";
  // mkostemp replaces the six X's with a unique suffix and creates the file exclusively, so two
  // burns do not share a file. Afterwards, name holds the actual path.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    *error = QStringLiteral("Could not open temporary file %1 for writing.").arg(ShownPath(DecodePath(name))) +
             QStringLiteral("\n") + QString::fromLocal8Bit(std::strerror(errno));
    return nullptr;
  }
  std::unique_ptr<TAudioBurnItem> item(new TAudioBurnItem);
  item->fd_ = fd;
  item->file_ = DecodePath(name);
  return item;
}

TAudioBurnItem::~TAudioBurnItem() {
  // The item owns both the descriptor and the file, so destroying it closes and deletes the file
  // whether or not it was finished.
  if (fd_ >= 0) ::close(fd_);
  if (!file_.isEmpty()) ::unlink(EncodePath(file_).constData());
}

bool TAudioBurnItem::Write(const char* data, size_t bytes, QString* error) {
  while (bytes > 0) {
    // write may take only part of the data. The loop advances by what was written, retries after
    // EINTR, and treats a zero-byte write as a full disk (ENOSPC).
    const ssize_t n = ::write(fd_, data, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = QStringLiteral("The temporary file %1 cannot be written: %2")
                   .arg(ShownPath(file_), QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC)));
      return false;
    }
    data += n;
    bytes -= static_cast<size_t>(n);
    written_ += n;
  }
  return true;
}

bool TAudioBurnItem::Finish(QString* error) {
  // Pads with zero bytes to a whole CD frame. For example, 5 frames plus 100 bytes gets
  // kCdFrameBytes − 100 bytes of silence and counts as 6 frames.
  const int64_t partial = written_ % kCdFrameBytes;
  if (partial != 0) {
    const std::vector<char> silence(static_cast<size_t>(kCdFrameBytes - partial), 0);
    if (!Write(silence.data(), silence.size(), error)) return false;
  }
  frames_ = written_ / kCdFrameBytes;
  return true;
}

int64_t TBurnDisc::Frames() const {
  int64_t frames = 0;
  for (const auto& item : Items) frames += item->Frames();
  return frames;
}

int64_t TBurnEnvironment::FreeBytesOf(const QString& folder) const {
  // A FreeBytes function in the environment, when set, replaces the file-system query.
  return FreeBytes ? FreeBytes(folder) : FolderFreeBytes(folder);
}

int64_t FolderFreeBytes(const QString& folder) {
  struct statvfs s {};
  if (::statvfs(EncodePath(folder).constData(), &s) != 0) return -1;
  // Free blocks available to unprivileged users times the fragment size. It is -1 when statvfs
  // fails, and RunBurn then skips its space check.
  return static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
}

// Rounds up to whole frames, so 1 ms already takes one frame; zero or negative lengths take none.
int64_t FramesOfMs(int64_t ms) { return ms <= 0 ? 0 : (ms * kCdFramesPerSecond + 999) / 1000; }

QString FramesText(int64_t frames) {
  // Seconds are rounded up, so 125 s, or anything over 124 s, gives "2:05".
  const int64_t seconds = (frames + kCdFramesPerSecond - 1) / kCdFramesPerSecond;
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString MegaBytesText(int64_t bytes, bool roundUp) {
  // Counted in tenths of a MiB, then rounded up or down. For example, 1572865 bytes gives "1.6"
  // with roundUp and "1.5" without, so RunBurn shows free space rounded down and the need rounded
  // up.
  const double tenths = static_cast<double>(bytes) / (1 << 20) * 10;
  return QString::number((roundUp ? std::ceil(tenths) : std::floor(tenths)) / 10, 'f', 1);
}

// ---- preparation ------------------------------------------------------------------------------

namespace {
constexpr int kBlockBytes = 10240;

QString CapacityText(int64_t needed, int64_t capacity) {
  return QStringLiteral("The tracks take %1 (with the two-second pause before the first track), but the disc holds only %2.")
      .arg(FramesText(needed), FramesText(capacity));
}

TBurnOutcome Failed(const QString& why) {
  TBurnOutcome o;
  o.Error = why;
  return o;
}

// Copies source into item as CD audio: resampled to 44.1 kHz when the source has another rate,
// scaled by gain when the source does not level itself. erOk, erCancelled or erFailed.
int DecodeInto(TPcmSource& source, double gain, TAudioBurnItem& item, const TBurnControl& control, const QString& text,
               QString* error) {
  // The source is set to two channels, and its blocks are treated as 16-bit samples when the gain
  // is applied.
  source.SetOutChannels(2);
  source.SetBufferSize(kBlockBytes);
  TPcmResampler resampler;
  const bool resample = source.SampleRate() != 44100;
  if (resample && !resampler.Open(source.SampleRate(), 44100, 2, error)) return erFailed;
  const double total = static_cast<double>(source.TotalSamples()) * 2;
  int64_t read = 0;
  std::vector<char> out;
  for (;;) {
    if (control.Cancelled()) return erCancelled;
    int bytes = 0;
    const char* data = nullptr;
    if (source.ReadBlock(bytes, data) != 0) {
      *error = source.Error();
      return erFailed;
    }
    // A block of zero or fewer bytes marks the end. The resampler then gets a null pointer, and
    // whatever it returns is still written before the loop stops.
    const bool end = bytes <= 0;
    read += bytes;
    const char* chunk = data;
    size_t size = static_cast<size_t>(std::max(bytes, 0));
    if (resample || gain != 1.0) {
      out.clear();
      if (resample) {
        if (!resampler.Convert(end ? nullptr : data, bytes, out)) {
          *error = QStringLiteral("The audio cannot be converted to 44.1 kHz.");
          return erFailed;
        }
      } else {
        out.assign(data, data + size);
      }
      // The gain is applied to out, which holds out.size()/2 16-bit samples. Without resampling,
      // the block is copied into out first, so the source's buffer is left unchanged.
      ApplyLevelingGain(reinterpret_cast<short*>(out.data()), static_cast<long>(out.size() / 2), gain);
      chunk = out.data();
      size = out.size();
    }
    if (size > 0 && !item.Write(chunk, size, error)) return erFailed;
    if (end) break;
    // Progress is bytes read against twice the total sample count, clamped to 1. It is skipped
    // when the source reports no total.
    if (total > 0) control.Progress(text, std::min(1.0, static_cast<double>(read) / total));
  }
  // Finish pads the file to a whole frame and sets its frame count.
  return item.Finish(error) ? erOk : erFailed;
}

// The leveling gain of a track, analysing it first when it has no values.
double GainOf(TSongListData& song, const QString& path, const TConvertEnvironment& env, const TBurnControl& control,
              const QString& text) {
  // Stored analysis values are used as they are. Otherwise the track is measured now and the
  // result stored on the song; a failed measurement falls back to unity gain (1.0).
  if (IsAnalysed(song)) return TrackGain(&song);
  TEncodeControl measureControl;
  measureControl.cancelled = control.cancelled;
  const QString analysing = text + QStringLiteral(" - ") + QStringLiteral("Analyzing Volume");
  measureControl.progress = [&](double f) { control.Progress(analysing, f); };
  TTrackLoudness measure;
  QString why;
  if (MeasureLoudness(path, env, measureControl, &measure, &why) != erOk) {
    Trace(TraceCat::CD, QStringLiteral("Volume analysis of %1 failed: %2").arg(path, why));
    return 1.0;
  }
  StoreLoudness(song, measure);
  return LevelingGain(measure.Peak, measure.Gain, Settings()->NormalizePreventClipping);
}

// Decodes one track of the job; null with *error (or cancelled) when it did not get through.
std::unique_ptr<TAudioBurnItem> PrepareTrack(const TBurnTrack& track, const QString& folder, const TBurnEnvironment& env,
                                             const TBurnControl& control, const QString& text, bool level,
                                             int* result, QString* error) {
  *result = erFailed;
  TSongListData& song = *track.Song;
  QString path = song.SongPath;
  Trace(TraceCat::CD, QStringLiteral("Burn: Preparing track ") + path);
  // A non-zero WaitForMedia means the song's medium is not available, and the track fails before
  // any file is created.
  if (WaitForMedia(song.IDMedia, path)) {
    *error = QStringLiteral("The medium of %1 is not inserted.").arg(ShownPath(song.SongPath));
    return nullptr;
  }
  const double gain = level ? GainOf(song, path, env.Convert, control, text) : 1.0;
  if (control.Cancelled()) {
    *result = erCancelled;
    return nullptr;
  }
  std::unique_ptr<TAudioBurnItem> item = TAudioBurnItem::Create(folder, error);
  if (!item) return nullptr;
  item->Title = track.Title;
  item->Performer = track.Performer;
  QString why;
  QString disc;
  int number = 0;
  // A CD track path is read straight from the disc, with the gain applied in DecodeInto. A file
  // goes through a decoder that is given the gain itself, so DecodeInto gets 1.0 and the gain is
  // not applied twice.
  if (ParseCdTrackPath(path, &disc, &number)) {
    std::unique_ptr<TCdDisc> cd = TCdDisc::Open(disc, &why);
    const TCdTrack* t = cd ? cd->Track(number) : nullptr;
    // If the disc opens but the track is missing or is data, why explains; if it does not open,
    // Open's reason stays in why. In both cases *result stays erFailed.
    if (cd && (!t || !t->Audio)) why = QStringLiteral("The disc has no audio track %1.").arg(number);
    if (t && t->Audio) {
      TCdTrackSource source(*cd, *t, env.Convert.Rip);
      *result = DecodeInto(source, gain, *item, control, text, &why);
    }
  } else if (std::unique_ptr<TGenDecode> decoder = OpenDecoder(path, env.Convert, &why)) {
    decoder->SetGain(gain);
    *result = DecodeInto(*decoder, 1.0, *item, control, text, &why);
  }
  // On failure the item is destroyed on return, which deletes its partly written file.
  if (*result == erOk) return item;
  if (*result != erCancelled)
    *error = QStringLiteral("Problem while decoding file %1, burning terminated.").arg(ShownPath(path)) +
             QStringLiteral("\n") + why;
  return nullptr;
}
}  // namespace

TBurnOutcome RunBurn(const TBurnJob& job, TBurnTarget& target, const TBurnEnvironment& env, const TBurnControl& control) {
  if (job.Tracks.empty()) return Failed(QStringLiteral("Please select songs to be burnt."));
  QString error;
  const int64_t capacity = target.CapacityFrames(&error);
  // A negative capacity means the target could not tell, with its reason in error.
  if (capacity < 0) return Failed(error);

  // What the records say of the lengths, before spending time on decoding.
  int64_t estimate = kCdPregapFrames;
  // Entries with no song count 0 ms here; they are refused later in the loop.
  for (const TBurnTrack& t : job.Tracks) estimate += FramesOfMs(t.Song ? t.Song->SongLength : 0);
  if (estimate > capacity) return Failed(CapacityText(estimate, capacity));
  // The temporary folder is the environment's, else the setting's, else the system temp path.
  QString folder = env.TempDir.isEmpty() ? Settings()->TempDir : env.TempDir;
  if (folder.isEmpty()) folder = QDir::tempPath();
  if (ForceFolderOfPath(IncludeTrailingSlash(folder)) != 0)
    return Failed(QStringLiteral("The temporary folder %1 cannot be created.").arg(ShownPath(folder)));
  // The pregap is left out of the space needed, because only the tracks are written to temporary
  // files.
  const int64_t bytes = (estimate - kCdPregapFrames) * kCdFrameBytes;
  const int64_t room = env.FreeBytesOf(folder);
  // When the free space is unknown (-1), the check is skipped.
  if (room >= 0 && bytes > room)
    return Failed(QStringLiteral("The temporary folder %1 has %2 MB free, but the decoded tracks need %3 MB.")
                      .arg(ShownPath(folder), MegaBytesText(room, false), MegaBytesText(bytes, true)));
  if (!target.CheckRoom(bytes, &error)) return Failed(error);

  TBurnDisc disc;
  disc.Title = job.Title;
  disc.Performer = job.Performer;
  const int count = static_cast<int>(job.Tracks.size());
  for (int i = 0; i < count; ++i) {
    const TBurnTrack& track = job.Tracks[static_cast<size_t>(i)];
    if (!track.Song) return Failed(QStringLiteral("Please select songs to be burnt."));
    const QString text = TProgressModel::FormatTemplate(QStringLiteral("Preparing track %d of %d (%s)"),
                                                        {i + 1, count, FormatMask(*track.Song, QStringLiteral("%A - %S"), false)});
    control.Progress(text, 0.0);
    int result = erFailed;
    std::unique_ptr<TAudioBurnItem> item =
        PrepareTrack(track, folder, env, control, text, job.Options.Level, &result, &error);
    // A cancel is reported without error text. The items prepared so far are destroyed with disc,
    // which deletes their files.
    if (result == erCancelled || control.Cancelled()) {
      TBurnOutcome o;
      o.Result = erCancelled;
      return o;
    }
    if (!item) return Failed(error);
    disc.Items.push_back(std::move(item));
  }
  // The decoded lengths are exact; a record may have been wrong.
  if (disc.Frames() + kCdPregapFrames > capacity) return Failed(CapacityText(disc.Frames() + kCdPregapFrames, capacity));
  // The target checks its own room again with the exact decoded size.
  if (!target.CheckRoom(disc.Frames() * kCdFrameBytes, &error)) return Failed(error);

  TBurnOutcome outcome;
  const int mode = job.Options.Mode;
  // The passes run test first, then real. A test-only mode skips the real pass, a burn-only mode
  // skips the test, and any other mode runs both. The real write starts only after the test ended
  // erOk.
  for (const bool simulate : {true, false}) {
    if ((simulate && mode == bmBurn) || (!simulate && mode == bmTest)) continue;
    outcome.Result = target.Write(disc, job.Options, simulate, control, &outcome.Error, &outcome.Spoilt);
    if (outcome.Result != erOk) return outcome;
  }
  // Returning destroys disc, so the temporary files are deleted once writing is over.
  return outcome;
}

QString BurnOutcomeText(const TBurnOutcome& outcome) {
  if (outcome.Result == erOk) return QStringLiteral("Burning was successfully finished.");
  // A cancel mentions a possibly unusable disc only when Spoilt is set. An error keeps its text
  // and gets the same note.
  if (outcome.Result == erCancelled)
    return outcome.Spoilt ? QStringLiteral("Burning was cancelled. The disc may be unusable.")
                          : QStringLiteral("Burning was cancelled.");
  QString text = outcome.Error;
  if (outcome.Spoilt) text += QStringLiteral("\n\nThe disc may be unusable.");
  return text;
}

bool StartBurn(TBurnJob job, std::unique_ptr<TBurnTarget> target, const TBurnEnvironment& env,
               std::function<void(const TBurnOutcome&)> finished) {
  if (job.Tracks.empty()) {
    MessageDialog(QStringLiteral("Please select songs to be burnt."), mtError, Btn(mbOK));
    return false;
  }
  // The job holds its tracks and target until it ends.
  auto held = std::make_shared<TBurnJob>(std::move(job));
  auto backend = std::shared_ptr<TBurnTarget>(std::move(target));
  auto outcome = std::make_shared<TBurnOutcome>();
  auto* threader = new TThreader;  // frees itself when the thread ends
  // The worker and OnFinished share the job, target and outcome through shared_ptrs. These outlive
  // this call and let std::function copy the lambdas.
  threader->OnCallProcObj = [held, backend, env, outcome](TGenThread& thread, const QVariant&) {
    TBurnControl control;
    QString shown;
    control.progress = [&shown](const QString& text, double fraction) {
      // The text is sent only when it changes; the position is sent on every call.
      if (text != shown) {
        ProgressSetText(QStringLiteral("%s"), {text}, 1.0);
        shown = text;
      }
      ProgressSetPosition(fraction);
    };
    // Cancellation is the worker thread being terminated.
    control.cancelled = [&thread] { return thread.Terminated(); };
    *outcome = RunBurn(*held, *backend, env, control);
    Trace(TraceCat::CD, QStringLiteral("Burn: finished with %1 %2").arg(outcome->Result).arg(outcome->Error));
    // A plain cancel shows no message. A cancel that may have spoilt the disc, a failure and a
    // success all show one.
    if (outcome->Result != erCancelled || outcome->Spoilt)
      MessageDialog(BurnOutcomeText(*outcome), outcome->Result == erOk ? mtInformation : mtError, Btn(mbOK));
  };
  threader->OnFinished = [held, outcome, finished](TThreader&, int) {
    // finished gets the outcome the worker wrote; an empty function is skipped.
    if (finished) finished(*outcome);
  };
  return TThreadedProgress::Start(*threader) != nullptr;
}
