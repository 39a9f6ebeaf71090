/*
 * Runs user scripts, each in a fresh QJSEngine, and keeps the list of scripts read from the
 * folder's ini file. The TScriptExec constructor builds the engine and installs console, TextFile
 * and the caller's objects. It then evaluates the initialisation script and the user's script, and
 * Execute runs the start statement in that same engine. Every evaluation and call is guarded by a
 * TWatchdog thread that interrupts the engine after the time limit. A failure is kept in error_,
 * which Ready() tests. TScriptManager loads the list sorted by Order and turns one entry into one
 * such run.
 */
#include "automation/Scripts.h"

#include <QFile>
#include <QJSEngine>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Comps/DialogService.h"
#include "automation/AutomationContext.h"
#include "automation/ScriptFiles.h"
#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"

namespace {
// 16 MB (16 × 2^20 bytes); a larger script file is refused before it is read.
constexpr qint64 kMaxScriptBytes = 16 << 20;

// Interrupts the engine when the time is up, unless stopped first.
class TWatchdog {
 public:
  // The thread waits on wake_ for at most ms. wait_for returns false only when the time ran out
  // with stop_ still false, and only then is fired set and the engine interrupted.
  TWatchdog(QJSEngine& engine, int ms, bool& fired) {
    thread_ = std::thread([this, &engine, ms, &fired] {
      std::unique_lock<std::mutex> g(lock_);
      if (!wake_.wait_for(g, std::chrono::milliseconds(ms), [this] { return stop_; })) {
        fired = true;
        engine.setInterrupted(true);
      }
    });
  }
  // stop_ is set under the lock before notifying, so a thread that has not timed out yet returns
  // without interrupting. join makes sure fired is read only after the thread has stopped writing
  // it.
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// Reads a script as UTF-8. On failure, *error names the shown path and keeps the opener's own
// reason after it.
bool ReadScriptFile(const QString& path, QString* text, QString* error) {
  QFile file;
  if (!OpenPathFile(file, path, QIODevice::ReadOnly, error)) {
    *error = QStringLiteral("Could not load file ") + ShownPath(path) + QStringLiteral(": ") + *error;
    return false;
  }
  if (file.size() > kMaxScriptBytes) {
    *error = QStringLiteral("Could not load file ") + ShownPath(path) + QStringLiteral(": it is larger than 16 MB.");
    return false;
  }
  *text = QString::fromUtf8(file.readAll());
  return true;
}
}  // namespace

bool ScriptLanguageSupported(const QString& language) {
  static const QStringList kLanguages{QStringLiteral("jscript"), QStringLiteral("javascript"), QStringLiteral("ecmascript")};
  // Compares trimmed and lower-cased, so " JavaScript " and "JSCRIPT" both pass.
  return kLanguages.contains(language.trimmed().toLower());
}

TScriptExec::TScriptExec(const QString& path, const QString& language, const TScriptObjects& objects, const QString& initScript,
                         int timeLimitMs)
    : path_(path), timeLimitMs_(timeLimitMs) {
  // An unsupported language leaves engine_ null and error_ set, so Ready() is false and Execute
  // returns before it touches the engine. VBScript gets its own hint.
  if (!ScriptLanguageSupported(language)) {
    error_ = language.trimmed().compare(QStringLiteral("VBScript"), Qt::CaseInsensitive) == 0
                 ? QStringLiteral("VBScript is not supported: write the script in JavaScript and set Language=JavaScript in Scripts.ini.")
                 : QStringLiteral("The script language \"%1\" is not supported; scripts are written in JavaScript.").arg(language);
    return;
  }
  engine_ = std::make_unique<QJSEngine>();
  engine_->installExtensions(QJSEngine::ConsoleExtension);
  // The TextFile object is parented to the engine, so it is deleted with it.
  engine_->globalObject().setProperty(QStringLiteral("TextFile"), engine_->newQObject(new TScriptTextFile(engine_.get())));
  // The caller's objects are installed before any script is evaluated, so the top-level code of
  // both scripts can use them.
  if (objects) objects(*engine_);
  QString code;
  // A missing initialisation script is no fault: nothing else depends on it.
  if (!initScript.isEmpty() && PathIsFile(initScript)) {
    // The initialisation script runs first in the same engine, so its globals are visible to the
    // user's script. A failure there ends the constructor before the user's script is read.
    if (!ReadScriptFile(initScript, &code, &error_) || !evaluate(code, initScript)) return;
  }
  if (!ReadScriptFile(path, &code, &error_)) return;
  // The script's top-level code runs here under the time limit; the functions it defines stay in
  // the engine for Execute.
  evaluate(code, path);
}

TScriptExec::~TScriptExec() = default;

QString TScriptExec::describe(const QJSValue& error, const QString& file) const {
  // A time-out is reported instead of the thrown value. With the default 60000 ms the message
  // reads "60 s".
  if (timedOut_)
    return QStringLiteral("The script ran longer than %1 s and was stopped.\r\nFile: \"%2\"").arg(timeLimitMs_ / 1000.0).arg(ShownPath(file));
  // The name, message and lineNumber properties are read from the error object; an empty message
  // adds no line.
  QString text = QStringLiteral("Error #0 - %1\r\n").arg(error.property(QStringLiteral("name")).toString());
  const QString message = error.property(QStringLiteral("message")).toString();
  if (!message.isEmpty()) text += message + QStringLiteral("\r\n");
  text += QStringLiteral("File: \"%1\", Line: %2, Column: 0").arg(ShownPath(file)).arg(error.property(QStringLiteral("lineNumber")).toInt());
  return text;
}

bool TScriptExec::evaluate(const QString& code, const QString& file) {
  QJSValue result;
  {
    // The watchdog lives only for this evaluation. Its destructor stops and joins the timer thread
    // before the result is checked.
    TWatchdog watchdog(*engine_, timeLimitMs_, timedOut_);
    result = engine_->evaluate(code, file);
  }
  // Success needs no error value, no time-out and no uncaught exception left in the engine.
  // Otherwise the error value, or the exception taken with catchError, is described.
  if (!result.isError() && !timedOut_ && !engine_->hasError()) return true;
  error_ = describe(result.isError() ? result : engine_->catchError(), file);
  return false;
}

bool TScriptExec::Execute(const QString& statement) {
  if (!Ready()) return false;
  // A procedure's name is called; anything else is run as a statement.
  static const QRegularExpression kName(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));
  // A bare identifier such as MainExec is looked up as a global and called without arguments. Text
  // like "MainExec(1)", or a name that is not a function, is evaluated as code, with the script's
  // path as the file in messages.
  const QString name = statement.trimmed();
  QJSValue function = kName.match(name).hasMatch() ? engine_->globalObject().property(name) : QJSValue();
  if (!function.isCallable()) return evaluate(statement, path_);
  QJSValue result;
  {
    TWatchdog watchdog(*engine_, timeLimitMs_, timedOut_);
    result = function.call();
  }
  if (!result.isError() && !timedOut_ && !engine_->hasError()) return true;
  error_ = describe(result.isError() ? result : engine_->catchError(), path_);
  return false;
}

// ---- the manager ----

void TScriptManager::ReadScriptsIni() {
  // A missing list is only traced here, while LoadScripts on a missing file shows a message.
  const QString path = folder_ + QStringLiteral("Scripts.ini");
  // Scripts are optional: without a list there is nothing to offer, and nothing to tell.
  if (!PathIsFile(path)) {
    Trace(TraceCat::Scripts, QStringLiteral("No scripts: %1 does not exist.").arg(path));
    return;
  }
  LoadScripts(path);
}

int TScriptManager::LoadScripts(const QString& path) {
  // Both -1 returns come before scripts_ is cleared, so the previous list stays.
  if (!PathIsFile(path)) {
    MessageDialog(QStringLiteral("Scripts ini file does not exist."), mtInformation, Btn(mbOK));
    return -1;
  }
  IniFile ini(path);
  if (ini.Load() != IniFile::LoadResult::Ok) {
    MessageDialog(QStringLiteral("There was an error while reading scripts ini file:\n") + ini.ErrorString(), mtError, Btn(mbOK));
    return -1;
  }
  // Each section becomes one entry. Keys missing from a section keep TScriptData's defaults, such
  // as ProcName MainExec and Language VBScript.
  scripts_.clear();
  for (const QString& section : ini.Sections()) {
    TScriptData d;
    d.FileName = ini.ReadString(section, QStringLiteral("FileName"), d.FileName);
    d.ProcName = ini.ReadString(section, QStringLiteral("ProcName"), d.ProcName);
    d.DisplayName = ini.ReadString(section, QStringLiteral("DisplayName"), d.DisplayName);
    d.Description = ini.ReadString(section, QStringLiteral("Description"), d.Description);
    d.Language = ini.ReadString(section, QStringLiteral("Language"), d.Language);
    d.Order = ini.ReadInteger(section, QStringLiteral("Order"), d.Order);
    d.ScriptType = ini.ReadInteger(section, QStringLiteral("ScriptType"), d.ScriptType);
    scripts_.push_back(std::move(d));
  }
  // Equal orders keep the file's order.
  std::stable_sort(scripts_.begin(), scripts_.end(), [](const TScriptData& a, const TScriptData& b) { return a.Order < b.Order; });
  return 0;
}

QString TScriptManager::ResolvePath(const QString& fileName) const {
  QString name = fileName;
  // Backslashes become slashes first, so "Export\list.js" goes to MakeAbsolutePath with folder_ as
  // "Export/list.js". A name starting with a slash goes through CollapseParentRefs instead.
  name.replace(u'\\', u'/');
  return name.startsWith(u'/') ? CollapseParentRefs(name) : MakeAbsolutePath(folder_, name);
}

int TScriptManager::RunScript(const TScriptData& script, const TScriptObjects& objects) const {
  // A progress display of a running script lets events through: no second script meanwhile.
  if (AutomationPumpingEvents()) return -1;
  // The run is local, so its engine and all script state are dropped when this returns, and
  // nothing carries over between runs. It returns -1 while another run pumps events, with no
  // message shown.
  TScriptExec run(ResolvePath(script.FileName), script.Language, objects, folder_ + QStringLiteral("Cadenzo init.js"));
  if (!run.Ready()) {
    MessageDialog(QStringLiteral("Error happend during script initialization:\r\n") + run.Error(), mtError, Btn(mbOK));
    return -1;
  }
  if (!run.Execute(script.ProcName)) {
    MessageDialog(QStringLiteral("Error happend during script execution:\r\n") + run.Error(), mtError, Btn(mbOK));
    return -2;
  }
  return 0;
}
