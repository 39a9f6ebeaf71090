#pragma once
// "Auto-Tag from Filename": two grid rows per track, what it has (grey) and what the chosen
// mask reads from its path (checked, editable, changed cells highlighted). Ok stores the
// checked proposals.
#include <QAbstractTableModel>
#include <QDialog>
#include <vector>

#include "library/SongData.h"
#include "scanning/TrackEdits.h"

class QCheckBox;
class QComboBox;
class QTableView;

class TAutoTagModel : public QAbstractTableModel {
 public:
  enum TColumn { colModify, colTitle, colArtist, colAlbum, colTrack, colGenre, colYear, colPath, colCount };
  explicit TAutoTagModel(const std::vector<TSongListData*>& songs);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Proposals from mask (%-form) for every track; fields the user typed stay.
  void Recompute(const QString& mask, const TAutoTagOptions& options);
  // The checked tracks whose proposal differs, with it taken in (not stored yet).
  std::vector<TSongListData*> ApplyChecked();

 private:
  struct Row {
    TSongRef song;
    TTagFields current, proposal;
    bool checked = true;
    unsigned edited = 0;  // bit per column typed by the user
  };
  static QString FieldText(const TTagFields& f, int column);
  std::vector<Row> rows_;
};

class TFAutoTag : public QDialog {
 public:
  TFAutoTag(const std::vector<TSongListData*>& songs, QWidget* parent = nullptr);
  QComboBox* MaskBox() const { return mask_; }
  QCheckBox* UpdateEmptyOnlyBox() const { return emptyOnly_; }
  QCheckBox* RemoveUnderscoresBox() const { return underscores_; }
  TAutoTagModel& Model() { return model_; }
  // What Ok does: keeps the options and the mask, stores the checked proposals. The number of
  // tracks changed.
  int Apply();

 private:
  void recompute();
  TAutoTagModel model_;
  QComboBox* mask_;
  QCheckBox* emptyOnly_;
  QCheckBox* underscores_;
  QTableView* grid_;
};
