/*
 * Builds a tabbed editor over one or several track records. The field pages have a check box
 * beside each editor that records which fields get written. The info pages are read-only labels,
 * each filled by its own text function. A single track also gets a picture page. load() fills
 * every editor from the shown record, or from a combined record for several tracks, with loading_
 * set so that only the user's edits tick the boxes. Apply() collects the checked fields, moves
 * files first, writes the values, stores the tracks, emits Applied when something changed, and
 * reloads. Stepping, the tools and the following mode all end in load(), either directly or
 * through ShowSong().
 */
#include "ui/SongPropertiesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/FileNames.h"
#include "library/Lists.h"
#include "library/SongFormat.h"
#include "navigation/TrackCells.h"
#include "navigation/TrackColumns.h"
#include "scanning/TrackEdits.h"
#include "ui/CoverArtView.h"
#include "ui/TagToolDialogs.h"

using F = TPropField;

namespace {
// Reads the text of each editor kind that makeEditor creates; any other widget reads as empty.
QString EditorText(const QWidget* editor) {
  if (const auto* line = qobject_cast<const QLineEdit*>(editor)) return line->text();
  if (const auto* box = qobject_cast<const QComboBox*>(editor)) return box->currentText();
  if (const auto* text = qobject_cast<const QPlainTextEdit*>(editor)) return text->toPlainText();
  return {};
}

// A combo selects the matching item, and findText returns -1 when there is none, which clears the
// selection. An editable combo also gets the text itself, so values that are not in its list still
// show.
void SetEditorText(QWidget* editor, const QString& text) {
  if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    line->setText(text);
    // Moves the cursor to the start so long values show their beginning.
    line->setCursorPosition(0);
  } else if (auto* box = qobject_cast<QComboBox*>(editor)) {
    box->setCurrentIndex(box->findText(text));
    if (box->isEditable()) box->setEditText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
    plain->setPlainText(text);
  }
}

// The names of a genre or value list field's choices; empty for other fields.
QStringList ChoicesOf(TPropField field) {
  std::vector<TNamedId> items;
  switch (field) {
    case F::Genre: items = GenreListByName(); break;
    case F::Tempo: items = ValueList(vlTempo)->Items(); break;
    case F::Mood: items = ValueList(vlMood)->Items(); break;
    case F::Occasion: items = ValueList(vlOccasion)->Items(); break;
    case F::Quality: items = ValueList(vlQuality)->Items(); break;
    default: return {};
  }
  // The leading empty entry lets the user choose no value, so a list of 3 names gives 4 items.
  QStringList names{QString()};  // none
  for (const TNamedId& item : items) names << item.Name;
  return names;
}

// Any status other than 0, 1 or 2 shows as empty.
QString CacheText(int status) {
  switch (status) {
    case 0: return QStringLiteral("No");
    case 1: return QStringLiteral("Yes");
    case 2: return QStringLiteral("Queued");
    default: return {};
  }
}

// The folder and file name are never written as values; Apply handles them by moving the file.
bool IsFileField(TPropField field) { return field == F::Folder || field == F::FileName; }
}  // namespace

// several_ is fixed here, so a dialog built on several tracks never becomes a one-track dialog,
// and ShowSong refuses it. The pages must be built before load(), because load() and Apply() use
// each field's editor and check box through fields_.
TFSongProperties::TFSongProperties(TSongRefs songs, TMode mode, QWidget* parent)
    : QDialog(parent), songs_(std::move(songs)), mode_(mode), several_(songs_.size() > 1) {
  setWindowTitle(QStringLiteral("Song properties"));
  if (mode_ == TMode::Following) {
    setModal(false);
    setWindowFlag(Qt::WindowStaysOnTopHint);
  }
  auto* tabs = new QTabWidget(this);
  tabs->addTab(fieldsPage({F::Title, F::Artist, F::Album, F::AlbumArtist, F::Year, F::Genre, F::Track, F::Rating,
                           F::Comment, F::Folder, F::FileName}),
               QStringLiteral("&Basic"));
  tabs->addTab(fieldsPage({F::Composer, F::Lyricist, F::InvolvedPeople, F::OriginalTitle, F::OriginalArtist,
                           F::OriginalLyricist, F::OriginalYear, F::ISRC, F::BPM, F::Publisher, F::Encoder,
                           F::Copyright}),
               QStringLiteral("&Details"));
  tabs->addTab(fieldsPage({F::Tempo, F::Mood, F::Occasion, F::Quality, F::Custom1, F::Custom2, F::Custom3}),
               QStringLiteral("&Classification"));
  // Makes a row function that reads the track list cell for a column tag.
  const auto cell = [](int tag) { return [tag](TSongListData& s) { return CellText(s, tag); }; };
  tabs->addTab(infoPage({{QStringLiteral("Location:"), [](TSongListData& s) { return DisplayPath(s); }},
                         {QStringLiteral("Media:"), cell(ctMedia)},
                         {QStringLiteral("Length:"), [](TSongListData& s) { return FormatDuration(s.SongLength, true); }},
                         {QStringLiteral("File size:"), [](TSongListData& s) { return FormatFileSize(s.FileLength); }},
                         {QStringLiteral("Bitrate (kbps):"), [](TSongListData& s) { return FormatBitrate(s.BitRate); }},
                         {QStringLiteral("VBR:"), [](TSongListData& s) { return FormatFlag(s.VBR); }},
                         {QStringLiteral("Sampling frequency (Hz):"),
                          [](TSongListData& s) { return FormatFrequency(s.SamplingFrequency); }},
                         {QStringLiteral("Channels:"), [](TSongListData& s) { return FormatChannels(s.Stereo); }},
                         {QStringLiteral("Copyrighted:"), [](TSongListData& s) { return FormatFlag(s.Copyrighted); }},
                         {QStringLiteral("Original:"), [](TSongListData& s) { return FormatFlag(s.Original); }},
                         {QStringLiteral("Volume leveling:"), cell(ctLeveling)},
                         {QStringLiteral("Played:"), [](TSongListData& s) { return FormatNumber(s.PlayCounter); }},
                         {QStringLiteral("Last played:"), cell(ctLastPlayed)}}),
               QStringLiteral("&Info"));
  tabs->addTab(fieldsPage({F::Lyrics}), QStringLiteral("&Lyrics"));
  tabs->addTab(infoPage({{QStringLiteral("Saved to Virtual CD:"), [](TSongListData& s) { return CacheText(s.CacheStatus); }},
                         {QStringLiteral("Virtual CD file:"), [](TSongListData& s) { return s.CacheName; }},
                         {QStringLiteral("Preview:"), [](TSongListData& s) { return FormatFlag(s.PreviewState > 0 ? 1 : 0); }},
                         {QStringLiteral("Preview start:"), [](TSongListData& s) { return FormatDuration(s.PreviewStartTime); }},
                         {QStringLiteral("Preview length:"), [](TSongListData& s) { return FormatDuration(s.PreviewLength); }},
                         {QStringLiteral("Preview file:"), [](TSongListData& s) { return s.PreviewName; }}}),
               QStringLiteral("&Virtual CD"));
  // Only one track gets the picture page, so picture_ stays null for several tracks.
  if (!several_) tabs->addTab(picturePage(), QStringLiteral("&Picture"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  buildButtons(layout);
  resize(560, 520);
  load();
}

QWidget* TFSongProperties::fieldsPage(std::initializer_list<TPropField> fields) {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  for (const TPropField field : fields) {
    // The entry at the field's index gets its editor and check box. For one track the box is
    // hidden, but edits still tick it and Apply still reads it.
    TField& f = fields_[Index(field)];
    f.editor = makeEditor(field);
    f.check = new QCheckBox(page);
    f.check->setToolTip(QStringLiteral("Apply this field to every selected track"));
    f.check->setVisible(several_);  // one track: it only marks what was edited
    auto* row = new QHBoxLayout;
    row->addWidget(f.check, 0, Qt::AlignTop);
    row->addWidget(f.editor, 1);
    auto* label = new QLabel(PropFieldCaption(field), page);
    label->setBuddy(f.editor);
    form->addRow(label, row);
  }
  return page;
}

QWidget* TFSongProperties::makeEditor(TPropField field) {
  // Ticks the field's box only when not loading. load() sets loading_ while it fills the editors,
  // so filled-in values do not count as edits.
  const auto edited = [this, field] {
    if (!loading_) Check(field)->setChecked(true);
  };
  if (field == F::Comment || field == F::Lyrics) {
    auto* text = new QPlainTextEdit;
    // Comment is limited to about four lines high; Lyrics grows with its page.
    if (field == F::Comment) text->setMaximumHeight(text->fontMetrics().lineSpacing() * 4);
    connect(text, &QPlainTextEdit::textChanged, this, edited);
    return text;
  }
  // Rating always uses its fixed list. Genre and the value list fields use combos of their names,
  // and every other field gets a line edit.
  const QStringList choices = field == F::Rating ? RatingChoices() : ChoicesOf(field);
  if (choices.isEmpty()) {
    auto* line = new QLineEdit;
    connect(line, &QLineEdit::textChanged, this, edited);
    return line;
  }
  auto* box = new QComboBox;
  // The rating combo cannot be edited, so text that is not one of its choices leaves it with no
  // selection.
  box->setEditable(field != F::Rating);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems(choices);
  connect(box, &QComboBox::currentTextChanged, this, edited);
  if (box->isEditable()) connect(box, &QComboBox::editTextChanged, this, edited);
  return box;
}

QWidget* TFSongProperties::infoPage(
    const std::vector<std::pair<QString, std::function<QString(TSongListData&)>>>& rows) {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  for (const auto& [caption, text] : rows) {
    auto* value = new QLabel(page);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(caption, value);
    // Each label is stored with its text function, and load() runs all of them again on the shown
    // record.
    info_.emplace_back(value, text);
  }
  return page;
}

// The track's picture (embedded or its folder's image) and where it comes from.
QWidget* TFSongProperties::picturePage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  picture_ = new TCoverArtView(page);
  auto* origin = new QLabel(page);
  origin->setObjectName(QStringLiteral("PictureOrigin"));
  origin->setWordWrap(true);
  origin->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(picture_, 1);
  column->addWidget(origin);
  // The origin text follows the view's PictureChanged signal instead of load(), so it changes
  // whenever the view switches pictures.
  connect(picture_, &TCoverArtView::PictureChanged, origin, [this, origin] {
    const TCoverImage& shown = picture_->Shown();
    origin->setText(shown.Origin == TCoverOrigin::Embedded     ? QStringLiteral("Embedded in the file")
                    : shown.Origin == TCoverOrigin::FolderFile ? QStringLiteral("From the folder: ") + ShownPath(shown.File)
                                                               : QStringLiteral("No picture"));
  });
  return page;
}

void TFSongProperties::buildButtons(QVBoxLayout* layout) {
  const auto button = [this](QBoxLayout* row, const QString& caption, auto slot) {
    auto* b = new QPushButton(caption, this);
    // No button becomes the default just by having focus. Enter in an editor triggers only the
    // chosen default: OK, or Update in following mode.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    row->addWidget(b);
    return b;
  };
  auto* tools = new QHBoxLayout;
  button(tools, QStringLiteral("Auto-tag from Filename"), [this] { runTool(false); });
  button(tools, QStringLiteral("Rename track(s) based on track info"), [this] { runTool(true); });
  tools->addStretch();
  auto* row = new QHBoxLayout;
  // Stay on top and previous/next exist only in a one-track modal dialog. In every other case
  // previous_ stays null, and updateSteps checks for that.
  if (mode_ == TMode::Dialog && !several_) {
    QPushButton* pin = button(tools, QStringLiteral("Stay on &top"), [this] {
      // The caller reads the flag after exec returns. Apply runs first, so the follower starts
      // from the stored values.
      followRequested_ = true;
      Apply();
      accept();
    });
    pin->setToolTip(QStringLiteral("Applies the changes and keeps a window on top that shows the focused track"));
    previous_ = button(row, QStringLiteral("Update && Previous song"), [this] { step(-1); });
    next_ = button(row, QStringLiteral("Update && Next song"), [this] { step(1); });
  }
  row->addStretch();
  QPushButton* update = button(row, QStringLiteral("&Update"), [this] { Apply(); });
  if (mode_ == TMode::Following) {
    update->setDefault(true);
    button(row, QStringLiteral("&Close"), [this] { close(); });
  } else {
    auto* ok = button(row, QStringLiteral("OK"), [this] {
      Apply();
      accept();
    });
    ok->setDefault(true);
    button(row, QStringLiteral("Cancel"), [this] { reject(); });
  }
  layout->addLayout(tools);
  layout->addLayout(row);
}

void TFSongProperties::SetStepper(TSongStepper stepper) {
  stepper_ = std::move(stepper);
  updateSteps();
}

void TFSongProperties::updateSteps() {
  // Only a one-track modal dialog has the step buttons, and next_ is created together with
  // previous_.
  if (!previous_) return;
  TSongListData* song = songs_.empty() ? nullptr : songs_.front().get();
  // Calls the stepper with move false only to test whether a row exists, without moving the list's
  // focus.
  previous_->setEnabled(stepper_ && song && stepper_(song, -1, false));
  next_->setEnabled(stepper_ && song && stepper_(song, 1, false));
}

QString TFSongProperties::FieldText(TPropField field) const { return EditorText(Editor(field)); }

void TFSongProperties::SetFieldText(TPropField field, const QString& text) { SetEditorText(Editor(field), text); }

void TFSongProperties::load() {
  loading_ = true;
  // For several tracks the combined record shows the values they share.
  if (several_) {
    for (const TSongRef& s : songs_) s->LoadAddInfo();  // CombineSongs folds extra properties both records have
    shown_ = TSongListData::CombineSongs(Borrow(songs_));
  } else {
    // With no tracks an empty record is shown, so the field readers still have a record to read.
    shown_ = songs_.empty() ? MakeRef<TSongListData>() : songs_.front();
  }
  bool reachable = !songs_.empty();
  QString folder = songs_.empty() ? QString() : SongFolder(*songs_.front());
  for (const TSongRef& s : songs_) {
    // reachable needs every path to start with a slash. A path without one belongs to a track
    // whose medium is absent, and the file fields are then disabled.
    reachable = reachable && s->SongPath.startsWith(u'/');
    // The folder survives only if every track shares it: /a/x.mp3 and /b/y.mp3 leave it empty.
    if (SongFolder(*s) != folder) folder.clear();
  }
  for (int i = 0; i < kPropFieldCount; ++i) {
    const auto field = static_cast<TPropField>(i);
    // For several tracks the file name is blank, since each track has its own.
    const QString text = field == F::Folder ? folder : several_ && field == F::FileName ? QString() : PropFieldText(*shown_, field);
    SetEditorText(fields_[i].editor, text);
    // Every box is cleared, including boxes ticked on a track shown earlier, so the fields start
    // unchecked.
    fields_[i].check->setChecked(false);
  }
  for (const TPropField field : {F::Folder, F::FileName}) {
    // For several tracks the file name stays read-only, because they cannot all take one name.
    const bool editable = reachable && !(several_ && field == F::FileName);
    Editor(field)->setEnabled(editable);
    Check(field)->setEnabled(editable);
  }
  for (auto& [label, text] : info_) label->setText(text(*shown_));
  if (picture_) picture_->ShowTrack(songs_.empty() ? QString() : songs_.front()->SongPath);
  updateSteps();
  loading_ = false;
}

// Ignores null and multi-track dialogs. load() then overwrites any edits not yet applied.
void TFSongProperties::ShowSong(TSongListData* song) {
  if (!song || several_) return;
  songs_ = {TSongRef::Retain(song)};
  load();
}

void TFSongProperties::Apply() {
  TPropValues values;
  for (int i = 0; i < kPropFieldCount; ++i) {
    const auto field = static_cast<TPropField>(i);
    // Only checked fields that are not file fields become values. For one track, checked means
    // edited.
    if (fields_[i].check->isChecked() && !IsFileField(field)) values.emplace_back(field, FieldText(field));
  }
  // A file field counts only while it is enabled, so a checked field on an absent medium is
  // ignored.
  const bool folder = Check(F::Folder)->isChecked() && Editor(F::Folder)->isEnabled();
  const bool name = Check(F::FileName)->isChecked() && Editor(F::FileName)->isEnabled();
  // If nothing is checked, there is no write, no signal and no reload, and the editors keep their
  // text.
  if (values.empty() && !folder && !name) return;
  bool moved = false;
  for (const TSongRef& song : songs_) {
    if (folder || name)
      moved = MoveSongFile(*song, folder ? FieldText(F::Folder) : QString(), name ? FieldText(F::FileName) : QString()) || moved;
    ApplyPropFields(*song, values);
  }
  // Only value changes are stored. A move on its own still emits Applied.
  if (!values.empty()) StoreEditedTracks(Borrow(songs_));
  if (!values.empty() || moved) Q_EMIT Applied();
  // The reload shows what the records now hold and clears every box.
  load();
}

void TFSongProperties::step(int by) {
  // Applies first so edits are kept. The stepper with move true then focuses the next row, and the
  // dialog loads that row's song. A null result leaves the current song shown.
  Apply();
  if (!stepper_ || songs_.empty()) return;
  if (TSongListData* song = stepper_(songs_.front().get(), by, true)) ShowSong(song);
}

void TFSongProperties::runTool(bool rename) {
  const std::vector<TSongListData*> songs = Borrow(songs_);
  // The tools change the records directly. If a tool returns false, nothing reloads. Otherwise
  // Applied and load() pick up its changes, and edits not yet applied are dropped from the
  // editors.
  if (!(rename ? RunAutoRenameDialog(this, songs) : RunAutoTagDialog(this, songs))) return;
  Q_EMIT Applied();
  load();
}
