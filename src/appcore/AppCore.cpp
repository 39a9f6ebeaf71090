/*
 * Starts and stops the non-widget part of the program in a fixed order, steered by the TCoreParts
 * flags the core was built with. Start() installs per-thread error tables, drive watching,
 * settings hooks, the library with its in-memory structures, plug-ins, scripts and the column
 * manager. StartPlayer() must follow it to create the player and hand it to the free-function
 * hooks (Now Playing appender, file release, leveling). Close() saves state and stops the threads.
 * Shutdown(), which the destructor also runs, clears the hooks that reach the player and the
 * plug-ins before freeing them; the started_ and closed_ flags keep each phase from running twice.
 */
#include "appcore/AppCore.h"

#include <QDir>
#include <QStandardPaths>

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include "Comps/ErrHandlers.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/MyUtils.h"
#include "Comps/ThreadContext.h"
#include "Comps/Trace.h"
#include "automation/Scripts.h"
#include "cdaudio/CDDBUtils.h"
#include "cdaudio/FormatSettings.h"
#include "core/AppManage.h"
#include "core/AppPaths.h"
#include "core/EventHub.h"
#include "core/Settings.h"
#include "formats/FormatsHandler.h"
#include "formats/Masks.h"
#include "formats/ReadSong.h"
#include "formats/TagWriting.h"
#include "library/ArtistsManage.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/Lists.h"
#include "navigation/TrackCells.h"
#include "navigation/TrackDrops.h"
#include "navigation/TreeManage.h"
#include "navigation/VirtTreeManager.h"
#include "playback/FullPlayer.h"
#include "playback/Normalization.h"
#include "playback/WAPluginEngine.h"
#include "scanning/AudioCdTracks.h"
#include "scanning/AutoScanner.h"
#include "scanning/FileMonitor.h"
#include "scanning/DriveWatcher.h"
#include "scanning/MediaManage.h"
#include "scanning/ScanSetting.h"
#include "scanning/SongFiles.h"

namespace {
// The engine's plug-in settings are loaded under this section in StartPlayer and saved under it in
// Close, so both must use the same name.
const QString kPlayerSection = QStringLiteral("Player");

// Asks for the maker's version service at most once a day, when the user wants it.
void CheckForNewVersion() {
  const auto s = Settings();
  if (!s->CheckForNewVersion || !ComputerIsOnline()) return;
  // QDateTime::daysTo counts midnights crossed, so a check at 23:50 lets the next one through at
  // 00:10; a time never set is invalid and always lets it through.
  if (s->LastVersionCheck.isValid() && s->LastVersionCheck.daysTo(QDateTime::currentDateTime()) < 1) return;
  EditSettings([](TSettingsValues& v) { v.LastVersionCheck = QDateTime::currentDateTime(); });
}
}  // namespace

// Only copies the parts; nothing runs until Start().
TAppCore::TAppCore(TCoreParts parts) : parts_(parts) {}

// Shutdown returns at once when not started, so destroying a core that never started, or was
// already shut down, does nothing more.
TAppCore::~TAppCore() { Shutdown(); }

// The same path is read in StartPlayer and written in SaveBeforeWaitingForThreads and Close.
QString TAppCore::NowPlayingFile() { return AppPaths::DataDir() + QStringLiteral("Cadenzo.m3u"); }

QString TAppCore::Start() {
  // A second Start() while started does nothing and returns an empty string, the same as a
  // successful start.
  if (started_) return {};
  started_ = true;
  closed_ = false;
  // The running flag stays false until the end of StartPlayer; StopThreads clears it again.
  AppState().AppRunning = false;
  AppState().Closing = false;
  TThreadsManager& threads = TThreadsManager::Instance();
  // Reopens the manager for new workers before StartDriveUpdate below, the first worker started
  // here.
  threads.AllowThreadsAgain();
  // Each worker gets its own file-error table while it is registered.
  threads.SetCallbacks([] { ThreadContext().errHandlers = std::make_unique<TErrHandlers>(); },
                       [] { ThreadContext().errHandlers.reset(); });

  LoadCdImages();  // images the user scanned stand in for drives
  if (parts_.Drives) {
    Trace("Going to start drive update thread.");
    StartDriveUpdate();
    driveWatcher_ = std::make_unique<TDriveWatcher>();  // mounts, unmounts and media changes
    // A disc the library does not know: its tracks are stored and it is looked up in freedb.
    unknownCds_ = std::make_unique<QObject>();
    // The lambda lives in unknownCds_'s context, so resetting unknownCds_ in Shutdown disconnects
    // it.
    QObject::connect(&Events(), &TEventHub::UnknownCd, unknownCds_.get(), [](const QString& point) { StartUnknownCdLookup(point); });
  }
  Trace("Going to read toolbar positions.");
  Trace("Going to drag cursors.");

  Trace("Going to read ini settigs.");
  // The mask lists, the file-name mapping and the format settings live in the settings file too.
  TSettingsHooks hooks;
  // These hooks run whenever the settings file is read or written, including ReadIniSettings
  // below, so the members they fill are reset first and read after.
  hooks.readOwnSections = [this](const IniFile& ini) {
    ReadMaskSettings(ini);
    conversion_.ReadFrom(ini);
    equalizer_.Setting().LoadEqualizer(ini, QLatin1String(kEqualizerSection));
  };
  hooks.writeOwnSections = [this](IniFile& ini) {
    WriteMaskSettings(ini);
    conversion_.WriteTo(ini);
    equalizer_.Setting().SaveEqualizer(ini, QLatin1String(kEqualizerSection));
  };
  hooks.rebuildSongMasks = [] { RebuildSongMasks(Settings()->UsePathToGuessMetadata); };
  SetSettingsHooks(std::move(hooks));
  // Everything goes back to defaults before reading, so a core started again does not keep the
  // last run's values.
  ResetSettings();
  ResetMaskSettings();
  conversion_ = TConversionSettings();
  equalizer_.Setting() = TEqualizerSetting();
  ReadIniSettings();
  // The enabled flag comes from the general settings and overrides whatever the equalizer section
  // load left in it.
  equalizer_.Setting().Enabled = Settings()->EqualizerEnabled;
  // Applied after reading, so the given library file wins over the DBName in the settings file.
  if (!parts_.LibraryFile.isEmpty()) EditSettings([this](TSettingsValues& v) { v.DBName = parts_.LibraryFile; });

  QString error;
  if (parts_.Library) {
    OpenLibrary(&error);
    // With StopWhenLibraryFails the start ends here, and the tree nodes, plug-ins, scripts and
    // column manager are never created; otherwise the error is returned at the end, after
    // everything else has started.
    if (!error.isEmpty() && parts_.StopWhenLibraryFails) return error;
  }
  if (parts_.Library) {
    // The Filename and Path cells rename and move the file, its row following.
    SetTrackFileMover([](TSongListData& song, const QString& newPath) {
      // True only when exactly one file was moved, the single song passed in.
      return MoveOrCopySongFiles({&song}, {newPath}, true, false) == 1;
    });
    // Edits reach the files: the tracks an edit changed get their tags written in the background.
    tagWrites_ = std::make_unique<QObject>();
    QObject::connect(
        &Events(), &TEventHub::TracksChanged, tagWrites_.get(),
        [](const std::vector<TSongListData*>& tracks) {
          // The setting is read on each change, so switching it takes effect at once.
          if (Settings()->StoreID3AfterEdit) WriteTagsInBackground(tracks);
        },
        Qt::DirectConnection);  // on the editing thread, while the records are the caller's
  }
  Trace("Going to update background.");
  Trace("Going to init help file.");
  Trace("Going to insert main tree nodes.");
  InsertMainTreeNodes();
  InstallMaskGuesser();  // untagged files get their tags from their paths
  InstallCdTrackReader();  // audio-CD tracks are read from their discs

  Trace("Going to load player skin.");
  const auto settings = Settings();
  if (!settings->PlayerSkinName.isEmpty()) LoadPlayerSkin(settings->PlayerSkinName);

  if (parts_.Formats) {
    Trace("Going to load format plug-ins.");
    formats_ = std::make_unique<TFormatHandlers>(settings->WAPluginPath);
    formats_->Load();
    // The registry only points at formats_; Shutdown clears it before formats_ is freed.
    SetFormatRegistry(formats_.get());
    RegisterPluginFileTypes();
  }
  Trace("Going to init tray icon.");

  if (parts_.Scripts) {
    Trace("Going to init scripts.");
    scripts_ = std::make_unique<TScriptManager>(AppPaths::DataDir() + QStringLiteral("Scripts/"));
    scripts_->ReadScriptsIni();
  }
  Trace("Going to init tree manager.");
  // Created whatever the parts flags say.
  columnManager_ = std::make_unique<TVirtTreeManager>(QStringLiteral("SongListManager"), QStringLiteral("SongList"));
  Trace("Going to init popup menu handler.");
  // Only created here; its folders load and monitoring starts in StartPlayer, so a core that never
  // calls StartPlayer never watches.
  if (parts_.FileMonitor) fileMonitor_ = std::make_unique<TAutoScanner>();
  // Empty unless the library failed to open and StopWhenLibraryFails is off.
  return error;
}

void TAppCore::OpenLibrary(QString* error) {
  // The lock is taken before the single-instance check in the program; a tool takes it here.
  if (!DatabaseLock().IsWriting()) TakeDatabaseLockAtStart();
  Trace("Going to init DB.");
  // A nonzero result and a database that reports itself closed both count as failure.
  if (OpenLibraryDatabase() != 0 || !LibraryDatabaseOpen()) {
    *error = QStringLiteral("cannot open the library %1").arg(Settings()->DBName);
    // Without the flag, the remaining steps go on even though the library did not open.
    if (parts_.StopWhenLibraryFails) return;
  }
  Trace("Going to check DB version.");
  CheckDatabaseVersion();
  Trace("Going to do the first time actions.");
  DoFirstTimeActions();
  EnsureLookupKeys();

  if (!parts_.Drives) UpdateDrives();  // no update thread: the drive table is made current here

  Trace("Going to read DB structures.");
  LoadMediaCache();
  LoadGenreLists();
  LoadValueLists();
  LoadQueryStructures();
}

void TAppCore::StartPlayer(const QString& pluginFolder) {
  // A second call keeps the first player and ignores pluginFolder.
  if (player_) return;
  player_ = std::make_unique<TFullPlayer>(pluginFolder);
  InstallLeveling(*player_);
  if (parts_.Session) {
    const auto s = Settings();
    player_->SetVolume(s->Volume);
    player_->SetBalance(s->Panning);
    player_->SetShuffle(s->Random);
    player_->SetContinuous(s->Repeat);
    player_->SetNormalize(s->NormalizeVolume);
  }
  equalizer_.Apply();
  equalizer_.Attach(player_->Engine());
  // Captures a raw pointer; Shutdown empties this hook before player_.reset(), so the pointer
  // never outlives the player.
  SetNowPlayingAppender([player = player_.get()](const std::vector<TSongListData*>& tracks) {
    player->AddSongs(tracks, false, false, true, -1);
  });
  // Suspend playback for a file, resume, and release a track; the same lifetime rule applies as
  // for the appender.
  SetFileRelease({[player = player_.get()](const QString& path) { return player->SuspendForFile(path); },
                  [player = player_.get()] { player->ResumeAfterSuspend(); },
                  [player = player_.get()](const QString& path) { return player->ReleaseTrack(path); }});

  Trace("Going to start auto-scanner.");
  if (fileMonitor_) {
    fileMonitor_->LoadFolders();
    // The first run watches the user's Music folder (the folder the first scan reads).
    if (parts_.Session && IsFirstRun() && fileMonitor_->Folders().empty()) {
      const QStringList first = FirstRunScanFolders();
      const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
      if (!first.isEmpty() && QDir(first.front()).absolutePath() == QDir(music).absolutePath())
        fileMonitor_->AddFolder(first.front(), true, false);
    }
    fileMonitor_->StartMonitoring();
    fileMonitor_->QueueStartupScans();
  }

  Trace("Going to init playlist window.");
  if (parts_.Session) {
    player_->LoadPlaylistFile(NowPlayingFile(), true);
    // When no settings file can be opened, the engine keeps the settings it has.
    if (const auto ini = OpenSettingsFile()) player_->Engine()->LoadSettings(*ini, kPlayerSection);
  }

  if (parts_.Drives) {
    drivePoll_ = std::make_unique<QTimer>();
    // A new drive update starts every 30000 ms (30 s); Close stops the timer and Shutdown frees
    // it.
    drivePoll_->setInterval(30000);
    QObject::connect(drivePoll_.get(), &QTimer::timeout, [] { StartDriveUpdate(); });
    drivePoll_->start();
  }
  // Set last, once the player, the monitor and Now Playing exist; StopThreads clears it first.
  AppState().AppRunning = true;

  Trace("Going to check for a new version.");
  if (parts_.Session) CheckForNewVersion();
}

void TAppCore::CopyPlayerStateToSettings() {
  // The equalizer flag is stored even when there is no player.
  EditSettings([this](TSettingsValues& v) { v.EqualizerEnabled = equalizer_.Setting().Enabled; });
  if (!player_) return;
  const TFullPlayer& p = *player_;
  EditSettings([&](TSettingsValues& v) {
    v.Volume = p.GetVolume();
    v.Panning = p.GetBalance();
    v.Random = p.Shuffle;
    v.Repeat = p.Continuous;
    v.NormalizeVolume = p.Normalize;
  });
}

// Close repeats these saves after the threads stop, so a later Close overwrites them with the
// final state.
void TAppCore::SaveBeforeWaitingForThreads() {
  CopyPlayerStateToSettings();
  if (player_) player_->SaveToFile(NowPlayingFile());
  WriteIniSettings();
}

void TAppCore::Close() {
  // Close before Start, or a second Close, does nothing.
  if (closed_ || !started_) return;
  closed_ = true;
  if (drivePoll_) drivePoll_->stop();
  // Only when the engine exists; a failed save is traced, not reported to the caller.
  if (player_ && player_->Engine())
    if (const auto ini = OpenSettingsFile()) {
      player_->Engine()->SaveSettings(*ini, kPlayerSection);
      if (!ini->Save()) Trace(QStringLiteral("Cannot save the player's plug-in settings: ") + ini->ErrorString());
    }

  Trace("Terminate auto-scanning.");
  if (fileMonitor_) fileMonitor_->SaveFolders();
  // The monitor is gone before StopThreads runs.
  fileMonitor_.reset();

  StopThreads();
  CopyPlayerStateToSettings();

  Trace("Going to save the main playlist.");
  if (player_) player_->SaveToFile(NowPlayingFile());

  Trace("Going to write settings.");
  WriteIniSettings();
}

void TAppCore::StopThreads() {
  AppState().AppRunning = false;
  // Clearing AppRunning first means the pending main-thread calls and the terminating workers
  // already see the program as stopping.
  ProcessPendingMainThreadCalls();
  TThreadsManager::Instance().TerminateAllThreads(true);
}

void TAppCore::Shutdown() {
  if (!started_) return;
  started_ = false;
  // The poll timer goes first, so no new drive update starts while the threads stop.
  drivePoll_.reset();
  fileMonitor_.reset();
  if (!closed_) StopThreads();  // dropped without a close: nothing goes on running, nothing is saved
  // Workers that have deregistered may still be finishing: none outlives the core.
  TThreadsManager::Instance().WaitForWorkersToLeave();
  driveWatcher_.reset();
  tagWrites_.reset();
  unknownCds_.reset();
  // Each hook installed in Start or StartPlayer is emptied before the objects it reaches are
  // freed.
  SetTrackFileMover({});
  SetPathTagGuesser({});
  SetCdTrackReader({});
  SetSettingsHooks({});
  Trace("Going to free player.");
  SetNowPlayingAppender({});
  SetFileRelease({});
  // Leaves the engine's chain before player_.reset() frees the engine.
  equalizer_.Attach(nullptr);
  player_.reset();
  if (formats_) {
    Trace("Going to free format plugins.");
    // Cleared before formats_ is freed, so nothing reads a freed registry.
    SetFormatRegistry(nullptr);
    formats_.reset();
  }
  Trace("Going to free playlist structure.");
  Trace("Going to hide equalizer.");
  Trace("Going to free VTmanager and Destroyer.");
  columnManager_.reset();
  // Deferred frees run after the column manager is gone.
  Destroyer().FreeAll();
  Trace("Going to free all remaining structures.");
  scripts_.reset();
  // The library closes after every other part has been freed.
  if (parts_.Library) CloseLibraryDatabase();
  Trace("Going to terminate help.");
  // The thread callbacks are cleared last, once every worker has left.
  TThreadsManager::Instance().SetCallbacks({}, {});
}
