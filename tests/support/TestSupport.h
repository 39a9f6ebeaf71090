#pragma once
// Shared test helpers: a temporary home, a trace capture and scripted dialog answers.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <deque>
#include <memory>
#include <mutex>

#include "Comps/DialogService.h"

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
  QString saveFile;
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

// Whole-file reads and writes for fixtures (an empty array when the file cannot be read).
QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);

// Path of a program built next to the tests (CADENZO_BIN_DIR).
QString BuiltProgram(const QString& name);
