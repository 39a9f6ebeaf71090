#pragma once
// "Auto-Rename Files": the new path of each track from a mask (or typed by hand), its old path
// and tags; rows whose path changes are highlighted. Ok moves the checked files, the library
// following.
#include <QAbstractTableModel>
#include <QDialog>
#include <functional>
#include <vector>

#include "library/SongData.h"

class QComboBox;
class QTableView;

class TAutoRenameModel : public QAbstractTableModel {
 public:
  enum TColumn { colModify, colNewPath, colOldPath, colTitle, colArtist, colAlbum, colCount };
  explicit TAutoRenameModel(const std::vector<TSongListData*>& songs);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // New paths from mask (%-form) for the rows not typed by hand.
  void Recompute(const QString& mask);
  // The checked rows whose path changes: their tracks and new paths.
  void Checked(std::vector<TSongListData*>& songs, QStringList& targets) const;

 private:
  struct Row {
    TSongRef song;
    QString oldPath, newPath;
    QString title, artist, album;
    bool checked = true;
    bool edited = false;
  };
  std::vector<Row> rows_;
};

class TFAutoRename : public QDialog {
 public:
  TFAutoRename(const std::vector<TSongListData*>& songs, QWidget* parent = nullptr);
  QComboBox* MaskBox() const { return mask_; }
  TAutoRenameModel& Model() { return model_; }
  // "Choose a destination folder for renamed tracks.": the chosen folder replaces the mask's
  // leading plain folders, and prefixes masks picked from the list afterwards.
  void ChooseDestination();
  // What Ok does: keeps the mask and starts moving the checked files; finished (main thread)
  // gets the number moved. False when nothing was started.
  bool Apply(std::function<void(int moved)> finished = {});

 private:
  void recompute();
  TAutoRenameModel model_;
  QString firstFolder_;  // where a relative mask starts for the destination browser
  QString destination_;  // a folder the user chose, or empty
  QComboBox* mask_;
  QTableView* grid_;
};
