// Mouse input of TWinampSkin: hit areas, slider drags, button releases, the wheel.
#include <QTimer>
#include <cmath>

#include "ui/WinampSkin.h"

namespace {

// A strict hit test: left < x < right and top < y < bottom.
bool Inside(int x, int y, int l, int r, int t, int b) { return l < x && x < r && t < y && y < b; }

// Under the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
int Round(double v) { return static_cast<int>(std::nearbyint(v)); }  // halves to even

// Because Inside is strict, a rectangle's edges miss: x = 107 is not on the volume slider.
bool OnVolumeSlider(int x, int y) { return Inside(x, y, 107, 177, 57, 72); }
bool OnBalanceSlider(int x, int y) { return Inside(x, y, 177, 217, 57, 70); }
bool OnSeekBar(int x, int y) { return Inside(x, y, 18, 278, 71, 84); }
bool OnTitleText(int x, int y) { return Inside(x, y, 109, 266, 24, 36); }
bool OnTime(int x, int y) { return Inside(x, y, 40, 99, 26, 39); }

// The balance under the pointer on the balance slider.
int BalanceAt(int x) { return x >= 216 ? 100 : x > 177 ? Round(100.0 * (x - 177) / 38) : 0; }

}  // namespace

bool TWinampSkin::InTitleDragArea(int x, int y) const { return Inside(x, y, 0, 244, 0, 14); }

// Returns 1–5 for back, play, pause, stop and forward (23 px apart from x 15), 6 eject, 7 shuffle,
// 8 repeat, 9 equalizer, 10 playlist, and 0 for no button. MouseUp and DrawButtons use the same
// numbers.
int TWinampSkin::ButtonAt(int x, int y) const {
  for (int i = 0; i < 5; ++i)
    if (Inside(x, y, 15 + 23 * i, 39 + 23 * i, 87, 107)) return i + 1;
  if (Inside(x, y, 136, 158, 89, 105)) return 6;
  if (Inside(x, y, 164, 211, 89, 105)) return 7;
  if (Inside(x, y, 210, 237, 89, 104)) return 8;
  if (Inside(x, y, 219, 242, 58, 70)) return 9;
  if (Inside(x, y, 242, 265, 58, 70)) return 10;
  return 0;
}

// Returns 1 menu, 2 minimize, 3 close, 4 shade toggle, or 0; y must be from 4 to 11.
int TWinampSkin::TitleButtonAt(int x, int y) const {
  if (y <= 3 || y >= 12) return 0;
  if (6 < x && x < 16) return 1;
  if (244 < x && x < 253) return 2;
  if (264 < x && x < 273) return 3;
  if (254 < x && x < 263) return 4;
  return 0;
}

// In shade mode the six small transport buttons and the time field act at once on the press.
// Otherwise the first area that matches wins, in this order: buttons, volume, balance, seek bar,
// title text, time. Title buttons are tested last in both modes and override drag_.
void TWinampSkin::MouseDown(int x, int y, bool right) {
  if (right) {
    Q_EMIT MenuClick(x, y);
    return;
  }
  pressX_ = x;
  drag_ = dmNone;
  if (sticky_) {
    // The x spans of back, play, pause, stop, forward and eject in the shade bar; eject begins one
    // row lower.
    static const int kShade[6][2] = {{168, 176}, {176, 186}, {186, 196},
                                     {196, 205}, {205, 213}, {215, 224}};
    for (int i = 0; i < 6; ++i) {
      if (!Inside(x, y, kShade[i][0], kShade[i][1], i == 5 ? 4 : 3, 12)) continue;
      switch (i) {
        case 0: Q_EMIT BackClick(); break;
        case 1: Q_EMIT PlayClick(); break;
        case 2: Q_EMIT PauseClick(); break;
        case 3: Q_EMIT StopClick(); break;
        case 4: Q_EMIT ForwardClick(); break;
        default: Q_EMIT EjectClick(); break;
      }
    }
    if (Inside(x, y, 129, 162, 3, 12)) Q_EMIT ProgressClick();
  } else if ((pressedButton_ = ButtonAt(x, y)) != 0) {
    // pressValue_ remembers which button was hit, so MouseMove can show it released while the
    // pointer is off it.
    pressValue_ = pressedButton_;
    drag_ = dmButton;
    Invalidate();
  } else if (OnVolumeSlider(x, y)) {
    // The knob is where it is drawn: a press on it does not move it.
    const int knob = VolumeKnobX();
    // A press outside the 14-pixel knob moves the volume to the pointer: x = 139 gives round(10 ×
    // 35 / 7) = 50.
    if (x < knob || x >= knob + 14)
      SetVolume(x >= 172 ? 100 : x > 104 ? Round(10.0 * (x - 104) / 7) : 0);
    volumePressed_ = true;
    pressValue_ = volume_;
    drag_ = dmVolume;
    Invalidate();
  } else if (OnBalanceSlider(x, y)) {
    const int knob = BalanceKnobX();
    // BalanceAt maps x = 196 to round(100 × 19 / 38) = 50.
    if (x < knob || x >= knob + 14) SetBalance(BalanceAt(x));
    balancePressed_ = true;
    pressValue_ = balance_;
    drag_ = dmBalance;
    Invalidate();
  } else if (OnSeekBar(x, y) && status_ != ssStop) {
    const int thumb = 18 + ThumbX();
    // A negative position means no thumb is drawn, so any press places it.
    if (position_ < 0 || x < thumb || x >= thumb + posRange_) {
      // The thumb's middle goes under the pointer, on the scale it is drawn with.
      position_ = std::clamp(Round((x - 18 - posRange_ / 2.0) * 256.0 / (248 - posRange_)), 0, 256);
    }
    thumbPressed_ = true;
    pressValue_ = position_;
    drag_ = dmPosition;
    Invalidate();
  } else if (OnTitleText(x, y)) {
    drag_ = dmTitleText;
    // Stopping the timer keeps ticks from moving the text under the pointer; MouseUp starts it
    // again.
    scrollTimer_->stop();
    pressValue_ = scrollOffset_;
  } else if (OnTime(x, y)) {
    Q_EMIT ProgressClick();
  }
  if ((pressedTitleButton_ = TitleButtonAt(x, y)) != 0) {
    drag_ = dmTitleButton;
    Invalidate();
  }
  mouseDown_ = true;
}

// Values from 46 to 54 snap to 50 and read CENTER. Outside that band the text shows twice the
// distance from the centre: 20 gives "60% LEFT" and 80 gives "60% RIGHT". balance_ is written
// directly and BalanceChange is always emitted.
void TWinampSkin::SetBalanceFromDrag(int value) {
  balance_ = std::clamp(value, 0, 100);
  QString text;
  if (balance_ <= 45)
    text = QStringLiteral("BALANCE: %1% LEFT").arg(std::abs(2 * balance_ - 100));
  else if (balance_ >= 55)
    text = QStringLiteral("BALANCE: %1% RIGHT").arg(2 * balance_ - 100);
  else {
    balance_ = 50;
    text = QStringLiteral("BALANCE: CENTER");
  }
  SetInfoText(text);
  Invalidate();
  Q_EMIT BalanceChange(balance_);
}

void TWinampSkin::MouseMove(int x, int y) {
  if (!mouseDown_) return;
  switch (drag_) {
    case dmButton: {
      const int now = ButtonAt(x, y);
      // Sliding off shows the button released; only the pressed button can be pressed again.
      const int shown = now == pressValue_ ? now : 0;
      if (shown != pressedButton_) {
        pressedButton_ = shown;
        Invalidate();
      }
      break;
    }
    // Left of x 105 or right of x 171 snaps to 0 or 100. Otherwise the change is relative to the
    // press, with 54 px covering 100: press value 40 moved +27 px gives 90. VolumeChange is
    // emitted on every move, even when the value stays the same.
    case dmVolume: {
      int v = volume_;
      if (x < 105) v = 0;
      else if (x > 171) v = 100;
      else if (x != pressX_) v = Round(pressValue_ + (x - pressX_) / 54.0 * 100);
      SetVolume(v);
      Q_EMIT VolumeChange(volume_);
      SetInfoText(QStringLiteral("VOLUME: %1%").arg(volume_));
      break;
    }
    case dmBalance: {
      int b = balance_;
      if (x < 177) b = 0;
      else if (x > 215) b = 100;
      else if (x != pressX_) b = Round(pressValue_ + (x - pressX_) / 28.0 * 100);
      SetBalanceFromDrag(b);
      break;
    }
    case dmTitleButton: {
      const int now = TitleButtonAt(x, y);
      if (now != pressedTitleButton_) {
        pressedTitleButton_ = now;
        Invalidate();
      }
      break;
    }
    // Moves relative to the press, on the scale ThumbX uses. Nothing reaches the player until
    // MouseUp emits PositionChange.
    case dmPosition:
      if (x <= 17)
        position_ = 0;
      else
        position_ = std::clamp(Round((x - pressX_) * 256.0 / (248 - posRange_)) + pressValue_, 0, 256);
      Invalidate();
      break;
    case dmTitleText:
      // Dragging right lowers the offset, which may go negative; DrawTitleArea handles negative
      // offsets.
      scrollOffset_ = pressValue_ - (x - pressX_);
      Invalidate();
      break;
    case dmNone:
      break;
  }
}

void TWinampSkin::MouseUp(int x, int y) {
  // Cleared before anything else, so a release ends any drag, even one released outside the button
  // or slider.
  mouseDown_ = false;
  const TDragMode mode = drag_;
  drag_ = dmNone;
  switch (mode) {
    case dmButton: {
      // This is the button shown as pressed now, or 0 if the pointer slid off, so sliding off
      // cancels the click.
      const int button = pressedButton_;
      pressedButton_ = 0;
      Invalidate();
      switch (button) {
        case 1: Q_EMIT BackClick(); break;
        case 2: Q_EMIT PlayClick(); break;
        case 3: Q_EMIT PauseClick(); break;
        case 4: Q_EMIT StopClick(); break;
        case 5: Q_EMIT ForwardClick(); break;
        case 6: Q_EMIT EjectClick(); break;
        // The flag is toggled locally before the signal goes out, so the lights change without
        // waiting for the player. The equalizer and playlist signals carry the new state.
        case 7: SetChecked(checked_ ^ ckShuffle); Q_EMIT ShuffleClick(); break;
        case 8: SetChecked(checked_ ^ ckRepeat); Q_EMIT RepeatClick(); break;
        case 9: SetChecked(checked_ ^ ckEqualizer); Q_EMIT EqualizerClick(checked_ & ckEqualizer); break;
        case 10: SetChecked(checked_ ^ ckPlaylist); Q_EMIT PlaylistClick(checked_ & ckPlaylist); break;
        default: break;
      }
      break;
    }
    case dmVolume:
      volumePressed_ = false;
      SetInfoText({});
      Invalidate();
      break;
    case dmBalance:
      balancePressed_ = false;
      SetInfoText({});
      Invalidate();
      break;
    case dmTitleButton: {
      const int button = pressedTitleButton_;
      pressedTitleButton_ = 0;
      switch (button) {
        case 1: Q_EMIT MenuClick(x, y); break;
        case 2: Q_EMIT MinimizeClick(); break;
        case 3: Q_EMIT CloseClick(); break;
        // Carries the current state; the receiver is left to flip it.
        case 4: Q_EMIT StickyClick(sticky_); break;
        default: break;
      }
      active_ = true;
      Invalidate();
      break;
    }
    case dmPosition:
      thumbPressed_ = false;
      Invalidate();
      Q_EMIT PositionChange(position_, posRange_);
      break;
    case dmTitleText:
      scrollTimer_->start();
      break;
    case dmNone:
      break;
  }
}

void TWinampSkin::WheelAt(int x, int y, int delta) {
  // A wheel step of 120 moves the value by 6. Anywhere other than the balance slider or the seek
  // bar changes the volume.
  const int d = delta / 20;
  if (OnBalanceSlider(x, y)) {
    SetBalance(balance_ + d);
    Q_EMIT BalanceChange(balance_);
  } else if (OnSeekBar(x, y)) {
    if (status_ == ssStop) return;
    // A hidden thumb (negative position) counts as 0.
    SetPositionBar(std::max(position_, 0) + d);
    Q_EMIT PositionChange(position_, posRange_);
  } else {
    SetVolume(volume_ + d);
    Q_EMIT VolumeChange(volume_);
  }
}

void TWinampSkin::ScrollTick() {
  if (!scrolling_ || drag_ == dmTitleText) return;
  // Moves one 5-pixel character per tick.
  scrollOffset_ += 5;
  Invalidate();
}
