/*
 * Settings dialogs for four output formats. ConfigureFormat picks a dialog by the settings'
 * dynamic type, and Run shows it modally, copying its Settings() back only on OK. Each dialog
 * keeps the settings it was given in settings_ and fills combo boxes whose item data are the
 * values, so Settings() starts from that copy and overwrites only what the controls hold. The MP3
 * and WMA dialogs check the combination in accept before closing.
 */
#include "ui/FormatSettingsDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Comps/DialogService.h"

namespace {
QComboBox* Combo(QWidget* parent, const char* name) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  return c;
}

// Items with their values as data; the item of value selected (else the first).
template <typename Values>
void Fill(QComboBox* c, const Values& values, int selected, const QString& suffix = {}) {
  for (int v : values) c->addItem(QString::number(v) + suffix, v);
  // findData gives −1 for a value that is not listed, so the first item is chosen then, e.g.
  // selected 7 among 0..5 selects 0.
  c->setCurrentIndex(std::max(0, c->findData(selected)));
}

// Reads the item data and not the text, so items relabelled "-" or given a suffix still give their
// number.
int Value(const QComboBox* c) { return c->currentData().toInt(); }

void Select(QComboBox* c, int value) {
  const int i = c->findData(value);
  // Unlike Fill, a value that is not listed leaves the current item as it is.
  if (i >= 0) c->setCurrentIndex(i);
}

QComboBox* ModeCombo(QWidget* parent, int mode) {
  QComboBox* c = Combo(parent, "Mode");
  c->addItem(QStringLiteral("Mono"), 1);
  c->addItem(QStringLiteral("Stereo"), 2);
  Select(c, mode);
  return c;
}

void AddButtons(QDialog* d, QLayout* layout) {
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
  layout->addWidget(box);
}

// Runs a dialog and copies its settings into the caller's when confirmed.
template <typename Dialog, typename Settings>
int Run(Settings& settings, QWidget* parent) {
  Dialog d(settings, parent);
  // Returns −1 on Cancel and leaves the caller's settings unchanged.
  if (d.exec() != QDialog::Accepted) return -1;
  settings = d.Settings();
  return 0;
}
}  // namespace

int ConfigureFormat(TGenFormatSettings& settings, QWidget* parent) {
  if (auto* mp3 = dynamic_cast<TMP3Settings*>(&settings)) return Run<TFMP3Settings>(*mp3, parent);
  if (auto* ogg = dynamic_cast<TOggSettings*>(&settings)) return Run<TFOggSettings>(*ogg, parent);
  if (auto* wma = dynamic_cast<TWMASettings*>(&settings)) return Run<TFWMASettings>(*wma, parent);
  if (auto* wav = dynamic_cast<TWAVSettings*>(&settings)) return Run<TFWAVSettings>(*wav, parent);
  // Settings of any other type also give −1, the same as Cancel.
  return -1;
}

// ---- MP3 ----

TFMP3Settings::TFMP3Settings(const TMP3Settings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setObjectName(QStringLiteral("FMP3Settings"));
  setWindowTitle(QStringLiteral("MP3 settings"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);

  type = Combo(this, "BitrateType");
  // Items cover each bitrate type from mbtConstant to mbtAverage, with the type as data.
  for (int t = mbtConstant; t <= mbtAverage; ++t) type->addItem(MP3BitrateTypeName(t), t);
  Select(type, settings.MP3BitrateType);
  form->addRow(QStringLiteral("Bitrate type:"), type);
  bitrate = Combo(this, "Bitrate");
  bitrateLabel = new QLabel(this);
  form->addRow(bitrateLabel, bitrate);
  // 0 heads both limit lists; its label is replaced by "-" below while its data stays 0.
  std::vector<int> limits{0};
  limits.insert(limits.end(), MP3Bitrates().begin(), MP3Bitrates().end());
  minBitrate = Combo(this, "MinBitrate");
  maxBitrate = Combo(this, "MaxBitrate");
  Fill(minBitrate, limits, settings.MP3MinBitRate);
  Fill(maxBitrate, limits, settings.MP3MaxBitRate);
  minBitrate->setItemText(0, QStringLiteral("-"));
  maxBitrate->setItemText(0, QStringLiteral("-"));
  form->addRow(QStringLiteral("Minimal bitrate:"), minBitrate);
  form->addRow(QStringLiteral("Maximal bitrate:"), maxBitrate);
  mode = Combo(this, "Mode");
  for (int m = 0; m < 4; ++m) mode->addItem(MP3ModeName(m), m);
  Select(mode, settings.MP3Mode);
  form->addRow(QStringLiteral("Mode:"), mode);
  sampleRate = Combo(this, "SampleRate");
  sampleRate->addItem(QStringLiteral("Same as source"), 0);
  // "Same as source" (data 0) is added before Fill, so the rates follow it and a stored 0 selects
  // it.
  Fill(sampleRate, std::array{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}, settings.MP3SampleRate);
  form->addRow(QStringLiteral("Sample rate:"), sampleRate);

  auto* presetBox = new QGroupBox(QStringLiteral("Encoding quality"), this);
  auto* presetLayout = new QVBoxLayout(presetBox);
  preset = Combo(presetBox, "Preset");
  for (int p = 0; p < kMP3PresetCount; ++p) preset->addItem(MP3PresetName(p), p);
  Select(preset, settings.MP3Quality);
  presetLayout->addWidget(preset);
  presetLayout->addWidget(new QLabel(QStringLiteral("Can override some other settings!"), presetBox));
  presetHint = new QLabel(presetBox);
  presetHint->setObjectName(QStringLiteral("PresetHint"));
  presetLayout->addWidget(presetHint);
  layout->addWidget(presetBox);
  AddButtons(this, layout);

  // CRLF line ends in the hint are turned into LF for the label.
  const auto showHint = [this] { presetHint->setText(MP3PresetHint(Value(preset)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))); };
  connect(preset, &QComboBox::currentIndexChanged, this, showHint);
  connect(type, &QComboBox::currentIndexChanged, this, [this] { typeChanged(); });
  showHint();
  // Run once to fill the shared box and the hint for the initial values. No "type" property is set
  // yet, so nothing is saved back on this first call.
  typeChanged();
}

void TFMP3Settings::typeChanged() {
  // The one box holds the constant bitrate, the VBR quality or the average bitrate by type;
  // the values of the other types are kept in settings_ meanwhile.
  const int previous = bitrate->property("type").isValid() ? bitrate->property("type").toInt() : -1;
  // Example: switching from constant to variable first stores the shown bitrate in MP3BitRate,
  // then refills the box with 0..9 and selects MP3VBRQuality.
  if (previous == mbtConstant) settings_.MP3BitRate = Value(bitrate);
  if (previous == mbtVariable) settings_.MP3VBRQuality = Value(bitrate);
  if (previous == mbtAverage) settings_.MP3ABR = Value(bitrate);
  const int t = Value(type);
  bitrate->clear();
  if (t == mbtVariable) {
    bitrateLabel->setText(QStringLiteral("VBR Quality:"));
    Fill(bitrate, std::array{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, settings_.MP3VBRQuality);
  } else {
    bitrateLabel->setText(t == mbtAverage ? QStringLiteral("Avg. Bitrate:") : QStringLiteral("Bitrate:"));
    Fill(bitrate, MP3Bitrates(), t == mbtAverage ? settings_.MP3ABR : settings_.MP3BitRate);
  }
  // Records which type the box now holds, so the next switch saves its value into the right field.
  bitrate->setProperty("type", t);
  // The minimum and maximum bitrates apply only to the variable and average types.
  minBitrate->setEnabled(t != mbtConstant);
  maxBitrate->setEnabled(t != mbtConstant);
}

TMP3Settings TFMP3Settings::Settings() const {
  TMP3Settings s = settings_;
  s.MP3BitrateType = Value(type);
  // The shared box's value goes into the field of the current type; the other two keep the values
  // typeChanged stored in settings_.
  if (s.MP3BitrateType == mbtVariable) s.MP3VBRQuality = Value(bitrate);
  else if (s.MP3BitrateType == mbtAverage) s.MP3ABR = Value(bitrate);
  else s.MP3BitRate = Value(bitrate);
  s.MP3MinBitRate = Value(minBitrate);
  s.MP3MaxBitRate = Value(maxBitrate);
  s.MP3Mode = Value(mode);
  s.MP3SampleRate = Value(sampleRate);
  s.MP3Quality = Value(preset);
  return s;
}

void TFMP3Settings::accept() {
  // On an invalid combination the dialog stays open, so exec in Run does not return until the user
  // changes it or cancels.
  if (!ValidateMP3Settings(Settings())) {
    MessageDialog(QStringLiteral("This combination of MP3 format settings is not allowed. Select another one please."),
                  mtWarning, Btn(mbOK));
    return;
  }
  QDialog::accept();
}

// ---- Ogg Vorbis ----

TFOggSettings::TFOggSettings(const TOggSettings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setObjectName(QStringLiteral("FOggSettings"));
  setWindowTitle(QStringLiteral("OGG Format Settings"));
  auto* layout = new QVBoxLayout(this);
  byQuality = new QRadioButton(QStringLiteral("by Quality (recommended)"), this);
  byBitrate = new QRadioButton(QStringLiteral("by Bitrate"), this);
  (settings.OGGType == 1 ? byBitrate : byQuality)->setChecked(true);

  layout->addWidget(byQuality);
  auto* qualityRow = new QHBoxLayout;
  slider = new QSlider(Qt::Horizontal, this);
  // Positions are −10 × quality: quality −1..10 maps to 10..−100, e.g. 5 → −50. Inverted
  // appearance puts better quality on the right.
  slider->setRange(-100, 10);
  slider->setInvertedAppearance(true);  // better quality to the right
  quality = new QLineEdit(this);
  quality->setObjectName(QStringLiteral("Quality"));
  estimate = new QLabel(this);
  qualityRow->addWidget(slider, 1);
  qualityRow->addWidget(quality);
  qualityRow->addWidget(estimate);
  layout->addLayout(qualityRow);

  layout->addWidget(byBitrate);
  auto* form = new QFormLayout;
  const auto spin = [this](int value) {
    auto* s = new QSpinBox(this);
    s->setRange(8, 500);
    s->setSuffix(QStringLiteral(" kbit/s"));
    s->setValue(value);
    return s;
  };
  bitrate = spin(settings.OGGBitRate);
  minBitrate = spin(settings.OGGMinBitRate);
  maxBitrate = spin(settings.OGGMaxBitRate);
  limitMin = new QCheckBox(QStringLiteral("Minimal bitrate:"), this);
  limitMax = new QCheckBox(QStringLiteral("Maximal bitrate:"), this);
  limitMin->setChecked(settings.OGGLimitMin);
  limitMax->setChecked(settings.OGGLimitMax);
  form->addRow(QStringLiteral("Bitrate:"), bitrate);
  form->addRow(limitMin, minBitrate);
  form->addRow(limitMax, maxBitrate);
  layout->addLayout(form);

  channels = Combo(this, "Channels");
  channels->addItem(QStringLiteral("Same as source"), 0);
  channels->addItem(QStringLiteral("Mono"), 1);
  channels->addItem(QStringLiteral("Stereo"), 2);
  Select(channels, settings.OGGChannels);
  auto* channelRow = new QFormLayout;
  channelRow->addRow(QStringLiteral("Channels:"), channels);
  layout->addLayout(channelRow);
  AddButtons(this, layout);

  connect(slider, &QSlider::valueChanged, this, [this](int position) {
    // Only a position that differs from the rounded current quality replaces it, so a typed 4.96
    // is not snapped to 5.0 by a slider still at −50.
    if (std::lround(-quality_ * 10) != position) setQuality(-position / 10.0);
  });
  connect(quality, &QLineEdit::editingFinished, this, [this] {
    bool ok = false;
    // A comma is accepted as the decimal point, e.g. "4,5" → 4.5; text that does not parse, or
    // gives an infinite value, resets to 5.0.
    const double q = quality->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    setQuality(ok && std::isfinite(q) ? q : 5.0);
  });
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{byQuality, byBitrate, limitMin, limitMax})
    connect(b, &QAbstractButton::toggled, this, [this] { enableControls(); });
  setQuality(settings.OGGQuality);
  enableControls();
}

void TFOggSettings::setQuality(double q) {
  // Out-of-range values are clamped, e.g. 12 → 10, shown as "10.0" with the slider at −100.
  quality_ = std::clamp(q, -1.0, 10.0);
  quality->setText(QString::number(quality_, 'f', 1));
  estimate->setText(QStringLiteral("~%1 kbs").arg(OggApproxBitrate(quality_)));
  // Blocked so that moving the slider here does not call setQuality again.
  const QSignalBlocker block(slider);
  slider->setValue(static_cast<int>(std::lround(-quality_ * 10)));
}

void TFOggSettings::enableControls() {
  const bool q = byQuality->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{slider, quality, estimate}) w->setEnabled(q);
  for (QWidget* w : std::initializer_list<QWidget*>{bitrate, limitMin, limitMax}) w->setEnabled(!q);
  // A limit's spin box is editable only in bitrate mode and while its box is checked.
  minBitrate->setEnabled(!q && limitMin->isChecked());
  maxBitrate->setEnabled(!q && limitMax->isChecked());
}

TOggSettings TFOggSettings::Settings() const {
  TOggSettings s = settings_;
  // 1 means by bitrate and 0 by quality, the same values the constructor reads.
  s.OGGType = byBitrate->isChecked() ? 1 : 0;
  // quality_ is the clamped value from the last completed edit, not the line edit's raw text.
  s.OGGQuality = quality_;
  // All three bitrates are kept whichever mode is chosen.
  s.OGGBitRate = bitrate->value();
  s.OGGMinBitRate = minBitrate->value();
  s.OGGMaxBitRate = maxBitrate->value();
  s.OGGLimitMin = limitMin->isChecked();
  s.OGGLimitMax = limitMax->isChecked();
  s.OGGChannels = Value(channels);
  return s;
}

// ---- WMA ----

TFWMASettings::TFWMASettings(const TWMASettings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setObjectName(QStringLiteral("FWMASettings"));
  setWindowTitle(QStringLiteral("WMA settings"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  sampleRate = Combo(this, "SampleRate");
  // The suffix changes only the labels; the data stays the plain number.
  Fill(sampleRate, WMASampleRates(), settings.WMASampleRate, QStringLiteral(" Hz"));
  bitrate = Combo(this, "Bitrate");
  Fill(bitrate, WMABitrates(), settings.WMABitRate, QStringLiteral(" kbit/s"));
  mode = ModeCombo(this, settings.WMAMode);
  form->addRow(QStringLiteral("Sample rate:"), sampleRate);
  form->addRow(QStringLiteral("Bitrate:"), bitrate);
  form->addRow(QStringLiteral("Mode:"), mode);
  AddButtons(this, layout);
}

TWMASettings TFWMASettings::Settings() const {
  TWMASettings s = settings_;
  s.WMASampleRate = Value(sampleRate);
  s.WMABitRate = Value(bitrate);
  s.WMAMode = Value(mode);
  return s;
}

void TFWMASettings::accept() {
  const TWMASettings s = Settings();
  // An allowed combination closes the dialog at once.
  if (WMACombinationAllowed(s.WMASampleRate, s.WMAMode, s.WMABitRate)) {
    QDialog::accept();
    return;
  }
  // Refused: the user may take a suggestion, and then looks at it before confirming.
  if (MessageDialog(QStringLiteral("This combination of values cannot be used. Can I suggest an allowed combination?"),
                    mtConfirmation, Btns(mbYes, mbNo)) != mrYes)
    return;
  // When no suggestion comes back, the controls stay as they are; Select also skips any suggested
  // value the boxes do not list.
  if (const auto allowed = SuggestWMACombination(s.WMASampleRate, s.WMAMode, s.WMABitRate)) {
    Select(sampleRate, allowed->sampleRate);
    Select(bitrate, allowed->bitrate);
    Select(mode, allowed->mode);
  }
}

// ---- WAV ----

TFWAVSettings::TFWAVSettings(const TWAVSettings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setObjectName(QStringLiteral("FWAVSettings"));
  setWindowTitle(QStringLiteral("WAV settings"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  // Mono is 1 and Stereo 2; a stored mode that is neither leaves the first item, Mono, selected.
  mode = ModeCombo(this, settings.WAVMode);
  form->addRow(QStringLiteral("Mode:"), mode);
  AddButtons(this, layout);
}

TWAVSettings TFWAVSettings::Settings() const {
  TWAVSettings s = settings_;
  // Only the mode comes from the dialog; every other field keeps the value it was given.
  s.WAVMode = Value(mode);
  return s;
}
