// Painting of TWinampSkin: copies of skin bitmap rectangles into the control's image.
#include <QPainter>
#include <cmath>

#include "ui/WinampSkin.h"

namespace {

// The width of the title window, x 110 to 265: 31 characters of 5 px.
constexpr int kVisibleText = 155;

// The top-left corner of a character's 5 × 6 cell in the text font.
QPoint FontCell(QChar c) {
  // Letters sit on font row 0 and digits on row 6. Any other unlisted character gets a fixed
  // fallback cell.
  const ushort u = c.toUpper().unicode();
  if (u >= 'A' && u <= 'Z') return {5 * (u - 'A'), 0};
  if (u >= '0' && u <= '9') return {5 * (u - '0'), 6};
  // Punctuation follows the digits at 60 + 5 × its index: ':' at 60, '(' at 65.
  static const char kPunct[] = ":()-'!_+\\/";
  for (int i = 0; kPunct[i]; ++i)
    if (u == static_cast<ushort>(kPunct[i])) return {60 + 5 * i, 6};
  switch (u) {
    case '"': return {131, 0};
    case '@': return {135, 0};
    case '%': return {130, 6};
    case '.': return {135, 6};
    case '*': return {20, 12};
    default: return {142, 0};
  }
}

void DrawFontText(QPainter& painter, const QImage& font, const QString& text, int x, int y) {
  for (int i = 0; i < text.size(); ++i)
    painter.drawImage(QRect(x + 5 * i, y, 5, 6), font, QRect(FontCell(text[i]), QSize(5, 6)));
}

QString PadLeft(QString s, int width) { return s.rightJustified(width, u' '); }

}  // namespace

// Three cells wide: a negative value gives blanks, 128 gives "128", 1411 gives "14M" (1411 / 100),
// and the figure stops at 99M.
QString BitrateText(int kbps) {
  if (kbps < 0) return QStringLiteral("   ");
  if (kbps < 1000) return PadLeft(QString::number(kbps), 3);
  return PadLeft(QString::number(std::min(kbps / 100, 99)) + u'M', 3);
}

// Truncated to kHz: 44100 gives "44" and 8000 gives " 8".
QString FrequencyText(int hz) {
  if (hz < 0) return QStringLiteral("  ");
  return PadLeft(QString::number(hz / 1000), 2);
}

// Takes left, top, right and bottom edges for both rectangles, and scales when their sizes differ.
// Valid only while painter_ is set, that is, inside Render.
void TWinampSkin::Blit(TSkinPicture p, int sl, int st, int sr, int sb, int dl, int dt, int dr,
                       int db) {
  painter_->drawImage(QRect(dl, dt, dr - dl, db - dt), pictures_[p], QRect(sl, st, sr - sl, sb - st));
}

void TWinampSkin::DrawText(const QString& text, int x, int y) {
  DrawFontText(*painter_, pictures_[spText], text, x, y);
}

void TWinampSkin::Render() {
  dirty_ = false;
  // A new image is allocated only when the height differs, which happens on a shade toggle.
  if (image_.height() != Height()) image_ = QImage(kWidth, Height(), QImage::Format_RGB32);
  image_.fill(Qt::black);
  QPainter painter(&image_);
  painter_ = &painter;
  RenderParts();
  // Reset so that no Blit can reach the destroyed local painter.
  painter_ = nullptr;
}

void TWinampSkin::RenderParts() {
  // In shade mode the main picture is skipped; the title bar rows fill the whole 14-pixel bar.
  if (!sticky_) Blit(spMain, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight);
  DrawTitleBar();
  if (sticky_) {
    // "003:07" becomes " 03:07", or "-03:07" in remaining-time mode; "   :  " is shown when there
    // is no progress.
    QString text = progress_.isEmpty() ? QStringLiteral("   :  ") : progress_;
    if (text.startsWith(u'0')) text[0] = u' ';
    if (remaining_ && !text.isEmpty()) text[0] = u'-';
    DrawText(text, 129, 4);
    return;
  }
  DrawButtons();
  DrawSliders();
  DrawTime();
  DrawTitleArea();
  DrawSeekBar();
  DrawStatus();
  DrawText(FrequencyText(frequency_), 156, 43);
  DrawText(BitrateText(bitrate_), 111, 43);
  // Each indicator is copied from source row 0 when its flag is set and from row 12 when it is
  // not.
  Blit(spMonoster, 29, (stereo_ & smMono) ? 0 : 12, 58, (stereo_ & smMono) ? 12 : 24, 212, 41,
       241, 53);
  Blit(spMonoster, 0, (stereo_ & smStereo) ? 0 : 12, 29, (stereo_ & smStereo) ? 12 : 24, 239, 41,
       268, 53);
}

void TWinampSkin::DrawTitleBar() {
  // Source rows of the title bar picture: 0 active and 15 inactive, or 29 and 42 in shade mode.
  const int t = sticky_ ? (active_ ? 29 : 42) : (active_ ? 0 : 15);
  Blit(spTitleBar, 27, t, 301, t + 14, 0, 0, 274, 14);
  static const int kLeft[3] = {6, 244, 264};  // menu, minimize, close
  static const int kNumber[3] = {1, 2, 3};
  // Menu, minimize and close are drawn only while pressed, from row 9; when released they are part
  // of the bar. The shade toggle is always drawn, using column 9 while pressed.
  for (int i = 0; i < 3; ++i)
    if (pressedTitleButton_ == kNumber[i])
      Blit(spTitleBar, 9 * i, 9, 9 * i + 9, 18, kLeft[i], 3, kLeft[i] + 9, 12);
  const int row = (sticky_ ? 27 : 18);
  const int col = pressedTitleButton_ == 4 ? 9 : 0;
  Blit(spTitleBar, col, row, col + 9, row + 9, 254, 3, 263, 12);
}

void TWinampSkin::DrawButtons() {
  for (int i = 0; i < 5; ++i) {
    // Forward is 22 px wide; the pressed images start at row 18.
    const int w = i == 4 ? 22 : 23;
    const int row = pressedButton_ == i + 1 ? 18 : 0;
    Blit(spCButtons, 23 * i, row, 23 * i + w, row + 18, 16 + 23 * i, 88, 16 + 23 * i + w, 106);
  }
  if (pressedButton_ == 6)
    Blit(spCButtons, 114, 16, 135, 31, 136, 89, 158, 105);
  else
    Blit(spCButtons, 114, 0, 135, 15, 136, 89, 158, 105);
  // Adds 30 when the flag is on and 15 while the button is pressed: shuffle on and pressed uses
  // row 45.
  auto row = [&](int flag, int number) {
    return ((checked_ & flag) ? 30 : 0) + (pressedButton_ == number ? 15 : 0);
  };
  Blit(spLights, 28, row(ckShuffle, 7), 75, row(ckShuffle, 7) + 15, 164, 89, 212, 104);
  Blit(spLights, 0, row(ckRepeat, 8), 27, row(ckRepeat, 8) + 15, 210, 89, 237, 104);
  const int eqX = pressedButton_ == 9 ? 46 : 0, eqY = (checked_ & ckEqualizer) ? 73 : 61;
  Blit(spLights, eqX, eqY, eqX + 23, eqY + 11, 219, 58, 242, 69);
  const int plX = pressedButton_ == 10 ? 69 : 23, plY = (checked_ & ckPlaylist) ? 73 : 61;
  Blit(spLights, plX, plY, plX + 23, plY + 11, 242, 58, 265, 69);
}

// Integer maths: volume 0 gives 107, 50 gives 107 + 27 = 134, and 100 gives 161.
int TWinampSkin::VolumeKnobX() const { return 107 + 54 * (volume_ + 1) / 100; }

// Balance 0 gives 177, 50 gives 189, and 100 gives 201.
int TWinampSkin::BalanceKnobX() const { return 177 + 24 * (balance_ == 0 ? 1 : balance_) / 100; }

void TWinampSkin::DrawSliders() {
  // One of 28 background frames, 15 rows apart: volume 50 gives frame 13 and 100 gives frame 27.
  const int vk = 27 * (volume_ + 1) / 100;
  Blit(spVolume, 0, 15 * vk, 68, 15 * vk + 13, 107, 57, 175, 70);
  const int vx = VolumeKnobX(), knob = volumePressed_ ? 0 : 15;
  Blit(spVolume, knob, 422, knob + 14, 433, vx, 58, vx + 14, 69);
  const TSkinPicture bp = balanceFromVolume_ ? spVolume : spBalance;
  // The frame is picked by distance from the centre: balance 0 or 100 gives round(0.54 × 50) = 27.
  const int bk = static_cast<int>(std::nearbyint(0.54 * std::abs(balance_ - 50)));
  Blit(bp, 9, 15 * bk, 47, 15 * bk + 13, 177, 57, 215, 70);
  const int bx = BalanceKnobX(), bknob = balancePressed_ ? 0 : 15;
  Blit(bp, bknob, 422, bknob + 14, 433, bx, 58, bx + 14, 69);
}

void TWinampSkin::DrawTime() {
  // Each digit cell is 9 px wide. Cell 10 is used for non-digits and blanked places, and cell 11
  // is the minus.
  auto digit = [&](int cell, int x) { Blit(spDigits, 9 * cell, 0, 9 * cell + 9, 13, x, 26, x + 9, 39); };
  auto cellOf = [](QChar c) { return c.isDigit() ? c.digitValue() : 10; };
  if (progress_.isEmpty()) {
    for (int x : {36, 48, 60, 78, 90}) digit(10, x);
    return;
  }
  if (remaining_) {
    if (hasNumsEx_) {
      digit(11, 36);
    } else {
      digit(10, 36);
      // Without nums_ex.bmp, the minus is a 5 × 1 line copied from the digits picture.
      Blit(spDigits, 20, 6, 25, 7, 40, 32, 45, 33);
    }
  } else {
    // The first character is the hundreds of minutes in "MMM:SS"; a zero there is shown blank.
    digit(progress_[0] == u'0' ? 10 : cellOf(progress_[0]), 36);
  }
  // Positions 1–2 are minutes and 4–5 are seconds, skipping the ':'. A missing character is drawn
  // blank.
  const int places[4][2] = {{1, 48}, {2, 60}, {4, 78}, {5, 90}};
  for (const auto& [index, x] : places)
    digit(index < progress_.size() ? cellOf(progress_[index]) : 10, x);
}

void TWinampSkin::RedrawTitleStrip() {
  const QString text = infoText_.isEmpty() ? title_ : infoText_;
  titleStrip_.fill(Qt::black);
  QPainter painter(&titleStrip_);
  // Characters beyond the strip stay blank.
  DrawFontText(painter, pictures_[spText], text.left(titleStrip_.width() / 5), 0, 0);
  // Counts the whole text, even the part past the strip. Scrolling starts at 32 characters, 160
  // px, which is wider than the 155 px window.
  textWidth_ = 5 * static_cast<int>(text.size());
  scrolling_ = text.size() >= 32;
}

void TWinampSkin::DrawTitleArea() {
  Blit(spMain, 110, 27, 265, 33, 110, 27, 265, 33);
  auto copy = [&](int sx, int sw, int dx) {
    if (sw > 0) painter_->drawImage(QPoint(110 + dx, 27), titleStrip_, QRect(sx, 0, sw, 6));
  };
  if (!scrolling_) {
    copy(0, std::min(textWidth_, kVisibleText), 0);
    return;
  }
  const int tw = textWidth_;
  // % keeps the dividend's sign, so an offset dragged negative gives o between −tw and 0. With tw
  // = 200, offset 250 gives o = 50: x 50–200 is copied, then 5 px from the start at 150.
  const int o = scrollOffset_ % tw;
  if (o >= 0) {
    copy(o, std::min(kVisibleText, tw - o), 0);
    if (tw < o + kVisibleText) copy(0, o - tw + kVisibleText, tw - o);
  } else if (o < -kVisibleText) {
    copy(tw + o, kVisibleText, 0);
  } else {
    copy(tw + o, -o, 0);  // the end of the text, then its beginning
    copy(0, kVisibleText + o, -o);
  }
}

// Maps 0–256 onto 0 to 248 − range, so at 256 the thumb ends at the bar's end. With range 29 and
// position 128, 109.5 rounds to 110.
int TWinampSkin::ThumbX() const {
  return static_cast<int>(std::nearbyint((248.0 - posRange_) / 256.0 * position_));
}

void TWinampSkin::DrawSeekBar() {
  const QImage& bar = pictures_[spPosBar];
  const int h = std::min(10, bar.height());
  if (h <= 0) return;
  // Drawn into a 248-pixel strip first, so the thumb is clipped to the bar and a short posbar
  // picture leaves black.
  QImage strip(248, h, QImage::Format_RGB32);
  strip.fill(Qt::black);
  QPainter painter(&strip);
  painter.drawImage(QPoint(0, 0), bar, QRect(0, 0, 248, h));
  if (position_ >= 0) {
    // The thumb source is 29 px wide, at x 248 when released and 278 when pressed, and is
    // stretched to posRange_.
    const int sx = thumbPressed_ ? 278 : 248;
    painter.drawImage(QRect(ThumbX(), 0, posRange_, h), bar, QRect(sx, 0, 29, h));
  }
  painter.end();
  painter_->drawImage(QPoint(18, 72), strip);
}

void TWinampSkin::DrawStatus() {
  // While playing, the play symbol is drawn with a 3-px marker at x 24 whose source depends on
  // ready_. Any other status, ssNone included, shows the stop symbol unless it is ssPause.
  if (status_ == ssPlay) {
    Blit(spStatus, 0, 0, 9, 9, 26, 28, 35, 37);
    Blit(spStatus, ready_ ? 36 : 39, 0, ready_ ? 39 : 42, 9, 24, 28, 27, 37);
    return;
  }
  Blit(spStatus, 27, 0, 36, 9, 24, 28, 33, 37);
  const int sx = status_ == ssPause ? 9 : 18;
  Blit(spStatus, sx, 0, sx + 9, 9, 26, 28, 35, 37);
}
