/*
 * Connects the song properties action to the main window. The shortcut, or ShowFocused, opens the
 * modal properties dialog on the list's tracks. When the dialog asks to stay on top, a single
 * non-modal follower window opens. The follower is held in a QPointer, because it deletes itself
 * when closed. A focus callback registered with the list keeps the follower on the focused song
 * until this object is destroyed.
 */
#include "ui/SongPropertiesCommand.h"

#include <QAction>
#include <QWidget>

#include "ui/SongPropertiesDialog.h"
#include "ui/TrackListController.h"

TSongPropertiesCommand::TSongPropertiesCommand(TTrackListController* list, QWidget* window)
    : QObject(window), list_(list), window_(window), action_(new QAction(QStringLiteral("Song &properties"), window)) {
  // Enter plays and Alt+Enter plays next; Shift+Enter is left for the properties.
  action_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return));
  connect(action_, &QAction::triggered, this, [this] { ShowFor(list_->CommandTracks()); });
  window_->addAction(action_);
  // Reloads only when the follower exists and shows a different song, so focusing the same row
  // again does not drop its unapplied edits.
  list_->SetFocusFollower([this](TSongListData* song) {
    if (follower_ && song && (follower_->Songs().empty() || follower_->Songs().front() != song)) follower_->ShowSong(song);
  });
}

TSongPropertiesCommand::~TSongPropertiesCommand() {
  // The callback captures this, so it is removed before the object goes away.
  list_->SetFocusFollower({});
  delete follower_.data();
}


void TSongPropertiesCommand::ShowFor(const TSongRefs& songs) {
  if (songs.empty()) return;
  TFSongProperties dialog(songs, TFSongProperties::TMode::Dialog, window_);
  // Each apply tells the model which records changed. The dialog is on the stack, so this
  // connection lasts only while exec() runs.
  connect(&dialog, &TFSongProperties::Applied, this, [this, &dialog] { list_->Model().RecordsChanged(Borrow(dialog.Songs())); });
  // Previous and next stepping is offered only when the dialog shows a single track.
  if (songs.size() == 1)
    dialog.SetStepper([this](TSongListData* song, int step, bool move) { return list_->StepFrom(song, step, move); });
  dialog.exec();
  // Read after exec returns. The follower opens on the track the dialog showed last, which differs
  // from songs if the user stepped.
  if (dialog.FollowRequested()) openFollower(dialog.Songs().front().get());
}

void TSongPropertiesCommand::ShowFocused() {
  const TSongRefs songs = list_->Model().Songs({list_->FocusedRow()});
  ShowFor(songs);
}

void TSongPropertiesCommand::openFollower(TSongListData* song) {
  // Built once and then reused. Closing it deletes it and the QPointer becomes null, so the next
  // request builds a new one.
  if (!follower_) {
    follower_ = new TFSongProperties({TSongRef::Retain(song)}, TFSongProperties::TMode::Following, window_);
    follower_->setAttribute(Qt::WA_DeleteOnClose);
    connect(follower_, &TFSongProperties::Applied, this,
            [this] { list_->Model().RecordsChanged(Borrow(follower_->Songs())); });
  } else {
    follower_->ShowSong(song);
  }
  follower_->show();
  follower_->raise();
}
