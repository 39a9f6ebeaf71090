#pragma once
// Process-wide start-up state, the command-line parser and the hand-over handler used when a
// later start passes its command line to this instance.
#include <QString>
#include <QStringList>
#include <functional>

inline constexpr const char kCadenzoVersion[] = "1.4.1";

// Files handed to the player at the next idle moment.
struct TSentParameters {
  QStringList Files;  // absolute paths, in received order
  int PlayMode = 0;   // 0 play now, 1 play next, 2 add to Now Playing
  bool New = false;   // set by a parse
  qint64 Stamp = 0;   // tick count of the last parse (ms)
};

// Main-thread state of the running process.
struct TAppState {
  bool AnotherInstance = false;
  bool SplashEnabled = true;
  bool AppRunning = false;
  bool Closing = false;             // the close sequence has begun
  bool StartJustOneInstance = true;  // copy of the setting, kept by the settings store
  int InstanceAnswer = 0;
  bool QuitAtIdle = false;          // --quit-at-idle: close at the first idle moment (scripts, benchmarks)
  TSentParameters SentParameters;
};
TAppState& AppState();

// Reads the arguments (the first is the program path) into SentParameters: switches begin
// with "-" ("-NOSPLASH", "-ADD", "-NEXT", also "--nosplash", "--add", "--next"; others are
// ignored), anything else is a path, made absolute against workDir.
void CmdLineParser(const QStringList& args, const QString& workDir);

// Takes out the options the program or the toolkit consume themselves (--trace, --quit-at-idle,
// -platform X, -style X, ...), so they are neither files nor handed to another instance.
QStringList StripProcessOptions(const QStringList& args, bool* trace = nullptr, bool* quitAtIdle = nullptr);

// The command line as one text for the trace: arguments joined by blanks, quoted when they
// contain blanks.
QString JoinCommandLine(const QStringList& args);

// Handles a later start's command line; returns the answer for that process (1 taken, 0 it
// starts normally). While still starting, the files are kept for the first idle moment; once
// closing has begun the answer is 0. bringToFront runs when the program is up.
int HandleInstanceHandOver(const QStringList& args, const QString& workDir, const std::function<void()>& bringToFront);
