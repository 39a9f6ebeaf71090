/*
 * Installs a factory that gives each threaded job its own progress toolbar on a new row at the
 * bottom of the main window. The factory holds the window in a QPointer and returns null once the
 * window is gone. Each TProgressToolbar shares an alive flag with the actions of its context menu,
 * so a menu still open when the view is destroyed does not reach the job through them.
 */
#include "ui/ProgressView.h"

#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QToolBar>

#include "Comps/Progress.h"

namespace {
class TProgressToolbar : public TProgressView {
 public:
  TProgressToolbar(QMainWindow* window, TThreadedProgress& progress) {
    // The break starts a new row, so each job's bar sits on its own line under the bottom toolbars
    // already there.
    window->addToolBarBreak(Qt::BottomToolBarArea);
    bar_ = new QToolBar(QStringLiteral("Progress"), window);
    bar_->setObjectName(QStringLiteral("TBProgress"));
    bar_->setMovable(false);
    progressBar_ = new QProgressBar(bar_);
    progressBar_->setObjectName(QStringLiteral("Progress"));
    progressBar_->setFixedSize(350, 16);
    // The bar's range follows the progress model's scale, so values from the model can be set
    // unchanged.
    progressBar_->setRange(0, TProgressModel::kBarMax);
    progressBar_->setTextVisible(true);
    QFont f = progressBar_->font();
    f.setPointSize(8);
    progressBar_->setFont(f);
    bar_->addWidget(progressBar_);
    bar_->setContextMenuPolicy(Qt::CustomContextMenu);
    TThreadedProgress* p = &progress;
    QObject::connect(bar_, &QWidget::customContextMenuRequested, bar_,
                     [this, p](const QPoint& at) { ShowMenu(p, bar_->mapToGlobal(at)); });
    window->addToolBar(Qt::BottomToolBarArea, bar_);
    bar_->show();
  }
  ~TProgressToolbar() override {
    *alive_ = false;
    delete bar_.data();
  }

  void SetValue(int value) override {
    // The QPointer guards cover a bar destroyed along with the window while the job still reports.
    if (progressBar_) progressBar_->setValue(value);
  }
  void SetText(const QString& text) override {
    // An empty text restores Qt's default percentage format.
    if (progressBar_) progressBar_->setFormat(text.isEmpty() ? QStringLiteral("%p%") : text);
  }
  void SetVisible(bool visible) override {
    if (bar_) bar_->setVisible(visible);
  }
  void Remove() override {
    if (bar_) bar_->hide();
  }

 private:
  void ShowMenu(TThreadedProgress* p, const QPoint& at) {
    // The job may end (and its display go away) while the menu is open.
    const std::shared_ptr<bool> alive = alive_;
    QMenu menu;
    menu.addAction(QStringLiteral("Terminate"), [p, alive] {
      if (*alive) p->Terminate();
    });
    QMenu* prio = menu.addMenu(QStringLiteral("Priority"));
    auto* group = new QActionGroup(prio);
    // One entry per priority from 0 up to Highest, checked on the job's current one; the action
    // group makes the entries exclusive.
    for (int i = 0; i <= static_cast<int>(TThreadPriority::Highest); ++i) {
      const auto level = static_cast<TThreadPriority>(i);
      QAction* a = prio->addAction(PriorityName(level), [p, level, alive] {
        if (*alive) p->SetPriority(level);
      });
      a->setCheckable(true);
      a->setChecked(p->Priority() == level);
      group->addAction(a);
    }
    // exec blocks until the menu closes; the menu and its actions are destroyed on return.
    menu.exec(at);
  }

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QPointer<QToolBar> bar_;
  QPointer<QProgressBar> progressBar_;
};
}  // namespace

void InstallProgressViews(QMainWindow* window) {
  QPointer<QMainWindow> w(window);
  SetProgressViewFactory([w](TThreadedProgress& p) -> std::unique_ptr<TProgressView> {
    // Once the window is gone, a job gets no view.
    if (!w) return nullptr;
    return std::make_unique<TProgressToolbar>(w.data(), p);
  });
}
