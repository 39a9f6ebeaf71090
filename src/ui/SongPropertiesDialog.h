#pragma once
// The track properties dialog ("Song properties"): one track's fields to edit, or the fields
// several tracks share, with a check box beside each that says which fields go to every one of
// them (editing a field checks its box); the technical data read-only. It runs modally on the
// track list's tracks, or as a window on top of the others that follows the list's focused
// track. One track also has its picture on the "Picture" page.
#include <QDialog>
#include <array>
#include <functional>

#include "library/SongData.h"
#include "ui/SongPropertyFields.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QPushButton;
class TCoverArtView;

// From the row holding song, step rows on (negative: back). With move the list focuses and
// selects that row. The row's song, or null when there is no such row.
using TSongStepper = std::function<TSongListData*(TSongListData* song, int step, bool move)>;

class TFSongProperties : public QDialog {
  Q_OBJECT
 public:
  enum class TMode {
    Dialog,     // Ok, Cancel, "&Update", previous and next (one track), "Stay on &top"
    Following,  // on top, not modal: "&Close" and "&Update"
  };
  // songs: the tracks shown and edited (their records take the changes). Two or more show
  // what they share; a following window shows one.
  TFSongProperties(TSongRefs songs, TMode mode, QWidget* parent = nullptr);

  // Where "Update & Previous song" and "Update & Next song" go (one track only).
  void SetStepper(TSongStepper stepper);
  // Shows another track (one-track dialogs); edits not applied are dropped.
  void ShowSong(TSongListData* song);
  // Applies the checked fields (with one track: the edited ones) to every track: the files
  // move first, then the values are taken in and the tracks stored. The fields are shown afresh.
  void Apply();

  const TSongRefs& Songs() const { return songs_; }
  bool SeveralSongs() const { return several_; }
  // "Stay on &top" was pressed: the caller opens the following window.
  bool FollowRequested() const { return followRequested_; }

  QWidget* Editor(TPropField field) const { return fields_[Index(field)].editor; }
  QCheckBox* Check(TPropField field) const { return fields_[Index(field)].check; }
  TCoverArtView* Picture() const { return picture_; }  // null for several tracks
  QString FieldText(TPropField field) const;
  void SetFieldText(TPropField field, const QString& text);

 Q_SIGNALS:
  // The tracks were changed (stored, moved or retagged by a tool).
  void Applied();

 private:
  struct TField {
    QWidget* editor = nullptr;
    QCheckBox* check = nullptr;
  };
  static int Index(TPropField field) { return static_cast<int>(field); }
  QWidget* fieldsPage(std::initializer_list<TPropField> fields);
  QWidget* infoPage(const std::vector<std::pair<QString, std::function<QString(TSongListData&)>>>& rows);
  QWidget* makeEditor(TPropField field);
  QWidget* picturePage();
  void buildButtons(class QVBoxLayout* layout);
  void load();
  void updateSteps();  // previous and next enabled where the list has a row
  void step(int by);
  void runTool(bool rename);

  TSongRefs songs_;
  TSongRef shown_;  // the one track, or the record combining several
  const TMode mode_;
  const bool several_;
  TSongStepper stepper_;
  std::array<TField, kPropFieldCount> fields_{};
  std::vector<std::pair<QLabel*, std::function<QString(TSongListData&)>>> info_;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  TCoverArtView* picture_ = nullptr;  // one track only
  bool loading_ = false;
  bool followRequested_ = false;
};
