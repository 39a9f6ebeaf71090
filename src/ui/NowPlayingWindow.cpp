/*
 * Builds the separate "Now Playing" window and the controller that places the Now Playing list in
 * the main window and owns that window. The window stacks a TNowPlayingPanel over a TFPlaylist in
 * a splitter, and its toolbar menus reuse the list's own actions, looked up by caption. Closing or
 * minimizing only hides the window and reports this through OnUserHide. The controller adds its
 * own TFPlaylist to the stacked list area and swaps it in while the track list's source is Now
 * Playing. It creates the window on first show and gives both views the same services and drag
 * source. StoreLayout saves both layouts and whether the user wants the window.
 */
#include "ui/NowPlayingWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

#include "core/RegistryStores.h"
#include "core/Settings.h"
#include "navigation/TrackListModel.h"
#include "playback/FullPlayer.h"
#include "ui/NowPlayingPanel.h"
#include "ui/NowPlayingView.h"
#include "ui/TrackListController.h"
#include "ui/TransparencyDialog.h"

TFNowPlayingWindow::TFNowPlayingWindow(TFullPlayer& player, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("FNowPlaying"));
  setWindowTitle(QStringLiteral("Now Playing"));
  // The playing track's picture and texts above the list.
  auto* split = new QSplitter(Qt::Vertical, this);
  split->setObjectName(QStringLiteral("SplitterNowPlaying"));
  split->addWidget(new TNowPlayingPanel(player, Qt::Horizontal, split));
  list_ = new TFPlaylist(player, QStringLiteral("Playlist"), split);
  split->addWidget(list_);
  // Extra height goes to the list rather than the panel, and the list can never be collapsed away.
  split->setStretchFactor(1, 1);
  split->setCollapsible(1, false);
  setCentralWidget(split);

  transparent_ = new QAction(QStringLiteral("Set &transparency"), this);
  connect(transparent_, &QAction::triggered, this, [this] { EditTransparency(); });

  // "Playlist controls": the List and Edit menus, Add and Remove.
  QToolBar* controls = addToolBar(QStringLiteral("Playlist controls"));
  // restoreState matches toolbars by object name, so each toolbar needs a fixed one.
  controls->setObjectName(QStringLiteral("TBToolbarPlaylist"));
  // Each item: the list's action, and the caption it shows here (empty: its own).
  using TItem = std::pair<QString, QString>;
  const auto menuButton = [&](const QString& caption, const std::vector<TItem>& items) {
    auto* menu = new QMenu(caption, this);
    for (const auto& [name, shown] : items) {
      // The window's own transparency action is matched by caption; a caption the list has no
      // action for gives null and is skipped.
      QAction* action = name == transparent_->text() ? transparent_ : list_->Action(name);
      if (!action) continue;
      if (shown.isEmpty()) {
        menu->addAction(action);
      } else {
        // A renamed entry is a separate action that triggers the list's action, so it does not
        // follow the original's enabled state by itself; it is copied each time the menu opens.
        QAction* alias = menu->addAction(shown, action, &QAction::trigger);
        connect(menu, &QMenu::aboutToShow, alias, [alias, action] { alias->setEnabled(action->isEnabled()); });
      }
    }
    auto* button = new QToolButton(controls);
    button->setText(caption);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    controls->addWidget(button);
  };
  menuButton(QStringLiteral("&List"), {{QStringLiteral("&Clear"), {}},
                                       {QStringLiteral("Clea&n (remove inaccessible)"), {}},
                                       {QStringLiteral("&Load"), QStringLiteral("&Open Playlist")},
                                       {QStringLiteral("&Save"), QStringLiteral("&Save Playlist")},
                                       {QStringLiteral("Set &transparency"), {}}});
  menuButton(QStringLiteral("&Edit"), {{QStringLiteral("Select &All"), {}},
                                       {QStringLiteral("&Invert Selection"), {}},
                                       {QStringLiteral("&Randomize list"), {}},
                                       {QStringLiteral("R&everse list"), {}},
                                       {QStringLiteral("Song &properties"), QStringLiteral("&Properties")}});
  controls->addAction(list_->Action(QStringLiteral("&Add")));
  QAction* remove = controls->addAction(QStringLiteral("&Rem"));
  connect(remove, &QAction::triggered, list_, [this] { list_->RemoveSelected(); });
  // "Play controls".
  QToolBar* play = addToolBar(QStringLiteral("Play controls"));
  play->setObjectName(QStringLiteral("TBPlay"));
  play->addAction(QStringLiteral("&Play"), list_, [this] { list_->PlayFocused(); });
  play->addAction(QStringLiteral("Pause"), this, [&player] { player.TogglePause(); });
  play->addAction(QStringLiteral("Stop"), this, [&player] { player.StopAndReset(); });
  play->addAction(QStringLiteral("Previous"), this, [&player] { player.Previous(); });
  play->addAction(QStringLiteral("Next"), this, [&player] { player.Next(); });

  // Saved toolbar positions are restored after every toolbar exists; the opacity is then set from
  // the current active state.
  restoreState(LoadToolbarLayout(TToolbarSet::NowPlaying));
  applyTransparency();
  resize(420, 480);
}

void TFNowPlayingWindow::EditTransparency() {
  TFTransparency dialog(QStringLiteral("Now Playing transparency"), Settings()->PlaylistTransparency, this, this);
  if (dialog.exec() != QDialog::Accepted) return;
  const TTransparencySetting chosen = dialog.Setting();
  EditSettings([&chosen](TSettingsValues& v) { v.PlaylistTransparency = chosen; });
  Settings()->PlaylistTransparency.Save();
  applyTransparency();
}

void TFNowPlayingWindow::applyTransparency() {
  // Opacity depends on whether the window is active; changeEvent calls this again on each
  // activation change.
  setWindowOpacity(TransparencyOpacity(Settings()->PlaylistTransparency, isActiveWindow()));
}

void TFNowPlayingWindow::StoreLayout() {
  list_->StoreLayout();
  SaveToolbarLayout(TToolbarSet::NowPlaying, saveState());
}

void TFNowPlayingWindow::closeEvent(QCloseEvent* event) {
  // Closing only hides the window; the list stays with the player.
  list_->StoreLayout();
  // Ignoring the close event keeps the window alive, so the list and its layout survive for the
  // next show.
  event->ignore();
  hide();
  if (OnUserHide) OnUserHide();
}

void TFNowPlayingWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) applyTransparency();
  if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    // The minimized flag is cleared before hiding, so the next show brings the window back
    // unminimized.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();  // minimizing hides it, as closing does
    if (OnUserHide) OnUserHide();
  }
}

// ---- The controller ---------------------------------------------------------------------

TNowPlayingController::TNowPlayingController(TFullPlayer& player, TTrackListController* tracks, QStackedWidget* listArea,
                                             QAction* toggle, QMainWindow* window)
    : QObject(window), player_(player), tracks_(tracks), listArea_(listArea), toggle_(toggle), main_(window) {
  pane_ = new TFPlaylist(player, QStringLiteral("Playlist-MainWin"), listArea_);
  // widget(0) is the track list's view; drops from it insert the tracks it reports through
  // CommandTracks.
  pane_->AcceptTracksFrom(listArea_->widget(0), [this] { return tracks_->CommandTracks(); });
  pane_->SetServices(services());
  listArea_->addWidget(pane_);
  toggle_->setCheckable(true);
  toggle_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
  connect(toggle_, &QAction::triggered, this, [this](bool on) { ShowWindow(on); });
  connect(&tracks_->Model(), &TTrackListModel::StatusChanged, this, [this] { followNode(); });
  // Shows the right view for the source already set, before any StatusChanged arrives.
  followNode();
  if (Settings()->PlaylistVisible) ShowWindow(true);
}

// window_ is a QPointer, so it is null if the window is already gone, and deleting null does
// nothing.
TNowPlayingController::~TNowPlayingController() { delete window_; }

void TNowPlayingController::followNode() {
  const bool nowPlaying = tracks_->Model().Source() == TListSource::NowPlaying;
  // For example, when the source changes from a library node to NowPlaying, the pane replaces
  // widget(0); switching only when different avoids a redundant change.
  QWidget* shown = nowPlaying ? static_cast<QWidget*>(pane_) : listArea_->widget(0);
  if (listArea_->currentWidget() != shown) listArea_->setCurrentWidget(shown);
}

TNowPlayingServices TNowPlayingController::services() {
  TNowPlayingServices s;
  s.Clipboard = &tracks_->Clipboard();
  // Raises the main window first, because the request may come from the separate window while the
  // library tree lives in the main one.
  s.FindMore = [this](int kind, TSongListData& song) {
    main_->raise();
    main_->activateWindow();
    tracks_->FindMore(kind, song);
  };
  s.Convert = [this](const TSongRefs& tracks, const QString& mask) {
    // convert_ is read at call time, so a SetConvert made after the services were handed out still
    // takes effect.
    if (convert_) convert_(tracks, mask);
  };
  return s;
}


void TNowPlayingController::ShowWindow(bool on) {
  if (on && !window_) {
    window_ = new TFNowPlayingWindow(player_, main_);
    // The window has main_ as parent but must still be its own top-level window.
    window_->setWindowFlag(Qt::Window);
    window_->OnUserHide = [this] { userHid(); };
    window_->List()->AcceptTracksFrom(listArea_->widget(0), [this] { return tracks_->CommandTracks(); });
    window_->List()->SetServices(services());
  }
  if (window_) {
    if (on) {
      window_->show();
      window_->raise();
      window_->activateWindow();
    } else {
      window_->hide();
    }
  }
  wanted_ = on;
  // setChecked does not emit triggered, so this does not call ShowWindow again.
  toggle_->setChecked(on);
}

void TNowPlayingController::userHid() {
  // The window has already hidden itself; only the flag and the command's check need to follow.
  wanted_ = false;
  toggle_->setChecked(false);
}


void TNowPlayingController::StoreLayout() {
  pane_->StoreLayout();
  if (window_) window_->StoreLayout();
  // The saved visibility is the user's wish, not whether the window happens to be on screen now.
  EditSettings([visible = wanted_](TSettingsValues& v) { v.PlaylistVisible = visible; });
}
