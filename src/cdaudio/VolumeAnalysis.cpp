/*
 * Measures the loudness and peak of tracks and records them as leveling values. MeasureLoudness
 * decodes one file through the gain analyser. MeasureEach runs it on several files at once on
 * plain threads and delivers each result in list order. AnalyzeTrack and AnalyzeTracks pick the
 * file for each library track and store results through StoreLoudness on the main thread.
 * StartVolumeAnalysis runs AnalyzeTracks on a worker with a progress display.
 */
#include "cdaudio/VolumeAnalysis.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/Progress.h"
#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"
#include "cdaudio/GenDecode.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "formats/Masks.h"
#include "library/DBPlus.h"
#include "scanning/FolderScanner.h"
#include "scanning/CdDisc.h"
#include "scanning/MediaManage.h"

namespace {
void AnalysisTrace(const QString& text) { Trace(TraceCat::CD, text); }
}  // namespace

int MeasureLoudness(const QString& path, const TConvertEnvironment& env, const TEncodeControl& control,
                    TTrackLoudness* out, QString* error) {
  std::unique_ptr<TGenDecode> decoder = OpenDecoder(path, env, error);
  if (!decoder) return erFailed;
  // Only 16-bit sources are measured. ReportFailure recognises this message by its opening words,
  // so the text must keep them.
  if (decoder->SourceBits() != 16) {
    *error = QStringLiteral("Normalizing of files with %1 bits per sample is not implemented yet. Problem was caused by %2.")
                 .arg(decoder->SourceBits())
                 .arg(path);
    return erFailed;
  }
  const int channels = decoder->Channels();
  std::unique_ptr<TGainAnalysis> analysis = InitGainAnalysis(decoder->SampleRate(), channels, error);
  if (!analysis) return erFailed;
  // TotalSamples counts all channels, as read does below, so their ratio is the fraction read. A
  // total of 0 (unknown length) means no progress is reported.
  const int64_t total = decoder->TotalSamples();
  int64_t read = 0;
  int peak = 0;
  std::vector<int16_t> samples;
  for (;;) {
    // Cancellation is checked once per block, before reading it.
    if (control.Cancelled()) return erCancelled;
    int bytes = 0;
    const char* data = nullptr;
    // Any nonzero ReadBlock code is a decode failure; code 0 with bytes 0 is the end of the
    // source.
    if (decoder->ReadBlock(bytes, data) != 0) {
      *error = decoder->Error();
      return erFailed;
    }
    if (bytes <= 0) break;
    // count is in samples of all channels, while the analyser takes frames. For example, a
    // 4096-byte stereo block is 2048 samples and 1024 frames.
    const size_t count = static_cast<size_t>(bytes) / 2;
    samples.resize(count);
    std::memcpy(samples.data(), data, count * 2);  // the block's bytes need not be aligned for int16_t
    for (const int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    if (!analysis->AnalyzeSamples(samples.data(), count / static_cast<size_t>(channels))) {
      *error = QStringLiteral("The loudness analyser refused the audio of %1.").arg(path);
      return erFailed;
    }
    read += static_cast<int64_t>(count);
    if (total > 0) control.Progress(std::min(1.0, static_cast<double>(read) / static_cast<double>(total)));
  }
  // The peak is scaled to 0..1: a peak of 16384 gives 0.5.
  out->Peak = peak / 32768.0;
  out->Loudness = analysis->Loudness();
  out->Gain = GainForLoudness(out->Loudness);
  // The analysis object moves into the result, so the caller keeps it after the decoder is gone.
  out->Analysis = std::move(analysis);
  return erOk;
}

namespace {
// One file's measure on a thread of its own.
struct TMeasuring {
  size_t index = 0;
  std::thread thread;
  // Written by the measuring thread and read by the waiting thread for progress; being atomic, it
  // needs no lock.
  std::atomic<double> fraction{0.0};
  std::atomic<bool> done{false};
  // result, measure and error are written by the measuring thread before done is set, and are read
  // only after done is seen.
  int result = erFailed;
  TTrackLoudness measure;
  QString error;
};
}  // namespace

void MeasureEach(const std::vector<QString>& paths, const TConvertEnvironment& env, const TMeasureCalls& calls) {
  auto cancelled = [&calls] { return calls.cancelled && calls.cancelled(); };
  std::mutex lock;
  std::condition_variable finished;
  std::deque<std::unique_ptr<TMeasuring>> running;
  // At least one job runs, even when env.Jobs is 0 or negative.
  const size_t jobs = static_cast<size_t>(std::max(1, env.Jobs));
  size_t finishedCount = 0;
  std::atomic<bool> stop{false};

  // Counts each finished file as 1 plus the running files' fractions. With 10 paths, 3 finished
  // and two running at 0.5 and 0.25, it reports 3.75 / 10 = 0.375.
  auto reportProgress = [&] {
    if (!calls.progress || paths.empty()) return;
    double position = static_cast<double>(finishedCount);
    for (const auto& m : running) position += m->fraction.load();
    calls.progress(position / static_cast<double>(paths.size()));
  };
  // Waits for the oldest running file rather than any file, so done is called in index order even
  // when a later file finishes first.
  auto finishOldest = [&] {
    TMeasuring& m = *running.front();
    {
      std::unique_lock<std::mutex> g(lock);
      // Waking every 100 ms lets a cancel be noticed and progress be reported while a long file
      // runs; the lock is released around both calls.
      while (!finished.wait_for(g, std::chrono::milliseconds(100), [&] { return m.done.load(); })) {
        g.unlock();
        if (cancelled()) stop = true;
        reportProgress();
        g.lock();
      }
    }
    // The thread must be joined before pop_front destroys its TMeasuring; destroying a joinable
    // std::thread ends the program.
    m.thread.join();
    ++finishedCount;
    if (calls.done) calls.done(m.index, m.result, m.measure, m.error);
    running.pop_front();
    reportProgress();
  };

  for (size_t i = 0; i < paths.size(); ++i) {
    while (running.size() >= jobs) finishOldest();
    // Once cancelled, no further files start, and those files get neither a started nor a done
    // call.
    if (cancelled()) break;
    if (calls.started) calls.started(i);
    auto m = std::make_unique<TMeasuring>();
    m->index = i;
    TMeasuring* raw = m.get();
    // raw stays valid because the deque owns the TMeasuring until after the join; the path is
    // copied into the lambda.
    raw->thread = std::thread([raw, path = paths[i], &env, &stop, &lock, &finished] {
      TEncodeControl control;
      control.progress = [raw](double f) { raw->fraction = std::clamp(f, 0.0, 1.0); };
      control.cancelled = [&stop] { return stop.load(); };
      QString error;
      const int r = MeasureLoudness(path, env, control, &raw->measure, &error);
      // The result is published under the lock, so the waiting predicate cannot miss the
      // notification.
      std::lock_guard<std::mutex> g(lock);
      raw->result = r;
      raw->error = error;
      raw->done = true;
      finished.notify_all();
    });
    running.push_back(std::move(m));
  }
  // Files still running see stop and return erCancelled, but each one still gets its done call.
  if (cancelled()) stop = true;
  while (!running.empty()) finishOldest();
}

bool IsAnalysed(const TSongListData& song) {
  // A track counts as analysed only with a positive peak and a finite gain below 50 in magnitude.
  return song.MaxSample > 0 && std::isfinite(song.NormalizeTrack) && std::fabs(song.NormalizeTrack) < 50;
}

void TakeLoudness(TSongListData& song, const TTrackLoudness& measure) {
  // Non-finite or negative peaks and non-finite gains become the kNo… values instead of being
  // taken over.
  song.MaxSample = std::isfinite(measure.Peak) && measure.Peak >= 0 ? measure.Peak : kNoMaxSample;
  song.NormalizeTrack = std::isfinite(measure.Gain) ? measure.Gain : kNoTrackGain;
}

bool StoreLeveling(const TSongListData& song) {
  // Tracks without a library row (ID 0 or below) are changed in memory only and report success.
  if (song.ID <= 0) return true;
  return ExecuteString(QStringLiteral("UPDATE Songs SET MaxSample = ?, NormalizeTrack = ? WHERE ID = ?"),
                       {song.MaxSample, song.NormalizeTrack, song.ID});
}

void StoreLoudness(TSongListData& song, const TTrackLoudness& measure) {
  // The song's fields and the database are changed on the main thread. song and measure are
  // captured by reference, so this relies on RunOnMainThread waiting for the lambda.
  RunOnMainThread([&] {
    TakeLoudness(song, measure);
    if (!StoreLeveling(song)) AnalysisTrace(QStringLiteral("The leveling values of %1 were not stored.").arg(song.SongPath));
  });
}

namespace {
// The file a track is measured from (empty when none can be reached); a track outside the
// library is added to it first.
QString FileToAnalyze(TSongListData& song, const QString& path) {
  if (song.ID < 0) {
    // A track outside the library (ID below 0) is added on the main thread first, with the
    // progress display suspended meanwhile.
    ProgressSuspend();
    RunOnMainThread([&song] { AddSingleFile(song); });
    ProgressResume();
  }
  // A path given by the caller wins over the track's own locations.
  if (!path.isEmpty()) return path;
  const auto s = Settings();
  const QString cached = s->CacheDir + song.CacheName;
  if (song.CacheStatus == 1 && !song.CacheName.isEmpty() && PathIsFile(cached)) return cached;
  QString own = song.SongPath;
  // ResolveLocation returning true means the track's medium is not present. Tracks not in the
  // library skip this check and are tried at their stored path.
  if (song.ID > 0 && ResolveLocation(song.IDMedia, own, true)) return QString();  // medium absent
  // A CD track path is accepted even though it is not a file.
  return PathIsFile(own) || ParseCdTrackPath(own, nullptr, nullptr) ? own : QString();
}

void ReportFailure(const QString& path, const QString& error) {
  AnalysisTrace(QStringLiteral("Volume analysis of %1 failed: %2").arg(path, error));
  // Only the bit-depth message becomes a dialog, and only when dialogs may be shown; other
  // failures go to the trace alone.
  if (error.startsWith(QStringLiteral("Normalizing of files with")) && MayShowDialogs())
    MessageDialog(error, mtError, Btn(mbOK));
}
}  // namespace

int AnalyzeTrack(TSongListData& song, const QString& path, const TConvertEnvironment& env,
                 const TEncodeControl& control) {
  // With NormalizeNewOnly set, an already analysed track returns 0 without reading anything.
  if (Settings()->NormalizeNewOnly && IsAnalysed(song)) return 0;
  const QString file = FileToAnalyze(song, path);
  if (file.isEmpty()) return -1;
  TTrackLoudness measure;
  QString error;
  const int r = MeasureLoudness(file, env, control, &measure, &error);
  // Cancel, failure and an unreachable file all give -1; only a stored measure gives 0.
  if (r == erCancelled) return -1;
  if (r != erOk) {
    ReportFailure(file, error);
    return -1;
  }
  StoreLoudness(song, measure);
  return 0;
}

std::vector<int> AnalyzeTracks(const std::vector<TSongListData*>& songs, const TConvertEnvironment& env) {
  // Every entry starts at -1 and becomes 0 only for a skipped analysed track or a stored measure.
  std::vector<int> results(songs.size(), -1);
  TGenThread* job = CurrentThread();
  auto cancelled = [job] { return job && job->Terminated(); };
  const bool newOnly = Settings()->NormalizeNewOnly;
  const int total = static_cast<int>(songs.size());
  // The files to measure, in the list's order; analysed tracks are skipped.
  std::vector<QString> paths;
  // owners[k] is the index in songs of paths[k], since skipped and unreachable tracks leave gaps.
  std::vector<size_t> owners;
  for (size_t i = 0; i < songs.size() && !cancelled(); ++i) {
    TSongListData& song = *songs[i];
    if (newOnly && IsAnalysed(song)) {
      results[i] = 0;
      continue;
    }
    // This may add a track outside the library to it, on the main thread, before any measuring
    // starts.
    const QString file = FileToAnalyze(song, QString());
    if (file.isEmpty()) continue;  // not reachable: skipped
    paths.push_back(file);
    owners.push_back(i);
  }
  TMeasureCalls calls;
  calls.cancelled = cancelled;
  calls.started = [&](size_t k) {
    TSongListData& song = *songs[owners[k]];
    const QString name = FormatMask(song, QStringLiteral("%A - %S"), false);
    // The number shown is the track's position in the whole list, not among the files measured.
    ProgressSetText(QStringLiteral("Analyzing Volume %d of %d (%s)"), {static_cast<int>(owners[k]) + 1, total, name},
                    1.0);
  };
  calls.progress = [](double f) { ProgressSetPosition(f); };
  calls.done = [&](size_t k, int r, TTrackLoudness& measure, const QString& error) {
    TSongListData& song = *songs[owners[k]];
    if (r == erOk) {
      StoreLoudness(song, measure);
      results[owners[k]] = 0;
    } else if (r != erCancelled) {
      ReportFailure(paths[k], error);
    }
  };
  MeasureEach(paths, env, calls);
  return results;
}

bool StartVolumeAnalysis(const std::vector<TSongListData*>& songs, const TConvertEnvironment& env,
                         std::function<void(const std::vector<int>&)> finished) {
  if (songs.empty()) return false;
  // held keeps the tracks alive, and results carries the worker's answer to finished, which runs
  // after the thread ends.
  auto held = std::make_shared<const TSongRefs>(RetainAll(songs));
  auto results = std::make_shared<std::vector<int>>();
  auto* threader = new TThreader;  // frees itself when the thread ends
  threader->OnCallProcObj = [held, env, results](TGenThread&, const QVariant&) {
    *results = AnalyzeTracks(Borrow(*held), env);
  };
  threader->OnFinished = [held, results, finished](TThreader&, int) {
    if (finished) finished(*results);
  };
  return TThreadedProgress::Start(*threader) != nullptr;
}
