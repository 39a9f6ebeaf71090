/*
 * Puts the skin control on screen and ties it to the player. The view owns a TWinampSkin, paints
 * its image, sets its fixed size from Height() on each Changed, and passes mouse and wheel events
 * on in widget coordinates. TSkinnedPlayer turns skin signals into player calls and player signals
 * into skin setters. It restores the remaining-time mode, volume, balance, shade mode and skin
 * from the settings. A 200 ms timer polls position and status.
 */
#include "ui/WinampSkinView.h"

#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>

#include "core/Settings.h"
#include "library/SongData.h"
#include "playback/FullPlayer.h"

TWinampSkinView::TWinampSkinView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("WinampSkin"));
  // paintEvent covers every pixel with the image, so no background erase is needed.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowTitle(QStringLiteral("Cadenzo Player"));
  connect(&skin_, &TWinampSkin::Changed, this, [this] {
    // Resizing before update means a shade toggle repaints at the new height.
    fitHeight();
    update();
  });
  fitHeight();
}

void TWinampSkinView::fitHeight() { setFixedSize(TWinampSkin::kWidth, skin_.Height()); }

void TWinampSkinView::paintEvent(QPaintEvent*) { QPainter(this).drawImage(0, 0, skin_.Image()); }

void TWinampSkinView::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // Any button other than the right one counts as a left press.
  skin_.MouseDown(p.x(), p.y(), event->button() == Qt::RightButton);
}

void TWinampSkinView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  skin_.MouseMove(p.x(), p.y());
}

void TWinampSkinView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  skin_.MouseUp(p.x(), p.y());
}

void TWinampSkinView::wheelEvent(QWheelEvent* event) {
  const QPoint p = event->position().toPoint();
  // Only the vertical delta is used; a horizontal-only scroll passes 0, and WheelAt then emits the
  // unchanged value.
  skin_.WheelAt(p.x(), p.y(), event->angleDelta().y());
}

TSkinnedPlayer::TSkinnedPlayer(TFullPlayer* player, QWidget* parent)
    : QObject(parent), player_(player), view_(new TWinampSkinView(parent)), tick_(new QTimer(this)) {
  TWinampSkin& skin = view_->Skin();
  skin.SetTitle(QStringLiteral("Cadenzo Player"));
  connect(&skin, &TWinampSkin::PlayClick, player_, [this] { player_->Play(); });
  connect(&skin, &TWinampSkin::PauseClick, player_, [this] { player_->TogglePause(); });
  connect(&skin, &TWinampSkin::StopClick, player_, [this] { player_->StopAndReset(); });
  connect(&skin, &TWinampSkin::ForwardClick, player_, [this] { player_->Next(); });
  connect(&skin, &TWinampSkin::BackClick, player_, [this] { player_->Previous(); });
  // Scale conversions: volume 0–100 becomes 0–1, balance 0/50/100 becomes −1/0/+1, and position
  // 0–256 becomes a fraction.
  connect(&skin, &TWinampSkin::VolumeChange, player_, [this](int v) { player_->SetVolume(v / 100.0); });
  connect(&skin, &TWinampSkin::BalanceChange, player_, [this](int b) { player_->SetBalance((b - 50) / 50.0); });
  connect(&skin, &TWinampSkin::PositionChange, player_, [this](int p, int) { player_->SeekFraction(p / 256.0); });
  // The remaining-time mode and stickiness are kept in the settings, so the next start shows them.
  connect(&skin, &TWinampSkin::StickyClick, this, [this](bool sticky) {
    // The signal carries the old state, so it is inverted here.
    view_->Skin().SetSticky(!sticky);
    EditSettings([sticky](TSettingsValues& v) { v.PlayerSticky = !sticky; });
  });
  connect(&skin, &TWinampSkin::ProgressClick, this, [this] {
    const bool remaining = !view_->Skin().IsRemainingTime();
    view_->Skin().SetIsRemainingTime(remaining);
    EditSettings([remaining](TSettingsValues& v) { v.ShowRemainingTime = remaining; });
    // Refreshes at once, so the time switches without waiting for the next tick.
    UpdatePlayerFace();
  });
  connect(player_, &TFullPlayer::OnBitrateChanged, this, [this] { view_->Skin().SetBitrate(player_->Bitrate()); });
  connect(player_, &TFullPlayer::OnSampleRateChanged, this,
          [this] { view_->Skin().SetFrequency(player_->SampleRate()); });
  connect(player_, &TFullPlayer::OnChannelsChanged, this, [this] {
    const int n = player_->Channels();
    // Mono for one channel, stereo for 2–10, and neither indicator for any other count.
    view_->Skin().SetStereoMode(n == 1 ? TWinampSkin::smMono : n >= 2 && n <= 10 ? TWinampSkin::smStereo : 0);
  });
  connect(player_, &TFullPlayer::OnCurrentChanged, this, [this] { showCurrentTrack(); });
  const auto settings = Settings();
  skin.SetIsRemainingTime(settings->ShowRemainingTime);
  skin.SetVolume(int(std::lround(player_->GetVolume() * 100)));
  // The inverse of the balance conversion above: −1 to +1 becomes 0 to 100.
  skin.SetBalance(int(std::lround((player_->GetBalance() + 1) * 50)));
  skin.SetSticky(settings->PlayerSticky);
  tick_->setInterval(200);
  connect(tick_, &QTimer::timeout, this, &TSkinnedPlayer::UpdatePlayerFace);
  tick_->start();
  LoadSkin(settings->PlayerSkinName);
  // The destructor clears this loader, so no call reaches a destroyed object.
  SetPlayerSkinLoader([this](const QString& name) { LoadSkin(name); });
  showCurrentTrack();
  UpdatePlayerFace();
}

TSkinnedPlayer::~TSkinnedPlayer() { SetPlayerSkinLoader({}); }

// An empty name selects the built-in skin. A trailing slash or backslash marks a folder name: the
// mark is stripped and the path is resolved under WASkinPath. Otherwise the name is an archive. A
// failure is reported with LoadError() when report_ is set.
void TSkinnedPlayer::LoadSkin(const QString& name) {
  TWinampSkin& skin = view_->Skin();
  const QString folder = Settings()->WASkinPath;
  if (name.isEmpty()) {
    skin.LoadDefaultSkin();
    return;
  }
  const bool isFolder = name.endsWith(u'/') || name.endsWith(u'\\');
  const QString path = QDir(folder).filePath(isFolder ? name.left(name.size() - 1) : name);
  const int result = isFolder ? skin.LoadSkinFolder(path) : skin.LoadSkinArchive(path);
  if (result != 0 && report_) report_(skin.LoadError());
}

void TSkinnedPlayer::UpdatePlayerFace() {
  TWinampSkin& skin = view_->Skin();
  const bool playing = player_->IsPlaying();
  // Any negative value hides the thumb.
  skin.SetPositionBar(playing ? int(std::lround(player_->PositionFraction() * 256)) : -256);
  if (playing) {
    int t = player_->PositionMs();
    if (skin.IsRemainingTime()) t = std::max(0, player_->LengthMs() - t);
    // 187000 ms gives "003:07". The remaining time is clamped at 0.
    skin.SetProgress(QStringLiteral("%1:%2").arg(t / 60000, 3, 10, QLatin1Char('0')).arg((t / 1000) % 60, 2, 10, QLatin1Char('0')));
  } else {
    skin.SetProgress({});
  }
  // Pause is checked before playing.
  skin.SetStatus(player_->IsPaused() ? TWinampSkin::ssPause : playing ? TWinampSkin::ssPlay : TWinampSkin::ssStop);
}

void TSkinnedPlayer::showCurrentTrack() {
  QString text = QStringLiteral("Cadenzo Player");
  // Shows "Artist - Title" or the title alone, followed by a separator that parts the end of a
  // scrolling title from its restart.
  if (TSongListData* song = player_->CurrentSong())
    text = (song->Artist.isEmpty() ? song->SongTitle : song->Artist + QStringLiteral(" - ") + song->SongTitle) +
           QStringLiteral("  ***  ");
  view_->Skin().SetTitle(text);
}
