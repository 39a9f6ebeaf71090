#pragma once
// Shared test helpers: a temporary home, a trace capture and scripted dialog answers.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>

#include "Comps/DialogService.h"

// gtest prints texts as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A fresh portable home for one test; AppPaths points at it while the object lives.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
  // Writes a file into the home and returns its path.
  QString write(const QString& name, const QByteArray& bytes) const;

 private:
  QTemporaryDir dir_;
};

// Collects trace lines while it lives.
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  QStringList lines() const;
  bool contains(const QString& line) const { return lines().contains(line); }
  void clear();

 private:
  mutable std::mutex m_;
  QStringList lines_;
};

// Answers dialogs from a queue (the default answer when the queue is empty) and records them.
class ScriptedDialogs : public TDialogService {
 public:
  static std::shared_ptr<ScriptedDialogs> Install();
  ~ScriptedDialogs() override;
  void answer(int result) { answers_.push_back(result); }
  int Show(const TDialogRequest& request) override;
  // The file a save chooser answers (empty: cancelled); the titles asked are kept.
  QString ChooseSaveFile(const QString& title, const QString&, const QString&) override {
    TDialogRequest r;
    r.text = title;
    asked.push_back(r);
    return saveFile;
  }
  // The file an open chooser answers (empty: cancelled); the titles asked are kept.
  QString ChooseOpenFile(const QString& title, const QString&, const QString&) override {
    TDialogRequest r;
    r.text = title;
    asked.push_back(r);
    return openFile;
  }
  // The folder a folder chooser answers, and the start folder it was given.
  QString ChooseFolder(const QString& title, const QString& start) override {
    TDialogRequest r;
    r.text = title;
    asked.push_back(r);
    folderStart = start;
    return folder;
  }
  // The text an input box answers (none: cancelled), and the text it was given.
  std::optional<QString> InputText(const QString& caption, const QString&, const QString& value) override {
    TDialogRequest r;
    r.text = caption;
    asked.push_back(r);
    inputGiven = value;
    return input;
  }
  // The answers choice questions get in turn (none left: No); the questions asked are kept.
  TChoiceAnswer ChooseOption(const TChoiceRequest& request) override {
    choicesAsked.push_back(request);
    TChoiceAnswer answer;
    answer.option = request.selected;
    if (!choices.empty()) {
      answer = choices.front();
      choices.pop_front();
    }
    return answer;
  }
  QString saveFile, openFile, folder, folderStart, inputGiven;
  std::optional<QString> input;
  std::deque<TChoiceAnswer> choices;
  std::vector<TChoiceRequest> choicesAsked;
  std::vector<TDialogRequest> asked;

 private:
  std::deque<int> answers_;
};

// Limits the size of files this process may write, like a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

// A file system mounted on folder for one test ("mount " + how + " folder"), unmounted when it
// goes; Mounted() is false where this machine cannot mount (the test then skips).
class TestMount {
 public:
  TestMount(const QString& folder, const QByteArray& how);
  ~TestMount();
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;
  bool Mounted() const { return !at_.isEmpty(); }
  // A tmpfs of the given size ("16k", "4m").
  static QByteArray Tmpfs(const char* size) { return QByteArray("-t tmpfs -o size=") + size + " tmpfs"; }

 private:
  QByteArray at_;
};
// Fills the file system of folder with one file until it is full.
void FillDisk(const QString& folder);

// Whole-file reads and writes for fixtures (an empty array when the file cannot be read).
QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);

// Runs a fixture tool (sox, lame, ffmpeg…); a failure fails the test. Returns its standard
// output. The tool starts through popen (posix_spawn): QProcess starts children that share the
// parent's memory until exec, which confuses ThreadSanitizer's record of the parent's locks.
QByteArray RunTool(const QString& program, const QStringList& args);
// The same, answering whether the tool ran and exited with 0 (its output into out when given).
bool RunToolOk(const QString& program, const QStringList& args, QByteArray* out = nullptr);
// What the ffmpeg command line decodes a file to: interleaved 16-bit samples at the file's rate
// and channels.
QByteArray FfmpegPcm(const QString& file);

// cadenzo-cli run with args: its exit status (-1 when it crashed or hung) and its output.
struct TCliResult {
  int code = -1;
  QString out, err;
};
TCliResult RunCli(const QStringList& args);

// Path of a program built next to the tests (CADENZO_BIN_DIR).
QString BuiltProgram(const QString& name);
