/*
 * Builds the panel's picture and four labels, then keeps them in step with the player. It calls
 * follow on each of the player's current, list, play-state and track-start signals, and once at
 * construction. follow reads the current song. showEvent repeats it, so a panel that was hidden
 * while the track changed loads the picture once it is shown.
 */
#include "ui/NowPlayingPanel.h"

#include <QBoxLayout>
#include <QLabel>

#include "library/SongData.h"
#include "playback/FullPlayer.h"
#include "ui/CoverArtView.h"

TNowPlayingPanel::TNowPlayingPanel(TFullPlayer& player, Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), player_(&player) {
  setObjectName(QStringLiteral("NowPlayingPanel"));
  art_ = new TCoverArtView(this);
  const auto label = [this](const char* name) {
    auto* l = new QLabel(this);
    // The object name is the key by which Text() finds the label.
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setWordWrap(true);
    return l;
  };
  title_ = label("Title");
  QFont bold = title_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  title_->setFont(bold);
  artist_ = label("Artist");
  album_ = label("Album");
  year_ = label("Year");

  auto* texts = new QVBoxLayout;
  for (QLabel* l : {title_, artist_, album_, year_}) texts->addWidget(l);
  texts->addStretch();
  if (orientation == Qt::Horizontal) {
    art_->setFixedSize(128, 128);
    auto* row = new QHBoxLayout(this);
    row->addWidget(art_, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
  } else {
    // Vertically the picture takes the spare height (stretch 1) and never shrinks below 128
    // pixels.
    art_->setMinimumSize(128, 128);
    auto* column = new QVBoxLayout(this);
    column->addWidget(art_, 1);
    column->addLayout(texts);
  }

  for (auto signal : {&TFullPlayer::OnCurrentChanged, &TFullPlayer::OnListChanged, &TFullPlayer::OnPlayStateChanged})
    connect(&player, signal, this, &TNowPlayingPanel::follow);
  connect(&player, &TFullPlayer::OnTrackStarted, this, &TNowPlayingPanel::follow);
  follow();
}

QString TNowPlayingPanel::Text(const char* field) const {
  const auto* l = findChild<QLabel*>(QString::fromLatin1(field));
  return l ? l->text() : QString();
}

void TNowPlayingPanel::follow() {
  // A song is taken while playing or while the list has a current index. A player destroyed
  // meanwhile leaves the QPointer null, which counts as nothing playing.
  TSongListData* song = player_ && (player_->IsPlaying() || player_->CurrentIndex >= 0) ? player_->CurrentSong() : nullptr;
  if (!song) {
    title_->setText(QStringLiteral("Nothing is playing"));
    for (QLabel* l : {artist_, album_, year_}) l->clear();
    art_->ShowTrack({});
    return;
  }
  title_->setText(song->SongTitle);
  artist_->setText(song->Artist);
  album_->setText(song->Album);
  year_->setText(song->Year > 0 ? QString::number(song->Year) : QString());
  if (isVisible()) art_->ShowTrack(song->SongPath);
}

void TNowPlayingPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  follow();
}
