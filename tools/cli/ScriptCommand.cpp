// cadenzo-cli script [--timeout SECONDS] FILE.js: runs a script against the library with the
// automation model installed; console.log goes to standard output.
#include <QFile>
#include <QJSEngine>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "CliCommon.h"
#include "appcore/AppCore.h"
#include "automation/AutomationContext.h"

namespace {

// Interrupts the engine when the script runs longer than the limit.
class TWatchdog {
 public:
  TWatchdog(QJSEngine& engine, int seconds)
      : thread_([this, &engine, seconds] {
          std::unique_lock lock(m_);
          if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
            fired_ = true;
            engine.setInterrupted(true);
          }
        }) {}
  ~TWatchdog() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool Fired() const { return fired_; }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace

int RunScript(QStringList args) {
  int timeout = qEnvironmentVariableIntValue("CADENZO_SCRIPT_TIMEOUT");
  if (timeout <= 0) timeout = 60;
  QString file;
  while (!args.isEmpty()) {
    const QString a = args.takeFirst();
    if (a == QStringLiteral("--timeout")) {
      bool ok = false;
      timeout = args.isEmpty() ? 0 : args.takeFirst().toInt(&ok);
      if (!ok || timeout <= 0) return Usage();
    } else if (file.isEmpty()) {
      file = a;
    } else {
      return Usage();
    }
  }
  if (file.isEmpty()) return Usage();
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    ErrFile(file, f.errorString());
    return 1;
  }
  const QString code = QString::fromUtf8(f.readAll());

  TAppCore core(TCoreParts::LibraryTool());
  if (!StartCore(core)) return 2;
  TAutomationContext context;
  context.Player = [&core] {
    core.StartPlayer();
    return core.Player();
  };
  QJSEngine engine;
  engine.installExtensions(QJSEngine::ConsoleExtension);
  InstallAutomation(engine, context);
  QJSValue result;
  bool fired = false;
  {
    TWatchdog watchdog(engine, timeout);
    result = engine.evaluate(code, file);
    fired = watchdog.Fired();
  }
  if (fired) {
    Err(QStringLiteral("cadenzo-cli: %1: the script ran longer than %2 s and was stopped").arg(file).arg(timeout));
    return 1;
  }
  if (result.isError()) {
    Err(QStringLiteral("cadenzo-cli: %1:%2: %3")
            .arg(file, result.property(QStringLiteral("lineNumber")).toString(), result.toString()));
    return 1;
  }
  core.Close();
  return 0;
}
