// Cadenzo's main block: the single-instance check, the command line, the start-up window,
// the application core and the main window on it, the player, the event loop, and the
// shut-down in a fixed order. Every step writes its trace line.
#include <QDir>
#include <QLocale>
#include <QThreadPool>
#include <QTimer>
#include <clocale>
#include <exception>
#include <memory>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/Trace.h"
#include "appcore/AppCore.h"
#include "automation/AutomationBus.h"
#include "core/AppManage.h"
#include "core/AppPaths.h"
#include "core/FileNames.h"
#include "core/InstanceManager.h"
#include "library/DBPlus.h"
#include "playback/FullPlayer.h"
#include "playback/MprisServer.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxService.h"
#include "ui/StartUp.h"

namespace {
QStringList RawArguments(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << DecodePath(argv[i]);  // a file name that is not UTF-8 keeps its bytes
  return args;
}

// CADENZO_DIALOGS=auto answers every dialog with its default (scripts, benchmarks, tests).
void InstallDialogService() {
  if (qEnvironmentVariable("CADENZO_DIALOGS") == QStringLiteral("auto")) return;
  SetDialogService(std::make_shared<TMessageBoxService>());
}
}  // namespace

int main(int argc, char** argv) {
  // Before the main block: trace, folders, threads manager, the database lock, single instance.
  ConfigureTraceFromEnvironment();
  QStringList args = RawArguments(argc, argv);
  AppPaths::Init(&args);
  bool traceSwitch = false, quitAtIdle = false;
  args = StripProcessOptions(args, &traceSwitch, &quitAtIdle);
  if (traceSwitch) EnableTraceToStderr(true);
  TThreadsManager::Instance();
  TakeDatabaseLockAtStart();
  const QString workDir = QDir::currentPath();
  AppState().AnotherInstance = CheckForAnotherInstance(args, workDir);

  // 1. Another instance took this start over.
  if (AppState().AnotherInstance) return 0;
  AppState().QuitAtIdle = quitAtIdle;

  // 2. The command line.
  CmdLineParser(args, workDir);

  // 3. The application object; later starts can hand over from now on.
  TApplication app(argc, argv);
  TApplication::setApplicationName(QStringLiteral("Cadenzo"));
  TApplication::setApplicationVersion(QString::fromLatin1(kCadenzoVersion));
  InstallDialogService();
  StartServingInstances([](const QStringList& a, const QString& dir) {
    return HandleInstanceHandOver(a, dir, [] {
      if (TFMainWindow* w = TFMainWindow::Instance()) {
        w->BringToFront();
        w->ScheduleIdle();
      }
    });
  });

  // 4-5. Numbers in SQL and settings always use "." as decimal separator.
  Trace("Application was inicialized");
  Trace(QStringLiteral("Version: ") + QString::fromLatin1(kCadenzoVersion));
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());

  // 6-7. The start-up window.
  std::unique_ptr<TFStartUp> splash;
  if (AppState().SplashEnabled) {
    try {
      splash = std::make_unique<TFStartUp>();
      splash->show();
      ProcessPendingMainThreadCalls();
    } catch (const std::exception&) {
      splash.reset();
      ShowError(QStringLiteral("Error during showing the startup window."));
    }
  }
  Trace("Splash screen was shown.");

  // 8. Title.
  TApplication::setApplicationDisplayName(QStringLiteral("Cadenzo"));

  // 9-10. The application core (the initialisation sequence) and the main window on it.
  TAppCore core;
  std::unique_ptr<TFMainWindow> mainWindow;
  try {
    core.Start();
    mainWindow = std::make_unique<TFMainWindow>(core);
  } catch (const std::exception& e) {
    Trace(QStringLiteral("Exception: ") + QString::fromUtf8(e.what()));
    ShowError(QStringLiteral("Error during creation of the main window."));
    // Nothing may outlive main(): the workers the start began end here.
    mainWindow.reset();
    core.Shutdown();
    StopServingInstances();
    QThreadPool::globalInstance()->waitForDone();
    return 1;
  }
  Trace("Main form initialized.");

  // 12-13. The player.
  try {
    mainWindow->InitPlayer();
  } catch (const std::exception& e) {
    Trace(QStringLiteral("Exception: ") + QString::fromUtf8(e.what()));
    ShowError(QStringLiteral("Error during player initialization."));
  }
  Trace("Player initialized.");

  // 11. Media keys and the desktop's media control, driving the player.
  if (TFullPlayer* player = mainWindow->Player()) {
    TFMainWindow* window = mainWindow.get();
    StartMediaKeys(*player, {nullptr, [window] { window->BringToFront(); }, [window] { window->RequestExit(); }});
  }
  // Other programs of the user drive the player and read the library over the session bus.
  std::unique_ptr<TAutomationBus> automation;
  if (SessionBusExpected()) automation = std::make_unique<TAutomationBus>(mainWindow->Player());
  splash.reset();

  // 14. The event loop, until the main window has closed.
  Trace("Going to run application.");
  mainWindow->show();
  mainWindow->ScheduleIdle();  // the first idle moment comes once the loop runs
  if (TApplication::StopRequested())  // a stop signal came while starting
    QTimer::singleShot(0, mainWindow.get(), &TFMainWindow::RequestSessionEnd);
  TApplication::exec();

  // 15-16. Shut-down.
  automation.reset();
  StopMediaKeys();
  Trace("Going to destroy the main form.");
  mainWindow.reset();
  core.Shutdown();
  StopServingInstances();
  TThreadsManager::Instance().WaitForWorkersToLeave();
  // Qt draws large areas on its thread pool: its threads end now, while there is time for
  // their teardown, not in the exit handlers.
  QThreadPool::globalInstance()->waitForDone();
  Trace("Going to finish application.");
  return 0;
}
