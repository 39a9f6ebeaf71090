/*
 * Builds three maintenance dialogs in code, each with the same Ok/Cancel row. Database management
 * shows one checkbox per TTask, in enum order, and RunChecked calls back once for each checked
 * task. Create Multi-Artist Albums edits the caller's candidate vector in place through a
 * reference. Selecting a row loads that candidate's tracks, and Checked copies out the checked
 * rows. Album properties pre-fills the proposed values and reports the comment only when it
 * differs from the stored one.
 */
#include "ui/MaintenanceDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "library/SongData.h"
#include "library/SongRows.h"

namespace {
// Custom captions carry the access keys; the Accept and Reject roles are what drive accept() and
// reject().
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}
}  // namespace

TFDatabaseManagement::TFDatabaseManagement(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FDatabaseManagement"));
  setWindowTitle(QStringLiteral("Database management"));
  auto* layout = new QVBoxLayout(this);
  // The captions must stay in the same order as TTask, because index i becomes task i.
  const char* captions[tCount] = {"Create Multi-Artist Albums", "Remove unused albums", "Remove unused artists",
                                  "Check cached files",         "Check preview files",  "Compact database"};
  for (int i = 0; i < tCount; ++i) {
    tasks_[i] = new QCheckBox(QString::fromLatin1(captions[i]), this);
    // All tasks start checked except the multi-artist one, which is opt-in.
    tasks_[i]->setChecked(i != tMultiArtist);
    layout->addWidget(tasks_[i]);
  }
  layout->addWidget(OkCancel(this));
}

void TFDatabaseManagement::RunChecked(const std::function<void(TTask)>& run) {
  for (int i = 0; i < tCount; ++i) {
    if (!tasks_[i]->isChecked()) continue;
    QFont bold = tasks_[i]->font();
    bold.setBold(true);
    tasks_[i]->setFont(bold);
    // Lets the bold caption paint before a possibly long task. User input is left queued, so
    // clicks are not handled mid-run.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    run(static_cast<TTask>(i));
    // Reuses the same font with bold turned off to un-highlight the finished task.
    bold.setBold(false);
    tasks_[i]->setFont(bold);
  }
}

TFMultiArtistAlbums::TFMultiArtistAlbums(std::vector<TAlbumData>& candidates, QWidget* parent)
    : QDialog(parent), candidates_(candidates) {
  setObjectName(QStringLiteral("FMultiArtistAlbums"));
  setWindowTitle(QStringLiteral("Create Multi-Artist Albums"));
  auto* layout = new QVBoxLayout(this);
  auto* panes = new QHBoxLayout;
  list_ = new QListWidget(this);
  for (const TAlbumData& c : candidates_) {
    // Text reads "Album (Artist)". Row r always stands for candidates_[r], because items are added
    // in candidate order and never sorted.
    auto* item = new QListWidgetItem(QStringLiteral("%1 (%2)").arg(c.Album, c.Artist), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu;
    const auto all = [this](Qt::CheckState state) {
      for (int r = 0; r < list_->count(); ++r) list_->item(r)->setCheckState(state);
    };
    menu.addAction(QStringLiteral("&Check All"), this, [all] { all(Qt::Checked); });
    menu.addAction(QStringLiteral("&Uncheck all"), this, [all] { all(Qt::Unchecked); });
    menu.exec(list_->viewport()->mapToGlobal(at));
  });
  panes->addWidget(list_, 1);
  auto* right = new QVBoxLayout;
  auto* form = new QFormLayout;
  artist_ = new QLineEdit(this);
  album_ = new QLineEdit(this);
  form->addRow(QStringLiteral("Artist:"), artist_);
  form->addRow(QStringLiteral("Album:"), album_);
  right->addLayout(form);
  tracks_ = new QListWidget(this);
  tracks_->setObjectName(QStringLiteral("MassAlbumJoinList"));
  right->addWidget(tracks_, 1);
  panes->addLayout(right, 1);
  layout->addLayout(panes);
  layout->addWidget(OkCancel(this));
  // Leaving an edit box writes its text back into the candidate.
  const auto store = [this] {
    // current_ is -1 until a row is selected, so an early editingFinished writes nothing.
    if (current_ < 0) return;
    TAlbumData& c = candidates_[current_];
    c.Artist = artist_->text();
    c.Album = album_->text();
    list_->item(current_)->setText(QStringLiteral("%1 (%2)").arg(c.Album, c.Artist));
  };
  connect(artist_, &QLineEdit::editingFinished, this, store);
  connect(album_, &QLineEdit::editingFinished, this, store);
  connect(list_, &QListWidget::currentRowChanged, this, [this, store](int row) {
    // The previous row must be stored before show(row) overwrites the edit boxes, or its edits
    // would be lost.
    store();
    show(row);
  });
  resize(720, 420);
}

void TFMultiArtistAlbums::show(int row) {
  // current_ is set before the range check, so a row of -1 (a cleared selection) turns store into
  // a no-op.
  current_ = row;
  tracks_->clear();
  if (row < 0 || row >= static_cast<int>(candidates_.size())) return;
  const TAlbumData& c = candidates_[row];
  artist_->setText(c.Artist);
  album_->setText(c.Album);
  QString ids;
  QVariantList params;
  // Builds one placeholder per album id. For example, ids {4, 9, 12} give "?,?,?" with the params
  // 4, 9, 12.
  for (const int id : c.AlbumIds) {
    ids += ids.isEmpty() ? QStringLiteral("?") : QStringLiteral(",?");
    params << id;
  }
  // Tracks are listed sorted by artist, then by title.
  const TSongRefs songs = LoadSongs(QStringLiteral(" AND Songs.IdAlbum in (%1) ORDER BY Artists.Artist, Songs.SongTitle").arg(ids),
                                    params);
  for (const TSongRef& s : songs) tracks_->addItem(QStringLiteral("%1 - %2").arg(s->Artist, s->SongTitle));
}

std::vector<TAlbumData> TFMultiArtistAlbums::Checked() const {
  std::vector<TAlbumData> chosen;
  for (int r = 0; r < list_->count(); ++r)
    if (list_->item(r)->checkState() == Qt::Checked) chosen.push_back(candidates_[r]);
  return chosen;
}

TFAlbumProperties::TFAlbumProperties(const TAlbumChoice& proposed, QWidget* parent)
    : QDialog(parent), storedComment_(proposed.Comment) {
  setObjectName(QStringLiteral("FAlbumProperties"));
  setWindowTitle(QStringLiteral("Album properties"));
  auto* form = new QFormLayout(this);
  artist_ = new QLineEdit(proposed.Artist, this);
  album_ = new QLineEdit(proposed.Album, this);
  comment_ = new QPlainTextEdit(proposed.Comment, this);
  form->addRow(QStringLiteral("Album artist:"), artist_);
  form->addRow(QStringLiteral("Album:"), album_);
  form->addRow(QStringLiteral("Comment:"), comment_);
  form->addRow(OkCancel(this));
}

QString TFAlbumProperties::Artist() const { return artist_->text(); }
QString TFAlbumProperties::Album() const { return album_->text(); }
std::optional<QString> TFAlbumProperties::Comment() const {
  const QString text = comment_->toPlainText();
  // Unchanged text gives nullopt. A comment cleared from "live" to "" still returns the empty
  // string, so the caller can tell a cleared comment from an untouched one.
  if (text == storedComment_) return std::nullopt;
  return text;
}
