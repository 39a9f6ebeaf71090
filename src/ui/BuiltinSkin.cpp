// The built-in player skin: Cadenzo's own artwork, drawn in code in the layout of the classic
// bitmap set (a dark slate face with teal lights and a small 3 × 5 pixel font).
#include <QPainter>
#include <cstring>

#include "ui/WinampSkin.h"

namespace {

// The slate face tones, the lit and unlit teal, the near-black display background and the two
// title-bar tints used by every picture below.
const QColor kFace(0x2b, 0x31, 0x3c), kFaceLight(0x45, 0x4e, 0x5e), kFaceDark(0x16, 0x1a, 0x21);
const QColor kLit(0x3f, 0xd6, 0xc0), kUnlit(0x1f, 0x4a, 0x46), kDisplay(0x05, 0x0a, 0x0c);
const QColor kTitleActive(0x3a, 0x5f, 0x9e), kTitleInactive(0x3c, 0x42, 0x4c);

// RGB32 has no alpha, so every picture is fully opaque and starts as one solid colour.
QImage Blank(int w, int h, const QColor& c) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(c);
  return image;
}

// Draws a raised button with light top and left edges and dark bottom and right edges. Pressed
// swaps the edges and darkens the fill by QColor::darker(130).
void Bevel(QPainter& p, const QRect& r, const QColor& fill, bool pressed) {
  p.fillRect(r, pressed ? fill.darker(130) : fill);
  p.setPen(pressed ? kFaceDark : kFaceLight);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(pressed ? kFaceLight : kFaceDark);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

// 3 × 5 glyphs, rows top to bottom, '#' set.
struct TGlyph {
  char c;
  const char* rows;
};
// Each entry holds 15 characters, read three per row over five rows.
const TGlyph kGlyphs[] = {
    {'A', ".#.#.#####.##.#"}, {'B', "##.#.###.#.###."}, {'C', ".###..#..#...##"},
    {'D', "##.#.##.##.###."}, {'E', "####..##.#..###"}, {'F', "####..##.#..#.."},
    {'G', ".###..#.##.#.##"}, {'H', "#.##.#####.##.#"}, {'I', "###.#..#..#.###"},
    {'J', "..#..#..##.#.#."}, {'K', "#.##.###.#.##.#"}, {'L', "#..#..#..#..###"},
    {'M', "#.#####.##.##.#"}, {'N', "##.#.##.##.##.#"}, {'O', ".#.#.##.##.#.#."},
    {'P', "##.#.###.#..#.."}, {'Q', ".#.#.##.##.#..#"}, {'R', "##.#.###.#.##.#"},
    {'S', ".###...#...###."}, {'T', "###.#..#..#..#."}, {'U', "#.##.##.##.####"},
    {'V', "#.##.##.##.#.#."}, {'W', "#.##.##.#####.#"}, {'X', "#.##.#.#.#.##.#"},
    {'Y', "#.##.#.#..#..#."}, {'Z', "###..#.#.#..###"}, {'0', "####.##.##.####"},
    {'1', ".#.##..#..#.###"}, {'2', "###..####..####"}, {'3', "###..####..####"},
    {'4', "#.##.####..#..#"}, {'5', "####..###..####"}, {'6', "####..####.####"},
    {'7', "###..#..#..#..#"}, {'8', "####.#####.####"}, {'9', "####.####..####"},
    {':', "....#.....#...."}, {'(', ".#.#..#..#...#."}, {')', ".#...#..#..#.#."},
    {'-', "......###......"}, {'\'', ".#..#.........."}, {'!', ".#..#..#.....#."},
    {'_', "............###"}, {'+', "....#.###.#...."}, {'\\', "#..#...#...#..#"},
    {'/', "..#..#.#.#..#.."}, {'%', "#.#..#.#.#..#.#"}, {'.', ".............#."},
    {'*', "#.#.#.#.#.#.#.."}, {'"', "#.##.#........."}, {'@', ".#.#.###.#...##"},
};

// Character i goes to column 1 + i % 3 and row i / 3 of the cell, so i = 7 lands at (x + 2, y +
// 2). The leading column stays empty as spacing.
void Glyph(QImage& image, int x, int y, const char* rows, const QColor& c) {
  for (int i = 0; rows[i] && i < 15; ++i)
    if (rows[i] == '#') image.setPixelColor(x + 1 + i % 3, y + i / 3, c);
}

// Letters sit in a 5-pixel-wide row at y 0, so 'C' lands at x 10. Digits sit at y 6, so '4' lands
// at x 20. The punctuation in kPunct follows the digits from x 60 in steps of 5, and a few others
// get fixed cells. Any glyph not otherwise placed falls into cell (135, 0).
QImage Text() {
  QImage image = Blank(155, 18, kDisplay);
  for (const TGlyph& g : kGlyphs) {
    QPoint cell;
    if (g.c >= 'A' && g.c <= 'Z') cell = {5 * (g.c - 'A'), 0};
    else if (g.c >= '0' && g.c <= '9') cell = {5 * (g.c - '0'), 6};
    else {
      static const char kPunct[] = ":()-'!_+\\/";
      const char* at = strchr(kPunct, g.c);
      if (at) cell = {60 + 5 * int(at - kPunct), 6};
      else if (g.c == '%') cell = {130, 6};
      else if (g.c == '.') cell = {135, 6};
      else if (g.c == '*') cell = {20, 12};
      else if (g.c == '"') cell = {131, 0};
      else cell = {135, 0};
    }
    Glyph(image, cell.x(), cell.y(), g.rows, kLit);
  }
  return image;
}

// Seven segments in a 9 × 13 cell: a top, b upper right, c lower right, d bottom, e lower left,
// f upper left, g middle.
QImage Digits() {
  // Twelve 9-pixel cells make the 108-pixel width. Cells 0–9 light the listed segments, cell 10
  // stays empty and cell 11 lights only the middle bar.
  static const char* const kSegments[12] = {"abcdef", "bc",  "abdeg", "abcdg", "bcfg", "acdfg",
                                            "acdefg", "abc", "abcdefg", "abcdfg", "", "g"};
  QImage image = Blank(108, 13, kDisplay);
  QPainter p(&image);
  for (int n = 0; n < 12; ++n) {
    const int x = 9 * n;
    for (const char* s = kSegments[n]; *s; ++s) {
      switch (*s) {
        // Horizontal bars are 5 × 1 starting at x + 2, and vertical ones are 1 × 4, so the bars
        // meet only at corners left unlit.
        case 'a': p.fillRect(x + 2, 1, 5, 1, kLit); break;
        case 'b': p.fillRect(x + 7, 2, 1, 4, kLit); break;
        case 'c': p.fillRect(x + 7, 7, 1, 4, kLit); break;
        case 'd': p.fillRect(x + 2, 11, 5, 1, kLit); break;
        case 'e': p.fillRect(x + 1, 7, 1, 4, kLit); break;
        case 'f': p.fillRect(x + 1, 2, 1, 4, kLit); break;
        case 'g': p.fillRect(x + 2, 6, 5, 1, kLit); break;
      }
    }
  }
  return image;
}

QImage Main() {
  // The bevel lines are drawn one pixel outside the display fills so they frame them without
  // covering them.
  QImage image = Blank(275, 116, kFace);
  QPainter p(&image);
  p.fillRect(0, 14, 275, 2, kFaceDark);
  p.fillRect(10, 20, 95, 22, kDisplay);    // time and status display
  p.fillRect(108, 24, 160, 12, kDisplay);  // title display
  p.fillRect(108, 40, 162, 12, kDisplay);  // bitrate, rate and channels
  p.setPen(kFaceLight);
  p.drawRect(9, 19, 96, 23);
  p.drawRect(107, 23, 161, 13);
  p.fillRect(16, 70, 252, 14, kFaceDark);  // seek groove
  return image;
}

QImage TitleBar() {
  QImage image = Blank(344, 87, kFace);
  QPainter p(&image);
  // Four 14-pixel bars at y 0, 15, 29 and 42 alternate the active and inactive tint, each with a
  // lighter 2-pixel stripe 6 pixels down.
  const QColor rows[4] = {kTitleActive, kTitleInactive, kTitleActive, kTitleInactive};
  const int tops[4] = {0, 15, 29, 42};
  for (int i = 0; i < 4; ++i) {
    p.fillRect(27, tops[i], 275, 14, rows[i]);
    p.fillRect(27, tops[i] + 6, 275, 2, rows[i].lighter(130));
  }
  for (int i = 0; i < 4; ++i)  // menu, minimize, close; shade normal/pressed in rows 18 and 27
    for (int pressed = 0; pressed < 2; ++pressed) {
      // The first three buttons sit side by side, with normal at y 0 and pressed at y 9. The
      // fourth puts normal and pressed side by side at y 18, and its second bevel is shifted 9
      // pixels down to y 27.
      const QRect r = i < 3 ? QRect(9 * i, 9 * pressed, 9, 9) : QRect(9 * pressed, 18, 9, 9);
      Bevel(p, r.adjusted(0, 0, -1, -1), kFaceLight, pressed);
      Bevel(p, r.translated(0, i < 3 ? 0 : 9).adjusted(0, 0, -1, -1), kFaceLight, pressed);
    }
  return image;
}

QImage CButtons() {
  QImage image = Blank(136, 36, kFace);
  QPainter p(&image);
  for (int pressed = 0; pressed < 2; ++pressed) {
    for (int i = 0; i < 5; ++i) {
      // Four 23-pixel buttons plus a 22-pixel fifth span x 0–113, so the eject button starts at
      // 114; the pressed row starts at y 18.
      const QRect r(23 * i, 18 * pressed, i == 4 ? 22 : 23, 18);
      Bevel(p, r.adjusted(0, 0, -1, -1), kFace, pressed);
      const int cx = r.center().x(), cy = r.center().y();
      p.setPen(Qt::NoPen);
      p.setBrush(kLit);
      switch (i) {
        // Buttons 0 to 4 get, in turn, a left-pointing triangle, a right-pointing triangle, two
        // bars, a square and a smaller right-pointing triangle, all centred on the button.
        case 0: p.drawPolygon(QPolygon({{cx + 3, cy - 4}, {cx - 3, cy}, {cx + 3, cy + 4}})); break;
        case 1: p.drawPolygon(QPolygon({{cx - 3, cy - 4}, {cx + 4, cy}, {cx - 3, cy + 4}})); break;
        case 2: p.fillRect(cx - 3, cy - 4, 2, 8, kLit), p.fillRect(cx + 1, cy - 4, 2, 8, kLit); break;
        case 3: p.fillRect(cx - 3, cy - 3, 7, 7, kLit); break;
        case 4: p.drawPolygon(QPolygon({{cx - 3, cy - 4}, {cx + 3, cy}, {cx - 3, cy + 4}})); break;
      }
    }
    // The eject button is 15 pixels tall, so its pressed copy starts at y 16 rather than 18.
    const QRect eject(114, pressed ? 16 : 0, 22, 15);
    Bevel(p, eject.adjusted(0, 0, -1, -1), kFace, pressed);
    p.fillRect(eject.left() + 6, eject.top() + 9, 10, 2, kLit);
  }
  return image;
}

QImage Volume() {
  QImage image = Blank(68, 433, kFace);
  QPainter p(&image);
  // Builds 28 strips 15 pixels apart whose bar grows from 1 pixel (k = 0) to 65 pixels (k = 27),
  // with the hue moving from 170 down to 62. The strips end at y 420, just above the thumbs at
  // 422.
  for (int k = 0; k < 28; ++k) {
    p.fillRect(0, 15 * k, 68, 13, kFaceDark);
    p.fillRect(2, 15 * k + 5, 64 * k / 27 + 1, 3, QColor::fromHsv(170 - 4 * k, 180, 200));
  }
  // The pressed thumb is at x 0 and the normal one at x 15.
  Bevel(p, QRect(0, 422, 13, 10), kLit.darker(150), true);
  Bevel(p, QRect(15, 422, 13, 10), kLit, false);
  return image;
}

QImage Lights() {
  QImage image = Blank(92, 85, kFace);
  QPainter p(&image);
  // Each of the four rows 15 pixels apart holds a 26-wide and a 46-wide button with a lit or unlit
  // bar inside.
  for (int r = 0; r < 4; ++r) {  // off, off pressed, on, on pressed
    const QColor c = r >= 2 ? kLit : kUnlit;
    Bevel(p, QRect(0, 15 * r, 26, 14), kFace, r % 2);
    p.fillRect(4, 15 * r + 6, 19, 3, c);
    Bevel(p, QRect(28, 15 * r, 46, 14), kFace, r % 2);
    p.fillRect(32, 15 * r + 6, 39, 3, c);
  }
  for (int on = 0; on < 2; ++on)
    for (int pressed = 0; pressed < 2; ++pressed)
      for (int k = 0; k < 2; ++k) {  // equalizer, playlist
        // The small buttons sit at y 61 when off and 73 when on; normal pressed states are at x 0
        // and 23, pressed ones at x 46 and 69.
        const QRect r(46 * pressed + 23 * k, on ? 73 : 61, 23, 11);
        Bevel(p, r.adjusted(0, 0, -1, -1), kFace, pressed);
        p.fillRect(r.left() + 4, r.top() + 4, 14, 3, on ? kLit : kUnlit);
      }
  return image;
}

QImage PosBar() {
  QImage image = Blank(307, 10, kFaceDark);
  QPainter p(&image);
  // The 248-pixel groove is followed by two 28-pixel thumbs, a normal one at 248 and a darker
  // pressed one at 278.
  p.fillRect(0, 4, 248, 2, kUnlit);
  Bevel(p, QRect(248, 0, 28, 9), kLit, false);
  Bevel(p, QRect(278, 0, 28, 9), kLit.darker(150), true);
  return image;
}

QImage Status() {
  QImage image = Blank(42, 9, kDisplay);
  QPainter p(&image);
  p.setPen(Qt::NoPen);
  p.setBrush(kLit);
  // Icons from the left: a triangle, two bars, a square, then one lit and one unlit 1-pixel bar at
  // x 37 and 40.
  p.drawPolygon(QPolygon({{2, 1}, {7, 4}, {2, 7}}));
  p.fillRect(10, 1, 2, 7, kLit);
  p.fillRect(14, 1, 2, 7, kLit);
  p.fillRect(20, 2, 5, 5, kLit);
  p.fillRect(37, 2, 1, 5, kLit);
  p.fillRect(40, 2, 1, 5, kUnlit);
  return image;
}

QImage Monoster() {
  QImage image = Blank(58, 24, kDisplay);
  // Each letter is looked up in kGlyphs by its first character and drawn 4 pixels apart. The
  // stereo word starts at x 1 and the mono word at x 34, with the lit copies at y 3 and the unlit
  // ones at y 15.
  const char* const stereo[] = {"S", "T", "E", "R", "E", "O"};
  const char* const mono[] = {"M", "O", "N", "O"};
  for (int lit = 0; lit < 2; ++lit) {
    const QColor c = lit ? kLit : kUnlit;
    const int y = lit ? 3 : 15;
    for (int i = 0; i < 6; ++i)
      for (const TGlyph& g : kGlyphs)
        if (g.c == stereo[i][0]) Glyph(image, 1 + 4 * i, y, g.rows, c);
    for (int i = 0; i < 4; ++i)
      for (const TGlyph& g : kGlyphs)
        if (g.c == mono[i][0]) Glyph(image, 34 + 4 * i, y, g.rows, c);
  }
  return image;
}

}  // namespace

// Returns a null image for spBalance and spCount, leaving those pictures without built-in artwork.
QImage BuiltinSkinPicture(TSkinPicture picture) {
  switch (picture) {
    case spMain: return Main();
    case spTitleBar: return TitleBar();
    case spCButtons: return CButtons();
    case spVolume: return Volume();
    case spDigits: return Digits();
    case spLights: return Lights();
    case spBalance: return {};
    case spPosBar: return PosBar();
    case spText: return Text();
    case spStatus: return Status();
    case spMonoster: return Monoster();
    case spCount: break;
  }
  return {};
}
