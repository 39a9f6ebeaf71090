/*
 * Gives scripts a progress bar with no worker thread and open and save dialogs that go through the
 * dialog service. The progress object keeps its own maximum, value and text, redraws the view
 * after each change and then lets the main thread handle pending events once, under a depth
 * counter shared by all progress objects that AutomationPumpingEvents reports to hosts. The common
 * dialog turns a bar-separated filter into the dialog service's form, asks for a path and leaves
 * the result in FileName and Ok.
 */
#include "automation/AutomationDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include "Comps/DialogService.h"
#include "Comps/Progress.h"
#include "automation/AutomationContext.h"

namespace {
// Above zero only while PumpEvents is inside processEvents; shared by every progress object, so
// two of them never nest a pass.
int gPumpDepth = 0;
bool OnMainThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}
}  // namespace

bool AutomationPumpingEvents() { return gPumpDepth > 0; }

// ---- TCDZProgress ---------------------------------------------------------------------------

void TCDZProgress::MainThreadDelete::operator()(TThreadedProgress* p) const {
  // Without an application object no event loop will run a queued call, so the display is freed at
  // once.
  if (OnMainThread() || !QCoreApplication::instance()) {
    delete p;
    return;
  }
  // Off the main thread the deletion is queued to the application object, so the display is
  // destroyed on the thread that owns it.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [p] { delete p; }, Qt::QueuedConnection);
}

TCDZProgress::TCDZProgress() : display_(TThreadedProgress::StartWithoutThread().release()) { draw(); }
TCDZProgress::~TCDZProgress() = default;

void TCDZProgress::PumpEvents() {
  // An event handled now may reach the script again (a queued call, a timer): it finds the
  // display already pumping and does not nest another pass.
  if (gPumpDepth > 0 || !OnMainThread()) return;
  ++gPumpDepth;
  QCoreApplication::processEvents();
  --gPumpDepth;
}

void TCDZProgress::draw() {
  TProgressView* view = display_->View();
  if (!view) return;
  // Value 50 of max 200 gives 0.25 of kBarMax; a value above max fills the bar, and a max of zero
  // or less leaves it empty.
  const double fraction = max_ > 0 ? std::clamp(double(value_) / max_, 0.0, 1.0) : 0.0;
  view->SetValue(int(fraction * TProgressModel::kBarMax));
  view->SetText(text_);
}

void TCDZProgress::SetMaxValue(int v) {
  max_ = v;
  draw();
  PumpEvents();
}
void TCDZProgress::SetText(const QString& v) {
  text_ = v;
  draw();
  PumpEvents();
}
void TCDZProgress::SetValue(int v) {
  value_ = v;
  draw();
  PumpEvents();
}
bool TCDZProgress::Terminate() const { return display_->TerminateAsked(); }
void TCDZProgress::Increase() {
  ++value_;
  draw();
}

// ---- TCDZCommonDialog -----------------------------------------------------------------------

QString TCDZCommonDialog::qtFilter() const {
  // "Text files|*.txt|All|*" -> "Text files (*.txt);;All (*)"
  const QStringList parts = Filter.split(QLatin1Char('|'));
  QStringList pairs;
  // Pairs of name and pattern; semicolons in a pattern become spaces, so "Images|*.jpg;*.png"
  // gives "Images (*.jpg *.png)", and a last name without a pattern is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2)
    pairs.append(parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) + QLatin1Char(')'));
  return pairs.join(QStringLiteral(";;"));
}

void TCDZCommonDialog::show(bool save) {
  if (Flags & kAllowMultiSelect) MessageDialog(QStringLiteral("Multiselect dialog is not supported."), mtError, Btn(mbOK));
  const QString start = FileName.isEmpty() ? InitDir : QDir(InitDir).filePath(FileName);
  QString chosen = save ? ChooseSaveFile(Title, start, qtFilter()) : ChooseOpenFile(Title, start, qtFilter());
  // A cancelled dialog leaves Ok false and FileName as it was.
  ok_ = !chosen.isEmpty();
  if (!ok_) return;
  // The extension is added only when the chosen name has no dot: "mix" with DefaultExt "mp3"
  // becomes "mix.mp3", while "mix.old" stays.
  if (!DefaultExt.isEmpty() && !QFileInfo(chosen).fileName().contains(QLatin1Char('.')))
    chosen += QLatin1Char('.') + DefaultExt;
  FileName = chosen;
}

void TCDZCommonDialog::ShowOpen() { show(false); }
void TCDZCommonDialog::ShowSave() { show(true); }
