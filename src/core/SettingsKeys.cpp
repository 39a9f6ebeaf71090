/*
 * Defines the table that maps each setting to its ini section, its key and its TSettingsValues
 * member. Each entry also carries a built-in text, an optional different text used when the file
 * lacks the key, flags, and an optional function that computes the default from the values built
 * so far. The conversion functions visit the member pointer's variant to turn a value into file
 * text and back. The two default functions pick the text a key falls back to. Settings.cpp walks
 * this table in order to build the built-in values, read the file and write it, so the table order
 * decides which values a computed default can see.
 */
#include "core/SettingsKeys.h"

#include <QDir>

#include "core/AppPaths.h"
#include "core/PathUtils.h"

namespace {
using V = TSettingsValues;

// Read from the file and written back by WriteIniSettings.
constexpr unsigned W = skWritten;
// Used here for DatabaseName, DatabaseType, DBName, the version-check values and the proxy
// password; WriteIniSettings leaves their lines in the file as they are.
constexpr unsigned R = 0;  // read, never written back
// Folder keys: an empty value in the file counts as missing, and the value read gets a trailing
// slash in ReadKeys.
constexpr unsigned WF = skWritten | skFolder;
// A folder key that is read but never written, such as the plug-in and skin paths, which
// ReadIniSettings makes absolute after reading.
constexpr unsigned RF = skFolder;

// Computed defaults receive the values built so far. This one keeps the path ReadIniSettings set
// before reading the file, so a missing WinampPath key leaves that path in place.
QString CurrentWinampPath(const V& v) { return v.WinampPath; }
// Derived from WinampPath, so its entry must come after WinampPath's for the derived folder to see
// the value just read.
QString WinampFolder(const V& v) { return IncludeTrailingSlash(FolderOfPath(v.WinampPath)); }
// Falls back to /tmp when Qt reports an empty temp path; a trailing slash is added either way.
QString SystemTempDir(const V&) {
  const QString t = QDir::tempPath();
  return IncludeTrailingSlash(t.isEmpty() ? QStringLiteral("/tmp") : t);
}
// The folder name is appended directly to AppPaths::CacheDir(), with no separator added here.
QString DefaultCacheDir(const V&) { return AppPaths::CacheDir() + QStringLiteral("VirtualCD/"); }
QString DefaultPreviewDir(const V&) { return AppPaths::CacheDir() + QStringLiteral("Previews/"); }
// ReadKeys later makes DBName absolute against the data folder; this default already starts there.
QString DefaultDatabase(const V&) { return AppPaths::DataDir() + QStringLiteral("Cadenzo.db"); }

// Entries with a computed default leave the built-in text null, and the computed default wins over
// any text. A when-missing text makes a file without the key differ from fresh defaults:
// AutomaticallyUpdateMovedFiles reads as "1" from such a file but is "0" in BuiltInSettings.
// Entries may omit the trailing computed field.
const TSettingKey kKeys[] = {
    // section, key, member, built-in, when missing, flags, computed default
    {"System", "WinampPath", &V::WinampPath, nullptr, nullptr, W, &CurrentWinampPath},
    {"System", "WinampDir", &V::WinampDir, nullptr, nullptr, RF, &WinampFolder},
    {"System", "TempDir", &V::TempDir, nullptr, nullptr, WF, &SystemTempDir},
    {"System", "DatabaseName", &V::DatabaseName, "Cadenzo", nullptr, R},
    {"System", "DatabaseType", &V::DatabaseType, "1", nullptr, R},
    {"System", "CacheDir", &V::CacheDir, nullptr, nullptr, WF, &DefaultCacheDir},
    {"System", "PreviewDir", &V::PreviewDir, nullptr, nullptr, WF, &DefaultPreviewDir},
    {"System", "DBName", &V::DBName, nullptr, nullptr, R, &DefaultDatabase},
    {"System", "PlayerType", &V::PlayerType, "1", nullptr, W},
    {"System", "WAPluginPath", &V::WAPluginPath, "plugins/", nullptr, RF},
    {"System", "WASkinPath", &V::WASkinPath, "Skins/", nullptr, RF},
    {"System", "IgnoreDriveLetters", &V::IgnoreDriveLetters, "AB", nullptr, W},
    {"Options", "PlaybackControl", &V::PlaybackControl, "3", nullptr, W},
    {"System", "CheckForNewVersion", &V::CheckForNewVersion, "0", nullptr, W},
    {"System", "ShowTipOfDay", &V::ShowTipOfDay, "1", nullptr, W},
    {"System", "StartJustOneInstance", &V::StartJustOneInstance, "1", nullptr, W},
    // Written by the version check through OpenSettingsFile().
    {"System", "LastVersionCheck", &V::LastVersionCheck, "", nullptr, R},
    {"System", "LastVersionNotified", &V::LastVersionNotified, "", nullptr, R},

    {"Player", "OutputPlugin", &V::OutputPlugin, "out_pulse.so", nullptr, W},
    {"Player", "Volume", &V::Volume, "0.5", nullptr, W},
    {"Player", "Panning", &V::Panning, "0", nullptr, W},
    {"Player", "Random", &V::Random, "0", nullptr, W},
    {"Player", "Repeat", &V::Repeat, "0", nullptr, W},
    {"Player", "PlaylistVisible", &V::PlaylistVisible, "0", nullptr, W},
    {"Player", "EqualizerVisible", &V::EqualizerVisible, "0", nullptr, W},
    {"Player", "ShowRemainingTime", &V::ShowRemainingTime, "0", nullptr, W},

    {"Appearance", "ShowTrayIcon", &V::ShowTrayIcon, "1", nullptr, W},
    {"Appearance", "MinimizeToTray", &V::MinimizeToTray, "0", nullptr, W},
    {"Appearance", "CloseToTray", &V::CloseToTray, "0", nullptr, W},
    {"Appearance", "PlayerSkinName", &V::PlayerSkinName, "", nullptr, W},
    {"Appearance", "ShowNewTrackInfo", &V::ShowNewTrackInfo, "2", nullptr, W},
    {"Appearance", "PlayerPosition", &V::PlayerPosition, "3", nullptr, W},
    {"Appearance", "PlayerSticky", &V::PlayerSticky, "0", nullptr, W},
    {"Appearance", "PlayerVisible", &V::PlayerVisible, "1", nullptr, W},
    {"Appearance", "AnimatedTreeToggle", &V::AnimatedTreeToggle, "1", nullptr, W},

    {"Masks", "CacheMask", &V::CacheMask, "%A/%L/%A - %S", nullptr, W},
    {"Masks", "CacheAlbumMask", &V::CacheAlbumMask, "%A/%L", nullptr, W},
    {"Masks", "PreviewMask", &V::PreviewMask, "%A/%L/%A - %S(pvw)", nullptr, W},
    {"Masks", "PlayingMask", &V::PlayingMask, "%A - %S", nullptr, W},

    {"Options", "UseMD5Signature", &V::UseMD5Signature, "0", nullptr, W},
    {"Options", "UseDBforComputerNode", &V::UseDBforComputerNode, "0", nullptr, W},
    {"Options", "RemoveUnderscoresWhenScanning", &V::RemoveUnderscoresWhenScanning, "1", nullptr, W},
    {"Options", "AutomaticallyUpdateMovedFiles", &V::AutomaticallyUpdateMovedFiles, "0", "1", W},
    {"Options", "DoubleClickAction", &V::DoubleClickAction, "0", nullptr, W},
    {"Options", "ShowWarningPlayNotAccessible", &V::ShowWarningPlayNotAccessible, "0", "1", W},
    {"Options", "ScanExts", &V::ScanExts, "CDA;M3U;MP3;OGG;VQF;WMA", nullptr, W},
    {"Options", "AssocExts", &V::AssocExts, "", nullptr, W},
    {"Options", "MediaWizard_CheckedActions", &V::MediaWizard_CheckedActions, "0", nullptr, W},
    {"Options", "RescanDBInfo", &V::RescanDBInfo, "1", nullptr, W},
    {"Options", "RescanModifFilesOnly", &V::RescanModifFilesOnly, "1", nullptr, W},
    {"Options", "UsePathToGuessMetadata", &V::UsePathToGuessMetadata, "0", nullptr, W},
    {"Options", "UseFileToGuessMetadata", &V::UseFileToGuessMetadata, "1", nullptr, W},
    {"Options", "PreferTagsForMetadata", &V::PreferTagsForMetadata, "1", nullptr, W},
    {"Options", "doIgnoreShorterKB", &V::doIgnoreShorterKB, "1", nullptr, W},
    {"Options", "doIgnoreShorterSec", &V::doIgnoreShorterSec, "0", nullptr, W},
    {"Options", "IgnoreShorterKB", &V::IgnoreShorterKB, "20", nullptr, W},
    {"Options", "IgnoreShorterSec", &V::IgnoreShorterSec, "15", nullptr, W},
    {"Options", "ReRegisterFileTypes", &V::ReRegisterFileTypes, "1", nullptr, W},
    {"Options", "UserFriendlyMasks", &V::UserFriendlyMasks, "1", nullptr, W},
    {"Options", "NormalizeVolume", &V::NormalizeVolume, "0", nullptr, W},
    {"Options", "NormalizePreventClipping", &V::NormalizePreventClipping, "1", "0", W},
    {"Options", "NormalizeNewOnly", &V::NormalizeNewOnly, "1", nullptr, W},
    {"Options", "StoreID3TagVersion", &V::StoreID3TagVersion, "3", nullptr, W},
    {"Options", "StoreID3AfterEdit", &V::StoreID3AfterEdit, "1", nullptr, W},
    {"Options", "TrackNumbersFromPlaylists", &V::TrackNumbersFromPlaylists, "0", nullptr, W},
    {"Options", "UseTrackNumbersFromPlaylists", &V::UseTrackNumbersFromPlaylists, "0", nullptr, W},
    {"Options", "DefaultThreadPriority", &V::DefaultThreadPriority, "2", nullptr, W},
    {"Options", "ShowPlsWhenMinimized", &V::ShowPlsWhenMinimized, "0", nullptr, W},

    {"AutoTag", "UpdateEmptyOnly", &V::AutoTagUpdateEmptyOnly, "0", nullptr, W},
    {"AutoTag", "RemoveUnderscores", &V::AutoTagRemoveUnderscores, "1", nullptr, W},

    {"PreviewSettings", "PreviewStartTime", &V::PreviewStartTime, "10000", nullptr, W},
    {"PreviewSettings", "PreviewLength", &V::PreviewLength, "20000", nullptr, W},

    {"FreedbSettings", "ServerName", &V::FreedbServerName, "gnudb.gnudb.org", nullptr, W},
    {"FreedbSettings", "UseHTTP", &V::FreedbUseHTTP, "0", nullptr, W},
    {"FreedbSettings", "UserName", &V::FreedbUserName, "anonymous", nullptr, W},
    {"FreedbSettings", "UserDomain", &V::FreedbUserDomain, "example.org", nullptr, W},
    {"FreedbSettings", "AutoQuery", &V::FreedbAutoQuery, "1", nullptr, W},

    {"Automation", "AllowSqlOnBus", &V::AllowSqlOnBus, "0", nullptr, W},

    {"Proxy", "UseProxy", &V::UseProxy, "0", nullptr, W},
    {"Proxy", "Server", &V::ProxyServer, "", nullptr, W},
    {"Proxy", "Port", &V::ProxyPort, "80", nullptr, W},
    {"Proxy", "Username", &V::ProxyUsername, "", nullptr, W},
    // Kept in memory only: a password is not stored in a plain-text file.
    {"Proxy", "Password", &V::ProxyPassword, "", nullptr, R},

    {"AutoScan", "autoRemoveDeadLinks", &V::autoRemoveDeadLinks, "0", nullptr, W},
    {"AutoScan", "autoRemoveArtists", &V::autoRemoveArtists, "1", nullptr, W},
    {"AutoScan", "autoRemoveAlbums", &V::autoRemoveAlbums, "1", nullptr, W},

    {"Backgrounds", "ShowToolbarBackground", &V::ShowToolbarBackground, "1", nullptr, W},
    {"Backgrounds", "ShowTreeBackground", &V::ShowTreeBackground, "1", nullptr, W},
    {"Backgrounds", "ShowSongsBackground", &V::ShowSongsBackground, "1", nullptr, W},
    {"Backgrounds", "ShowPlaylistBackground", &V::ShowPlaylistBackground, "1", nullptr, W},
    {"Backgrounds", "UseOneFullBackground", &V::UseOneFullBackground, "0", nullptr, W},
    {"Backgrounds", "ToolbarBackground", &V::ToolbarBackground, "Skins/commandbar.bmp", nullptr, W},
    {"Backgrounds", "TreeBackground", &V::TreeBackground, "Skins/tree.bmp", nullptr, W},
    {"Backgrounds", "SongsBackground", &V::SongsBackground, "Skins/list.bmp", nullptr, W},
    {"Backgrounds", "PlaylistBackground", &V::PlaylistBackground, "Skins/playing.bmp", nullptr, W},
    {"Backgrounds", "TreeBackgroundScroll", &V::TreeBackgroundScroll, "0", nullptr, W},
    {"Backgrounds", "SongsBackgroundScroll", &V::SongsBackgroundScroll, "0", nullptr, W},
    {"Backgrounds", "PlaylistBackgroundScroll", &V::PlaylistBackgroundScroll, "0", nullptr, W},

    {"CustomFields", "Fld1Name", &V::Fld1Name, "Custom 1", nullptr, W},
    {"CustomFields", "Fld2Name", &V::Fld2Name, "Custom 2", nullptr, W},
    {"CustomFields", "Fld3Name", &V::Fld3Name, "Custom 3", nullptr, W},

    {"Burn", "TestOrBurn", &V::BurnTestOrBurn, "2", nullptr, W},
    {"Burn", "BurnMethod", &V::BurnMethod, "1", nullptr, W},
    {"Burn", "Finalization", &V::BurnFinalization, "1", nullptr, W},
    {"Burn", "BufferUnderrun", &V::BurnBufferUnderrun, "1", nullptr, W},
    {"Burn", "WriteCDText", &V::BurnWriteCDText, "0", nullptr, W},
    {"Burn", "EjectMedia", &V::BurnEjectMedia, "0", nullptr, W},
    {"Burn", "NormalizeVolume", &V::BurnNormalizeVolume, "0", nullptr, W},

    {"Equalizer", "Enabled", &V::EqualizerEnabled, "0", nullptr, W},

    {"Confirmations", "ConfirmRemovePlaying", &V::ConfirmRemovePlaying, "1", nullptr, W},
    {"Sleep", "ShutdownAfter", &V::ShutdownAfter, "60", nullptr, W},
    {"Sleep", "FadeVolume", &V::FadeVolume, "0", nullptr, W},
    {"Sleep", "FadeAfter", &V::FadeAfter, "20", nullptr, W},
    {"Sleep", "VolumePercent", &V::VolumePercent, "30", nullptr, W},
    {"Confirmations", "ConfirmMoveDBFolder", &V::ConfirmMoveDBFolder, "1", nullptr, W},
    {"Confirmations", "ConfirmCopyDBFolder", &V::ConfirmCopyDBFolder, "1", nullptr, W},
    {"Confirmations", "ConfirmDeletePlaylist", &V::ConfirmDeletePlaylist, "1", nullptr, W},
    {"Confirmations", "ConfirmDeletePlaying", &V::ConfirmDeletePlaying, "1", nullptr, W},
    {"Confirmations", "ConfirmDeleteValue", &V::ConfirmDeleteValue, "0", nullptr, W},
    {"Confirmations", "ConfirmDeletePlaylistValue", &V::ConfirmDeletePlaylistValue, "0", nullptr, W},
    {"Confirmations", "ConfirmDeleteFolderValue", &V::ConfirmDeleteFolderValue, "0", nullptr, W},
    {"Confirmations", "ConfirmMoveDBFolderValue", &V::ConfirmMoveDBFolderValue, "0", nullptr, W},
    {"Confirmations", "ConfirmCopyDBFolderValue", &V::ConfirmCopyDBFolderValue, "0", nullptr, W},
    {"Confirmations", "ConfirmDeletePlayingValue", &V::ConfirmDeletePlayingValue, "0", nullptr, W},
};

// Merges the lambdas into one callable, so std::visit picks the overload that matches the member
// pointer's type.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduction guide: Overloaded{lambdas...} deduces its base classes from the lambdas given.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

// The span covers the whole static table, in its declared order.
std::span<const TSettingKey> SettingKeys() { return kKeys; }

// Strings are written as they are and integers in decimal; other types go through IniFile's
// formatters. Every alternative of the member variant needs a lambda here, or std::visit does not
// compile.
QString SettingText(const TSettingsValues& values, const TSettingKey& key) {
  return std::visit(Overloaded{
                        [&](QString V::*m) { return values.*m; },
                        [&](int V::*m) { return QString::number(values.*m); },
                        [&](bool V::*m) { return IniFile::FormatBool(values.*m); },
                        [&](double V::*m) { return IniFile::FormatFloat(values.*m); },
                        [&](QDateTime V::*m) { return IniFile::FormatDateTime(values.*m); },
                        [&](QStringList V::*m) { return IniFile::FormatExtList(values.*m); },
                    },
                    key.member);
}

// Returns false only when an integer, boolean, float or non-empty date does not parse, and then
// leaves the member unchanged. ReadKeys relies on this to fall back to the when-missing text.
bool SetSettingFromText(TSettingsValues& values, const TSettingKey& key, const QString& text) {
  return std::visit(Overloaded{
                        [&](QString V::*m) {
                          // Strings are trimmed, so surrounding spaces never survive a read, and a
                          // string key never falls back.
                          values.*m = text.trimmed();
                          return true;
                        },
                        [&](int V::*m) {
                          // For example, "abc" gives no value, so the member keeps its old value
                          // and the call returns false.
                          const auto n = IniFile::ParseInteger(text);
                          if (n) values.*m = *n;
                          return n.has_value();
                        },
                        [&](bool V::*m) {
                          const auto b = IniFile::ParseBool(text);
                          if (b) values.*m = *b;
                          return b.has_value();
                        },
                        [&](double V::*m) {
                          const auto d = IniFile::ParseFloat(text);
                          if (d) values.*m = *d;
                          return d.has_value();
                        },
                        [&](QDateTime V::*m) {
                          // An empty date is the valid "never".
                          if (text.trimmed().isEmpty()) {
                            // A null QDateTime stands for never; a non-empty text that does not
                            // parse returns false instead.
                            values.*m = QDateTime();
                            return true;
                          }
                          const auto d = IniFile::ParseDateTime(text);
                          if (d) values.*m = *d;
                          return d.has_value();
                        },
                        [&](QStringList V::*m) {
                          // Always accepted, so a list key never falls back to its default, even
                          // on odd text.
                          values.*m = IniFile::ParseExtList(text);
                          return true;
                        },
                    },
                    key.member);
}

// Used by BuiltInSettings. When WinampDir is built, current already holds WinampPath's built-in
// value, so the folder is derived from it.
QString BuiltInText(const TSettingKey& key, const TSettingsValues& current) {
  return key.computed ? key.computed(current) : QString::fromUtf8(key.builtIn);
}

// Used by ReadKeys: a computed default first, then the when-missing text, else the built-in text.
// For NormalizePreventClipping, a file without the key gives "0", while fresh defaults give "1".
QString WhenMissingText(const TSettingKey& key, const TSettingsValues& current) {
  if (key.computed) return key.computed(current);
  return QString::fromUtf8(key.whenMissing ? key.whenMissing : key.builtIn);
}
