/*
 * Holds the process-wide state in one shared object and fills its SentParameters from command
 * lines. StripProcessOptions removes the options the program or the toolkit consume. CmdLineParser
 * turns the rest into files and a play mode, stamped for the idle handler. HandleInstanceHandOver
 * decides whether a later start's command line is taken by this process.
 */
#include "core/AppManage.h"

#include <QDir>
#include <exception>

#include "Comps/GenThread.h"
#include "Comps/Trace.h"

// A function-local static, built on the first call, so every caller shares the same TAppState.
TAppState& AppState() {
  static TAppState state;
  return state;
}

QString JoinCommandLine(const QStringList& args) {
  QStringList parts;
  for (const QString& a : args)
    parts << ((a.isEmpty() || a.contains(u' ')) ? QLatin1Char('"') + a + QLatin1Char('"') : a);
  return parts.join(u' ');
}

void CmdLineParser(const QStringList& args, const QString& workDir) {
  TSentParameters& p = AppState().SentParameters;
  try {
    // PlayMode is reset on every parse, so a command line without -ADD or -NEXT plays now; Files
    // is not cleared here, so paths add up across parses.
    p.PlayMode = 0;
    const QDir base(workDir.isEmpty() ? QDir::currentPath() : workDir);
    // Index 0 is the program path and is skipped.
    for (qsizetype i = 1; i < args.size(); ++i) {
      const QString& a = args[i];
      if (a.isEmpty()) continue;  // an empty argument names no file
      if (!a.startsWith(u'-')) {
        // A relative path is resolved against the sender's folder; e.g. workDir /home/u and
        // "../x.mp3" give /home/x.mp3.
        p.Files.append(QDir::cleanPath(base.absoluteFilePath(a)));
        continue;
      }
      // One or two leading dashes are dropped and the rest upper-cased, so "-add", "--Add" and
      // "-ADD" match alike; when several switches appear, the last one sets PlayMode.
      QString sw = a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1).toUpper();
      if (sw == QStringLiteral("NOSPLASH"))
        AppState().SplashEnabled = false;
      else if (sw == QStringLiteral("ADD"))
        p.PlayMode = 2;
      else if (sw == QStringLiteral("NEXT"))
        p.PlayMode = 1;
    }
    p.New = true;
    p.Stamp = TickCount();
    Trace(QStringLiteral("Received command line: '") + JoinCommandLine(args) + QStringLiteral("'"));
  } catch (const std::exception&) {
    Trace("An exception occured in CmdLineParser");
  }
}

// Index 0 and non-dash arguments are always kept. "-style fusion" drops both arguments,
// "-style=fusion" only itself. Dash options not recognised are kept for the parser.
QStringList StripProcessOptions(const QStringList& args, bool* trace, bool* quitAtIdle) {
  // Toolkit options that take a value (QGuiApplication consumes them).
  static const QStringList kWithValue = {
      QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
      QStringLiteral("plugin"),   QStringLiteral("style"),              QStringLiteral("stylesheet"),
      QStringLiteral("session"),  QStringLiteral("display"),            QStringLiteral("geometry"),
      QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowtitle"), QStringLiteral("qwindowicon"),
      QStringLiteral("title"),    QStringLiteral("name")};
  static const QStringList kWithoutValue = {QStringLiteral("reverse"), QStringLiteral("nograb"),
                                            QStringLiteral("dograb"), QStringLiteral("sync")};
  QStringList out;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (i == 0 || !a.startsWith(u'-')) {
      out << a;
      continue;
    }
    const QString name = a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1);
    if (name == QStringLiteral("trace")) {
      if (trace) *trace = true;
    } else if (name == QStringLiteral("quit-at-idle")) {
      if (quitAtIdle) *quitAtIdle = true;
    } else if (kWithValue.contains(name)) {
      ++i;  // skip the value too
    } else if (name.contains(u'=') && kWithValue.contains(name.section(u'=', 0, 0))) {
      // -style=fusion
    } else if (!kWithoutValue.contains(name)) {
      out << a;
    }
  }
  return out;
}

int HandleInstanceHandOver(const QStringList& args, const QString& workDir, const std::function<void()>& bringToFront) {
  TAppState& s = AppState();
  if (s.Closing) {  // this instance is going away: the other process starts normally
    s.InstanceAnswer = 0;
    return 0;
  }
  // When single-instance is off, the answer is 0 and the arguments are not parsed, so the other
  // process starts on its own.
  s.InstanceAnswer = s.StartJustOneInstance ? 1 : 0;
  if (!s.StartJustOneInstance) return 0;
  if (s.AppRunning && bringToFront) bringToFront();
  // While still starting the files wait for the first idle moment.
  CmdLineParser(args, workDir);
  return s.InstanceAnswer;
}
