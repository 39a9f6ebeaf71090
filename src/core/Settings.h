#pragma once
// The settings store: every option and remembered choice of the program, kept in the settings
// file AppPaths::ConfigDir() + "Cadenzo.ini" and held in memory as TSettingsValues.
//
// Threads: any thread reads an immutable snapshot through Settings(); only the main thread
// changes values (EditSettings copies, edits and publishes a new snapshot), reads and writes
// the file. The keys, their types and defaults are one table (SettingsKeys.h).
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/IniFile.h"
#include "core/RegistryStores.h"

enum TPlayerKind { pkNone = 0, pkInternal = 1, pkExternal = 2 };

struct TSettingsValues {
  // [System]
  QString WinampPath;  // the external player's executable
  QString WinampDir;   // its folder, holding winamp.ini
  QString TempDir;
  QString DatabaseName;
  int DatabaseType = 0;
  QString CacheDir;    // Virtual CD copies
  QString PreviewDir;  // previews
  QString DBName;      // library database file, absolute
  int PlayerType = 0;  // TPlayerKind
  QString WAPluginPath;  // player plug-ins, absolute after reading
  QString WASkinPath;    // player skins, absolute after reading
  QString IgnoreDriveLetters;  // upper case
  bool CheckForNewVersion = false;
  bool ShowTipOfDay = false;
  bool StartJustOneInstance = false;
  QDateTime LastVersionCheck;    // written by the version check itself
  QString LastVersionNotified;   // written by the version check itself

  // [Options]
  int PlaybackControl = 0;
  bool UseMD5Signature = false;
  bool UseDBforComputerNode = false;
  bool RemoveUnderscoresWhenScanning = false;
  bool AutomaticallyUpdateMovedFiles = false;
  int DoubleClickAction = 0;
  bool ShowWarningPlayNotAccessible = false;
  QStringList ScanExts;   // sorted
  QStringList AssocExts;  // sorted
  int MediaWizard_CheckedActions = 0;
  bool RescanDBInfo = false;
  bool RescanModifFilesOnly = false;
  bool UsePathToGuessMetadata = false;
  bool UseFileToGuessMetadata = false;
  bool PreferTagsForMetadata = false;
  bool doIgnoreShorterKB = false;
  bool doIgnoreShorterSec = false;
  double IgnoreShorterKB = 0;
  double IgnoreShorterSec = 0;
  bool ReRegisterFileTypes = false;
  bool UserFriendlyMasks = false;
  bool NormalizeVolume = false;
  bool NormalizePreventClipping = false;
  bool NormalizeNewOnly = false;
  int StoreID3TagVersion = 0;
  bool StoreID3AfterEdit = false;
  bool TrackNumbersFromPlaylists = false;
  bool UseTrackNumbersFromPlaylists = false;
  int DefaultThreadPriority = 0;
  bool ShowPlsWhenMinimized = false;

  // [Player]
  QString OutputPlugin;
  double Volume = 0;
  double Panning = 0;
  bool Random = false;
  bool Repeat = false;
  bool PlaylistVisible = false;
  bool EqualizerVisible = false;
  bool ShowRemainingTime = false;

  // [Appearance]
  bool ShowTrayIcon = false;
  bool MinimizeToTray = false;
  bool CloseToTray = false;
  QString PlayerSkinName;
  int ShowNewTrackInfo = 0;
  int PlayerPosition = 0;
  bool PlayerSticky = false;
  bool PlayerVisible = false;
  bool AnimatedTreeToggle = false;

  // [Masks]
  QString CacheMask;
  QString CacheAlbumMask;
  QString PreviewMask;
  QString PlayingMask;

  // [AutoTag]
  bool AutoTagUpdateEmptyOnly = false;
  bool AutoTagRemoveUnderscores = false;

  // [PreviewSettings], milliseconds
  int PreviewStartTime = 0;
  int PreviewLength = 0;

  // [FreedbSettings]
  QString FreedbServerName;
  bool FreedbUseHTTP = false;
  QString FreedbUserName;
  QString FreedbUserDomain;
  bool FreedbAutoQuery = false;
  // [Automation]: whether other programs may run SQL of their own through the session bus
  bool AllowSqlOnBus = false;

  // [Proxy]
  bool UseProxy = false;
  QString ProxyServer;
  int ProxyPort = 0;
  QString ProxyUsername;
  QString ProxyPassword;  // read from the file when a user put it there; never written to it

  // [AutoScan]
  bool autoRemoveDeadLinks = false;
  bool autoRemoveArtists = false;
  bool autoRemoveAlbums = false;

  // [Backgrounds]; bitmap paths are relative to AppPaths::DataDir() unless absolute
  bool ShowToolbarBackground = false;
  bool ShowTreeBackground = false;
  bool ShowSongsBackground = false;
  bool ShowPlaylistBackground = false;
  bool UseOneFullBackground = false;
  QString ToolbarBackground;
  QString TreeBackground;
  QString SongsBackground;
  QString PlaylistBackground;
  bool TreeBackgroundScroll = false;
  bool SongsBackgroundScroll = false;
  bool PlaylistBackgroundScroll = false;

  // [CustomFields]
  QString Fld1Name;
  QString Fld2Name;
  QString Fld3Name;

  // [Burn]
  int BurnTestOrBurn = 0;
  int BurnMethod = 0;
  int BurnFinalization = 0;
  bool BurnBufferUnderrun = false;
  bool BurnWriteCDText = false;
  bool BurnEjectMedia = false;
  bool BurnNormalizeVolume = false;

  // [Equalizer]
  bool EqualizerEnabled = false;

  // [Sleep]
  int ShutdownAfter = 60;  // minutes
  bool FadeVolume = false;
  int FadeAfter = 20;      // minutes
  int VolumePercent = 30;  // fade target, % of the volume when fading starts

  // [Confirmations]
  bool ConfirmRemovePlaying = false;
  bool ConfirmMoveDBFolder = false;
  bool ConfirmCopyDBFolder = false;
  bool ConfirmDeletePlaylist = false;
  bool ConfirmDeletePlaying = false;
  int ConfirmDeleteValue = 0;
  int ConfirmDeletePlaylistValue = 0;
  int ConfirmDeleteFolderValue = 0;
  int ConfirmMoveDBFolderValue = 0;
  int ConfirmCopyDBFolderValue = 0;
  int ConfirmDeletePlayingValue = 0;

  // Not in the settings file.
  QString EqualizerDir;               // equalizer presets, absolute after reading
  double ExternalPlayerVolume = 0;    // 0..1, from the external player's winamp.ini
  TTransparencySetting PlaylistTransparency{QStringLiteral("Playlist")};
  TTransparencySetting EqualizerTransparency{QStringLiteral("Equalizer")};
};

// The current values (never null). Cheap; safe on any thread; the snapshot never changes.
std::shared_ptr<const TSettingsValues> Settings();
// Main thread only: copies the current values, lets edit change the copy and publishes it.
// edit must not call EditSettings itself.
void EditSettings(const std::function<void(TSettingsValues&)>& edit);
// Every value at its built-in default (paths from AppPaths as it is now).
TSettingsValues BuiltInSettings();
// Back to the state before ReadIniSettings: built-in values, not a first run, no read
// failure remembered, no current player kind.
void ResetSettings();

// True when ReadIniSettings found no settings file and wrote a new one.
bool IsFirstRun();

QString SettingsFilePath();
// The settings file, loaded, for code that keeps its own keys there (version check, file
// monitor, plug-in engine). Missing file: an empty object that Save() creates. A file that
// exists but cannot be read: nullptr, so that nobody overwrites it.
std::unique_ptr<IniFile> OpenSettingsFile();

// Reads the settings file into the values (writing a new file on the first run). 0, or -1
// when the file exists but cannot be read (a warning through the dialog service says so,
// on stderr when none is installed; the built-in values stay and WriteIniSettings will not
// overwrite the file) or the first run's file cannot be written.
int ReadIniSettings();
// Writes the values into the settings file, keeping every other line of it. 0, or -1: after
// the message "Problem with ini file." when the file cannot be saved (the old file stays);
// without a message when the file could not be read at start (the user was told then) or now.
int WriteIniSettings();
// Trailing "/" on WinampDir, CacheDir, PreviewDir; creates CacheDir and PreviewDir.
void EnsureSettingsFolders();

// Makes kind the current player kind (PlayerType) and emits Events().PlayerTypeChanged with
// the previous and the new kind (pkNone before the first call).
void SetPlayerType(int kind);
int CurrentPlayerType();

// The external player's executable from the system's uninstall information; there is none
// on Linux, so the result is empty.
QString FindWinampPath();

// Work of other subsystems done at fixed points of reading and writing the settings.
struct TSettingsHooks {
  std::function<void(const IniFile&)> readOwnSections;  // mask lists, format sections, mappings
  std::function<void(IniFile&)> writeOwnSections;       // the same, before the file is saved
  std::function<void()> loadCdDriveSettings;
  std::function<void()> saveCdDriveSettings;
  std::function<void()> rebuildSongMasks;               // after reading
};
void SetSettingsHooks(TSettingsHooks hooks);
