#pragma once
// The settings dialogs of the output formats: "MP3 settings", "OGG Format Settings",
// "WMA settings" and "WAV settings". Each starts from a copy of the settings and gives them back
// through Settings() once confirmed; a combination the encoder cannot take is refused with a
// message through the dialog service and the dialog stays open.
#include <QDialog>

#include "cdaudio/FormatSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QSpinBox;

// Shows the dialog of the settings' format and takes the values when confirmed: 0 confirmed,
// -1 cancelled (or a format without a dialog).
int ConfigureFormat(TGenFormatSettings& settings, QWidget* parent);

class TFMP3Settings : public QDialog {
 public:
  TFMP3Settings(const TMP3Settings& settings, QWidget* parent = nullptr);
  TMP3Settings Settings() const;
  void accept() override;

  QComboBox *type, *bitrate, *minBitrate, *maxBitrate, *mode, *sampleRate, *preset;
  QLabel *bitrateLabel, *presetHint;

 private:
  void typeChanged();
  TMP3Settings settings_;
};

class TFOggSettings : public QDialog {
 public:
  TFOggSettings(const TOggSettings& settings, QWidget* parent = nullptr);
  TOggSettings Settings() const;

  QRadioButton *byQuality, *byBitrate;
  QSlider* slider;  // -100 .. 10: quality = -position / 10
  QLineEdit* quality;
  QLabel* estimate;  // "~%d kbs"
  QSpinBox *bitrate, *minBitrate, *maxBitrate;
  QCheckBox *limitMin, *limitMax;
  QComboBox* channels;

 private:
  void setQuality(double q);
  void enableControls();
  TOggSettings settings_;
  double quality_ = 5.0;
};

class TFWMASettings : public QDialog {
 public:
  TFWMASettings(const TWMASettings& settings, QWidget* parent = nullptr);
  TWMASettings Settings() const;
  void accept() override;

  QComboBox *sampleRate, *bitrate, *mode;

 private:
  TWMASettings settings_;
};

class TFWAVSettings : public QDialog {
 public:
  TFWAVSettings(const TWAVSettings& settings, QWidget* parent = nullptr);
  TWAVSettings Settings() const;

  QComboBox* mode;

 private:
  TWAVSettings settings_;
};
