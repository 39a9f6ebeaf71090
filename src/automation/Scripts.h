#pragma once
// User scripts: text files in the scripts folder, listed in its "Scripts.ini" (one section per
// script), offered in the "&Scripts" menu (type 0) or the "Export Track &list" menu (type 1).
// Each run starts from scratch: a new script engine, the program's objects handed to it (the
// application as `CDZ`, the run's control as `Script`), the initialisation script "Cadenzo
// init.js" of the folder and the user's script loaded, the start statement (`ProcName`, by
// default "MainExec") executed, the engine dropped. A run is interrupted after a time limit.
// Scripts are JavaScript (languages "JScript", "JavaScript", "ECMAScript"); VBScript is refused
// with a message that says so. Every run also has `console` and `TextFile` (ScriptFiles.h).
//
// Threads: main thread.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QJSEngine;
class QJSValue;

struct TScriptData {
  QString FileName;
  QString ProcName = QStringLiteral("MainExec");
  QString DisplayName = QStringLiteral("&Noname");
  QString Description;
  QString Language = QStringLiteral("VBScript");
  int Order = 0;
  int ScriptType = 0;  // 0 "&Scripts", 1 "Export Track &list"; other values have no menu entry
};

// What a run gives the engine before the scripts are loaded: the program's objects.
using TScriptObjects = std::function<void(QJSEngine& engine)>;

// One run of one script.
class TScriptExec {
 public:
  // path: the script file, resolved; language: the script's; initScript: loaded first when it
  // exists. Fails (Error()) when the language is not one the engine speaks, or a file cannot be
  // read or does not run (the message names the file at fault).
  TScriptExec(const QString& path, const QString& language, const TScriptObjects& objects, const QString& initScript = {},
              int timeLimitMs = 60000);
  ~TScriptExec();
  bool Ready() const { return error_.isEmpty(); }
  // Runs the statement (the procedure's name: called without arguments when it names a
  // function). False with Error() when the script failed or ran out of time.
  bool Execute(const QString& statement);
  QString Error() const { return error_; }
  bool TimedOut() const { return timedOut_; }

 private:
  bool evaluate(const QString& code, const QString& file);
  QString describe(const QJSValue& error, const QString& file) const;
  std::unique_ptr<QJSEngine> engine_;
  QString path_;
  QString error_;
  int timeLimitMs_;
  bool timedOut_ = false;
};

class TScriptManager {
 public:
  explicit TScriptManager(QString folder) : folder_(std::move(folder)) {}
  // Reads folder + "Scripts.ini" (nothing when there is none: scripts are optional).
  void ReadScriptsIni();
  // LoadScripts: 0, or -1 when the file could not be read (a message says why; the scripts
  // read so far stay).
  int LoadScripts(const QString& path);
  const std::vector<TScriptData>& Scripts() const { return scripts_; }
  // The script file of a FileName: absolute as given, else in the scripts folder.
  QString ResolvePath(const QString& fileName) const;
  // Runs the script; messages say what failed. 0, -1 when it could not start, -2 when it failed.
  int RunScript(const TScriptData& script, const TScriptObjects& objects) const;
  // The objects runs from the menus get (installed by whoever owns the program's objects).
  void SetObjects(TScriptObjects objects) { objects_ = std::move(objects); }
  int RunScript(const TScriptData& script) const { return RunScript(script, objects_); }

 private:
  QString folder_;
  std::vector<TScriptData> scripts_;
  TScriptObjects objects_;
};

// Whether the engine runs scripts of this language ("JScript", "JavaScript", "ECMAScript", any
// case).
bool ScriptLanguageSupported(const QString& language);
