// TFullPlayer: Stop with fade and Stop after the current track. The fade itself is done by the
// engine on the decoded samples (SampleChain.cpp); the player starts it and watches it from the
// main thread until its silence is heard.
#include <QTimer>

#include "Comps/GenThread.h"
#include "Comps/Trace.h"
#include "playback/FullPlayer.h"
#include "playback/WAPluginEngine.h"

namespace {
constexpr int kFadeTickMs = 20;
// A fade that has not moved for this long while not paused never will (an input plug-in that
// leaves the sample chain out, an output that takes nothing): playback stops without it.
constexpr qint64 kFadeStallMs = 2000;
// The silence is heard after the output's buffer at the latest; a seek may move the output's
// clock past reach, so the stop comes after this long in any case.
constexpr qint64 kFadeTailMs = 2000;
}  // namespace

void TFullPlayer::FadeStop() {
  if (fading_) return;
  if (!engine_ || !IsPlaying() || IsPaused()) {  // nothing is heard: nothing to fade
    StopAndReset();
    return;
  }
  Trace(TraceCat::Player, "Player: Going to fade out and stop.");
  BeginFade(0);
}

void TFullPlayer::BeginFade(int64_t fromFrame) {
  if (!fadeTimer_) {
    fadeTimer_ = new QTimer(this);
    fadeTimer_->setInterval(kFadeTickMs);
    connect(fadeTimer_, &QTimer::timeout, this, [this] { FadeTick(); });
  }
  engine_->StartFadeOut(kFadeStopMs, fromFrame);
  fading_ = true;
  fadeFrames_ = fromFrame;
  fadeMovedAt_ = TickCount();
  fadeSilentAt_ = -1;
  fadeTimer_->start();
}

// Also while no input plays: a gapless start that failed leaves the last track's end playing
// out of the output, and its end of track stops playback.
void TFullPlayer::FadeTick() {
  if (!fading_ || !engine_ || !engine_->IsFadingOut()) {
    EndFade();
    return;
  }
  const qint64 now = TickCount();
  const int64_t frames = engine_->FadeOutFrames();
  if (frames != fadeFrames_ || IsPaused()) {
    fadeFrames_ = frames;
    fadeMovedAt_ = now;
  }
  if (fadeSilentAt_ < 0 && engine_->FadeOutSilent()) fadeSilentAt_ = now;
  const bool heard = engine_->FadeOutHeard();
  if (!heard && now - fadeMovedAt_ < kFadeStallMs && (fadeSilentAt_ < 0 || now - fadeSilentAt_ < kFadeTailMs)) return;
  Trace(TraceCat::Player, heard ? "Player: Faded out." : "Player: The fade did not end in time; stopping.");
  StopAndReset();
}

void TFullPlayer::EndFade() {
  if (fadeTimer_) fadeTimer_->stop();
  if (fading_ && engine_) engine_->CancelFadeOut();
  fading_ = false;
}

void TFullPlayer::SetStopAfterCurrent(bool on) {
  if (stopAfterCurrent_ == on) return;
  stopAfterCurrent_ = on;
  Trace(TraceCat::Player, on ? "Player: Will stop after the current track." : "Player: Will not stop after the current track.");
  Q_EMIT OnStopAfterCurrentChanged(on);
}
