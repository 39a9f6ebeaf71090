#include "Comps/MainThread.h"

#include <QCoreApplication>
#include <QThread>
#include <thread>

namespace {
// Static initialisation runs on the process's first thread.
const std::thread::id gFirstThread = std::this_thread::get_id();
}  // namespace

bool IsMainThread() {
  if (QCoreApplication* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
  return std::this_thread::get_id() == gFirstThread;
}

void RunOnMainThread(const std::function<void()>& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || IsMainThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

void PostToMainThread(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void ProcessPendingMainThreadCalls() {
  if (!QCoreApplication::instance() || !IsMainThread()) return;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}
