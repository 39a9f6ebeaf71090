/*
 * Each action made in the constructor calls the track provider when it is triggered and hands the
 * result to one command method. Commands that decode audio first need a TConvertEnvironment, which
 * environment builds from the player's engine; without an engine they show an error and return
 * false. Conversion and ripping pass the songs through ChooseFormat, keep the chosen settings in
 * the core's conversion settings, then start the job with a callback that reports to the window's
 * status bar. The freedb commands pick a media id and start a lookup for it.
 */
#include "ui/ConversionCommands.h"

#include <QAction>
#include <QMainWindow>
#include <QStatusBar>
#include <QWidget>

#include "Comps/DialogService.h"
#include "appcore/AppCore.h"
#include "cdaudio/CDDBUtils.h"
#include "cdaudio/CdDriveSettings.h"
#include "cdaudio/CddbApply.h"
#include "cdaudio/Conversion.h"
#include "cdaudio/Previews.h"
#include "cdaudio/RipLog.h"
#include "cdaudio/VolumeAnalysis.h"
#include "core/PathUtils.h"
#include "playback/FullPlayer.h"
#include "scanning/AudioCdTracks.h"
#include "scanning/MediaManage.h"
#include "ui/BurnWizard.h"
#include "ui/ChooseFormatDialog.h"

TConversionCommands::TConversionCommands(TAppCore& core, std::function<TSongRefs()> tracks, QWidget* window)
    : QObject(window), core_(core), tracks_(std::move(tracks)), window_(window) {
  convert_ = new QAction(QStringLiteral("Con&vert Audio Format..."), this);
  convert_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
  // tracks_ is called when the action fires, not when it is built, so each trigger acts on the
  // selection of that moment.
  connect(convert_, &QAction::triggered, this, [this] { ConvertWithDialog(tracks_()); });
  preview_ = new QAction(QStringLiteral("Save Previe&w"), this);
  preview_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
  connect(preview_, &QAction::triggered, this, [this] { MakePreviews(tracks_()); });
  rip_ = new QAction(QStringLiteral("&Rip Audio CD..."), this);
  connect(rip_, &QAction::triggered, this, [this] { RipAudioCd(); });
  freedbSelected_ = new QAction(QStringLiteral("Get Album Info from &Freedb"), this);
  connect(freedbSelected_, &QAction::triggered, this, [this] { QueryFreedbForTracks(tracks_()); });
  analyze_ = new QAction(QStringLiteral("&Analyze Volume"), this);
  analyze_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  connect(analyze_, &QAction::triggered, this, [this] { AnalyzeVolume(tracks_()); });
  burn_ = new QAction(QStringLiteral("Burn &Audio CD..."), this);
  burn_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
  connect(burn_, &QAction::triggered, this, [this] { BurnAudioCd(tracks_()); });
  freedbAll_ = new QAction(QStringLiteral("Query freedb for all not yet described CDs"), this);
  connect(freedbAll_, &QAction::triggered, this, [this] { QueryFreedbForAll(); });
}

bool TConversionCommands::environment(TConvertEnvironment& env) const {
  const TFullPlayer* player = core_.Player();
  // A missing player or a missing engine shows an error; env is written only on success.
  if (!player || !player->Engine()) {
    MessageDialog(QStringLiteral("The player's plug-ins are not loaded, so no track can be decoded."), mtError, Btn(mbOK));
    return false;
  }
  env = TConvertEnvironment::Of(*player->Engine());
  return true;
}

bool TConversionCommands::AnalyzeVolume(const TSongRefs& tracks) {
  TConvertEnvironment env;
  // Empty tracks return false silently, and because the environment is checked second, an empty
  // selection never shows the plug-in error.
  if (tracks.empty() || !environment(env)) return false;
  return StartVolumeAnalysis(Borrow(tracks), env);
}

bool TConversionCommands::BurnAudioCd(const TSongRefs& tracks) {
  TBurnEnvironment env;
  // Unlike the other commands, empty tracks still open the wizard, which reports that songs must
  // be selected; env.Convert is then left default-built. Only with tracks does a missing engine
  // stop it.
  if (!tracks.empty() && !environment(env.Convert)) return false;
  return RunBurnWizard(tracks, env, window_);
}

namespace {
// The outcome of a job in the window's status line.
void Report(QWidget* window, const std::vector<TConvertOutcome>& outcomes) {
  int made = 0;
  // Outcomes with Result erOk are counted against all outcomes, for example 3 of 4. The message
  // stays for 5000 ms and appears only when the window is a QMainWindow.
  for (const TConvertOutcome& o : outcomes) made += o.Result == erOk;
  if (auto* main = qobject_cast<QMainWindow*>(window))
    main->statusBar()->showMessage(QStringLiteral("Files converted: %1 of %2").arg(made).arg(outcomes.size()), 5000);
}
}  // namespace

bool TConversionCommands::ConvertWithDialog(const TSongRefs& tracks) {
  if (tracks.empty()) return false;
  std::vector<TSongListData*> songs = Borrow(tracks);
  TFormatSettings settings = core_.Conversion().Encoding;
  QString mask;
  TConvertEnvironment env;
  // The dialog runs before the environment check, so a missing engine is reported only after
  // confirming. A dialog that leaves no checked tracks also stops here.
  if (ChooseFormat(songs, mask, settings, false, TMaskList::Encode, window_) != 0 || songs.empty() || !environment(env))
    return false;
  core_.Conversion().Encoding = settings;  // the format and leveling chosen are kept
  // The callback captures the window pointer by value rather than this.
  QWidget* window = window_;
  return StartConversion(songs, mask, settings, env, [window](const std::vector<TConvertOutcome>& o) { Report(window, o); });
}

bool TConversionCommands::ConvertByMask(const TSongRefs& tracks, const QString& mask) {
  TConvertEnvironment env;
  // The stored encoding settings are used without a dialog; an empty mask also stops the command.
  if (tracks.empty() || mask.isEmpty() || !environment(env)) return false;
  QWidget* window = window_;
  return StartConversion(Borrow(tracks), mask, core_.Conversion().Encoding, env,
                         [window](const std::vector<TConvertOutcome>& o) { Report(window, o); });
}

bool TConversionCommands::MakePreviews(const TSongRefs& tracks) {
  TConvertEnvironment env;
  if (tracks.empty() || !environment(env)) return false;
  QWidget* window = window_;
  return StartPreviews(Borrow(tracks), core_.Conversion().Preview, env, [window](int made) {
    if (auto* main = qobject_cast<QMainWindow*>(window))
      main->statusBar()->showMessage(QStringLiteral("Previews saved: %1").arg(made), 5000);
  });
}

bool TConversionCommands::RipAudioCd() {
  QString source;
  // The first present drive flagged as an audio CD is taken, and any later ones are ignored.
  for (const TDriveInfo& d : PresentDrives())
    if (d.AudioCD) {
      source = d.MountPoint;
      break;
    }
  TSongRefs tracks;
  // The media id is looked up only when a drive was found; otherwise it is -1.
  const int media = source.isEmpty() ? -1 : MediaIdOfPath(source, true);
  // No drive, a failed read and a disc without tracks all end in the same message.
  if (source.isEmpty() || ReadAudioCD(source, media, true, true, tracks) != 0 || tracks.empty()) {
    MessageDialog(QStringLiteral("No Audio CD was found. Please insert a CD."), mtInformation, Btn(mbOK));
    return false;
  }
  std::vector<TSongListData*> songs = Borrow(tracks);
  TFormatSettings settings = core_.Conversion().Rip;
  QString mask;
  TConvertEnvironment env;
  // Ripping uses its own settings and mask list, and true puts the dialog in rip mode, where
  // relative masks start in the music folder.
  if (ChooseFormat(songs, mask, settings, true, TMaskList::Rip, window_) != 0 || songs.empty() || !environment(env)) return false;
  core_.Conversion().Rip = settings;
  // Jobs is forced to 1 for ripping, and the rip options come from RipOptionsFor(source).
  env.Jobs = 1;
  env.Rip = RipOptionsFor(source);
  QWidget* window = window_;
  // source and env are captured by value because both are locals that are gone once this returns.
  return StartConversion(songs, mask, settings, env, [window, source, env](const std::vector<TConvertOutcome>& outcomes) {
    Report(window, outcomes);
    // The log gets all outcomes and goes next to the first successful output as rip.log. When
    // nothing succeeded, no log is written.
    for (const TConvertOutcome& o : outcomes)
      if (o.Result == erOk) {
        StartRipLog(source, env.Rip, outcomes, IncludeTrailingSlash(FolderOfPath(o.Target)) + QStringLiteral("rip.log"));
        break;
      }
  });
}

bool TConversionCommands::QueryFreedbForTracks(const TSongRefs& tracks) {
  int media = -1;
  // The first track that is a CD track (AudioCDTrack >= 0) with a positive media id decides which
  // CD is queried; the rest of the selection is ignored.
  for (const TSongRef& song : tracks)
    if (song->AudioCDTrack >= 0 && song->IDMedia > 0) {
      media = song->IDMedia;
      break;
    }
  if (media < 0) {
    MessageDialog(QStringLiteral("No audio CD is selected for the Freedb query. It will not continue."), mtInformation, Btn(mbOK));
    return false;
  }
  return StartFreedbLookup(QueryFromLibrary(media), false);
}

// This is the same lookup with -1 in place of a single media id.
bool TConversionCommands::QueryFreedbForAll() { return StartFreedbLookup(QueryFromLibrary(-1), false); }
