#pragma once
// The commands that make new audio files of tracks: "Con&vert Audio Format..." (the format and
// destination chosen in a dialog), the send-to folders of the encode masks, "Save Previe&w",
// "&Rip Audio CD...", "&Analyze Volume", "Burn &Audio CD..."; and the freedb look-ups of audio CDs. Each runs on a worker with a
// progress display.
//
// Threads: main thread.
#include <QObject>
#include <QString>
#include <functional>

#include "library/SongData.h"

class QAction;
class QWidget;
class TAppCore;
struct TConvertEnvironment;

class TConversionCommands : public QObject {
 public:
  // tracks: what the commands act on (the selection of the list that has the focus).
  TConversionCommands(TAppCore& core, std::function<TSongRefs()> tracks, QWidget* window);

  QAction* ConvertAction() const { return convert_; }
  QAction* PreviewAction() const { return preview_; }
  QAction* RipAction() const { return rip_; }
  QAction* FreedbSelectedAction() const { return freedbSelected_; }
  QAction* FreedbAllAction() const { return freedbAll_; }
  QAction* AnalyzeAction() const { return analyze_; }
  QAction* BurnAction() const { return burn_; }

  // The dialog for the tracks, then the job. False when cancelled or nothing started.
  bool ConvertWithDialog(const TSongRefs& tracks);
  // The job with the conversion settings and a mask, without asking (Send to > Folder (Convert)).
  bool ConvertByMask(const TSongRefs& tracks, const QString& mask);
  bool MakePreviews(const TSongRefs& tracks);
  // "&Rip Audio CD...": the tracks of the first audio CD present (a drive, or an image that
  // stands in for one), the format and destination chosen as for a conversion; a rip log is
  // written next to the files.
  bool RipAudioCd();
  // "Get Album Info from &Freedb": the audio CD of the selected tracks; "Query freedb for all
  // not yet described CDs": every audio CD of the library not looked up yet.
  bool QueryFreedbForTracks(const TSongRefs& tracks);
  bool QueryFreedbForAll();
  // "&Analyze Volume": the tracks' loudness measured on a worker and stored for leveling.
  bool AnalyzeVolume(const TSongRefs& tracks);
  // "Burn &Audio CD...": the burning wizard for the tracks, then the burn on a worker.
  bool BurnAudioCd(const TSongRefs& tracks);

 private:
  bool environment(TConvertEnvironment& env) const;
  TAppCore& core_;
  std::function<TSongRefs()> tracks_;
  QWidget* window_;
  QAction* convert_;
  QAction* preview_;
  QAction* analyze_;
  QAction* burn_;
  QAction* rip_;
  QAction* freedbSelected_;
  QAction* freedbAll_;
};
