/*
 * Builds the main window and connects the library tree, the track list, the player and the scripts
 * to its menus and toolbars. The constructor runs CreateActions, CreateLayout and FormCreate in
 * that order. FormCreate makes the tree controller before the list controller, and
 * ComposeNavigation and ComposeTools need both. The player side is made once, later, by
 * InitPlayer, which also starts the timers. Idle work runs from a single-shot idle timer: sent
 * files are handed over, deferred frees are done, and the first-run steps run. Closing either
 * hides to the tray or goes through FormClose.
 */
#include "automation/AutomationContext.h"
#include "ui/ConversionCommands.h"
#include "ui/MainWindow.h"

#include <QStackedWidget>

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDockWidget>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/MyUtils.h"
#include "Comps/Trace.h"
#include "appcore/AppCore.h"
#include "automation/Scripts.h"
#include "cdaudio/CDDBUtils.h"
#include "core/AppManage.h"
#include "core/EventHub.h"
#include "core/RegistryStores.h"
#include "core/Settings.h"
#include "formats/TagWriting.h"
#include "playback/FullPlayer.h"
#include "ui/PlayerController.h"
#include "scanning/AutoScanner.h"
#include "scanning/MediaManage.h"
#include "ui/AddFoldersDialog.h"
#include "ui/Artwork.h"
#include "ui/EqualizerWindow.h"
#include "ui/FileAssociations.h"
#include "ui/LibraryTreeController.h"
#include "ui/MaintenanceCommands.h"
#include "ui/NowPlayingPanel.h"
#include "ui/NowPlayingWindow.h"
#include "ui/QueryCommands.h"
#include "ui/SongPropertiesCommand.h"
#include "ui/TrackListController.h"
#include "ui/FormManager.h"
#include "ui/ProgressView.h"
#include "ui/FreedbResultsDialog.h"
#include "ui/TagToolDialogs.h"
#include "ui/TipOfDay.h"

namespace {
// Set only at the end of FormCreate and cleared in the destructor, so Instance() gives null while
// the window is being built or after it is gone.
TFMainWindow* gMainWindow = nullptr;

const QString kWelcome = QStringLiteral(
    "Welcome to Cadenzo!\n\nSince this is the first time you've run Cadenzo, your drives will be scanned for "
    "audio files. Once your drives have been scanned, you'll be able to use Cadenzo to organize and play your "
    "music.\n\nYou can add or remove folders of the library at any time.\n\nThank you, and enjoy Cadenzo!");

// An audio-CD track is "<device>/TrackNN.cda"; a CD device itself may be named too.
QString CdDeviceOf(const QString& path) {
  // Example: "/dev/sr0/Track01.cda" gives "/dev/sr0". A path starting with /dev/sr or /dev/cdrom
  // is returned as is; anything else gives an empty string.
  if (path.endsWith(QStringLiteral(".cda"), Qt::CaseInsensitive)) return QFileInfo(path).path();
  if (path.startsWith(QStringLiteral("/dev/sr")) || path.startsWith(QStringLiteral("/dev/cdrom"))) return path;
  return {};
}
}  // namespace

TFMainWindow* TFMainWindow::Instance() { return gMainWindow; }

TFullPlayer* TFMainWindow::Player() const { return core_.Player(); }

// CreateActions makes the menus and toolbars that FormCreate fills. CreateLayout makes the tree
// and list views the controllers attach to.
TFMainWindow::TFMainWindow(TAppCore& core) : core_(core) {
  setObjectName(QStringLiteral("FMainWindow"));
  setWindowTitle(QStringLiteral("Cadenzo"));
  setWindowIcon(CadenzoIcon());
  CreateActions();
  CreateLayout();
  FormCreate();
}

TFMainWindow::~TFMainWindow() {
  FormDestroy();
  gMainWindow = nullptr;
}

// The exportSlot_ separator marks where ComposeNavigation inserts the track-list export action.
// BuildScriptMenus fills exportMenu_ and scriptsMenu_.
void TFMainWindow::CreateActions() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  exportMenu_ = file->addMenu(QStringLiteral("Export Track &list"));
  file->addAction(QStringLiteral("&Add Tracks to the Library..."), QKeySequence(Qt::Key_Insert), this,
                  [this] { ScanFoldersCommand(this, {}); });
  exportSlot_ = file->addSeparator();
  actExit_ = file->addAction(QStringLiteral("E&xit"), this, &TFMainWindow::RequestExit);

  QMenu* player = playMenu_ = menuBar()->addMenu(QStringLiteral("&Play"));
  actPlayNext_ = player->addAction(QStringLiteral("Play Ne&xt"));
  player->addSeparator();
  actNowPlaying_ = player->addAction(QStringLiteral("&Now Playing"));
  actEqualizer_ = player->addAction(QStringLiteral("E&qualizer"));
  actEqualizer_->setCheckable(true);
  actEqualizer_->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_E));
  actPlayer_ = player->addAction(QStringLiteral("&Player"));
  player->addSeparator();
  actShuffle_ = player->addAction(QStringLiteral("S&huffle"));
  actShuffle_->setCheckable(true);
  actContinuous_ = player->addAction(QStringLiteral("&Continuous"));
  actContinuous_->setCheckable(true);
  actLevelVolume_ = player->addAction(QStringLiteral("Level &Volume"));
  actLevelVolume_->setCheckable(true);

  scriptsMenu_ = menuBar()->addMenu(QStringLiteral("&Scripts"));

  tbPlayControls_ = addToolBar(QStringLiteral("Play controls"));
  tbPlayControls_->setObjectName(QStringLiteral("TBPlayControls"));
  tbCurrentSong_ = addToolBar(QStringLiteral("Current song"));
  tbCurrentSong_->setObjectName(QStringLiteral("TBCurrentSong"));
}

// The Edit and View menus, the jumps and the Navigation toolbar around the tree and the list.
void TFMainWindow::ComposeNavigation() {
  // At this point the bar holds File, Play and Scripts, so index 1 is Play, and Edit, View and Go
  // are inserted between File and Play.
  QAction* before = menuBar()->actions().value(1);
  auto* edit = new QMenu(QStringLiteral("&Edit"), this);
  edit->addActions(listController_->EditActions());
  edit->addSeparator();
  edit->addAction(treeController_->NewPlaylistAction());
  auto* queries = new TQueryCommands(treeController_, this);
  edit->addActions({queries->NewAutoPlaylistAction(), queries->EditAutoPlaylistAction()});
  edit->addSeparator();
  properties_ = new TSongPropertiesCommand(listController_, this);
  edit->addAction(properties_->Action());
  // Tags are written for the list's command tracks, and the count of written tags shows in the
  // status bar for 5 seconds.
  edit->addAction(QStringLiteral("Synchroni&ze Tags..."), this, [this] {
    const TSongRefs tracks = listController_->CommandTracks();
    SynchronizeTags(Borrow(tracks), [this](int written) {
      statusBar()->showMessage(QStringLiteral("Tags written: %1").arg(written), 5000);
    });
  });
  edit->addAction(QStringLiteral("Auto-&Tag from Filename..."), this,
                  [this] { RunAutoTagDialog(this, Borrow(listController_->CommandTracks())); });
  edit->addAction(QStringLiteral("Auto-&Rename Files..."), this,
                  [this] { RunAutoRenameDialog(this, Borrow(listController_->CommandTracks())); });
  auto* view = viewMenu_ = new QMenu(QStringLiteral("&View"), this);
  view->addAction(treeController_->RefreshAction());
  view->addActions({queries->SearchAction(), queries->FilterAction()});
  auto* go = new QMenu(QStringLiteral("&Go"), this);
  go->addActions(treeController_->Actions());
  go->addSeparator();
  QMenu* more = go->addMenu(QStringLiteral("&Find More from Same"));
  more->addActions(listController_->JumpActions());
  for (QMenu* m : {edit, view, go}) menuBar()->insertMenu(before, m);
  // The export action is inserted before the separator, so it sits above Exit. If the separator's
  // parent is not a menu, nothing is inserted.
  if (QMenu* file = qobject_cast<QMenu*>(exportSlot_->parent())) file->insertAction(exportSlot_, listController_->ExportAction());
  QToolBar* navigation = addToolBar(QStringLiteral("Navigation"));
  navigation->setObjectName(QStringLiteral("TBActions"));
  for (QAction* history : {treeController_->BackAction(), treeController_->ForwardAction()}) {
    navigation->addAction(history);
    if (auto* button = qobject_cast<QToolButton*>(navigation->widgetForAction(history)))
      button->setPopupMode(QToolButton::MenuButtonPopup);  // the arrow lists the history
  }
  navigation->addAction(treeController_->HomeAction());
  navigation->addActions(treeController_->RootActions());
  navigation->addAction(treeController_->RefreshAction());
  navigation->addSeparator();
  // Every edit action except the first is also put on the toolbar.
  navigation->addActions(listController_->EditActions().mid(1));
  maintenance_ = new TMaintenanceCommands(treeController_, listController_, this);
  navigation->addAction(maintenance_->RemoveAction());
}

// The list gets stretch factor 1, so resizing the window widens or narrows the list while the tree
// keeps its width. The tree's width defaults to 220 when none was saved.
void TFMainWindow::CreateLayout() {
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("SplitterTree"));
  tree_ = new QTreeView(splitter_);
  tree_->setObjectName(QStringLiteral("MainTree"));
  tree_->setHeaderHidden(true);
  listArea_ = new QStackedWidget(splitter_);
  list_ = new QTableView(listArea_);
  list_->setObjectName(QStringLiteral("VTSongs"));
  listArea_->addWidget(list_);
  splitter_->setStretchFactor(1, 1);
  // The tree keeps the width the user gave it.
  splitter_->setSizes({LoadSplitterSize(tree_->objectName(), TSplitterAlign::Left, 220), 600});
  connect(splitter_, &QSplitter::splitterMoved, this,
          [this] { SaveSplitterSize(tree_->objectName(), TSplitterAlign::Left, tree_->width()); });
  setCentralWidget(splitter_);
  statusBar()->showMessage(QString());
  resize(960, 640);
}

void TFMainWindow::FormCreate() {
  tree_->setUniformRowHeights(true);

  InstallProgressViews(this);
  InstallFreedbResultsDialog();
  restoreState(LoadToolbarLayout(TToolbarSet::Main));
  connect(&Events(), &TEventHub::PlayerTypeChanged, this, &TFMainWindow::ApplyPlayerType);

  treeController_ = new TLibraryTreeController(tree_, this);
  const auto settings = Settings();
  actLevelVolume_->setChecked(settings->NormalizeVolume);

  if (TrayAvailable()) {
    tray_ = new QSystemTrayIcon(CadenzoIcon(), this);
    tray_->setToolTip(QStringLiteral("Cadenzo"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this] { BringToFront(); });
    tray_->setVisible(settings->ShowTrayIcon);
  }

  BuildScriptMenus();
  // Passing the stored type as both old and new only sets the menus and toolbars to match it.
  ApplyPlayerType(settings->PlayerType, settings->PlayerType);

  // The list controller needs the tree controller. ComposeTools uses maintenance_, which
  // ComposeNavigation makes, so these calls must stay in this order.
  listController_ = new TTrackListController(list_, core_.ColumnManager(), treeController_, this);
  ComposeNavigation();
  ComposeTools();
  ConnectScripts();

  // Example: a 400 ms double-click interval gives an edit delay of 450 ms.
  editDelayMs_ = QApplication::doubleClickInterval() + 50;

  RestoreFormGeometry(this);
  // Instance() returns this window only from here on.
  gMainWindow = this;
}

// The Tools menu: new audio files made of tracks.
void TFMainWindow::ComposeTools() {
  // The lambda reads the list's command tracks each time a conversion runs, not once here.
  conversions_ = new TConversionCommands(core_, [this] { return listController_->CommandTracks(); }, this);
  listController_->SetConvert([this](const TSongRefs& tracks, const QString& mask) { conversions_->ConvertByMask(tracks, mask); });
  auto* tools = new QMenu(QStringLiteral("&Tools"), this);
  tools->setObjectName(QStringLiteral("MenuTools"));
  tools->addActions({conversions_->FreedbSelectedAction(), conversions_->RipAction(), conversions_->ConvertAction(),
                     conversions_->BurnAction()});
  tools->addAction(conversions_->PreviewAction());
  tools->addAction(conversions_->AnalyzeAction());
  tools->addSeparator();
  tools->addAction(conversions_->FreedbAllAction());
  tools->addSeparator();
  tools->addActions({maintenance_->ChangeAlbumArtistAction(), maintenance_->MassJoinAction(),
                     maintenance_->UpdateLibraryAction(), maintenance_->ClearLibraryAction()});
  menuBar()->insertMenu(scriptsMenu_->menuAction(), tools);
}

// What scripts run from the menus see: the player, the list shown and its selection.
void TFMainWindow::ConnectScripts() {
  if (!core_.Scripts()) return;
  scriptContext_ = std::make_unique<TAutomationContext>();
  scriptContext_->Player = [this] { return core_.Player(); };
  scriptContext_->CurrentTracks = [this] {
    // Every row of the list model is passed: 3 rows give {0, 1, 2} to Songs.
    std::vector<int> rows(static_cast<size_t>(listController_->Model().rowCount()));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
    return listController_->Model().Songs(rows);
  };
  scriptContext_->SelectedTracks = [this] { return listController_->CommandTracks(); };
  // The installer keeps a raw pointer to the context owned by scriptContext_. FormDestroy clears
  // the installed objects before the window's members are destroyed.
  TAutomationContext* context = scriptContext_.get();
  core_.Scripts()->SetObjects([context](QJSEngine& engine) { InstallAutomation(engine, *context); });
}

// Both menus are cleared first, so calling this again rebuilds rather than duplicates. Type 1 goes
// to the export menu and type 0 to the Scripts menu. A menu left empty is hidden.
void TFMainWindow::BuildScriptMenus() {
  exportMenu_->clear();
  scriptsMenu_->clear();
  if (!core_.Scripts()) return;
  const TScriptManager* manager = core_.Scripts();
  for (const TScriptData& s : manager->Scripts()) {
    if (s.ScriptType != 0 && s.ScriptType != 1) continue;  // no menu of its own
    QAction* a = (s.ScriptType == 1 ? exportMenu_ : scriptsMenu_)->addAction(s.DisplayName);
    a->setStatusTip(s.Description);
    a->setToolTip(s.Description);
    connect(a, &QAction::triggered, this, [manager, s] { manager->RunScript(s); });
  }
  exportMenu_->menuAction()->setVisible(!exportMenu_->isEmpty());
  scriptsMenu_->menuAction()->setVisible(!scriptsMenu_->isEmpty());
}

// Kind 1 enables the play actions and shows Play Next, and hides the two play toolbars. Any other
// kind does the reverse. The engine is activated only when a player exists.
void TFMainWindow::ApplyPlayerType(int /*oldKind*/, int newKind) {
  const bool internal = newKind == 1;
  for (QAction* a : {actNowPlaying_, actEqualizer_, actPlayer_, actShuffle_, actContinuous_, actLevelVolume_})
    a->setEnabled(internal);
  actPlayNext_->setVisible(internal);
  tbPlayControls_->setVisible(!internal);
  tbCurrentSong_->setVisible(!internal);
  if (core_.Player() && internal) core_.Player()->SetEngineActive(true);
}

// When the action's check state differs, setting it comes back here through toggled, so the work
// below runs once with matching state. The window is made once, and its Closed signal unchecks the
// action.
void TFMainWindow::ShowEqualizer(bool on) {
  if (actEqualizer_->isChecked() != on) {
    actEqualizer_->setChecked(on);  // comes back here through toggled
    return;
  }
  EditSettings([on](TSettingsValues& v) { v.EqualizerVisible = on; });
  if (!on) {
    if (equalizer_) equalizer_->close();
    return;
  }
  if (!equalizer_) {
    equalizer_ = new TEqualizerWindow(core_.Equalizer(), this);
    connect(equalizer_, &TEqualizerWindow::Closed, this, [this] { actEqualizer_->setChecked(false); });
  }
  equalizer_->ShowSetting();
  equalizer_->show();
  equalizer_->raise();
}

// Runs once; later calls return because playerController_ is set. The check states are set from
// the player before the toggled connections, so that does not call the player's setters. The
// equalizer action is connected before it is checked from the settings, so a saved visible
// equalizer opens.
void TFMainWindow::InitPlayer() {
  if (playerController_) return;
  core_.StartPlayer();
  TFullPlayer* player = core_.Player();
  actShuffle_->setChecked(player->Shuffle);
  actContinuous_->setChecked(player->Continuous);
  actLevelVolume_->setChecked(player->Normalize);
  connect(actShuffle_, &QAction::toggled, this, [player](bool on) { player->SetShuffle(on); });
  connect(actContinuous_, &QAction::toggled, this, [player](bool on) { player->SetContinuous(on); });
  connect(actLevelVolume_, &QAction::toggled, this, [player](bool on) { player->SetNormalize(on); });
  connect(actEqualizer_, &QAction::toggled, this, &TFMainWindow::ShowEqualizer);
  if (Settings()->EqualizerVisible) actEqualizer_->setChecked(true);
  playerController_ = new TPlayerController(this, player, playMenu_, actPlayNext_, listController_, treeController_,
                                            list_, tree_);
  playerController_->SetPropertiesHandler([this] { properties_->ShowFocused(); });
  nowPlaying_ = new TNowPlayingController(*player, listController_, listArea_, actNowPlaying_, this);
  nowPlaying_->SetConvert([this](const TSongRefs& tracks, const QString& mask) { conversions_->ConvertByMask(tracks, mask); });
  playerController_->SetNowPlayingPane(nowPlaying_->Pane());
  CreateCoverArtPane(*player);

  // Every 1000 ms the display is updated and passed the timer's interval.
  displayTimer_ = new QTimer(this);
  displayTimer_->setInterval(1000);
  connect(displayTimer_, &QTimer::timeout, this, [this] {
    if (playerController_) playerController_->DisplayUpdate(displayTimer_->interval());
  });
  skinTimer_ = new QTimer(this);
  skinTimer_->setInterval(200);
  treeQueryTimer_ = new QTimer(this);
  treeQueryTimer_->setSingleShot(true);
  for (QTimer* t : {displayTimer_, skinTimer_}) t->start();

  // Idle work runs once the event queue is empty, and regularly for deferred frees.
  idleTimer_ = new QTimer(this);
  idleTimer_->setSingleShot(true);
  connect(idleTimer_, &QTimer::timeout, this, &TFMainWindow::ApplicationIdle);
  idlePulse_ = new QTimer(this);
  idlePulse_->setInterval(1000);
  // Through this pulse, idle work runs at least about once a second even when nothing else
  // schedules it.
  connect(idlePulse_, &QTimer::timeout, this, [this] { ScheduleIdle(); });
  idlePulse_->start();
}

// The "Cover Art" pane: the playing track's picture and texts, hidden until the View menu's
// "Cover &Art" shows it. Made after the window state was restored (it needs the player), so it
// takes its place and visibility from that state now; the state saved at close keeps them.
void TFMainWindow::CreateCoverArtPane(TFullPlayer& player) {
  coverPane_ = new QDockWidget(QStringLiteral("Cover Art"), this);
  coverPane_->setObjectName(QStringLiteral("DockCoverArt"));
  coverPane_->setWidget(new TNowPlayingPanel(player, Qt::Vertical, coverPane_));
  // When the saved window state has no place for the pane, it is docked on the right and starts
  // hidden.
  if (!restoreDockWidget(coverPane_)) {
    addDockWidget(Qt::RightDockWidgetArea, coverPane_);
    coverPane_->hide();
  }
  QAction* toggle = coverPane_->toggleViewAction();
  toggle->setText(QStringLiteral("Cover &Art"));
  if (viewMenu_) {
    viewMenu_->addSeparator();
    viewMenu_->addAction(toggle);
  }
}

// A waiting idle run is not pushed back by later requests; only a delay of 0 restarts it to run at
// once.
void TFMainWindow::ScheduleIdle(int delayMs) {
  if (idleTimer_ && (!idleTimer_->isActive() || delayMs == 0)) idleTimer_->start(delayMs);
}

// Nothing happens until files are pending and a player exists.
void TFMainWindow::HandOverPendingFiles(bool* handedOver) {
  TSentParameters& p = AppState().SentParameters;
  TFullPlayer* player = core_.Player();
  if (p.Files.isEmpty() || !player) return;
  const qint64 age = TickCount() - p.Stamp;
  // Example: an age of 120 ms reschedules the idle run in 381 ms, so files sent meanwhile join the
  // batch. New is cleared below, so the next pass does not wait again.
  if (p.New && age < 500) {  // more hand-overs may follow: take them as one batch
    ScheduleIdle(static_cast<int>(500 - age) + 1);
    return;
  }
  p.New = false;
  QStringList devices;
  for (const QString& f : p.Files) {
    Trace(QStringLiteral("New command line file: ") + f);
    const QString dev = CdDeviceOf(f);
    // Each CD device is listed once, however many of its tracks were sent.
    if (!dev.isEmpty() && !devices.contains(dev)) devices << dev;
  }
  // The lookup runs only on the first idle pass, with automatic lookups on and the computer
  // online.
  if (firstIdle_ && Settings()->FreedbAutoQuery && ComputerIsOnline())
    for (const QString& dev : devices) StartFreedbQuery(dev);
  // The list is cleared after hand-over, so the same files are not added twice; handedOver tells
  // the first-idle steps about it.
  player->AddFilesByMask(p.Files, static_cast<TPlayMode>(p.PlayMode));
  p.Files.clear();
  *handedOver = true;
}

// inIdle_ stops a pass from starting again before the running one has finished.
void TFMainWindow::ApplicationIdle() {
  if (!AppState().AppRunning || inIdle_) return;
  inIdle_ = true;
  bool handedOver = false;
  HandOverPendingFiles(&handedOver);
  Destroyer().FreeAll();
  // firstIdle_ is cleared before the first-idle steps run, so they happen only once.
  if (firstIdle_) {
    firstIdle_ = false;
    FirstIdleActions(handedOver);
  }
  inIdle_ = false;
}

// On the first run, file types are registered, the settings are written and the welcome message is
// shown. The scan starts only if the program is still running. On later runs, file types are
// registered again only when ReRegisterFileTypes is set.
void TFMainWindow::FirstIdleActions(bool filesHandedOver) {
  const auto s = Settings();
  if (IsFirstRun()) {
    RegisterFileAssociations(s->AssocExts);
    WriteIniSettings();
    MessageDialog(kWelcome, mtInformation, Btn(mbOK));
    if (AppState().AppRunning) AScanPath();  // unless the program was closed meanwhile
  } else if (s->ReRegisterFileTypes) {
    RegisterFileAssociations(s->AssocExts);
  }
  // The tip is skipped when files were handed over, or when the program is about to quit.
  if (!filesHandedOver && s->ShowTipOfDay && !AppState().QuitAtIdle) ShowTipOfDay(this);
  // The exit is queued so it runs after this idle pass has finished.
  if (AppState().QuitAtIdle) QTimer::singleShot(0, this, &TFMainWindow::RequestExit);
}

bool TFMainWindow::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TFMainWindow::BringToFront() {
  if (isMinimized()) showNormal();
  if (!isVisible()) show();
  raise();
  activateWindow();
}

// exitRequested_ is set only during close(), so closeEvent skips close-to-tray for this one close.
void TFMainWindow::RequestExit() {
  exitRequested_ = true;
  close();
  exitRequested_ = false;  // a cancelled close leaves the program as it was
}

// sessionEnding_ stays set; it skips close-to-tray and the running-threads question in FormClose.
void TFMainWindow::RequestSessionEnd() {
  sessionEnding_ = true;
  close();
}

// Without a tray icon the window is minimised instead of hidden.
void TFMainWindow::HideToTray() {
  if (!tray_) {
    showMinimized();
    return;
  }
  tray_->show();
  hide();
}

void TFMainWindow::MinimiseOrHideToTray() {
  // The zero-delay timer runs the hiding after changeEvent has returned.
  if (TrayAvailable() && tray_) QTimer::singleShot(0, this, &TFMainWindow::HideToTray);
}

// Only a minimise while the program runs with MinimizeToTray set goes to the tray.
void TFMainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() && AppState().AppRunning &&
      Settings()->MinimizeToTray)
    MinimiseOrHideToTray();
}

// closed_ makes any later close be accepted at once. With CloseToTray, a plain close only hides;
// an exit request or session end gets past it. When FormClose refuses, the window stays open.
void TFMainWindow::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  if (Settings()->CloseToTray && !exitRequested_ && !sessionEnding_) {
    event->ignore();
    HideToTray();  // without a tray this is a plain minimise
    return;
  }
  if (!FormClose()) {
    event->ignore();
    return;
  }
  closed_ = true;
  event->accept();
  QApplication::quit();
}

bool TFMainWindow::FormClose() {
  Trace("We were asked to finish.");
  // When threads are running, the user is asked unless the session is ending; any answer but Yes
  // keeps the program open.
  TThreadsManager& threads = TThreadsManager::Instance();
  if (threads.ExistsThread()) {
    if (!sessionEnding_ && MessageDialog(QStringLiteral("There are threads running! Terminate them?"), mtConfirmation,
                                         Btns(mbYes, mbCancel)) != mrYes)
      return false;
    // Nothing the user has must depend on how long the threads take to stop.
    core_.SaveBeforeWaitingForThreads();
    threads.TerminateAllThreads(true);
  }
  Trace("We are really going to finish.");
  // Timers not yet made are skipped. The geometry is saved before core_.Close.
  AppState().Closing = true;
  AppState().InstanceAnswer = 0;
  if (tray_) tray_->hide();
  for (QTimer* t : {displayTimer_, skinTimer_, treeQueryTimer_, idlePulse_})
    if (t) t->stop();
  SaveFormGeometry(this);
  core_.Close();
  Trace("Going to free playlist window.");
  return true;
}

void TFMainWindow::FormDestroy() {
  // The controllers go before the core frees the player and the column manager they use.
  delete playerController_;
  playerController_ = nullptr;
  // Each layout is stored before its controller is deleted.
  if (nowPlaying_) nowPlaying_->StoreLayout();
  delete nowPlaying_;
  nowPlaying_ = nullptr;
  delete properties_;
  properties_ = nullptr;
  if (core_.Scripts()) core_.Scripts()->SetObjects({});  // the scripts' view of this window goes with it
  if (listController_) listController_->StoreLayout();
  delete listController_;
  listController_ = nullptr;
  // The main toolbar layout is saved last, from the window's current state.
  SaveToolbarLayout(TToolbarSet::Main, saveState());
}
