/*
 * Turns SIGTERM, SIGINT and SIGHUP into the main window's normal close, using a pipe to itself.
 * The signal handler only sets an atomic flag and writes one byte. A QSocketNotifier wakes the
 * event loop, which empties the pipe and asks the main window to end the session. A logout request
 * follows the same path. notify wraps every event dispatch in a catch that reports the exception
 * and lets the program go on.
 */
#include "ui/Application.h"

#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

#include "Comps/DialogService.h"
#include "Comps/Trace.h"
#include "ui/MainWindow.h"

namespace {
// Read end and write end of the signal pipe. They stay at -1 when pipe2 fails, and then no signal
// handlers are installed.
int gSignalPipe[2] = {-1, -1};
std::atomic<bool> gStopRequested{false};

// Does only things allowed in a signal handler. The pipe does not block, so when it is full the
// byte is lost, but the flag is still set and a byte is already waiting.
void OnSignal(int) {
  gStopRequested = true;
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &c, 1);
}
}  // namespace

void ReportUnhandledException(const QString& message) {
  Trace(QStringLiteral("Exception: ") + message);
  MessageDialog(message, mtError, Btn(mbOK));
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setQuitOnLastWindowClosed(false);  // the main window's close sequence ends the loop
  // pipe2 is Linux-specific. O_CLOEXEC keeps the pipe out of child processes, and O_NONBLOCK stops
  // both the handler and the drain loop from blocking.
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    signalNotifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, &TApplication::OnStopSignal);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls that a signal interrupts carry on instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  }
  // Logging out: close the way a signal does, without questions.
  connect(this, &QGuiApplication::commitDataRequest, this, [] {
    if (TFMainWindow* w = TFMainWindow::Instance()) w->RequestSessionEnd();
  });
}

TApplication::~TApplication() {
  // Restores the default action, so a signal arriving after this point no longer goes to OnSignal.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
}

bool TApplication::StopRequested() { return gStopRequested; }

void TApplication::OnStopSignal() {
  char buf[16];
  // Empties the pipe so the notifier stops firing. Several signals received together lead to one
  // close request.
  while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
  }
  // Close from the event loop, once the main window exists and runs.
  QTimer::singleShot(0, this, [] {
    if (TFMainWindow* w = TFMainWindow::Instance()) w->RequestSessionEnd();
  });
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ReportUnhandledException(QString::fromUtf8(e.what()));
  } catch (...) {
    ReportUnhandledException(QStringLiteral("Unknown exception"));
  }
  // Reached only after an exception was reported. The event then counts as not handled.
  return false;
}
