/*
 * Wires the player to the main window: the play menu commands, a bottom toolbar with seek and
 * volume sliders, the elapsed and total time and the current track, and a skinned player bar. It
 * also handles keys, wheel and double clicks on the track list, the tree and the status bar. Every
 * command made by add is followed by DisplayUpdate, which ticks the counter and redraws the bar;
 * player signals redraw it too. PlayNow, PlayNext and PlayLast take the tracks from the track list
 * controller and decide from the tree's current node whether they count as previews. The Now
 * Playing node is a special case that plays the focused entry of that list instead.
 */
#include "ui/PlayerController.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QWheelEvent>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <cmath>

#include "Comps/DialogService.h"
#include "core/Settings.h"
#include "library/SongData.h"
#include "library/SongRows.h"
#include "navigation/MusicTreeData.h"
#include "playback/FullPlayer.h"
#include "playback/PlayerCommands.h"
#include "playback/SleepTimer.h"
#include "playback/WAPluginEngine.h"
#include "ui/LibraryTreeController.h"
#include "ui/PlayerPluginsDialog.h"
#include "ui/SleepDialog.h"
#include "ui/NowPlayingView.h"
#include "ui/TrackListController.h"
#include "ui/WinampSkinView.h"

namespace {

// Minutes and seconds, each padded to two digits: 125 gives "02:05", a negative value gives
// "00:00", and 6000 gives "100:00", since the width is only a minimum.
QString Clock(int seconds) {
  seconds = std::max(0, seconds);
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Both ends of the range count as preview kinds.
bool IsPreviewKind(int kind) { return kind >= nkPreviews && kind <= nkPreviewAlbum; }

// The choices of the option DoubleClickAction.
enum TDoubleClickAction { dcPlayNow = 0, dcPlayLast = 1, dcProperties = 2 };

}  // namespace

TPlayerController::TPlayerController(QMainWindow* window, TFullPlayer* player, QMenu* menu, QAction* playNext,
                                     TTrackListController* list, TLibraryTreeController* tree,
                                     QAbstractItemView* listView, QAbstractItemView* treeView)
    : QObject(window),
      window_(window),
      player_(player),
      list_(list),
      tree_(tree),
      listView_(listView),
      treeView_(treeView) {
  QStyle* style = window->style();
  // The first existing menu entry; Play Now and a separator go above it.
  QAction* first = menu->actions().value(0);
  auto* commands = new QMenu(window);
  QAction* playNow = add(commands, QStringLiteral("Play &Now"), QKeySequence(Qt::Key_Return), [this] { PlayNow(); });
  QAction* playLast =
      add(commands, QStringLiteral("Play &Last"), QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { PlayLast(); });
  playNext->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
  connect(playNext, &QAction::triggered, this, [this] { PlayNext(); });
  // The keys only label the menu entries: Enter belongs to the list and the tree (see
  // eventFilter), so that an editor open in them gets it (a window-wide shortcut would take it
  // first, and the edit would be lost).
  for (QAction* a : {playNow, playLast, playNext}) a->setShortcutContext(Qt::WidgetShortcut);
  menu->insertAction(first, playNow);
  // Play Last lands directly above Play Next, which is already in the menu.
  menu->insertAction(playNext, playLast);
  menu->insertSeparator(first);

  play_ = add(menu, QStringLiteral("P&lay"), {}, [this] { player_->Play(); });
  play_->setIcon(style->standardIcon(QStyle::SP_MediaPlay));
  pause_ = add(menu, QStringLiteral("Pa&use"), {}, [this] { player_->TogglePause(); });
  pause_->setIcon(style->standardIcon(QStyle::SP_MediaPause));
  add(menu, QStringLiteral("&Play/Pause"), QKeySequence(Qt::CTRL | Qt::Key_P), [this] {
    if (player_->IsPlaying())
      player_->TogglePause();
    else
      player_->Play();
  });
  QAction* stop = add(menu, QStringLiteral("&Stop"), {}, [this] { player_->StopAndReset(); });
  stop->setIcon(style->standardIcon(QStyle::SP_MediaStop));
  add(menu, QStringLiteral("Stop with &fade"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_S),
      [this] { DispatchPlayerCommand(*player_, pcFadeStop); });
  // Checked while the player will stop after the current track; its use and a stop clear it.
  QAction* stopAfter = add(menu, QStringLiteral("Stop &after current song"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_A),
                           [this] { DispatchPlayerCommand(*player_, pcStopAfterCurrent); });
  stopAfter->setCheckable(true);
  // Starts from the player's current flag; the signal keeps the check in step afterwards.
  stopAfter->setChecked(player_->StopAfterCurrent());
  connect(player_, &TFullPlayer::OnStopAfterCurrentChanged, stopAfter, &QAction::setChecked);
  QAction* next = add(menu, QStringLiteral("N&ext"), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { player_->Next(); });
  next->setIcon(style->standardIcon(QStyle::SP_MediaSkipForward));
  QAction* previous =
      add(menu, QStringLiteral("P&revious"), QKeySequence(Qt::CTRL | Qt::Key_B), [this] { player_->Previous(); });
  previous->setIcon(style->standardIcon(QStyle::SP_MediaSkipBackward));
  // Seeks five seconds from the current position, in either direction.
  add(menu, QStringLiteral("Forward"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_F),
      [this] { player_->SeekMs(player_->PositionMs() + 5000); });
  add(menu, QStringLiteral("Backward"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_B),
      [this] { player_->SeekMs(player_->PositionMs() - 5000); });
  // The volume changes by 0.03 of its full range per step.
  add(menu, QStringLiteral("Volume &Up"), {}, [this] { player_->SetVolume(player_->GetVolume() + 0.03); });
  add(menu, QStringLiteral("Volume &Down"), {}, [this] { player_->SetVolume(player_->GetVolume() - 0.03); });
  // 0 % to 100 % in steps of 10; on opening, the first step above the volume less 5 is checked.
  QMenu* volume = menu->addMenu(QStringLiteral("&Volume"));
  auto* steps = new QActionGroup(volume);
  for (int percent = 0; percent <= 100; percent += 10) {
    QAction* a = add(volume, QStringLiteral("%1%").arg(percent), {}, [this, percent] { player_->SetVolume(percent / 100.0); });
    a->setCheckable(true);
    a->setData(percent);
    steps->addAction(a);
  }
  connect(volume, &QMenu::aboutToShow, this, [this, volume] {
    // For example, a volume of 0.47 gives 47; the first step whose value exceeds 42 is 50, so 50%
    // is checked.
    const double current = std::lround(player_->GetVolume() * 100);
    for (QAction* a : volume->actions())
      if (a->data().toInt() > current - 5) {
        a->setChecked(true);
        break;
      }
  });
  menu->addSeparator();
  add(menu, QStringLiteral("Plug-&ins..."), {}, [this] {
    if (!player_->Engine()) return;
    TPlayerPluginsDialog dialog(*player_->Engine(), window_);
    dialog.exec();
  });
  add(menu, QStringLiteral("Configure current &input plug-in"), {}, [this] { configureCurrent(true); });
  add(menu, QStringLiteral("Configure current &output plug-in"), {}, [this] { configureCurrent(false); });
  // The sleep timer reaches the volume only through the player, and asks for confirmation through
  // a countdown dialog shown over the main window before powering off.
  sleep_ = new TSleepTimer(MakeLogindPowerOff(), this);
  sleep_->GetVolume = [this] { return player_->GetVolume(); };
  sleep_->SetVolume = [this](double v) { player_->SetVolume(v); };
  sleep_->ConfirmShutdown = [this] { return RunShutdownCountdown(window_); };
  add(menu, QStringLiteral("S&leep..."), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), [this] {
    TSleepDialog dialog(window_);
    if (dialog.exec() == QDialog::Accepted) dialog.Apply(*sleep_);
  });
  // Play Now and Play Last also belong to the hidden commands menu; adding them to the window
  // keeps them in the window's action list as well.
  for (QAction* a : commands->actions()) window->addAction(a);

  bar_ = new QToolBar(QStringLiteral("Player"), window);
  bar_->setObjectName(QStringLiteral("TBPlayer"));
  bar_->addActions({previous, play_, pause_, stop, next});
  seek_ = new QSlider(Qt::Horizontal, bar_);
  seek_->setObjectName(QStringLiteral("SeekBar"));
  // The seek bar has 1000 steps, so a position of 30000 ms in a 120000 ms track shows as 250.
  seek_->setRange(0, 1000);
  seek_->setMinimumWidth(160);
  connect(seek_, &QSlider::sliderPressed, this, [this] { seeking_ = true; });
  connect(seek_, &QSlider::sliderReleased, this, [this] {
    seeking_ = false;
    // The player seeks only when the handle is released; while it is held, refreshBar leaves the
    // slider to the user.
    player_->SeekFraction(seek_->value() / 1000.0);
  });
  bar_->addWidget(seek_);
  time_ = new QLabel(QStringLiteral("00:00"), bar_);
  time_->setObjectName(QStringLiteral("PlayTime"));
  bar_->addWidget(time_);
  volume_ = new QSlider(Qt::Horizontal, bar_);
  volume_->setObjectName(QStringLiteral("VolumeBar"));
  volume_->setRange(0, 100);
  volume_->setMaximumWidth(90);
  connect(volume_, &QSlider::valueChanged, this, [this](int v) {
    // This skips values that already equal the rounded volume, so the bar's own updates do not
    // feed back into the player.
    if (std::lround(player_->GetVolume() * 100) != v) player_->SetVolume(v / 100.0);
  });
  bar_->addWidget(volume_);
  track_ = new QLabel(bar_);
  track_->setObjectName(QStringLiteral("CurrentTrack"));
  bar_->addWidget(track_);
  window->addToolBar(Qt::BottomToolBarArea, bar_);
  // The skinned player, in its own bar at the top left; shown while the player is visible.
  skinned_ = new TSkinnedPlayer(player_, window);
  skinned_->SetReport([this](const QString& text) { window_->statusBar()->showMessage(text); });
  auto* skinBar = new QToolBar(QStringLiteral("Player bar"), window);
  skinBar->setObjectName(QStringLiteral("TBPlayerSkin"));
  skinBar->addWidget(skinned_->View());
  window->addToolBar(Qt::TopToolBarArea, skinBar);
  // The skinned bar starts visible or hidden according to the PlayerVisible setting.
  skinBar->setVisible(Settings()->PlayerVisible);

  for (QAbstractItemView* v : {listView_, treeView_})
    if (v) v->installEventFilter(this);
  // A double click on a track does what the options say. It runs once the view is done with the
  // click: the view cancels a pending click-to-edit only after it has told of the double click.
  if (listView_)
    connect(listView_, &QAbstractItemView::doubleClicked, this,
            [this] { QMetaObject::invokeMethod(this, [this] { doubleClicked(); }, Qt::QueuedConnection); });
  window->statusBar()->installEventFilter(this);
  bar_->installEventFilter(this);
  // A change of track, play state or list redraws the bar.
  for (auto signal : {&TFullPlayer::OnCurrentChanged, &TFullPlayer::OnPlayStateChanged, &TFullPlayer::OnListChanged})
    connect(player_, signal, this, [this] { refreshBar(); });
  // A started track is refreshed in the list (its unplayable mark); a volume coming or going
  // changes which entries can play.
  connect(player_, &TFullPlayer::OnTrackStarted, this, [this](TSongListData* song) { list_->Model().RecordsChanged({song}); });
  // Nothing can be heard: the status bar keeps why, and a message says it once the command
  // that tried to play has finished.
  connect(
      player_, &TFullPlayer::OnOutputFailed, this,
      [this](const QString& text) {
        window_->statusBar()->showMessage(text);
        MessageDialog(text, mtError, Btn(mbOK));
      },
      Qt::QueuedConnection);
  tree_->SetDriveChangedFollower(
      [this](const TDriveChange& change) { player_->RecheckMedia(change.OldMediaId, change.NewMediaId); });
  refreshBar();
}

// The follower captures this controller, so it is removed before the controller is destroyed.
TPlayerController::~TPlayerController() { tree_->SetDriveChangedFollower({}); }

QAction* TPlayerController::add(QMenu* menu, const QString& text, const QKeySequence& key, std::function<void()> fn) {
  // Each triggering runs fn and then DisplayUpdate, so the bar shows the result at once.
  QAction* a = menu->addAction(text);
  a->setShortcut(key);
  connect(a, &QAction::triggered, this, [this, fn = std::move(fn)] {
    fn();
    DisplayUpdate();
  });
  return a;
}

// Enter, Alt+Enter and Ctrl+Enter in the track list or the tree play what they show.
bool TPlayerController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && watched == window_->statusBar()) {
    // The visualisation starts and stops with a double click on the status bar.
    if (TWAPluginEngine* engine = player_->Engine()) engine->SetVisActive(!engine->IsVisActive());
    return false;
  }
  if (event->type() == QEvent::Wheel && watched == bar_) {
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    // Each wheel notch changes the volume by a tenth; the event is consumed, so the bar itself
    // never scrolls.
    if (delta != 0) player_->SetVolume(player_->GetVolume() + (delta > 0 ? 0.1 : -0.1));
    refreshBar();
    return true;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  auto* view = qobject_cast<QAbstractItemView*>(watched);
  if (!view) return false;
  // An editor open in the view passes on the Enter that commits it: that one is not for playing.
  const QWidget* focus = QApplication::focusWidget();
  if (focus && focus != view && view->isAncestorOf(focus)) return false;
  // Removing the keypad flag makes the keypad's Enter act like Return; Shift or any other
  // combination is left to the view.
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::NoModifier)
    PlayNow();
  else if (mods == Qt::AltModifier)
    PlayNext();
  else if (mods == Qt::ControlModifier)
    PlayLast();
  else
    return false;
  DisplayUpdate();
  return true;
}

TSongRefs TPlayerController::chosenSongs(bool* asPreview, bool* nowPlayingNode) const {
  const TMusicTreeData* node = tree_->Current();
  *asPreview = node && IsPreviewKind(node->Kind);
  *nowPlayingNode = node && node->Kind == nkNowPlaying;
  return list_->CommandTracks();
}

void TPlayerController::configureCurrent(bool input) {
  TWAPluginEngine* engine = player_->Engine();
  if (!engine) return;
  engine->SetDialogParent(engine->MainWindow());
  if (input) {
    if (TWAInputPlugin* p = engine->CurrentInput())
      p->Configure();
    else
      MessageDialog(QStringLiteral("Currently there is not an input plug-in in use (no song is playing)."), mtInformation,
                    Btn(mbOK));
  } else {
    if (TWAOutputPlugin* p = engine->CurrentOutput())
      p->Configure();
    else
      MessageDialog(QStringLiteral("Currently there is not any output plug-in selected."), mtInformation, Btn(mbOK));
  }
}

void TPlayerController::PlayNow() {
  bool preview = false, nowPlaying = false;
  const bool fromTree = tree_->HasFocus();
  const TSongRefs songs = chosenSongs(&preview, &nowPlaying);
  // With the Now Playing node selected and focus outside the tree, Enter plays the focused entry
  // of that list, or resumes the player when no pane is known.
  if (nowPlaying && !fromTree) {
    if (nowPlayingPane_) nowPlayingPane_->PlayFocused();
    else player_->Play();
    return;
  }
  // A command made from the tree itself never plays the tracks as previews.
  if (fromTree) preview = false;
  // This differs from PlayLast only in the second argument, true here.
  if (!songs.empty()) player_->AddSongs(Borrow(songs), true, preview, !preview, -1);
}

void TPlayerController::doubleClicked() {
  switch (Settings()->DoubleClickAction) {
    case dcPlayNow:
      PlayNow();
      break;
    case dcPlayLast:
      PlayLast();
      break;
    case dcProperties:
      // Choosing properties does nothing until a handler is set; values outside the three choices
      // are ignored.
      if (showProperties_) showProperties_();
      break;
    default:
      break;
  }
  DisplayUpdate();
}

void TPlayerController::PlayNext() {
  bool preview = false, nowPlaying = false;
  const TSongRefs songs = chosenSongs(&preview, &nowPlaying);
  if (!songs.empty()) player_->InsertNext(Borrow(songs), true, preview);
}

void TPlayerController::PlayLast() {
  bool preview = false, nowPlaying = false;
  const TSongRefs songs = chosenSongs(&preview, &nowPlaying);
  if (!songs.empty()) player_->AddSongs(Borrow(songs), false, preview, !preview, -1);
}

void TPlayerController::DisplayUpdate(int intervalMs) {
  counter_.Tick(*player_, intervalMs);
  refreshBar();
}

void TPlayerController::refreshBar() {
  const bool playing = player_->IsPlaying();
  const bool paused = player_->IsPaused();
  // Play stays enabled while stopped or paused; Pause is enabled and checked according to the
  // player's state.
  play_->setEnabled(!playing || paused);
  pause_->setEnabled(playing);
  pause_->setCheckable(true);
  pause_->setChecked(paused);
  const int length = player_->LengthMs();
  const int position = player_->PositionMs();
  if (!seeking_) {
    const QSignalBlocker block(seek_);
    seek_->setEnabled(playing && length > 0);
    // A track with no known length puts the handle at 0 and disables the bar.
    seek_->setValue(length > 0 ? int(std::lround(1000.0 * position / length)) : 0);
  }
  time_->setText(Clock(position / 1000) + QStringLiteral(" / ") + Clock(length / 1000));
  {
    // Blocking the signal keeps the valueChanged handler from sending the volume back to the
    // player.
    const QSignalBlocker block(volume_);
    volume_->setValue(int(std::lround(player_->GetVolume() * 100)));
  }
  QString text = QStringLiteral("No track");
  if (TSongListData* song = player_->CurrentSong())
    text = song->Artist.isEmpty() ? song->SongTitle : song->Artist + QStringLiteral(" - ") + song->SongTitle;
  track_->setText(text);
}
