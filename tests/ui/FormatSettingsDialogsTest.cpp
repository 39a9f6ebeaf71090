// The format settings dialogs: what they refuse, what they suggest, and what they give back.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "support/TestSupport.h"
#include "ui/FormatSettingsDialogs.h"

namespace {
// Picks the entry whose item data equals the value; the assertion fails the test when no entry has
// it, but it only leaves this helper, so the caller goes on with the box unchanged.
void Choose(QComboBox* c, int value) {
  ASSERT_GE(c->findData(value), 0) << value;
  c->setCurrentIndex(c->findData(value));
}
}  // namespace

TEST(FormatSettingsDialogs, WMARefusesAndSuggestsAnAllowedCombination) {
  auto dialogs = ScriptedDialogs::Install();
  struct Case {
    int rate, mode, bitrate;
    int answer;
    int sRate, sMode, sBitrate;  // what the dialog shows afterwards
  };
  // Traced: 11025 Hz, mode 2, 10 kbps is answered with 22050 Hz at 32 kbps in the same mode; 44100
  // Hz at 32 kbps is kept by switching to mode 1; answering No leaves 16000, 1, 16 as chosen.
  const Case cases[] = {
      {11025, 2, 10, mrYes, 22050, 2, 32},
      {44100, 2, 32, mrYes, 44100, 1, 32},  // the other mode takes it
      {16000, 1, 16, mrNo, 16000, 1, 16},   // no: left as chosen
  };
  for (const Case& c : cases) {
    dialogs->asked.clear();
    TFWMASettings d{TWMASettings()};
    Choose(d.sampleRate, c.rate);
    Choose(d.mode, c.mode);
    Choose(d.bitrate, c.bitrate);
    dialogs->answer(c.answer);
    // A disallowed combination makes accept() ask one confirmation and keeps the dialog open,
    // whatever the answer.
    d.accept();
    EXPECT_NE(d.result(), QDialog::Accepted);  // stays open either way
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].text,
              QStringLiteral("This combination of values cannot be used. Can I suggest an allowed combination?"));
    EXPECT_EQ(dialogs->asked[0].kind, mtConfirmation);
    const TWMASettings shown = d.Settings();
    EXPECT_EQ(std::tuple(shown.WMASampleRate, shown.WMAMode, shown.WMABitRate), std::tuple(c.sRate, c.sMode, c.sBitrate));
    // Once the suggestion is in the boxes, a second accept() closes the dialog without asking
    // again, so the count of questions stays at one.
    if (c.answer == mrYes) {
      d.accept();
      EXPECT_EQ(d.result(), QDialog::Accepted);
      EXPECT_EQ(dialogs->asked.size(), 1u);
    }
  }
}

TEST(FormatSettingsDialogs, MP3RefusesContradictingLimitsAndSwitchesItsBitrateBox) {
  auto dialogs = ScriptedDialogs::Install();
  TMP3Settings s;
  s.MP3ABR = 192;
  s.MP3VBRQuality = 4;
  TFMP3Settings d(s);
  EXPECT_EQ(d.bitrateLabel->text(), QStringLiteral("Bitrate:"));
  EXPECT_FALSE(d.minBitrate->isEnabled());
  // Switching the type relabels the bitrate box and fills it from the setting it now edits: the
  // VBR quality (4), then the average bitrate (192).
  Choose(d.type, mbtVariable);
  EXPECT_EQ(d.bitrateLabel->text(), QStringLiteral("VBR Quality:"));
  EXPECT_EQ(d.bitrate->currentData().toInt(), 4);
  Choose(d.type, mbtAverage);
  EXPECT_EQ(d.bitrateLabel->text(), QStringLiteral("Avg. Bitrate:"));
  EXPECT_EQ(d.bitrate->currentData().toInt(), 192);
  Choose(d.minBitrate, 128);
  // A maximum of 160 below the 192 average, with a minimum of 128, is refused with the error
  // message below.
  Choose(d.maxBitrate, 160);  // below the average
  d.accept();
  EXPECT_NE(d.result(), QDialog::Accepted);
  ASSERT_EQ(dialogs->asked.size(), 1u);
  EXPECT_EQ(dialogs->asked[0].text,
            QStringLiteral("This combination of MP3 format settings is not allowed. Select another one please."));
  Choose(d.maxBitrate, 256);
  // Preset 3's hint names its own limits, here a maximal bitrate of 160, independent of the 256
  // just chosen.
  Choose(d.preset, 3);
  EXPECT_TRUE(d.presetHint->text().contains(QStringLiteral("Maximal bitrate: 160")));
  d.accept();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  const TMP3Settings out = d.Settings();
  EXPECT_EQ(out.MP3BitrateType, mbtAverage);
  EXPECT_EQ(out.MP3ABR, 192);
  EXPECT_EQ(out.MP3VBRQuality, 4);
  // Only the average bitrate is edited in this mode; the constant bitrate is still expected to
  // come back as 128.
  EXPECT_EQ(out.MP3BitRate, 128);
  EXPECT_EQ(std::tuple(out.MP3MinBitRate, out.MP3MaxBitRate, out.MP3Quality), std::tuple(128, 256, 3));
}

TEST(FormatSettingsDialogs, OggQualityBoxSliderAndEstimateFollowEachOther) {
  TFOggSettings d{TOggSettings()};
  // The slider holds the quality times -10, so -50 is quality 5, for which the estimate reads ~160
  // kbs.
  EXPECT_EQ(d.slider->value(), -50);
  EXPECT_EQ(d.estimate->text(), QStringLiteral("~160 kbs"));
  // Typed text is clamped to -1..10, and text that is no number gives 5.0, not the previous -1;
  // the slider then shows round(-quality × 10), e.g. 2.5 gives -25.
  const std::pair<const char*, double> typed[] = {{"2.5", 2.5}, {"12", 10.0}, {"-3", -1.0}, {"abc", 5.0}};
  for (const auto& [text, quality] : typed) {
    d.quality->setText(QLatin1String(text));
    Q_EMIT d.quality->editingFinished();
    EXPECT_DOUBLE_EQ(d.Settings().OGGQuality, quality) << text;
    EXPECT_EQ(d.slider->value(), static_cast<int>(std::lround(-quality * 10))) << text;
    EXPECT_EQ(d.estimate->text(), QStringLiteral("~%1 kbs").arg(OggApproxBitrate(quality)));
  }
  // The other way round: slider -75 sets quality 7.5 and writes "7.5" into the box.
  d.slider->setValue(-75);
  EXPECT_DOUBLE_EQ(d.Settings().OGGQuality, 7.5);
  EXPECT_EQ(d.quality->text(), QStringLiteral("7.5"));
}
