#pragma once
// "Import Freedb Album data": the discs looked up ("Media queried"), the focused disc's matches
// with a check mark on the one to apply ("Select Album from Freedb"), and the focused match's
// tracks. Focusing or checking a match makes it the disc's ChosenMatch; unchecking it leaves
// the disc without one (nothing applied to it). Remembers its size as "FCDDBResults".
#include <QDialog>

#include "cdaudio/CddbTypes.h"

class QTreeWidget;
class QTreeWidgetItem;

class TFCDDBResults : public QDialog {
 public:
  explicit TFCDDBResults(TQueryCDDB& query, QWidget* parent = nullptr);
  ~TFCDDBResults() override;

  QTreeWidget* MediaList() const { return media_; }
  QTreeWidget* MatchList() const { return matches_; }
  QTreeWidget* TrackList() const { return tracks_; }

 private:
  void ShowDisc(int disc);
  void ShowTracks();
  void MatchChecked(QTreeWidgetItem* item);

  TQueryCDDB& query_;
  QTreeWidget* media_;
  QTreeWidget* matches_;
  QTreeWidget* tracks_;
  int disc_ = -1;
  bool filling_ = false;
};

// Shows the dialog modally: 0 "&Ok", -1 "&Cancel".
int ShowFreedbResults(TQueryCDDB& query);
// Makes the look-ups ask through this dialog.
void InstallFreedbResultsDialog();
