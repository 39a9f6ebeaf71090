// TFullPlayer: starting, stopping and moving through the Now Playing list.
#include <QFileInfo>
#include <QThread>
#include <algorithm>

#include "Comps/DialogService.h"
#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "library/SongData.h"
#include "playback/FullPlayer.h"
#include "playback/WAPluginEngine.h"
#include "scanning/MediaManage.h"

namespace {

bool FileExists(const QString& path) { return PathIsFile(path); }

// Clears the Skipping marks of a skip chain however it ends.
class TSkipChain {
 public:
  ~TSkipChain() {
    for (const TPlaylistEntryRef& e : entries_) e->Skipping = false;
  }
  void Add(TPlaylistEntry* e) {
    e->Skipping = true;
    entries_.push_back(TPlaylistEntryRef::Retain(e));
  }

 private:
  std::vector<TPlaylistEntryRef> entries_;
};

}  // namespace

void TFullPlayer::Play() {
  if (Shuffle && !IsPlaying() && CurrentIndex < 0) Next();
  StartPlayback();
}

// Plays the current entry; an entry that cannot be played is marked and the next one is tried,
// until one plays, the list ends, or the chain comes back to an entry it already skipped. A
// loop rather than the natural recursion, so a long list of missing files cannot exhaust the
// stack.
void TFullPlayer::StartPlayback() {
  if (!engine_) return;
  if (engine_->IsPaused()) {
    Unpause();
    return;
  }
  TSkipChain chain;
  for (;;) {
    if (Count() == 0) return;
    if (CurrentIndex < 0 || CurrentIndex >= Count()) {
      CurrentIndex = 0;
      SetCurrentEntry(entries_[0]);
      Q_EMIT OnCurrentChanged();
    }
    TPlaylistEntry* entry = entries_[CurrentIndex];
    if (entry->Skipping) return;
    const TStart result = TryStart(*entry);
    if (result != TStart::Unplayable) return;  // playing, or nothing can play for want of an output
    chain.Add(entry);
    Next();
  }
}

QString TFullPlayer::PlayablePath(TPlaylistEntry& entry, TPlaySource* source) const {
  TSongListData* song = entry.Song();
  const auto s = Settings();
  const QString preview = s->PreviewDir + song->PreviewName;
  const QString cached = s->CacheDir + song->CacheName;
  *source = psNothing;
  if (entry.AsPreview && song->PreviewState == 1 && FileExists(preview)) {
    *source = psPreview;
    return preview;
  }
  if (song->CacheStatus == 1 && FileExists(cached)) {
    *source = psVirtualCD;
    return cached;
  }
  QString own = song->SongPath;
  const bool mounted = song->ID < 0 || !ResolveLocation(song->IDMedia, own, true);
  if (mounted) song->SongPath = own;
  if (mounted && (FileExists(own) || QFileInfo(own).suffix().compare(QLatin1String("cda"), Qt::CaseInsensitive) == 0)) {
    *source = psTrackFile;
    return own;
  }
  if (song->PreviewState == 1 && FileExists(preview)) {
    *source = psPreview;
    return preview;
  }
  return QString();
}

TFullPlayer::TStart TFullPlayer::TryStart(TPlaylistEntry& entry) {
  DropGaplessNext();
  EndFade();  // a track started anew is heard in full
  // Held: the notifications below may change the list.
  const TPlaylistEntryRef holdEntry = TPlaylistEntryRef::Retain(&entry);
  const TSongRef song = TSongRef::Retain(entry.Song());
  entry.Played = true;
  SetCurrentEntry(&entry);
  PlaySource = psNothing;
  if (Normalize && ApplyGain) ApplyGain(*this);

  TPlaySource source = psNothing;
  const QString path = PlayablePath(entry, &source);
  bool started = false;
  QString outputError;
  if (source != psNothing) {
    SetStreamInfo(song->BitRate / 1000, song->SamplingFrequency, song->Stereo + 1);
    engine_->Play(path);
    started = engine_->IsPlaying();
    if (started) PlaySource = source;
    outputError = engine_->OutputError();
  }
  if (!started && !outputError.isEmpty()) {
    // The output is at fault, not the track: nothing is marked, nothing else is tried.
    entry.Played = false;
    SetStreamInfo(-1, -1, -1);
    Q_EMIT OnPlayStateChanged();
    Q_EMIT OnOutputFailed(outputError);
    return TStart::NoOutput;
  }
  if (started) {
    entry.Accessible = true;
    song->StatusFlags &= ~uint32_t(sfUnplayable);
  } else {
    song->StatusFlags |= sfUnplayable;
    SetStreamInfo(-1, -1, -1);
    entry.Accessible = false;
  }
  Q_EMIT OnPlayStateChanged();
  Q_EMIT OnTrackStarted(song.get());
  return started ? TStart::Started : TStart::Unplayable;
}

// ---- gapless playback ---------------------------------------------------------------------

int TFullPlayer::PeekNext() {
  const int n = Count();
  gaplessWraps_ = false;
  if (n == 0) return -1;
  if (!Shuffle) {
    if (CurrentIndex + 1 < n) return CurrentIndex + 1;
    return Continuous ? 0 : -1;
  }
  std::vector<int> candidates;
  for (int i = 0; i < n; ++i)
    if (!entries_[i]->Played) candidates.push_back(i);
  if (candidates.empty() && Continuous) {
    gaplessWraps_ = true;
    for (int i = 0; i < n; ++i) candidates.push_back(i);
  }
  if (candidates.empty()) return -1;
  return candidates[std::uniform_int_distribution<size_t>(0, candidates.size() - 1)(random_)];
}

// The current track is decoded and its end is in the output: the next entry starts now, into
// the same output, when it is of the same format, so that it follows without a gap.
void TFullPlayer::StartNextGapless() {
  if (!engine_ || !IsPlaying() || gaplessNext_ || engine_->SwitchPending() || stopAfterCurrent_) return;
  const int index = PeekNext();
  if (index < 0 || index == CurrentIndex) return;
  TPlaylistEntry* entry = entries_[index];
  TSongListData* song = entry->Song();
  TPlaySource source = psNothing;
  const QString path = PlayablePath(*entry, &source);
  if (path.isEmpty() || song->SamplingFrequency <= 0 || song->Stereo < 0) return;
  if (!engine_->PlayGapless(path, song->SamplingFrequency, song->Stereo + 1)) return;
  if (!engine_->IsPlaying()) return;  // it did not start: the last track plays out and ends as usual
  gaplessNext_ = TPlaylistEntryRef::Retain(entry);
  gaplessSource_ = source;
}

// The next track is being heard: the last one has ended and the next one becomes current, as
// the end of a track and Next would make it, without starting it again.
void TFullPlayer::GaplessSwitched() {
  const TPlaylistEntryRef entry = std::move(gaplessNext_);
  if (!entry) return;
  Q_EMIT OnTrackEnded();
  if (stopAfterCurrent_) {
    // Chosen once the next track was already in the output: it stops as that one starts.
    Trace(TraceCat::Player, "Player: Stopping after the current track.");
    StopAndReset();
    Q_EMIT OnCurrentChanged();
    return;
  }
  if (gaplessWraps_) ResetPlayed();
  const int index = entries_.IndexOf(entry.get());
  if (index >= 0) CurrentIndex = index;
  SetCurrentEntry(entry.get());
  entry->Played = true;
  entry->Accessible = true;
  TSongListData* song = entry->Song();
  song->StatusFlags &= ~uint32_t(sfUnplayable);
  PlaySource = gaplessSource_;
  if (Normalize && ApplyGain) ApplyGain(*this);
  SetStreamInfo(song->BitRate / 1000, song->SamplingFrequency, song->Stereo + 1);
  Q_EMIT OnPlayStateChanged();
  Q_EMIT OnTrackStarted(song);
  Q_EMIT OnCurrentChanged();
}

void TFullPlayer::DropGaplessNext() { gaplessNext_.reset(); }

bool TFullPlayer::Next() {
  bool moved = false;
  const int n = Count();
  if (Shuffle) {
    std::vector<int> candidates;
    for (int i = 0; i < n; ++i)
      if (!entries_[i]->Played) candidates.push_back(i);
    if (candidates.empty() && n > 0 && Continuous) {
      for (int i = 0; i < n; ++i) {
        entries_[i]->Played = false;
        candidates.push_back(i);
      }
    }
    if (!candidates.empty()) {
      CurrentIndex = candidates[std::uniform_int_distribution<size_t>(0, candidates.size() - 1)(random_)];
      SetCurrentEntry(entries_[CurrentIndex]);
      entries_[CurrentIndex]->Played = true;
      moved = true;
    }
  } else if (n > 0 && (CurrentIndex + 1 < n || (CurrentIndex + 1 >= n && Continuous))) {
    CurrentIndex = CurrentIndex + 1 >= n ? 0 : CurrentIndex + 1;
    SetCurrentEntry(entries_[CurrentIndex]);
    moved = true;
  }
  if (moved) {
    if (IsPlaying()) {
      Stop();
      StartPlayback();
    }
    Q_EMIT OnCurrentChanged();
    return true;
  }
  ResetPlayed();
  return false;
}

bool TFullPlayer::Previous() {
  if (CurrentIndex <= 0 || Count() == 0) return false;
  CurrentIndex = std::min(CurrentIndex, Count()) - 1;
  SetCurrentEntry(entries_[CurrentIndex]);
  if (IsPlaying()) {
    Stop();
    StartPlayback();
  }
  Q_EMIT OnCurrentChanged();
  return true;
}

void TFullPlayer::SetCurrentIndex(int index) {
  if (index < 0 || index >= Count()) return;
  if (index != CurrentIndex && IsPlaying()) {
    Stop();
    CurrentIndex = index;
    StartPlayback();
  } else {
    CurrentIndex = index;
  }
  if (CurrentIndex >= 0 && CurrentIndex < Count()) SetCurrentEntry(entries_[CurrentIndex]);
  Q_EMIT OnCurrentChanged();
}

void TFullPlayer::PlayEntry(TPlaylistEntry* entry) {
  SetCurrentIndex(entries_.IndexOf(entry));
  if (!IsPlaying()) Play();
}

void TFullPlayer::EndOfTrack() {
  if (fading_ && engine_ && engine_->FadeOutSilent()) {
    // The fade had reached silence: what was left of the track was silence, not its end.
    Trace(TraceCat::Player, "Player: Faded out.");
    StopAndReset();
    return;
  }
  Q_EMIT OnTrackEnded();
  if (stopAfterCurrent_ || fading_) {
    // Playback was to stop: it does so here, with the finished track current.
    Trace(TraceCat::Player, stopAfterCurrent_ ? "Player: Stopping after the current track."
                                              : "Player: Stopping at the end of the track.");
    StopAndReset();
  } else if (Next() && !IsPlaying()) {
    StartPlayback();
  }
  Q_EMIT OnPlayStateChanged();
  Q_EMIT OnCurrentChanged();
}

void TFullPlayer::Stop() {
  DropGaplessNext();
  // The input stops before the fade is dropped: a block decoded in between would be heard at
  // full level after the silence.
  if (engine_) engine_->Stop();
  EndFade();
  Q_EMIT OnPlayStateChanged();
}

void TFullPlayer::StopAndReset() {
  Stop();
  ResetPlayed();
  SetStopAfterCurrent(false);
}

void TFullPlayer::ResetPlayed() {
  for (const TPlaylistEntryRef& e : entries_.Items()) e->Played = false;
}

void TFullPlayer::TogglePause() {
  if (!engine_) return;
  engine_->TogglePause();
  Q_EMIT OnPlayStateChanged();
}

void TFullPlayer::Unpause() {
  if (!engine_) return;
  engine_->SetPaused(false);
  Q_EMIT OnPlayStateChanged();
}

void TFullPlayer::SetShuffle(bool on) {
  const bool wasOn = Shuffle;
  Shuffle = on;
  if (!on) return;
  if (!wasOn) ResetPlayed();
  if (IsPlaying()) {
    if (currentEntry_) currentEntry_->Played = true;
  } else {
    SetCurrentEntry(nullptr);
    CurrentIndex = -1;
    Q_EMIT OnCurrentChanged();
  }
}

void TFullPlayer::SetContinuous(bool on) { Continuous = on; }

void TFullPlayer::SetNormalize(bool on) {
  Normalize = on;
  if (ApplyGain) ApplyGain(*this);
}

void TFullPlayer::SetVolume(double v) {
  if (engine_) engine_->SetVolume(v);
}

double TFullPlayer::GetVolume() const { return engine_ ? std::clamp(engine_->Volume(), 0.0, 1.0) : 0; }

void TFullPlayer::SetBalance(double b) {
  if (engine_) engine_->SetBalance(b);
}

double TFullPlayer::GetBalance() const { return engine_ ? engine_->Balance() : 0; }

void TFullPlayer::SeekMs(int ms) {
  const int length = LengthMs();
  if (length <= 0) return;
  SeekFraction(std::clamp(double(ms) / length, 0.0, 1.0));
}

void TFullPlayer::SeekFraction(double f) {
  if (!engine_) return;
  if (engine_->SwitchPending()) {  // the next track already plays into the output: seek in this one again
    const int64_t faded = fading_ ? engine_->FadeOutFrames() : -1;
    Stop();
    StartPlayback();
    if (faded >= 0 && IsPlaying()) BeginFade(faded);  // the fade goes on where it was
  }
  engine_->SeekFraction(f);
}

QString TFullPlayer::OutputError() const { return engine_ ? engine_->OutputError() : QString(); }

void TFullPlayer::SetStreamInfo(int bitrate, int sampleRate, int channels) {
  bitrate_ = bitrate;
  sampleRate_ = sampleRate;
  channels_ = channels;
  Q_EMIT OnBitrateChanged();
  Q_EMIT OnChannelsChanged();
  Q_EMIT OnSampleRateChanged();
}

// ---- releasing a playing file -------------------------------------------------------------

bool TFullPlayer::ReleaseTrack(const QString& path) {
  TSongListData* song = CurrentSong();
  if (!IsPlaying() || !song || song->SongPath.compare(path, Qt::CaseInsensitive) != 0) return true;
  if (Settings()->ConfirmRemovePlaying) {
    const QString text = QStringLiteral(
                             "Track %1 is now playing. Deleting it will interrupt playback. Are you sure you want to "
                             "delete it?")
                             .arg(path);
    if (MessageDialog(text, mtConfirmation, Btns(mbYes, mbNo)) != mrYes) return false;
  }
  if (currentEntry_) currentEntry_->Accessible = false;
  if (fading_ || !Next()) {
    StopAndReset();
  } else {
    TSongListData* now = CurrentSong();
    if (IsPlaying() && now && now->SongPath.compare(path, Qt::CaseInsensitive) == 0) StopAndReset();
  }
  return true;
}

bool TFullPlayer::SuspendForFile(const QString& path) {
  ResumePosition = -1;
  TSongListData* song = CurrentSong();
  if (!IsPlaying() || !song || song->SongPath.compare(path, Qt::CaseInsensitive) != 0) return false;
  ResumePosition = PositionMs();
  Stop();  // not a stop of the user's: a stop after the current track still holds
  ResetPlayed();
  return true;
}

void TFullPlayer::ResumeAfterSuspend() {
  if (ResumePosition < 0) return;
  StartPlayback();
  for (int i = 0; i < 51; ++i) {
    SeekMs(ResumePosition);
    QThread::msleep(10);
    if (PositionMs() + 250 >= ResumePosition) break;
  }
}
