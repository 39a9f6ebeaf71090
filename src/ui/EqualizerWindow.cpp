/*
 * Shows and edits the equalizer unit's setting. Sliders hold tenths of a dB with the sign flipped,
 * so boosts sit at the top. Each slider change writes both channels of unit_.Setting() and
 * restarts a single-shot timer; only its timeout applies the unit and emits Applied. An event
 * filter on every slider turns right-button presses and moves into DragTo, which sets each slider
 * under the pointer's column. Presets are read from and written to the folder from Settings
 * through the dialog service.
 */
#include "ui/EqualizerWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Comps/DialogService.h"
#include "core/Settings.h"

namespace {
// Slider range in tenths of a dB: ±200 is ±20 dB.
constexpr int kRange = 200;
const QString kPresetFilter = QStringLiteral("Equalizer preset (*.cze);;All files (*)");

QString PresetFolder() {
  const QString dir = Settings()->EqualizerDir;
  // mkpath creates the folder when it is missing, so the chooser can open in it; the path is
  // returned whether or not it could be made.
  QDir().mkpath(dir);
  return dir;
}
}  // namespace

int EqualizerSliderPosition(double db) {
  // NaN or infinity shows as position 0 (0 dB). Example: 6.25 dB → −62.5 → lround −63; 25 dB →
  // −250 → clamped to −200.
  if (!std::isfinite(db)) return 0;
  return std::clamp(static_cast<int>(std::lround(-db * 10.0)), -kRange, kRange);
}
double EqualizerSliderDb(int position) { return -position / 10.0; }
int EqualizerDragPosition(int y, int height) {
  // At 22 pixels or less the divisor would be zero or negative, so the middle is returned.
  // Otherwise y = 11 maps to −200 and y = height − 11 to +200. Example: height 222, y 111 →
  // 100/200 × 400 − 200 = 0; y 0 → −22 − 200 → clamped to −200.
  if (height <= 22) return 0;
  const long p = std::lround(static_cast<double>(y - 11) / (height - 22) * 2 * kRange) - kRange;
  return static_cast<int>(std::clamp(p, long{-kRange}, long{kRange}));
}

TEqualizerWindow::TEqualizerWindow(TEqualizerUnit& unit, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), unit_(unit) {
  setWindowTitle(QStringLiteral("Equalizer"));
  applyTimer_ = new QTimer(this);
  applyTimer_->setSingleShot(true);
  applyTimer_->setInterval(kApplyDelayMs);
  // Every slider change restarts this timer, so the unit is applied once, 250 ms after the last
  // change.
  connect(applyTimer_, &QTimer::timeout, this, [this] {
    unit_.Apply();
    Q_EMIT Applied();
  });

  auto* top = new QVBoxLayout(this);
  enable_ = new QCheckBox(QStringLiteral("Enable Equalizer"), this);
  // Enabling is passed to the unit at once, without the delay the sliders go through.
  connect(enable_, &QCheckBox::toggled, this, [this](bool on) { unit_.SetEnabled(on); });
  top->addWidget(enable_);

  auto* grid = new QGridLayout;
  top->addLayout(grid);
  preamp_ = MakeSlider();
  grid->addWidget(preamp_, 0, 0, Qt::AlignHCenter);
  grid->addWidget(new QLabel(QStringLiteral("Preamp"), this), 1, 0, Qt::AlignHCenter);
  auto* scale = new QVBoxLayout;
  const char* marks[] = {"+20 db", "+10 db", "0 db", "-10 db", "-20 db"};
  // Stretches between the five marks spread them over the sliders' height, from +20 at the top to
  // −20 at the bottom.
  for (int i = 0; i < 5; ++i) {
    if (i) scale->addStretch();
    scale->addWidget(new QLabel(QLatin1String(marks[i]), this), 0, Qt::AlignRight);
  }
  grid->addLayout(scale, 0, 1);
  for (int b = 0; b < kEqualizerBands; ++b) {
    bands_[b] = MakeSlider();
    grid->addWidget(bands_[b], 0, b + 2, Qt::AlignHCenter);
    grid->addWidget(new QLabel(EqualizerBandLabel(b), this), 1, b + 2, Qt::AlignHCenter);
  }

  auto* bottom = new QHBoxLayout;
  top->addLayout(bottom);
  bottom->addWidget(new QLabel(QStringLiteral("(use right mouse button to set multiple bands)"), this));
  bottom->addStretch();
  const auto button = [&](const QString& text, void (TEqualizerWindow::*slot)()) {
    auto* b = new QPushButton(text, this);
    connect(b, &QPushButton::clicked, this, slot);
    bottom->addWidget(b);
  };
  button(QStringLiteral("Load Preset"), &TEqualizerWindow::LoadPreset);
  button(QStringLiteral("Save Preset"), &TEqualizerWindow::SavePreset);
  button(QStringLiteral("Delete Preset"), &TEqualizerWindow::DeletePreset);
  ShowSetting();
}

QSlider* TEqualizerWindow::MakeSlider() {
  auto* s = new QSlider(Qt::Vertical, this);
  s->setRange(-kRange, kRange);
  s->setInvertedAppearance(true);  // -200 (+20 dB) at the top
  s->setInvertedControls(true);    // and the Up key moves the handle up
  s->setPageStep(50);
  s->setMinimumHeight(150);
  // The filter lets right-button drags that start on any slider reach eventFilter.
  s->installEventFilter(this);
  // The slider is captured so that SliderMoved can tell which one moved.
  connect(s, &QSlider::valueChanged, this, [this, s](int position) { SliderMoved(s, position); });
  return s;
}

void TEqualizerWindow::ShowSetting() {
  const TEqualizerSetting& s = unit_.Setting();
  const auto show = [](QSlider* slider, double db) {
    const QSignalBlocker block(slider);  // showing is not a change
    slider->setValue(EqualizerSliderPosition(db));
    // The tooltip reads the value back after clamping, so a 25 dB setting shows "20.00 db".
    slider->setToolTip(QString::asprintf("%0.2f db", EqualizerSliderDb(slider->value())));
  };
  show(preamp_, s.LeftPreamp);
  for (int b = 0; b < kEqualizerBands; ++b) show(bands_[b], s.Left[b]);
  // Blocked so that showing the state does not call SetEnabled on the unit.
  const QSignalBlocker block(enable_);
  enable_->setChecked(s.Enabled);
}

void TEqualizerWindow::SliderMoved(QSlider* slider, int position) {
  const double db = EqualizerSliderDb(position);
  slider->setToolTip(QString::asprintf("%0.2f db", db));
  TEqualizerSetting& s = unit_.Setting();
  if (slider == preamp_) {
    // Only the left values are shown on the sliders, but a change sets both channels to the same
    // dB.
    s.LeftPreamp = s.RightPreamp = db;
  } else {
    const auto at = std::find(bands_.begin(), bands_.end(), slider);
    if (at == bands_.end()) return;
    // The slider's position in bands_ is its band number.
    s.Left[at - bands_.begin()] = s.Right[at - bands_.begin()] = db;
  }
  applyTimer_->start();  // restarted by every change
}

void TEqualizerWindow::DragTo(const QPoint& globalPos) {
  for (QSlider* s : bands_) {
    const QPoint p = s->mapFromGlobal(globalPos);
    // The slider whose column the pointer is in (its height anywhere).
    if (p.x() >= 0 && p.x() < s->width()) s->setValue(EqualizerDragPosition(p.y(), s->height()));
  }
  const QPoint p = preamp_->mapFromGlobal(globalPos);
  if (p.x() >= 0 && p.x() < preamp_->width()) preamp_->setValue(EqualizerDragPosition(p.y(), preamp_->height()));
}

bool TEqualizerWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease)
    return QWidget::eventFilter(watched, event);
  auto* m = static_cast<QMouseEvent*>(event);
  // A right press on any filtered slider starts the drag. It falls through to DragTo, so the
  // pressed point is set at once.
  if (t == QEvent::MouseButtonPress && m->button() == Qt::RightButton) rightDrag_ = true;
  // Without a right drag, left-button and other mouse events reach the slider as usual.
  if (!rightDrag_) return QWidget::eventFilter(watched, event);
  if (t == QEvent::MouseButtonRelease && m->button() == Qt::RightButton) {
    rightDrag_ = false;
    // Press, move and release are all consumed while dragging, so the slider's own handling does
    // not move its handle as well.
    return true;
  }
  DragTo(m->globalPosition().toPoint());
  return true;
}

void TEqualizerWindow::closeEvent(QCloseEvent* event) {
  applyTimer_->stop();
  // Ends any drag in progress, so a reopened window does not start out dragging.
  rightDrag_ = false;
  QWidget::closeEvent(event);
  Q_EMIT Closed();
}

void TEqualizerWindow::LoadPreset() {
  const QString path = ChooseOpenFile(QStringLiteral("Load Preset"), PresetFolder(), kPresetFilter);
  if (path.isEmpty()) return;
  // Loading into a copy leaves the unit's setting untouched when loading fails.
  TEqualizerSetting loaded = unit_.Setting();
  QString error;
  if (!LoadEqualizerPreset(path, &loaded, &error)) {
    ShowError(QStringLiteral("Error occured during loading equalizer settings."));
    return;
  }
  unit_.Setting() = loaded;
  ShowSetting();
  applyTimer_->start();  // heard as a slider change would be
}

void TEqualizerWindow::SavePreset() {
  QString path = ChooseSaveFile(QStringLiteral("Save Preset"), PresetFolder(), kPresetFilter);
  if (path.isEmpty()) return;
  // A name with no suffix gets .cze, e.g. "rock" → "rock.cze"; "rock.txt" is kept as it is.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".cze");
  QString error;
  if (!SaveEqualizerPreset(path, unit_.Setting(), &error))
    ShowError(QStringLiteral("Error occured during saving equalizer settings."));
}

void TEqualizerWindow::DeletePreset() {
  const QString path = ChooseOpenFile(QStringLiteral("Delete Preset"), PresetFolder(), kPresetFilter);
  if (path.isEmpty()) return;
  // Only presets: a slip in the chooser must not cost another file.
  if (QFileInfo(path).suffix().compare(QLatin1String(kEqualizerPresetExt), Qt::CaseInsensitive) != 0) {
    ShowError(QStringLiteral("%1 is not an equalizer preset.").arg(QDir::toNativeSeparators(path)));
    return;
  }
  // The question names the preset without its folder or suffix, e.g. "Rock.cze" → "Rock".
  if (MessageDialog(QStringLiteral("Delete the preset %1?").arg(QFileInfo(path).completeBaseName()), mtConfirmation,
                    Btns(mbYes, mbNo)) != mrYes)
    return;
  // QFile::remove returns false on failure, which is reported and leaves the window as it was.
  if (!QFile::remove(path)) ShowError(QStringLiteral("The preset %1 could not be deleted.").arg(QDir::toNativeSeparators(path)));
}
