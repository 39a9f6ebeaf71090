#pragma once
// "Audio CD burning wizard": the selected tracks in CD order (dragged into place, with the total
// time and "Level volume of all tracks"), their CD-Text, and the burn settings with the target —
// a CD writer found by libburn or "Image file (BIN/CUE)…". Finish stores the settings of the
// section "Burn" and hands back the job and its target.
//
// The drives are scanned on a thread of their own while the first pages are shown.
//
// Threads: main thread.
#include <QWizard>
#include <future>
#include <map>
#include <memory>
#include <vector>

#include "cdaudio/CdBurn.h"
#include "cdaudio/LibburnDrive.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class TBurnWizard : public QWizard {
 public:
  TBurnWizard(const TSongRefs& tracks, QWidget* parent = nullptr);
  ~TBurnWizard() override;

  // After Finish: the job as confirmed and where it goes.
  TBurnJob Job() const;
  std::unique_ptr<TBurnTarget> Target() const;

  // The tracks in the order shown (for tests).
  TSongRefs Order() const;
  QTreeWidget* TrackList() const { return tracks_; }
  QComboBox* DriveBox() const { return drive_; }
  QLineEdit* ImagePath() const { return image_; }

  bool validateCurrentPage() override;
  void initializePage(int id) override;

 private:
  enum { pgWelcome, pgTracks, pgCdText, pgSettings };
  void renumber();
  void targetChanged();
  void takeDrives();
  void readCdText();  // the edited texts into texts_

  TSongRefs songs_;
  std::map<const TSongListData*, std::pair<QString, QString>> texts_;  // artist, title of each track
  std::future<std::vector<TBurnDrive>> scan_;
  QString scanError_;
  std::vector<TBurnDrive> drives_;
  bool drivesTaken_ = false;

  QTreeWidget* tracks_;
  QLabel* total_;
  QCheckBox* level_;
  QCheckBox* cdText_;
  QLineEdit* discArtist_;
  QLineEdit* discTitle_;
  QTreeWidget* textList_;
  QComboBox* drive_;
  QComboBox* speed_;
  QLineEdit* image_;
  QPushButton* browse_;
  QButtonGroup* mode_;
  QButtonGroup* method_;
  QButtonGroup* finalization_;
  QCheckBox* underrun_;
  QCheckBox* eject_;
};

// The wizard for tracks, then the job on a worker. False when cancelled or nothing started
// (no tracks: "Please select songs to be burnt.").
bool RunBurnWizard(const TSongRefs& tracks, const TBurnEnvironment& env, QWidget* parent);
