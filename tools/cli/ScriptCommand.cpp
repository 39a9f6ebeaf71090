// cadenzo-cli script [--timeout SECONDS] FILE.js: runs a script against the library with the
// automation model installed, as the program's script menus run one (the same runner, the file
// evaluated, then its MainExec when it has one); console.log goes to standard output.
#include <QJSEngine>
#include <cstdio>

#include "CliCommon.h"
#include "appcore/AppCore.h"
#include "automation/AutomationContext.h"
#include "automation/Scripts.h"
#include "core/FileNames.h"

namespace {
// The script's console lines on standard output, everything else where it always goes.
QtMessageHandler gPrevious = nullptr;
void ConsoleToStdout(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (context.category && qstrcmp(context.category, "js") == 0 && type != QtWarningMsg && type != QtCriticalMsg) {
    Out(text);
    return;
  }
  gPrevious(type, context, text);
}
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
      file = AbsolutePath(a);
    } else {
      return Usage();
    }
  }
  if (file.isEmpty()) return Usage();
  if (!PathIsFile(file)) {
    ErrFile(file, QStringLiteral("no such file"));
    return 1;
  }
  TAppCore core(TCoreParts::LibraryTool());
  if (!StartCore(core)) return 2;
  TAutomationContext context;
  context.Player = [&core] {
    core.StartPlayer();
    return core.Player();
  };
  gPrevious = qInstallMessageHandler(ConsoleToStdout);
  int status = 0;
  {
    TScriptExec run(file, QStringLiteral("JavaScript"), [&context](QJSEngine& engine) { InstallAutomation(engine, context); },
                    {}, timeout * 1000);
    bool ok = run.Ready();
    if (ok) {
      // A script written for the menus starts in its MainExec.
      ok = run.Execute(QStringLiteral("if (typeof MainExec === 'function') MainExec();"));
    }
    if (!ok) {
      Err(QStringLiteral("cadenzo-cli: ") + QString(run.Error()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
      status = 1;
    }
  }
  qInstallMessageHandler(gPrevious);
  core.Close();
  return status;
}
