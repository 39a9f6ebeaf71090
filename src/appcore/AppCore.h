#pragma once
// The application core: everything of the program that is not a widget, started and stopped in
// one place and in a fixed order. main() builds one and the main window is built on it;
// cadenzo-cli builds one with the parts a command needs; a test can build one on a temporary
// home and drop it with nothing left running.
//
// Start-up, each step with its trace line: threads manager callbacks, drive update, settings,
// library file (open, upgrade, first-time actions), in-memory structures, format plug-ins,
// scripts, column manager. StartPlayer() then creates the player, the file monitor and the
// Now Playing list. Close() saves what the user has and stops the threads; the destructor
// frees everything and closes the library.
#include <QString>
#include <memory>

#include "cdaudio/FormatSettings.h"
#include "playback/Equalizer.h"

class QObject;
class QTimer;
class TAutoScanner;
class TDriveWatcher;
class TFormatHandlers;
class TFullPlayer;
class TScriptManager;
class TVirtTreeManager;

// What a core starts. The program starts everything; a command-line tool what it needs.
struct TCoreParts {
  bool Library = true;     // the library file and its in-memory structures
  bool Formats = true;     // the format plug-ins
  bool Drives = true;      // drive update thread, drive watcher and drive poll; without them
                           // the drive table is made current once, during the start
  bool Scripts = true;     // the script manager
  bool FileMonitor = true; // the folders watched for changes (started with the player)
  // The player starts where the last run left it (volume, shuffle, Now Playing, plug-in
  // settings); a tool's player starts empty.
  bool Session = true;
  // The start stops at a library that cannot be opened (a tool cannot work without it); the
  // program goes on, as the library functions have already told the user.
  bool StopWhenLibraryFails = false;
  // The library file to open instead of the one the settings name (":memory:" for a library
  // that lives and dies with the core, for a tool that must not change the user's library).
  QString LibraryFile;

  static TCoreParts Program() { return {}; }
  // Reads files as a scan would, into a library of its own in memory.
  static TCoreParts FileReader() {
    return {.Drives = false, .Scripts = false, .FileMonitor = false, .Session = false,
            .StopWhenLibraryFails = true, .LibraryFile = QStringLiteral(":memory:")};
  }
  static TCoreParts LibraryTool() {
    TCoreParts parts = FileReader();
    parts.LibraryFile.clear();  // the user's library
    return parts;
  }
};

class TAppCore {
 public:
  explicit TAppCore(TCoreParts parts = TCoreParts::Program());
  ~TAppCore();
  TAppCore(const TAppCore&) = delete;
  TAppCore& operator=(const TAppCore&) = delete;

  // The start-up sequence. Returns the error text when the library file cannot be opened
  // (empty when all went well).
  QString Start();
  // Creates the player with its saved state, starts the file monitor, loads Now Playing and the
  // plug-in engine's settings, starts the drive poll and marks the program running. Nothing
  // when the player exists. pluginFolder: where the player's plug-ins are (empty: the setting).
  void StartPlayer(const QString& pluginFolder = QString());
  // Saves what must not depend on how long the threads take to stop: player state, Now
  // Playing, settings.
  void SaveBeforeWaitingForThreads();
  // The close: plug-in engine settings, file monitor, threads stopped, player state copied to
  // the settings, Now Playing and the settings saved. Each step traced.
  void Close();
  bool Closed() const { return closed_; }
  // Frees the player, the plug-ins, the column manager, the deferred frees and the scripts, and
  // closes the library, each step traced. A core dropped without Close() stops its threads
  // first and saves nothing. The destructor runs it when it has not run.
  void Shutdown();

  TFullPlayer* Player() const { return player_.get(); }
  TFormatHandlers* Formats() const { return formats_.get(); }
  TScriptManager* Scripts() const { return scripts_.get(); }
  TVirtTreeManager* ColumnManager() const { return columnManager_.get(); }
  // The file monitor (after StartPlayer, when the core has one).
  TAutoScanner* FileMonitor() const { return fileMonitor_.get(); }
  // The format settings of conversion, ripping, previews and Virtual CD copies, read and saved
  // with the settings file. Main thread; a job takes a copy.
  TConversionSettings& Conversion() { return conversion_; }
  // The equalizer: its setting is read and written with the settings file (section
  // "Equalizer"); its filter joins the player's sample chain while it is enabled. Main thread.
  TEqualizerUnit& Equalizer() { return equalizer_; }

  // Where Now Playing is kept between runs.
  static QString NowPlayingFile();

 private:
  void OpenLibrary(QString* error);
  void CopyPlayerStateToSettings();
  void StopThreads();

  TCoreParts parts_;
  bool started_ = false;
  bool closed_ = false;
  std::unique_ptr<TDriveWatcher> driveWatcher_;
  std::unique_ptr<QTimer> drivePoll_;
  std::unique_ptr<TFormatHandlers> formats_;
  std::unique_ptr<QObject> unknownCds_;  // the receiver of unknown-CD notices
  std::unique_ptr<TScriptManager> scripts_;
  std::unique_ptr<TVirtTreeManager> columnManager_;
  std::unique_ptr<TAutoScanner> fileMonitor_;
  std::unique_ptr<TFullPlayer> player_;
  TEqualizerUnit equalizer_;  // after the player: it leaves the engine's chain before the engine goes
  std::unique_ptr<QObject> tagWrites_;  // the receiver that sends edits to the files
  TConversionSettings conversion_;
};
