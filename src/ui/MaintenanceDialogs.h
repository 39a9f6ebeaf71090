#pragma once
// The dialogs of library maintenance: "Database management" (the tasks to run, each shown while
// it runs), "Create Multi-Artist Albums" (the albums to join, their names and album artists)
// and "Album properties" (the album artist, name and comment tracks move to).
#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

#include "library/LibraryMaintenance.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

class TFDatabaseManagement : public QDialog {
 public:
  // The tasks in the order they run.
  enum TTask { tMultiArtist, tUnusedAlbums, tUnusedArtists, tCachedFiles, tPreviewFiles, tCompact, tCount };
  explicit TFDatabaseManagement(QWidget* parent = nullptr);
  QCheckBox* Task(TTask task) const { return tasks_[task]; }
  // Runs the checked tasks in order, each highlighted while it runs; run(task) does one.
  void RunChecked(const std::function<void(TTask)>& run);

 private:
  QCheckBox* tasks_[tCount] = {};
};

class TFMultiArtistAlbums : public QDialog {
 public:
  TFMultiArtistAlbums(std::vector<TAlbumData>& candidates, QWidget* parent = nullptr);
  // The checked candidates, with the names and artists as edited.
  std::vector<TAlbumData> Checked() const;
  QListWidget* List() const { return list_; }

 private:
  void show(int row);
  std::vector<TAlbumData>& candidates_;
  QListWidget* list_;
  QListWidget* tracks_;
  QLineEdit* artist_;
  QLineEdit* album_;
  int current_ = -1;
};

class TFAlbumProperties : public QDialog {
 public:
  TFAlbumProperties(const TAlbumChoice& proposed, QWidget* parent = nullptr);
  QString Artist() const;
  QString Album() const;
  // The comment when it was changed, none when it stays as stored.
  std::optional<QString> Comment() const;

 private:
  QLineEdit* artist_;
  QLineEdit* album_;
  QPlainTextEdit* comment_;
  QString storedComment_;
};
