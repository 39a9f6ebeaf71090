/*
 * Holds the program's settings as one immutable snapshot behind a mutex-guarded shared pointer.
 * Any thread reads it through Settings(); the main thread changes it by copying, editing and
 * publishing a new snapshot. ReadIniSettings fills the snapshot from the settings file through the
 * key table, calling the registered hooks at fixed points. WriteIniSettings writes the writable
 * keys back into a freshly reloaded file, so its other lines survive. A file that existed but
 * could not be read sets a flag that blocks every later write, and the current player kind is kept
 * outside the snapshot so that each change can report the previous kind.
 */
#include "core/Settings.h"

#include <QDir>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "Comps/DialogService.h"
#include "Comps/MainThread.h"
#include "Comps/Trace.h"
#include "core/AppManage.h"
#include "core/AppPaths.h"
#include "core/EventHub.h"
#include "core/PathUtils.h"
#include "core/SettingsKeys.h"

namespace {
std::mutex gMutex;  // guards gValues and gHooks
// Null until the first Settings() or Publish(); each publish replaces it, while readers still
// holding an older snapshot keep theirs alive through the shared pointer.
std::shared_ptr<const TSettingsValues> gValues;
TSettingsHooks gHooks;

// Set only when ReadIniSettings finds no settings file; cleared again by ResetSettings.
std::atomic<bool> gFirstRun{false};
// The settings file existed but could not be read: it must not be replaced by defaults.
std::atomic<bool> gReadFailed{false};
// Kept apart from PlayerType in the snapshot so that SetPlayerType can report the previous kind;
// pkNone means no kind has been set since the last reset.
std::atomic<int> gCurrentPlayerType{pkNone};

// The snapshot is allocated before the lock is taken, so only the pointer swap happens under it.
void Publish(TSettingsValues values) {
  auto next = std::make_shared<const TSettingsValues>(std::move(values));
  std::lock_guard<std::mutex> lock(gMutex);
  gValues = std::move(next);
}

// Returns a copy so that callers run hooks without holding gMutex; a hook that publishes settings
// or sets hooks would otherwise block on this non-recursive mutex.
TSettingsHooks Hooks() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gHooks;
}

template <class F>
void RunHook(const F& hook) {
  if (hook) hook();
}

// Reads every key of the table from the file; missing or unparsable values take the key's
// missing-key default.
void ReadKeys(const IniFile& ini, TSettingsValues& v) {
  for (const TSettingKey& k : SettingKeys()) {
    const auto raw = ini.Value(k.Section(), k.Key());
    const bool usable = raw && !(k.Folder() && raw->isEmpty());
    // A folder key treats an empty value as missing, and a value that fails to parse also falls
    // back: PlayerType=abc takes "1". Computed defaults see the values read so far, which is why
    // WinampPath precedes WinampDir in the table.
    if (!usable || !SetSettingFromText(v, k, *raw)) SetSettingFromText(v, k, WhenMissingText(k, v));
    if (k.Folder()) {
      // The folder flag may sit only on QString members; std::get on any other member type throws
      // std::bad_variant_access.
      QString& folder = v.*std::get<QString TSettingsValues::*>(k.member);
      folder = IncludeTrailingSlash(folder);
    }
  }
  v.IgnoreDriveLetters = v.IgnoreDriveLetters.toUpper();
  v.DBName = MakeAbsolutePath(AppPaths::DataDir(), v.DBName);
}

void ReadExternalPlayerVolume(TSettingsValues& v) {
  int volume = 128;
  if (!v.WinampDir.isEmpty()) {
    IniFile winamp(v.WinampDir + QStringLiteral("winamp.ini"));
    if (winamp.Load() == IniFile::LoadResult::Ok)
      volume = winamp.ReadInteger(QStringLiteral("Winamp"), QStringLiteral("volume"), 128);
  }
  // An ini volume of 128 gives about 0.502, and 300 is clamped to 255, giving 1.0. An empty folder
  // or an unreadable file keeps 128.
  v.ExternalPlayerVolume = std::clamp(volume, 0, 255) / 255.0;
}
}  // namespace

// Double-checked: the built-in snapshot is made outside the lock, and a snapshot published
// meanwhile by another caller wins over it.
std::shared_ptr<const TSettingsValues> Settings() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gValues) return gValues;
  }
  auto initial = std::make_shared<const TSettingsValues>(BuiltInSettings());
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gValues) gValues = std::move(initial);
  return gValues;
}

// Copy, edit, publish. An EditSettings nested inside edit would publish first and then be
// overwritten by this outer copy.
void EditSettings(const std::function<void(TSettingsValues&)>& edit) {
  Q_ASSERT(IsMainThread());
  TSettingsValues copy = *Settings();
  edit(copy);
  Publish(std::move(copy));
}

TSettingsValues BuiltInSettings() {
  TSettingsValues v;
  for (const TSettingKey& k : SettingKeys()) SetSettingFromText(v, k, BuiltInText(k, v));
  // EqualizerDir and ExternalPlayerVolume have no key in the table, so their defaults are set
  // here.
  v.EqualizerDir = QStringLiteral("Equalizer/");
  v.ExternalPlayerVolume = 128 / 255.0;
  return v;
}

void ResetSettings() {
  Publish(BuiltInSettings());
  // Hooks set through SetSettingsHooks are left as they are.
  gFirstRun = false;
  gReadFailed = false;
  gCurrentPlayerType = pkNone;
}

bool IsFirstRun() { return gFirstRun.load(); }

QString SettingsFilePath() { return AppPaths::ConfigDir() + QStringLiteral("Cadenzo.ini"); }

std::unique_ptr<IniFile> OpenSettingsFile() {
  auto ini = std::make_unique<IniFile>(SettingsFilePath());
  // Only Failed gives nullptr; Missing yields an empty object whose Save() creates the file.
  if (ini->Load() == IniFile::LoadResult::Failed) {
    Trace(TraceCat::Settings, QStringLiteral("Settings file %1 cannot be read: %2").arg(ini->FileName(), ini->ErrorString()));
    return nullptr;
  }
  return ini;
}

int ReadIniSettings() {
  int result = 0;
  // Resetting to pkNone first makes the change signal report pkNone as the previous kind. The
  // internal player then stands until the file says otherwise.
  gCurrentPlayerType = pkNone;
  SetPlayerType(pkInternal);

  // Runs before the file is read, so the computed defaults for WinampPath and WinampDir start from
  // the path found here.
  EditSettings([](TSettingsValues& v) {
    const QString found = FindWinampPath();
    if (!found.isEmpty()) v.WinampPath = found;
    v.WinampDir = FolderOfPath(v.WinampPath);
    v.PlaylistTransparency.Load();
    v.EqualizerTransparency.Load();
  });

  IniFile ini(SettingsFilePath());
  switch (ini.Load()) {
    case IniFile::LoadResult::Ok: {
      // Starts from the current snapshot, so values without a table key, such as the transparency
      // settings, carry over.
      TSettingsValues v = *Settings();
      ReadKeys(ini, v);
      Publish(v);
      (void)ForceFolderOfPath(v.TempDir);
      // Runs after Publish, so the hook sees the freshly read values through Settings().
      if (const auto readOwn = Hooks().readOwnSections) readOwn(ini);
      AppState().StartJustOneInstance = v.StartJustOneInstance;
      // Reset again so the signal reports a change from pkNone to the file's kind rather than from
      // pkInternal.
      gCurrentPlayerType = pkNone;
      SetPlayerType(v.PlayerType);
      EnsureSettingsFolders();
      break;
    }
    case IniFile::LoadResult::Failed:
      // Blocks every later WriteIniSettings until ResetSettings clears it.
      gReadFailed = true;
      Trace(TraceCat::Settings, QStringLiteral("Settings file %1 cannot be read (%2): built-in settings are used "
                                               "and the file is left as it is")
                                    .arg(ini.FileName(), ini.ErrorString()));
      // The user must learn that their settings are not in effect (a window shows it; a
      // tool without one writes it to stderr).
      MessageDialog(QStringLiteral("The settings file %1 cannot be read (%2). Cadenzo runs with its built-in "
                                   "settings and leaves the file as it is; changes made now are not saved.")
                        .arg(ini.FileName(), ini.ErrorString()),
                    mtWarning, Btn(mbOK));
      EnsureSettingsFolders();
      result = -1;
      break;
    case IniFile::LoadResult::Missing:
      gFirstRun = true;
      Trace(TraceCat::Settings, QStringLiteral("First run: writing ") + ini.FileName());
      EditSettings([](TSettingsValues& v) {
        v.TempDir = IncludeTrailingSlash(QDir::tempPath());
        v.CacheDir = IncludeTrailingSlash(v.CacheDir);
        v.PreviewDir = IncludeTrailingSlash(v.PreviewDir);
      });
      // Writing at once creates the file, so the next start is not a first run.
      if (WriteIniSettings() != 0) result = -1;
      break;
  }

  // Runs after every branch. Plug-in paths resolve against the program folder; skin and equalizer
  // paths resolve against the data folder.
  EditSettings([](TSettingsValues& v) {
    v.WAPluginPath = IncludeTrailingSlash(MakeAbsolutePath(AppPaths::ProgramDir(), v.WAPluginPath));
    v.WASkinPath = IncludeTrailingSlash(MakeAbsolutePath(AppPaths::DataDir(), v.WASkinPath));
    v.EqualizerDir = IncludeTrailingSlash(MakeAbsolutePath(AppPaths::DataDir(), v.EqualizerDir));
  });
  const TSettingsHooks hooks = Hooks();
  RunHook(hooks.loadCdDriveSettings);
  // By now WinampDir carries its trailing slash, added by ReadKeys or EnsureSettingsFolders, so
  // the ini file name can be appended directly.
  EditSettings(ReadExternalPlayerVolume);
  RunHook(hooks.rebuildSongMasks);
  return result;
}

int WriteIniSettings() {
  const std::shared_ptr<const TSettingsValues> v = Settings();
  AppState().StartJustOneInstance = v->StartJustOneInstance;
  // Transparency lives in the registry store, so it is saved even when the settings file is not
  // written.
  v->PlaylistTransparency.Save();
  v->EqualizerTransparency.Save();

  int result = 0;
  const TSettingsHooks hooks = Hooks();
  IniFile ini(SettingsFilePath());
  if (gReadFailed) {
    Trace(TraceCat::Settings, QStringLiteral("Settings not written: %1 could not be read at start").arg(ini.FileName()));
    result = -1;
  } else if (ini.Load() == IniFile::LoadResult::Failed) {
    Trace(TraceCat::Settings,
          QStringLiteral("Settings not written: %1 cannot be read (%2)").arg(ini.FileName(), ini.ErrorString()));
    result = -1;
  } else {
    for (const TSettingKey& k : SettingKeys())
      if (k.Written()) ini.WriteString(k.Section(), k.Key(), SettingText(*v, k));
    if (hooks.writeOwnSections) hooks.writeOwnSections(ini);
    QDir().mkpath(FolderOfPath(ini.FileName()));
    if (!ini.Save()) {
      Trace(TraceCat::Settings, QStringLiteral("Cannot save %1: %2").arg(ini.FileName(), ini.ErrorString()));
      MessageDialog(QStringLiteral("Problem with ini file."), mtError, Btn(mbOK));
      result = -1;
    }
  }
  // The CD drive hook and folder creation run whatever the result.
  RunHook(hooks.saveCdDriveSettings);
  EnsureSettingsFolders();
  return result;
}

void EnsureSettingsFolders() {
  EditSettings([](TSettingsValues& v) {
    v.WinampDir = IncludeTrailingSlash(v.WinampDir);
    v.CacheDir = IncludeTrailingSlash(v.CacheDir);
    v.PreviewDir = IncludeTrailingSlash(v.PreviewDir);
  });
  const auto v = Settings();
  (void)ForceFolderOfPath(v->CacheDir);
  (void)ForceFolderOfPath(v->PreviewDir);
}

void SetPlayerType(int kind) {
  Q_ASSERT(IsMainThread());
  // exchange hands back the previous kind in the same atomic step.
  const int old = gCurrentPlayerType.exchange(kind);
  EditSettings([kind](TSettingsValues& v) { v.PlayerType = kind; });
  Q_EMIT Events().PlayerTypeChanged(old, kind);
}

int CurrentPlayerType() { return gCurrentPlayerType.load(); }


QString FindWinampPath() { return QString(); }

void SetSettingsHooks(TSettingsHooks hooks) {
  std::lock_guard<std::mutex> lock(gMutex);
  gHooks = std::move(hooks);
}
