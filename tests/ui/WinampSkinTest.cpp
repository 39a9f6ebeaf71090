// The skinned player face: painted from generated skins whose every pixel tells which
// picture and source pixel it came from, so each element's place is checked pixel by pixel;
// every hit area clicked; slider drags, the title scroll, and skin loading with fallbacks.
#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "support/ZipFixture.h"
#include "ui/WinampSkin.h"

using namespace Qt::StringLiterals;

namespace {

// The colour of source pixel (x, y) of picture p in a generated skin.
QRgb Code(int p, int x, int y) { return qRgb((p << 3) | ((x >> 8) << 1) | (y >> 8), x & 255, y & 255); }

// The width and height of each generated picture, indexed by picture number; Bmp falls back to
// these, and the built-in test expects the built-in pictures (except balance) to have the same
// sizes.
const QSize kSizes[spCount] = {{275, 116}, {344, 87}, {136, 36}, {68, 433}, {108, 13}, {92, 85},
                               {68, 433},  {307, 10}, {155, 18}, {42, 9},   {58, 24}};
// Archive file names in the same picture order as kSizes, so kFiles[p] holds the bitmap made by
// Bmp(p).
const char* const kFiles[spCount] = {"main.bmp",    "titlebar.bmp", "cbuttons.bmp", "volume.bmp",
                                     "nums_ex.bmp", "shufrep.bmp",  "balance.bmp",  "posbar.bmp",
                                     "text.bmp",    "playpaus.bmp", "monoster.bmp"};

// Builds picture p as BMP bytes with every pixel set to Code(p, x, y); a valid `size` replaces the
// table size, which lets tests make pictures of the wrong size, such as a 99-wide numbers.bmp or a
// 4000-wide text.bmp.
QByteArray Bmp(int p, QSize size = {}) {
  if (!size.isValid()) size = kSizes[p];
  QImage image(size, QImage::Format_RGB32);
  // Code keeps only bit 8 of each coordinate beside the low byte, so coordinates up to 511 decode
  // back exactly; the tallest picture, at 433, stays within that.
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, Code(p, x, y));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Saving to the buffer in BMP form makes the bytes a skin loader would read from a .bmp file.
  image.save(&buffer, "BMP");
  return bytes;
}

// All eleven pictures, named as in a skin, with `prefix` before each name.
std::vector<TZipEntry> SkinEntries(const QString& prefix = {}, int skip = -1) {
  // `skip` leaves out the picture with that number; the default of -1 matches none, so all
  // pictures are written.
  std::vector<TZipEntry> entries;
  for (int p = 0; p < spCount; ++p)
    if (p != skip) entries.push_back({prefix + QString::fromLatin1(kFiles[p]), Bmp(p)});
  return entries;
}

// Decodes a colour made by Code back into picture and coordinates, so a failed comparison prints a
// place instead of a raw colour; e.g. Code(2, 300, 5) has red 16|2|0 = 18, green 44 and blue 5,
// and prints as "picture 2 (300,5)".
std::string Where(QRgb c) {
  return QStringLiteral("picture %1 (%2,%3)")
      .arg(qRed(c) >> 3)
      .arg(((qRed(c) >> 1) & 1) * 256 + qGreen(c))
      .arg((qRed(c) & 1) * 256 + qBlue(c))
      .toStdString();
}

// Destination rectangle (l,t,w,h) shows source (sx,sy) of picture p one to one.
void ExpectCopy(const QImage& image, int p, int sx, int sy, int l, int t, int w, int h,
                const char* what) {
  // Samples nine points (the four corners, the middle of each edge and the centre), so a rectangle
  // shifted by even one pixel fails at its edges; with w or h of 1 the three samples fall on the
  // same column or row.
  for (int dy : {0, h / 2, h - 1})
    for (int dx : {0, w / 2, w - 1})
      EXPECT_EQ(Where(image.pixel(l + dx, t + dy)), Where(Code(p, sx + dx, sy + dy)))
          << what << " at +" << dx << ",+" << dy;
}

// Each test starts with the full generated skin loaded from gen.wsz in a fresh temporary folder; a
// test may change `entries` only before SetUp runs.
class WinampSkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteZip(dir.filePath(u"gen.wsz"_s), entries));
    // LoadError is streamed only when the load fails, so the message shows why.
    ASSERT_EQ(skin.LoadSkinArchive(dir.filePath(u"gen.wsz"_s)), 0) << skin.LoadError().toStdString();
  }
  QTemporaryDir dir;
  std::vector<TZipEntry> entries = SkinEntries();
  TWinampSkin skin;
};

// The first block sets every visible state at its low end; the second block moves each one to its
// other end and checks that the matching element moves.
TEST_F(WinampSkinTest, ElementsArePaintedInTheirPlaces) {
  skin.SetVolume(0);
  skin.SetBalance(50);
  skin.SetStatus(TWinampSkin::ssPause);
  skin.SetStereoMode(TWinampSkin::smStereo);
  skin.SetChecked(TWinampSkin::ckRepeat | TWinampSkin::ckPlaylist);
  skin.SetPositionBar(0);
  skin.SetProgress(u"012:34"_s);
  const QImage& image = skin.Image();
  ASSERT_EQ(image.size(), QSize(275, 116));
  ExpectCopy(image, spMain, 0, 16, 0, 16, 14, 10, "background");
  ExpectCopy(image, spTitleBar, 27, 0, 0, 0, 6, 14, "title bar");
  ExpectCopy(image, spTitleBar, 0, 18, 254, 3, 9, 9, "shade button");
  for (int i = 0; i < 5; ++i)
    ExpectCopy(image, spCButtons, 23 * i, 0, 16 + 23 * i, 88, i == 4 ? 22 : 23, 18, "control button");
  // Only one pixel is checked, because the shuffle light is stretched and a one-to-one copy holds
  // only at its origin.
  ExpectCopy(image, spLights, 28, 0, 164, 89, 1, 1, "shuffle off (stretched)");
  ExpectCopy(image, spLights, 0, 30, 210, 89, 27, 15, "repeat on");
  ExpectCopy(image, spLights, 0, 61, 219, 58, 23, 11, "equalizer off");
  ExpectCopy(image, spLights, 23, 73, 242, 58, 23, 11, "playlist on");
  // At volume 0 the knob covers x 107..120, so frame 0 is checked from x 121 to the end of the
  // 54-wide slot.
  ExpectCopy(image, spVolume, 14, 0, 121, 57, 54, 13, "volume frame 0 beside the knob");
  ExpectCopy(image, spVolume, 15, 422, 107, 58, 14, 11, "volume knob at 0");
  ExpectCopy(image, spBalance, 9, 0, 177, 57, 12, 13, "balance frame 0 beside the knob");
  ExpectCopy(image, spBalance, 15, 422, 189, 58, 14, 11, "balance knob at 50");
  // Progress "012:34": the leading '0' takes the blank cell at source x 90 (ten 9-wide digits in),
  // the other digits take source x 9 × digit, and the colon leaves a gap between x 69 and 78.
  ExpectCopy(image, spDigits, 90, 0, 36, 26, 9, 13, "blank first digit");
  ExpectCopy(image, spDigits, 9, 0, 48, 26, 9, 13, "digit 1");
  ExpectCopy(image, spDigits, 18, 0, 60, 26, 9, 13, "digit 2");
  ExpectCopy(image, spDigits, 27, 0, 78, 26, 9, 13, "digit 3");
  ExpectCopy(image, spDigits, 36, 0, 90, 26, 9, 13, "digit 4");
  // With the thumb at 0 covering x 18..46, the bar behind it is checked from x 47 (source x 29)
  // on.
  ExpectCopy(image, spPosBar, 29, 0, 18 + 29, 72, 219, 10, "seek bar");
  ExpectCopy(image, spPosBar, 248, 0, 18, 72, 29, 10, "seek thumb at 0");
  ExpectCopy(image, spStatus, 27, 0, 24, 28, 2, 9, "blank status");
  ExpectCopy(image, spStatus, 9, 0, 26, 28, 9, 9, "pause sign");
  ExpectCopy(image, spMonoster, 29, 12, 212, 41, 27, 12, "mono off");
  ExpectCopy(image, spMonoster, 0, 0, 239, 41, 29, 12, "stereo on");
  // An unknown bitrate is drawn as spaces, and the space glyph sits at x 142 in row 0 of text.bmp.
  ExpectCopy(image, spText, 142, 0, 111, 43, 5, 6, "unknown bitrate: spaces");
  ExpectCopy(image, spText, 142, 0, 121, 43, 5, 6, "unknown bitrate: spaces");

  skin.SetVolume(100);
  skin.SetBalance(0);
  skin.SetStatus(TWinampSkin::ssPlay);
  skin.SetPositionBar(256);
  skin.SetIsRemainingTime(true);
  skin.SetBitrate(1411);
  skin.SetFrequency(44100);
  // Volume frames are 15 pixels apart in volume.bmp, so the top frame 27 starts at source y 405;
  // at volume 100 the knob moves 54 pixels to x 161.
  ExpectCopy(skin.Image(), spVolume, 0, 15 * 27, 107, 57, 54, 13, "volume frame 27");
  ExpectCopy(skin.Image(), spVolume, 15, 422, 161, 58, 14, 11, "volume knob at 100");
  // Balance 0 shows the same top frame 27 as full volume; the check starts 14 pixels in, past the
  // knob, which now sits at x 177.
  ExpectCopy(skin.Image(), spBalance, 9 + 14, 15 * 27, 177 + 14, 57, 24, 13, "balance frame 27");
  ExpectCopy(skin.Image(), spBalance, 15, 422, 177, 58, 14, 11, "balance knob at 0");
  // Position 256 is the end of the bar: the thumb moves 219 pixels, from x 18 to 237.
  ExpectCopy(skin.Image(), spPosBar, 248, 0, 18 + 219, 72, 29, 10, "seek thumb at 256");
  ExpectCopy(skin.Image(), spStatus, 1, 0, 27, 28, 8, 9, "play sign");
  ExpectCopy(skin.Image(), spStatus, 36, 0, 24, 28, 3, 9, "ready light");
  // With remaining time set, the first digit cell shows the minus at source x 99, right after the
  // blank at 90.
  ExpectCopy(skin.Image(), spDigits, 99, 0, 36, 26, 9, 13, "minus sign");
  ExpectCopy(skin.Image(), spText, 5, 6, 111, 43, 5, 6, "bitrate 1");
  ExpectCopy(skin.Image(), spText, 20, 6, 116, 43, 5, 6, "bitrate 4");
  // BitrateText(1411) gives "14M": digits come from row 6 at 5 × digit, and letters from row 0 at
  // 5 × (letter - 'A').
  ExpectCopy(skin.Image(), spText, 5 * ('M' - 'A'), 0, 121, 43, 5, 6, "bitrate M");
  ExpectCopy(skin.Image(), spText, 20, 6, 156, 43, 5, 6, "sample rate 4");
}

TEST_F(WinampSkinTest, TitleTextAndShadeMode) {
  // The title glyphs are 5 × 6 and drawn from x 110; the lower-case 'b' takes the same cell as 'B'
  // at (5, 0).
  skin.SetTitle(u"Ab1.%"_s);
  const QPoint cells[] = {{0, 0}, {5, 0}, {5, 6}, {135, 6}, {130, 6}};
  for (int i = 0; i < 5; ++i)
    ExpectCopy(skin.Image(), spText, cells[i].x(), cells[i].y(), 110 + 5 * i, 27, 5, 6, "title");
  // The title is 25 pixels wide (x 110..134), so from x 140 on the strip shows main.bmp unchanged.
  ExpectCopy(skin.Image(), spMain, 140, 27, 140, 27, 125, 6, "title background");

  skin.SetProgress(u"003:25"_s);
  // Sticky switches to the shaded bar, which is only the 14-pixel title strip, so the image
  // shrinks to 275 × 14.
  skin.SetSticky(true);
  ASSERT_EQ(skin.Image().size(), QSize(275, 14));
  ExpectCopy(skin.Image(), spTitleBar, 27, 29, 0, 0, 6, 14, "shade title bar");
  ExpectCopy(skin.Image(), spTitleBar, 0, 27, 254, 3, 9, 9, "shade button in shade mode");
  // In the shaded time the first progress character, a zero, is drawn as the space glyph; the
  // cells follow 5 pixels apart, so the colon lands at x 144.
  ExpectCopy(skin.Image(), spText, 142, 0, 129, 4, 5, 6, "shade time: leading zero as a space");
  ExpectCopy(skin.Image(), spText, 0, 6, 134, 4, 5, 6, "shade time 0");
  ExpectCopy(skin.Image(), spText, 60, 6, 144, 4, 5, 6, "shade time colon");
}

TEST_F(WinampSkinTest, TitleScrollsFromThirtyTwoCharactersAndWraps) {
  // 31 characters are 155 pixels wide and fit, so a tick neither scrolls nor moves the offset.
  skin.SetTitle(QString(31, u'A'));
  skin.ScrollTick();
  EXPECT_FALSE(skin.Scrolling());
  EXPECT_EQ(skin.ScrollOffset(), 0);
  skin.SetTitle(u"B"_s + QString(31, u'A'));  // 160 pixels wide
  ASSERT_TRUE(skin.Scrolling());
  // Each tick moves the text 5 pixels: two ticks give offset 10.
  skin.ScrollTick();
  skin.ScrollTick();
  EXPECT_EQ(skin.ScrollOffset(), 10);
  ExpectCopy(skin.Image(), spText, 0, 0, 110, 27, 5, 6, "A after two steps");
  // The 160-pixel text wraps, so the 'B' at text x 0 appears at 160 - 10 = 150 past x 110, that is
  // at x 260.
  ExpectCopy(skin.Image(), spText, 5, 0, 260, 27, 5, 6, "B wrapped round to the end");
  // Dragging the text to the right: the offset goes negative and the end shows first.
  skin.SetTitle(u"B"_s + QString(31, u'A'));
  skin.MouseDown(150, 30);
  skin.MouseMove(155, 30);
  // Moving the held text 5 pixels right gives offset -5, which wraps to text x 155: the last 'A'
  // comes first at x 110, then 'B' at 115.
  EXPECT_EQ(skin.ScrollOffset(), -5);
  skin.ScrollTick();  // the timer waits while the text is held
  EXPECT_EQ(skin.ScrollOffset(), -5);
  ExpectCopy(skin.Image(), spText, 0, 0, 110, 27, 5, 6, "the last A first");
  ExpectCopy(skin.Image(), spText, 5, 0, 115, 27, 5, 6, "then B");
  skin.MouseUp(155, 30);
}

TEST_F(WinampSkinTest, EveryHitAreaSendsItsCommand) {
  std::vector<std::string> sent;
  // Returns a slot that records `name`; `sent` is captured by reference, so it must outlive the
  // connections, which it does within this test.
  auto record = [&](const char* name) { return [&sent, name] { sent.push_back(name); }; };
  QObject::connect(&skin, &TWinampSkin::BackClick, record("back"));
  QObject::connect(&skin, &TWinampSkin::PlayClick, record("play"));
  QObject::connect(&skin, &TWinampSkin::PauseClick, record("pause"));
  QObject::connect(&skin, &TWinampSkin::StopClick, record("stop"));
  QObject::connect(&skin, &TWinampSkin::ForwardClick, record("next"));
  QObject::connect(&skin, &TWinampSkin::EjectClick, record("eject"));
  QObject::connect(&skin, &TWinampSkin::ShuffleClick, record("shuffle"));
  QObject::connect(&skin, &TWinampSkin::RepeatClick, record("repeat"));
  // The equalizer and playlist signals carry the state after the toggle, and this case list
  // expects both to report "on".
  QObject::connect(&skin, &TWinampSkin::EqualizerClick, [&](bool on) { sent.push_back(on ? "eq on" : "eq off"); });
  QObject::connect(&skin, &TWinampSkin::PlaylistClick, [&](bool on) { sent.push_back(on ? "pl on" : "pl off"); });
  QObject::connect(&skin, &TWinampSkin::MinimizeClick, record("minimize"));
  QObject::connect(&skin, &TWinampSkin::CloseClick, record("close"));
  QObject::connect(&skin, &TWinampSkin::MenuClick, record("menu"));
  QObject::connect(&skin, &TWinampSkin::ProgressClick, record("time"));
  QObject::connect(&skin, &TWinampSkin::StickyClick, record("shade"));
  struct Case {
    int x, y;
    const char* command;  // nullptr: nothing
  } cases[] = {
      {27, 97, "back"},  {16, 88, "back"},   {38, 106, "back"},   {15, 97, nullptr},
      {50, 97, "play"},  {73, 97, "pause"},  {96, 97, "stop"},    {119, 97, "next"},
      {147, 97, "eject"}, {180, 97, "shuffle"}, {220, 97, "repeat"}, {230, 63, "eq on"},
      {250, 63, "pl on"}, {10, 7, "menu"},    {248, 7, "minimize"}, {268, 7, "close"},
      {258, 7, "shade"},  {60, 30, "time"},   {100, 50, nullptr},    {200, 10, nullptr},
  };
  // Each case is a press and release at the same point and must send exactly its one command, or
  // nothing for nullptr; (15, 97) lies just left of the first button.
  for (const Case& c : cases) {
    sent.clear();
    skin.MouseDown(c.x, c.y);
    skin.MouseUp(c.x, c.y);
    EXPECT_EQ(sent, c.command ? std::vector<std::string>{c.command} : std::vector<std::string>{})
        << c.x << "," << c.y;
  }
  // Clicking shuffle, repeat, equalizer and playlist once each toggled their flags, so all four
  // are now set.
  EXPECT_EQ(skin.Checked(), TWinampSkin::ckShuffle | TWinampSkin::ckRepeat |
                                TWinampSkin::ckEqualizer | TWinampSkin::ckPlaylist);
  // A button shows pressed while held; sliding off releases it, sliding back fires it.
  skin.MouseDown(50, 97);
  // The pressed look of a button comes from row 18 of cbuttons.bmp.
  ExpectCopy(skin.Image(), spCButtons, 23, 18, 39, 88, 23, 18, "play pressed");
  skin.MouseMove(73, 97);
  // Sliding onto pause shows it unpressed (row 0), and the release there sends nothing.
  ExpectCopy(skin.Image(), spCButtons, 46, 0, 62, 88, 23, 18, "pause not pressed by sliding");
  sent.clear();
  skin.MouseUp(73, 97);
  EXPECT_TRUE(sent.empty());
  // Leaving play and coming back while held makes the release send "play" once.
  skin.MouseDown(50, 97);
  skin.MouseMove(120, 97);
  skin.MouseMove(50, 97);
  skin.MouseUp(50, 97);
  EXPECT_EQ(sent, std::vector<std::string>{"play"});
  // Shade mode: the transport fires on the press; the big buttons are gone.
  skin.SetSticky(true);
  sent.clear();
  // In shade mode eight presses at y 8 give seven commands: x 140 is the time and x 50 hits
  // nothing.
  for (int x : {172, 181, 191, 200, 209, 219, 140, 50}) {
    skin.MouseDown(x, 8);
    skin.MouseUp(x, 8);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"back", "play", "pause", "stop", "next", "eject", "time"}));
}

TEST_F(WinampSkinTest, SlidersFollowTheDrawnKnobs) {
  std::vector<int> volumes, balances, positions;
  QObject::connect(&skin, &TWinampSkin::VolumeChange, [&](int v) { volumes.push_back(v); });
  QObject::connect(&skin, &TWinampSkin::BalanceChange, [&](int b) { balances.push_back(b); });
  QObject::connect(&skin, &TWinampSkin::PositionChange, [&](int p, int) { positions.push_back(p); });
  // A press on the knob drawn at volume 100 (x 161..174) leaves it where it is.
  skin.SetVolume(100);
  // A press inside the knob keeps the value, so a click on the knob neither moves it nor signals.
  skin.MouseDown(168, 63);
  EXPECT_EQ(skin.Volume(), 100);
  ExpectCopy(skin.Image(), spVolume, 0, 422, 161, 58, 14, 11, "pressed knob");
  skin.MouseUp(168, 63);
  EXPECT_TRUE(volumes.empty());
  // Away from the knob it jumps, and the player hears of it with the next movement.
  skin.MouseDown(125, 63);
  // A press off the knob sets the value at once, but VolumeChange waits for the next movement.
  EXPECT_EQ(skin.Volume(), 30);
  EXPECT_TRUE(volumes.empty());
  skin.MouseMove(152, 63);
  EXPECT_EQ(volumes, std::vector<int>{80});
  EXPECT_EQ(skin.InfoText(), u"VOLUME: 80%"_s);
  // Moving past the right end gives 100, which is sent; the release clears the info text.
  skin.MouseMove(180, 63);
  skin.MouseUp(180, 63);
  EXPECT_EQ(volumes, (std::vector<int>{80, 100}));
  EXPECT_EQ(skin.InfoText(), QString());

  // Balance: the knob at 50 is drawn at 189..202; near the centre the drag snaps to it.
  skin.MouseDown(195, 63);
  EXPECT_EQ(skin.Balance(), 50);
  skin.MouseMove(196, 63);
  EXPECT_EQ(skin.Balance(), 50);
  EXPECT_EQ(skin.InfoText(), u"BALANCE: CENTER"_s);
  // The balance follows the pointer's movement from the press point: 7 pixels left of 195, over a
  // 28-pixel scale worth 100, gives 25.
  skin.MouseMove(188, 63);  // 50 − 7/28 × 100 = 25
  EXPECT_EQ(skin.Balance(), 25);
  // Balance runs 0..100 with 50 as centre, so 25 reads as 50% left and 100 as 100% right.
  EXPECT_EQ(skin.InfoText(), u"BALANCE: 50% LEFT"_s);
  skin.MouseMove(210, 63);
  EXPECT_EQ(skin.InfoText(), u"BALANCE: 100% RIGHT"_s);
  skin.MouseUp(210, 63);
  // Each of the three values 50, 25 and 100 is reported once.
  EXPECT_EQ(balances, (std::vector<int>{50, 25, 100}));

  // The seek bar reacts only while something plays; the thumb's middle goes under the pointer.
  skin.SetStatus(TWinampSkin::ssStop);
  skin.SetPositionBar(-1);
  skin.MouseDown(142, 77);
  skin.MouseUp(142, 77);
  EXPECT_TRUE(positions.empty());
  skin.SetStatus(TWinampSkin::ssPlay);
  skin.MouseDown(142, 77);  // (142 − 18 − 14.5) × 256 / 219 = 128
  skin.SetPositionBar(10);  // the tick cannot move a held thumb
  skin.MouseMove(142 + 219 / 4, 77);
  skin.MouseUp(142 + 219 / 4, 77);
  // One reported position: the move adds 54 pixels, and (142 + 54 - 18 - 14.5) × 256 / 219 =
  // 191.1, which rounds down to 191.
  EXPECT_EQ(positions, std::vector<int>{191});
}

TEST_F(WinampSkinTest, WheelChangesVolumeBalanceOrPosition) {
  std::vector<int> volumes, positions;
  QObject::connect(&skin, &TWinampSkin::VolumeChange, [&](int v) { volumes.push_back(v); });
  QObject::connect(&skin, &TWinampSkin::PositionChange, [&](int p, int) { positions.push_back(p); });
  // One 120-unit wheel step changes volume by 6: up to 86, then down two steps to 74.
  skin.WheelAt(50, 50, 120);
  skin.WheelAt(50, 50, -240);
  EXPECT_EQ(volumes, (std::vector<int>{86, 74}));
  skin.WheelAt(190, 63, -120);
  // The wheel over the balance moves it by the same 6 per step: 50 becomes 44.
  EXPECT_EQ(skin.Balance(), 44);
  skin.SetStatus(TWinampSkin::ssStop);
  // As with dragging, the wheel moves the position only while something plays; 100 + 6 gives 106.
  skin.WheelAt(100, 77, 120);
  EXPECT_TRUE(positions.empty());
  skin.SetStatus(TWinampSkin::ssPlay);
  skin.SetPositionBar(100);
  skin.WheelAt(100, 77, 120);
  EXPECT_EQ(positions, std::vector<int>{106});
}

TEST(WinampSkinText, BitrateAndSampleRate) {
  // Three characters, right-aligned: from 1000 on the value shows in hundreds with 'M', capped at
  // "99M"; a negative value shows blanks.
  EXPECT_EQ(BitrateText(1411), u"14M"_s);
  EXPECT_EQ(BitrateText(64), u" 64"_s);
  EXPECT_EQ(BitrateText(-1), u"   "_s);
  EXPECT_EQ(BitrateText(99999), u"99M"_s);
  // Sample rate in kHz as two right-aligned characters; a negative value gives blanks.
  EXPECT_EQ(FrequencyText(44100), u"44"_s);
  EXPECT_EQ(FrequencyText(8000), u" 8"_s);
  EXPECT_EQ(FrequencyText(-1), u"  "_s);
}

TEST_F(WinampSkinTest, SkinsFromFoldersAndArchivesWithFallbacks) {
  // A folder with only some files: numbers.bmp draws the minus as a line, balance.bmp is used.
  QDir(dir.path()).mkdir(u"folder"_s);
  const QString folder = dir.filePath(u"folder"_s);
  // The capitalised "Numbers.bmp" is still found, so name matching ignores case; without nums_ex
  // the minus is built from row 6 of this picture.
  WriteAll(folder + u"/Numbers.bmp"_s, Bmp(spDigits, {99, 13}));
  WriteAll(folder + u"/balance.bmp"_s, Bmp(spBalance));
  ASSERT_EQ(skin.LoadSkinFolder(folder), 0);
  EXPECT_FALSE(skin.HasNumsEx());
  EXPECT_FALSE(skin.BalanceFromVolume());
  // Pictures that the folder lacks come from the built-in skin, converted to RGB32.
  EXPECT_EQ(skin.Picture(spMain), BuiltinSkinPicture(spMain).convertToFormat(QImage::Format_RGB32));
  skin.SetProgress(u"001:00"_s);
  skin.SetIsRemainingTime(true);
  EXPECT_EQ(Where(skin.Image().pixel(40, 32)), Where(Code(spDigits, 20, 6)));
  EXPECT_EQ(Where(skin.Image().pixel(44, 32)), Where(Code(spDigits, 24, 6)));
  EXPECT_EQ(Where(skin.Image().pixel(36, 26)), Where(Code(spDigits, 90, 0)));
  ExpectCopy(skin.Image(), spBalance, 15, 422, 189, 58, 14, 11, "balance knob from balance.bmp");
  // A folder that does not exist returns -1 and leaves the built-in pictures.
  EXPECT_EQ(skin.LoadSkinFolder(dir.filePath(u"nowhere"_s)), -1);
  EXPECT_EQ(skin.Picture(spMain), BuiltinSkinPicture(spMain).convertToFormat(QImage::Format_RGB32));

  // An archive in a sub-folder loads; one without posbar.bmp keeps the seek bar shown before.
  ASSERT_TRUE(WriteZip(dir.filePath(u"sub.wsz"_s), SkinEntries(u"myskin/"_s)));
  ASSERT_EQ(skin.LoadSkinArchive(dir.filePath(u"sub.wsz"_s)), 0);
  EXPECT_TRUE(skin.HasNumsEx());
  EXPECT_EQ(skin.Picture(spPosBar).pixel(5, 5), Code(spPosBar, 5, 5));
  std::vector<TZipEntry> other = SkinEntries({}, spPosBar);
  // "xposbar.bmp" is not taken as the seek bar, so the picture loaded from sub.wsz stays.
  other.push_back({"xposbar.bmp", Bmp(spMain)});
  ASSERT_TRUE(WriteZip(dir.filePath(u"other.wsz"_s), other));
  ASSERT_EQ(skin.LoadSkinArchive(dir.filePath(u"other.wsz"_s)), 0);
  EXPECT_EQ(skin.Picture(spPosBar).pixel(5, 5), Code(spPosBar, 5, 5));

  // Broken or refused archives and undecodable or huge pictures: the built-in skin, a message.
  WriteAll(dir.filePath(u"broken.wsz"_s), "PK\3\4 not really");
  ASSERT_TRUE(WriteZip(dir.filePath(u"evil.wsz"_s), {{"main.bmp", Bmp(spMain)}, {"../x.bmp", "x"}}));
  for (const char* name : {"broken.wsz", "evil.wsz", "missing.wsz"}) {
    // Each round reloads the full generated skin first, so the built-in main picture afterwards
    // shows that the failed load dropped it.
    ASSERT_EQ(skin.LoadSkinArchive(dir.filePath(u"gen.wsz"_s)), 0);
    EXPECT_EQ(skin.LoadSkinArchive(dir.filePath(QString::fromLatin1(name))), -1) << name;
    EXPECT_FALSE(skin.LoadError().isEmpty()) << name;
    EXPECT_EQ(skin.Picture(spMain), BuiltinSkinPicture(spMain).convertToFormat(QImage::Format_RGB32)) << name;
  }
  ASSERT_EQ(skin.LoadSkinArchive(dir.filePath(u"gen.wsz"_s)), 0);
  ASSERT_TRUE(WriteZip(dir.filePath(u"bad.wsz"_s), {{"main.bmp", "not a bitmap"}, {"text.bmp", Bmp(spText, {4000, 6})}}));
  // Bad pictures inside an archive do not fail the load: the undecodable main.bmp and the
  // 4000-wide text.bmp are both skipped, and the pictures from gen.wsz stay.
  ASSERT_EQ(skin.LoadSkinArchive(dir.filePath(u"bad.wsz"_s)), 0);
  EXPECT_EQ(skin.Picture(spMain).pixel(3, 3), Code(spMain, 3, 3));  // kept
  EXPECT_EQ(skin.Picture(spText).width(), 155);
}

TEST(WinampSkinBuiltin, EveryPictureIsThere) {
  for (int p = 0; p < spCount; ++p)
    EXPECT_EQ(BuiltinSkinPicture(TSkinPicture(p)).size(), p == spBalance ? QSize(0, 0) : kSizes[p]) << p;
  TWinampSkin skin;
  EXPECT_TRUE(skin.BalanceFromVolume());
  EXPECT_EQ(skin.Image().size(), QSize(275, 116));
}

}  // namespace
