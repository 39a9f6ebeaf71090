#pragma once
// "Choose encoding destination": the mask that names the new files (with placeholder buttons
// and a folder chooser), the output format with its settings and summary, "Level Volume", and
// the tracks with the file each one becomes. Ok keeps the mask in the list's history, the
// format and leveling in the settings, and leaves only the checked tracks.
#include <QAbstractTableModel>
#include <QDialog>
#include <vector>

#include "cdaudio/FormatSettings.h"
#include "formats/Masks.h"
#include "library/SongData.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QTableView;

class TChooseFormatModel : public QAbstractTableModel {
 public:
  enum TColumn { colOutput, colSource, colCount };
  explicit TChooseFormatModel(const std::vector<TSongListData*>& songs);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  void Recompute(const QString& mask, const TFormatSettings& settings);
  std::vector<TSongListData*> Checked() const;

 private:
  struct Row {
    TSongRef song;
    QString output;
    bool checked = true;
  };
  std::vector<Row> rows_;
};

class TFChooseFormat : public QDialog {
 public:
  // rip: the folder prompt and a relative mask's folder are those of ripping.
  TFChooseFormat(const std::vector<TSongListData*>& songs, const TFormatSettings& settings, TMaskList list, bool rip,
                 QWidget* parent = nullptr);

  QComboBox* MaskBox() const { return mask_; }
  QComboBox* FormatBox() const { return format_; }
  QCheckBox* LevelBox() const { return level_; }
  QPlainTextEdit* Summary() const { return summary_; }
  TChooseFormatModel& Model() { return model_; }
  // "&Settings": the chosen format's own dialog.
  void ConfigureFormat();
  // The folder button: a chosen folder replaces the mask's folder part.
  void ChooseDestination();

  // After Ok: the mask (%-form), the settings with the chosen format and leveling, the
  // checked tracks. The mask joins the front of its list.
  QString Mask() const;
  const TFormatSettings& Settings() const { return settings_; }
  std::vector<TSongListData*> CheckedTracks() const { return model_.Checked(); }
  void accept() override;

 private:
  void refresh();
  TChooseFormatModel model_;
  TFormatSettings settings_;
  TMaskList list_;
  bool rip_;
  QString firstFolder_;
  QComboBox* mask_;
  QComboBox* format_;
  QCheckBox* level_;
  QPlainTextEdit* summary_;
  QTableView* grid_;
};

// Runs the dialog: 0 confirmed (songs cut to the checked tracks, mask and settings taken), -1
// cancelled.
int ChooseFormat(std::vector<TSongListData*>& songs, QString& mask, TFormatSettings& settings, bool rip, TMaskList list,
                 QWidget* parent);
