#pragma once
// The main window, built on a started application core: it wires the widgets (tree, track
// list, menus, toolbars, tray) to what the core owns. InitPlayer starts the core's player and
// its controls; the close handler asks the user, then closes the core.
#include <QMainWindow>
#include <QPointer>
#include <memory>

class QAction;
class QDockWidget;
class QMenu;
class QSplitter;
class QSystemTrayIcon;
class QTableView;
class QTimer;
class QToolBar;
class QTreeView;
class TAppCore;
class TFullPlayer;
class QStackedWidget;
class TLibraryTreeController;
class TNowPlayingController;
class TPlayerController;
class TSongPropertiesCommand;
class TTrackListController;

class TFMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFMainWindow(TAppCore& core);
  ~TFMainWindow() override;

  static TFMainWindow* Instance();

  void InitPlayer();
  TFullPlayer* Player() const;

  // "E&xit": closes even when closing hides to the tray.
  void RequestExit();
  // The session ends or the process was asked to stop: close without questions.
  void RequestSessionEnd();
  // A later start handed over its command line: come to the front.
  void BringToFront();
  // Runs the idle work soon (after pending events).
  void ScheduleIdle(int delayMs = 0);

  QDockWidget* CoverArtPane() const { return coverPane_; }
  // "E&qualizer": on creates the equalizer window once, shows the setting on it and shows it;
  // off closes it. The command's check follows.
  void ShowEqualizer(bool on);
  class TEqualizerWindow* EqualizerWindow() const { return equalizer_; }
  bool TrayAvailable() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FormCreate();
  bool FormClose();
  void FormDestroy();
  void ApplicationIdle();
  void FirstIdleActions(bool filesHandedOver);
  void HandOverPendingFiles(bool* handedOver);
  void CreateActions();
  void CreateLayout();
  void ComposeNavigation();
  void ComposeTools();
  void ConnectScripts();
  void BuildScriptMenus();
  void ApplyPlayerType(int oldKind, int newKind);
  void HideToTray();
  void MinimiseOrHideToTray();
  void CreateCoverArtPane(TFullPlayer& player);

  // Library tree and track list.
  QSplitter* splitter_ = nullptr;
  QTreeView* tree_ = nullptr;
  TLibraryTreeController* treeController_ = nullptr;  // child of the window
  TTrackListController* listController_ = nullptr;    // child of the window
  TSongPropertiesCommand* properties_ = nullptr;      // child of the window
  QAction* exportSlot_ = nullptr;  // where the export command goes in the File menu
  QTableView* list_ = nullptr;
  QStackedWidget* listArea_ = nullptr;  // the track list, or the Now Playing view
  TNowPlayingController* nowPlaying_ = nullptr;
  class TEqualizerWindow* equalizer_ = nullptr;  // child of the window, made when first shown
  class TConversionCommands* conversions_ = nullptr;  // child of the window
  class TMaintenanceCommands* maintenance_ = nullptr;  // child of the window
  std::unique_ptr<struct TAutomationContext> scriptContext_;  // what menu scripts see
  int editDelayMs_ = 0;

  QSystemTrayIcon* tray_ = nullptr;
  QTimer* displayTimer_ = nullptr;
  QTimer* skinTimer_ = nullptr;
  QTimer* treeQueryTimer_ = nullptr;
  QTimer* idleTimer_ = nullptr;
  QTimer* idlePulse_ = nullptr;

  QMenu* exportMenu_ = nullptr;
  QMenu* scriptsMenu_ = nullptr;
  QMenu* playMenu_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QDockWidget* coverPane_ = nullptr;  // "Cover Art", made by InitPlayer
  TPlayerController* playerController_ = nullptr;  // child of the window
  QAction* actExit_ = nullptr;
  QAction* actNowPlaying_ = nullptr;
  QAction* actEqualizer_ = nullptr;
  QAction* actPlayer_ = nullptr;
  QAction* actShuffle_ = nullptr;
  QAction* actContinuous_ = nullptr;
  QAction* actLevelVolume_ = nullptr;
  QAction* actPlayNext_ = nullptr;
  QToolBar* tbPlayControls_ = nullptr;
  QToolBar* tbCurrentSong_ = nullptr;

  TAppCore& core_;

  bool exitRequested_ = false;
  bool sessionEnding_ = false;
  bool closed_ = false;
  bool inIdle_ = false;
  bool firstIdle_ = true;
};
