/*
 * Converts songs, whether files or audio-CD tracks, into new files in one of four formats and
 * records them in the library. ConvertFile opens a source: either a plug-in decoder with its front
 * end, or a disc track reader with an optional test pass and a gain wrapper. It then encodes into
 * a hidden part file from NewPartFile, and only a complete result takes the target's name through
 * CommitPartFile. RunConversion works through the list on its calling thread, naming targets and
 * asking questions, and runs each encoding on a thread of its own. It collects those threads
 * oldest first, so outcomes, library stores and messages keep the list's order. StartConversion
 * runs RunConversion on a worker that keeps the songs and a copy of the settings alive until it
 * ends.
 */
#include "cdaudio/Conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "Comps/DialogService.h"
#include "Comps/ErrHandlers.h"
#include "Comps/GenThread.h"
#include "Comps/Progress.h"
#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"
#include "cdaudio/Encoders.h"
#include "cdaudio/GenDecode.h"
#include "cdaudio/VolumeAnalysis.h"
#include "core/FileNames.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "formats/Masks.h"
#include "formats/TagWriting.h"
#include "playback/Normalization.h"
#include "scanning/MediaManage.h"
#include "scanning/SongStore.h"

namespace {
// Every part file starts with this prefix, which is how RemoveStaleTemporaries recognises
// leftovers in the target's folder.
constexpr char kTempPrefix[] = ".cadenzo-convert-";

// Base text of every decoding failure; callers append the specific reason after it.
QString Decoding(const QString& path) { return QStringLiteral("Don't know how to decode file ") + path + u'.'; }

// The technical fields of a file, as a scan reads them.
void TakeTechnical(TSongListData& to, const TSongListData& from) {
  // Only these fields are taken; tags, id, path and medium of the receiving record stay untouched.
  to.SongLength = from.SongLength;
  to.BitRate = from.BitRate;
  to.FileLength = from.FileLength;
  to.Seekable = from.Seekable;
  to.SamplingFrequency = from.SamplingFrequency;
  to.Stereo = from.Stereo;
  to.VBR = from.VBR;
}
}  // namespace

// ---- the file an encoder writes ---------------------------------------------------------

QString NewPartFile(const QString& target, QString* error) {
  const QString folder = FolderOfPath(target);
  RemoveStaleTemporaries(folder, kTempPrefix);  // left by a conversion that was killed
  // Each attempt uses a random base-36 name, and O_EXCL makes creation fail rather than reuse an
  // existing file. An EEXIST collision is retried up to 100 times, while any other error stops at
  // once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray temp = EncodePath(folder) + '/' + kTempPrefix +
                            QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    // The part is only created and closed here; the encoder reopens it by path. Mode 0666 is
    // reduced by the process umask like any new file.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return DecodePath(temp);
    }
    // errno is still the failed open's value when the message below is built, so after 100
    // collisions it reads as EEXIST.
    if (errno != EEXIST) break;
  }
  *error = QStringLiteral("File %1 cannot be created: %2").arg(ShownPath(target), QString::fromLocal8Bit(std::strerror(errno)));
  return {};
}

bool CommitPartFile(const QString& part, const QString& target, QString* error) {
  const QByteArray partBytes = EncodePath(part);
  // The part sits in the target's folder, so rename replaces an existing target in one step. The
  // error text is built from errno before unlink can change it.
  if (::rename(partBytes.constData(), EncodePath(target).constData()) == 0) return true;
  *error = QStringLiteral("File %1 cannot be written: %2").arg(ShownPath(target), QString::fromLocal8Bit(std::strerror(errno)));
  ::unlink(partBytes.constData());
  return false;
}

// ---- environment and decoder ----------------------------------------------------------------

TConvertEnvironment TConvertEnvironment::Of(const TWAPluginEngine& engine) {
  TConvertEnvironment env;
  env.Inputs = engine.DecodingInputs();
  // idealThreadCount can report fewer than one when the count is unknown, so at least one job is
  // kept.
  env.Jobs = std::max(1, QThread::idealThreadCount());
  return env;
}

QString TConvertEnvironment::InputFor(const QString& path) const {
  // The first plug-in whose extension list takes the path wins, so the order of Inputs is the
  // priority.
  for (const auto& input : Inputs)
    if (TWAInputPlugin::ExtensionListed(input.Extensions, path)) return input.Path;
  return {};
}

std::unique_ptr<TGenDecode> OpenDecoder(const QString& path, const TConvertEnvironment& env, QString* error) {
  if (!PathIsFile(path)) {
    *error = Decoding(path) + QStringLiteral(" The file does not exist.");
    return nullptr;
  }
  const QString plugin = env.InputFor(path);
  if (plugin.isEmpty()) {
    *error = Decoding(path);
    return nullptr;
  }
  auto decoder = std::make_unique<TWinAmpDecode>();
  if (!decoder->Open(env.Helper, plugin, path, env.Timeouts)) {
    *error = Decoding(path) + u' ' + decoder->Error();
    return nullptr;
  }
  // The plug-in decoder passes into the front end, which then owns it; every earlier exit returns
  // null with *error set.
  return std::make_unique<TGenDecode>(std::move(decoder), path);
}

// ---- one file -------------------------------------------------------------------------------

namespace {
// A source whose blocks are scaled by the leveling gain (a disc's track, read without the
// conversion's front end).
class TLeveledSource : public TPcmSource {
 public:
  TLeveledSource(std::unique_ptr<TPcmSource> inner, double gain) : inner_(std::move(inner)), gain_(gain) {}
  int SampleRate() const override { return inner_->SampleRate(); }
  int SourceChannels() const override { return inner_->SourceChannels(); }
  int64_t LengthMs() const override { return inner_->LengthMs(); }
  bool Seek(int64_t ms) override { return inner_->Seek(ms); }
  QString Error() const override { return inner_->Error(); }
  // OutChannels and BufferSize are forwarded on each read, so the inner source delivers the layout
  // the encoder asked of this wrapper.
  int ReadBlock(int& bytes, const char*& data) override {
    inner_->SetOutChannels(OutChannels());
    inner_->SetBufferSize(BufferSize());
    const int r = inner_->ReadBlock(bytes, data);
    // Errors and the end of the track pass through unchanged, without scaling.
    if (r != 0 || bytes <= 0) return r;
    // The block is copied into 16-bit samples because the inner data is const; 4096 bytes become
    // 2048 samples, and an odd trailing byte is dropped.
    block_.resize(static_cast<size_t>(bytes) / 2);
    std::memcpy(block_.data(), data, block_.size() * 2);
    ApplyLevelingGain(block_.data(), static_cast<long>(block_.size()), gain_);
    // The returned pointer refers to block_ and stays valid only until the next ReadBlock.
    data = reinterpret_cast<const char*>(block_.data());
    return 0;
  }

 private:
  std::unique_ptr<TPcmSource> inner_;
  double gain_;
  std::vector<short> block_;
};
}  // namespace

int ConvertFile(const QString& source, double gain, const QString& target, const TFormatSettings& settings,
                const TConvertEnvironment& env, const TEncodeControl& control, QString* error, TRipTrackReport* rip) {
  QString discSource;
  int trackNumber = 0;
  // Disc tracks have no file to stat, so the source and same-file checks below apply to files
  // only.
  const bool fromCd = ParseCdTrackPath(source, &discSource, &trackNumber);
  struct stat from {}, to {};
  if (!fromCd && !StatPath(source, &from)) {
    *error = Decoding(source) + QStringLiteral(" The file cannot be read.");
    return erFailed;
  }
  // Writing onto the source would destroy it before it is read: refused whatever the names.
  if (!fromCd && StatPath(target, &to) && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
    *error = QStringLiteral("File %1 is the file being converted; it cannot be its own target.").arg(ShownPath(target));
    return erFailed;
  }
  if (ForceFolderOfPath(target) != 0) {
    *error = QStringLiteral("The folder of file %1 cannot be created.").arg(ShownPath(target));
    return erFailed;
  }
  // The encoder switch handles only this range; it is checked before any disc or decoder is
  // opened.
  if (settings.ActiveFormat < fiMP3 || settings.ActiveFormat > fiWAV) {
    *error = QStringLiteral("Unknown output format %1.").arg(settings.ActiveFormat);
    return erFailed;
  }
  std::unique_ptr<TCdDisc> disc;
  std::unique_ptr<TPcmSource> decoder;
  TCdTrackSource* cdTrack = nullptr;
  bool tested = false;
  uint32_t testCrc = 0;
  int testErrors = 0;
  if (fromCd) {
    disc = TCdDisc::Open(discSource, error);
    if (!disc) return erFailed;
    const TCdTrack* track = disc->Track(trackNumber);
    if (!track || !track->Audio) {
      *error = QStringLiteral("The disc in %1 has no audio track %2.").arg(ShownPath(discSource)).arg(trackNumber);
      return erFailed;
    }
    if (env.Rip.TestAndCopy) {
      // The test pass reads the whole track as the copy will; its checksum must equal the copy's.
      TCdTrackSource pass(*disc, *track, env.Rip);
      int bytes = 0;
      const char* data = nullptr;
      int r = 0;
      // The test pass only consumes blocks until the end or an error, checking for a cancel
      // between blocks.
      while ((r = pass.ReadBlock(bytes, data)) == 0 && bytes > 0)
        if (control.Cancelled()) return erCancelled;
      if (r != 0) {
        *error = pass.Error();
        return erFailed;
      }
      const TRipTrackReport test = pass.Report();
      tested = true;
      testCrc = test.CopyCrc;
      testErrors = test.ReadErrors;
    }
    auto reader = std::make_unique<TCdTrackSource>(*disc, *track, env.Rip);
    cdTrack = reader.get();
    decoder = std::move(reader);
    // Gains within 0.005 of 1 skip the wrapper: 1.004 reads the disc as is, while 0.99 scales
    // every block.
    if (std::fabs(gain - 1.0) > 0.005) decoder = std::make_unique<TLeveledSource>(std::move(decoder), gain);
  } else {
    std::unique_ptr<TGenDecode> front = OpenDecoder(source, env, error);
    if (!front) return erFailed;
    // File sources are leveled by the front end itself rather than by TLeveledSource.
    front->SetGain(gain);
    decoder = std::move(front);
  }
  // The part file is made only after the source opened, so a failed open leaves nothing in the
  // target's folder.
  const QString part = NewPartFile(target, error);
  if (part.isEmpty()) return erFailed;
  TEncodeResult r = erFailed;
  switch (settings.ActiveFormat) {
    case fiMP3: r = EncodeMP3(*decoder, part, settings.MP3(), control, error); break;
    case fiWMA: r = EncodeWMA(*decoder, part, settings.WMA(), control, error); break;
    case fiOGG: r = EncodeOgg(*decoder, part, settings.Ogg(), control, error); break;
    case fiWAV: r = EncodeWAV(*decoder, part, settings.WAV(), control, error); break;
  }
  // The report comes from the copy pass. The test pass adds its CRC beside CopyCrc for comparison,
  // and its read errors are added to the total.
  if (cdTrack && rip) {
    *rip = cdTrack->Report();
    if (tested) {
      rip->Tested = true;
      rip->TestCrc = testCrc;
      rip->ReadErrors += testErrors;
    }
  }
  decoder.reset();  // the helper process ends here
  if (r != erOk) {
    ::unlink(EncodePath(part).constData());  // the encoders remove what they wrote; this is the empty file
    return r;
  }
  // A rename failure also removes the part, so a failed commit leaves the old target as it was.
  if (!CommitPartFile(part, target, error)) return erFailed;
  return erOk;
}

QString ConversionTarget(TSongListData& song, const QString& sourcePath, const QString& mask,
                         const TFormatSettings& settings) {
  const QString name = FormatMask(song, mask, true);
  // An absolute mask result only has its parent references collapsed; a relative one is resolved
  // against the source file's folder.
  QString target = name.startsWith(u'/') ? CollapseParentRefs(name) : MakeAbsolutePath(FolderOfPath(sourcePath), name);
  // Clamping keeps the Format index valid even when ActiveFormat is out of range, although
  // ConvertFile would refuse such a format.
  const QString ext = settings.Format(std::clamp(settings.ActiveFormat, 0, fiCount - 1)).GetExtension();
  // The comparison ignores case: "Song.MP3" stays as it is for the mp3 format, while "Song"
  // becomes "Song.mp3".
  if (!target.endsWith(u'.' + ext, Qt::CaseInsensitive)) target += u'.' + ext;
  return target;
}

bool StoreConvertedTrack(TSongListData& source, const QString& target) {
  TSongListData made;  // the new file as a scan reads it, or the library's record of it
  // A nonzero result means the new file could not be read or looked up, and nothing is stored.
  if (LoadSongForPath(target, made, {}, false, false, false, true) != 0) return false;
  TSongListData track;
  track.AssignSong(source);
  TakeTechnical(track, made);
  // A positive id means the library already holds the target, so its record is updated; -1 asks
  // for a new one.
  if (made.ID > 0) {
    track.ID = made.ID;  // converted before: the same library track
  } else {
    track.ID = -1;
  }
  track.SongPath = made.SongPath;
  int media = made.IDMedia;
  // When the loaded record has no medium, it is looked up from the path with dialogs suppressed
  // for the lookup.
  if (media <= 0) {
    TNoDialogsScope quiet;
    media = MediaIdOfPath(target, true);
  }
  track.SetMedia(media);
  track.AudioCDTrack = -1;
  track.Modified = true;
  track.FileModified = made.FileModified;
  track.FileLength = made.FileLength;
  track.NormalizeTrack = -999999.0;  // the new file has not been analysed
  track.MaxSample = -1.0;
  // Tags are written into the file only after the library accepted the record; WriteTags' own
  // outcome is not checked.
  if (!StoreSong(track)) return false;
  WriteTags(track);
  return true;
}

// ---- a job ----------------------------------------------------------------------------------

namespace {
// One track's encoding on a thread of its own.
struct TEncoding {
  // Position in both songs and outcomes; the finished encoding's result is copied back there.
  size_t index = 0;
  QString source, target;
  std::thread thread;
  // Written by the encoding thread and read without the lock by reportProgress.
  std::atomic<double> fraction{0.0};
  std::atomic<bool> done{false};
  // result, error and rip are set under lock just before done, and read only after the thread is
  // joined.
  int result = erFailed;
  QString error;
  bool ripped = false;
  TRipTrackReport rip;
  double gain = 1.0;       // leveling gain, or what it falls back to when the analysis fails
  bool analyse = false;    // leveling is on and the track has not been analysed
  bool measured = false;   // the analysis ran to the end: measure goes into the source's record
  TTrackLoudness measure;
};
}  // namespace

std::vector<TConvertOutcome> RunConversion(const std::vector<TSongListData*>& songs, const QString& mask,
                                           const TFormatSettings& settings, const TConvertEnvironment& env) {
  // Tracks never reached because of a cancel keep erCancelled as their outcome.
  std::vector<TConvertOutcome> outcomes(songs.size());
  for (TConvertOutcome& o : outcomes) o.Result = erCancelled;  // until the track is reached
  TGenThread* job = CurrentThread();
  // CurrentThread can be null when no job thread runs this, and then nothing cancels.
  auto cancelled = [job] { return job && job->Terminated(); };
  std::mutex lock;
  std::condition_variable finished;
  std::deque<std::unique_ptr<TEncoding>> running;
  const int total = static_cast<int>(songs.size());
  const size_t jobs = static_cast<size_t>(std::max(1, env.Jobs));
  QStringList claimed;  // targets of this job: a second track with one asks as for a file that exists
  TFileErrorScope answers;
  size_t finishedCount = 0;
  const bool preventClipping = Settings()->NormalizePreventClipping;

  // Progress counts finished tracks plus each running track's fraction: 3 finished and two at 0.5
  // and 0.25 give 3.75.
  auto reportProgress = [&] {
    double position = static_cast<double>(finishedCount);
    for (const auto& e : running) position += e->fraction.load();
    ProgressSetPosition(position);
  };
  // Waits for the oldest encoding, then stores its track or says why it failed.
  auto finishOldest = [&] {
    TEncoding& e = *running.front();
    {
      std::unique_lock<std::mutex> g(lock);
      // The wait runs in 100 ms slices and drops the lock while reporting, so progress keeps
      // moving during a long encoding.
      while (!finished.wait_for(g, std::chrono::milliseconds(100), [&] { return e.done.load(); })) {
        g.unlock();
        reportProgress();
        g.lock();
      }
    }
    // Joining only after done is set ensures the thread has released the lock and finished writing
    // its results.
    e.thread.join();
    TConvertOutcome& out = outcomes[e.index];
    out.Result = e.result;
    out.Error = e.error;
    out.Ripped = e.ripped;
    out.Rip = e.rip;
    // A completed loudness analysis is stored even when the conversion itself failed.
    if (e.measured) StoreLoudness(*songs[e.index], e.measure);
    if (e.result == erOk && !StoreConvertedTrack(*songs[e.index], e.target)) {
      out.Result = erFailed;
      out.Error = QStringLiteral("The library did not take the new track.");
    }
    // A negative result is treated as a failure: traced, and shown when dialogs are allowed.
    if (out.Result < 0) {
      Trace(TraceCat::CD, QStringLiteral("Conversion of %1 failed: %2").arg(e.source, out.Error));
      if (MayShowDialogs())  // else the caller reports the outcomes
        MessageDialog(QStringLiteral("File ") + e.target + QStringLiteral(" was not successfully created.") +
                        (out.Error.isEmpty() ? QString() : QStringLiteral("\n\n") + out.Error),
                    mtError, Btn(mbOK));
    }
    ++finishedCount;
    // Popping destroys the TEncoding, which is safe only because its thread was already joined.
    running.pop_front();
    reportProgress();
  };

  for (size_t i = 0; i < songs.size() && !cancelled(); ++i) {
    TSongListData& song = *songs[i];
    ProgressSetText(QStringLiteral("Converting file %d of %d"), {static_cast<int>(i) + 1, total}, total);
    QString source = song.SongPath;
    if (WaitForMedia(song.IDMedia, source)) {  // the user gave up on the medium: skipped
      outcomes[i].Result = erFailed;
      outcomes[i].Error = QStringLiteral("The medium of %1 is not inserted.").arg(song.SongPath);
      continue;
    }
    const QString target = ConversionTarget(song, source, mask, settings);
    outcomes[i].Target = target;
    // A target already claimed in this job, or one that exists while Replace is off, is kept
    // unless the user agrees to replace it.
    if (claimed.contains(target) || (PathExists(target) && !env.Replace)) {
      if (CurrentErrHandlers().Ask(feFileExists, {target}) != mrYes) {
        outcomes[i].Result = erFailed;
        outcomes[i].Error = QStringLiteral("File %1 already exists; it was kept.").arg(ShownPath(target));
        continue;
      }
    }
    claimed << target;
    QString disc;
    int number = 0;
    const bool fromCd = ParseCdTrackPath(source, &disc, &number);
    while (running.size() >= (fromCd ? 1 : jobs)) finishOldest();  // a drive reads one track at a time
    // A cancel may arrive while waiting for a slot; no new thread is started then.
    if (cancelled()) break;
    auto e = std::make_unique<TEncoding>();
    e->index = i;
    e->source = source;
    e->target = target;
    e->ripped = fromCd;
    TEncoding* raw = e.get();
    if (settings.Normalize) {
      raw->gain = TrackGain(&song);
      // Values outside ±100 mark an unanalysed track, such as the -999999 that StoreConvertedTrack
      // sets.
      raw->analyse = !(std::fabs(song.NormalizeTrack) <= 100);  // the not-analysed marker
    }
    // raw stays valid because its TEncoding is destroyed only after the join. The referenced
    // locals outlive every thread because all threads are joined before RunConversion returns.
    raw->thread = std::thread([raw, preventClipping, &settings, &env, &cancelled, &lock, &finished] {
      TEncodeControl control;
      control.cancelled = cancelled;
      double done = 0.0, weight = 1.0;  // the analysis takes the first half of the track's progress
      // With analysis, each half gets weight 0.5. An analysis at f=0.4 shows 0.2; after done
      // becomes 0.5, an encode at f=0.4 shows 0.7.
      control.progress = [raw, &done, &weight](double f) { raw->fraction = done + weight * std::clamp(f, 0.0, 1.0); };
      QString error;
      if (raw->analyse) {
        weight = 0.5;
        QString why;
        // When the analysis fails, the gain from the stored record set above is kept.
        if (MeasureLoudness(raw->source, env, control, &raw->measure, &why) == erOk) {
          raw->measured = true;
          raw->gain = LevelingGain(raw->measure.Peak, raw->measure.Gain, preventClipping);
        } else {
          Trace(TraceCat::CD, QStringLiteral("Volume analysis of %1 failed: %2").arg(raw->source, why));
        }
        done = 0.5;
      }
      TRipTrackReport rip;
      const int r = cancelled() ? erCancelled
                                : ConvertFile(raw->source, raw->gain, raw->target, settings, env, control, &error, &rip);
      // Results are published under the lock and then notified, so the waiting predicate sees done
      // together with them.
      std::lock_guard<std::mutex> g(lock);
      raw->rip = rip;
      raw->result = r;
      raw->error = error;
      raw->done = true;
      finished.notify_all();
    });
    running.push_back(std::move(e));
  }
  while (!running.empty()) finishOldest();
  return outcomes;
}

bool StartConversion(const std::vector<TSongListData*>& songs, const QString& mask, const TFormatSettings& settings,
                     const TConvertEnvironment& env, std::function<void(const std::vector<TConvertOutcome>&)> finished) {
  // An empty list starts no thread and reports false, so finished is never called.
  if (songs.empty()) return false;
  // The job holds the tracks and its own copy of the settings until it ends.
  auto held = std::make_shared<const TSongRefs>(RetainAll(songs));
  auto copy = std::make_shared<const TFormatSettings>(settings);
  auto outcomes = std::make_shared<std::vector<TConvertOutcome>>();
  auto* threader = new TThreader;  // frees itself when the thread ends
  // mask and env are captured by value, so the caller's copies may change while the job runs.
  threader->OnCallProcObj = [held, copy, mask, env, outcomes](TGenThread&, const QVariant&) {
    *outcomes = RunConversion(Borrow(*held), mask, *copy, env);
  };
  threader->OnFinished = [held, outcomes, finished](TThreader&, int) {
    if (finished) finished(*outcomes);
  };
  // Start returning null means no thread was started.
  return TThreadedProgress::Start(*threader) != nullptr;
}
