// The script manager: the list read from Scripts.ini, runs of JavaScript files with the
// initialisation script, the messages of each failure, and the time limit.
#include <QJSEngine>
#include <QObject>
#include <gtest/gtest.h>

#include "automation/Scripts.h"
#include "support/TestSupport.h"

namespace {
// What scripts report back to the test.
class TRecorder : public QObject {
  Q_OBJECT
 public:
  // Q_INVOKABLE makes the method callable from scripts as Test.record(text).
  Q_INVOKABLE void record(const QString& text) { lines << text; }
  QStringList lines;
};

class ScriptManager : public ::testing::Test {
 protected:
  TScriptObjects Objects() {
    // Each run's engine gets the recorder as the global Test.
    return [this](QJSEngine& engine) {
      engine.globalObject().setProperty(QStringLiteral("Test"), engine.newQObject(&recorder));
      // An object with no parent given to newQObject would otherwise be owned by JavaScript and
      // could be deleted by its garbage collector. The recorder is a fixture member.
      QJSEngine::setObjectOwnership(&recorder, QJSEngine::CppOwnership);
    };
  }
  // The trailing slash matches how the script manager is given its folder.
  QString Folder() const { return home.path() + u'/'; }
  TempHome home;
  std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::Install();
  TRecorder recorder;
};
}  // namespace

TEST_F(ScriptManager, ListTakesDefaultsAndSortsByOrderKeepingTheFilesOrder) {
  // b has a non-numeric Order and c has Order 0. Both sort as 0 ahead of a's 20 and keep their
  // order in the file, giving b, c, a.
  home.write(QStringLiteral("Scripts.ini"),
             "[a]\nFileName=a.js\nOrder=20\nScriptType=1\nLanguage=JavaScript\n"
             "[b]\nFileName=b.js\nOrder=x\n"
             "[c]\nFileName=c.js\nDisplayName=&Third\nDescription=Does things\nProcName=Go\nOrder=0\nScriptType=7\n");
  TScriptManager manager(Folder());
  ASSERT_EQ(manager.LoadScripts(home.file(QStringLiteral("Scripts.ini"))), 0);
  const auto& s = manager.Scripts();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].FileName, QStringLiteral("b.js"));  // Order 0 (not a number) before c's 0: the file's order
  // b gives only a file name, so the default display name, procedure and language apply.
  EXPECT_EQ(s[0].DisplayName, QStringLiteral("&Noname"));
  EXPECT_EQ(s[0].ProcName, QStringLiteral("MainExec"));
  EXPECT_EQ(s[0].Language, QStringLiteral("VBScript"));
  EXPECT_EQ(s[1].DisplayName, QStringLiteral("&Third"));
  EXPECT_EQ(s[1].ScriptType, 7);
  EXPECT_EQ(s[2].ScriptType, 1);
  // Backslashes count as separators and ".." is collapsed, so "sub\..\x.js" resolves to the folder
  // plus x.js. Absolute paths are kept as given.
  EXPECT_EQ(manager.ResolvePath(QStringLiteral("sub\\..\\x.js")), Folder() + QStringLiteral("x.js"));
  EXPECT_EQ(manager.ResolvePath(QStringLiteral("/opt/s.js")), QStringLiteral("/opt/s.js"));

  TScriptManager none(Folder() + QStringLiteral("nowhere/"));
  // The folder has no list, and this must neither fill the list nor show a dialog.
  none.ReadScriptsIni();  // no list: nothing offered, nothing asked
  EXPECT_TRUE(none.Scripts().empty());
  EXPECT_TRUE(dialogs->asked.empty());
}

TEST_F(ScriptManager, RunsWithTheInitScriptAndReportsEachFailure) {
  home.write(QStringLiteral("Cadenzo init.js"), "function twice(x) { return x + x; }\n");
  // arg is assigned at the top level when the file loads, so it is set by the time MainExec runs.
  // Write then Append makes the file read back "one two".
  home.write(QStringLiteral("ok.js"), "function MainExec() { Test.record(twice('ab'));\n"
                                      "  TextFile.Write(arg, 'one'); TextFile.Append(arg, ' two'); Test.record(TextFile.Read(arg)); }\n"
                                      "var arg = '" + home.file(QStringLiteral("out.txt")).toUtf8() + "';\n");
  home.write(QStringLiteral("throws.js"), "function MainExec() {\n  var n = 1;\n  undefinedThing.call();\n}\n");
  home.write(QStringLiteral("loops.js"), "function MainExec() { for (;;) {} }\n");
  TScriptManager manager(Folder());
  TScriptData script;
  // "JScript" is accepted as a JavaScript language name.
  script.Language = QStringLiteral("JScript");
  script.FileName = QStringLiteral("ok.js");
  EXPECT_EQ(manager.RunScript(script, Objects()), 0);
  EXPECT_EQ(recorder.lines, (QStringList{QStringLiteral("abab"), QStringLiteral("one two")}));

  script.FileName = QStringLiteral("throws.js");
  EXPECT_EQ(manager.RunScript(script, Objects()), -2);
  ASSERT_FALSE(dialogs->asked.empty());
  const QString shown = dialogs->asked.back().text;
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Error happend during script execution:\r\nError #0 - ReferenceError"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("throws.js\", Line: 3"))) << shown.toStdString();

  // A script that never ends is stopped at the limit.
  TScriptExec run(manager.ResolvePath(QStringLiteral("loops.js")), QStringLiteral("JavaScript"), Objects(), {}, 500);
  ASSERT_TRUE(run.Ready()) << run.Error().toStdString();
  EXPECT_FALSE(run.Execute(QStringLiteral("MainExec")));
  EXPECT_TRUE(run.TimedOut());
  EXPECT_TRUE(run.Error().contains(QStringLiteral("was stopped"))) << run.Error().toStdString();

  // VBScript, the default language, is refused with a message that says so; a broken init
  // script is named as the culprit.
  script.FileName = QStringLiteral("ok.js");
  script.Language = QStringLiteral("VBScript");
  // VBScript is refused with -1 before the file is run.
  EXPECT_EQ(manager.RunScript(script, Objects()), -1);
  EXPECT_TRUE(dialogs->asked.back().text.contains(QStringLiteral("VBScript is not supported")));
  home.write(QStringLiteral("Cadenzo init.js"), "function (\n");
  // "ECMAScript" passes the language check, so the -1 below comes from the broken init script.
  script.Language = QStringLiteral("ECMAScript");
  EXPECT_EQ(manager.RunScript(script, Objects()), -1);
  EXPECT_TRUE(dialogs->asked.back().text.contains(QStringLiteral("Cadenzo init.js"))) << dialogs->asked.back().text.toStdString();
  // No init script at all: the script still runs.
  QFile::remove(home.file(QStringLiteral("Cadenzo init.js")));
  home.write(QStringLiteral("plain.js"), "function MainExec() { Test.record('plain'); }\n");
  script.FileName = QStringLiteral("plain.js");
  // With no init script, the run still returns 0 and the script records its line.
  EXPECT_EQ(manager.RunScript(script, Objects()), 0);
  EXPECT_EQ(recorder.lines.back(), QStringLiteral("plain"));
}

#include "ScriptManagerTest.moc"
