/*
 * Builds the per-scan choices from the current settings, lists the extensions a scan can offer,
 * wires the mask-based tag guesser into file reading, and finds or makes the playlist that
 * collects a scan's new tracks.
 */
#include "scanning/ScanSetting.h"

#include <QDateTime>

#include "core/Settings.h"
#include "formats/FormatsHandler.h"
#include "formats/Masks.h"
#include "formats/ReadSong.h"
#include "library/Playlists.h"
#include "scanning/NewTracks.h"
#include "scanning/ScannedPlaylists.h"
#include "scanning/TrackEdits.h"

// Only the rescan and ignore-small-file choices come from the settings here; Extensions and the
// other fields keep their defaults.
TScanSetting::TScanSetting() {
  const auto settings = Settings();
  const TSettingsValues& s = *settings;
  RescanDBInfo = s.RescanDBInfo;
  RescanModifFilesOnly = s.RescanModifFilesOnly;
  UseFileToGuessMetadata = s.UseFileToGuessMetadata;
  PreferTagsForMetadata = s.PreferTagsForMetadata;
  doIgnoreShorterKB = s.doIgnoreShorterKB;
  doIgnoreShorterSec = s.doIgnoreShorterSec;
  IgnoreShorterKB = s.IgnoreShorterKB;
  IgnoreShorterSec = s.IgnoreShorterSec;
}

TScanSetting::~TScanSetting() = default;

QStringList KnownScanExtensions() {
  QStringList exts{QStringLiteral("MP3"), QStringLiteral("WMA"), QStringLiteral("CDA"), QStringLiteral("VQF"),
                   QStringLiteral("OGG"), QStringLiteral("M3U"), QStringLiteral("WAV")};
  // The registry may be absent, leaving the built-in list plus the plug-in extensions.
  if (const TFormatHandlers* registry = FormatRegistry())
    for (const QString& e : registry->FileTypes()) exts.append(e.toUpper());
  exts += InputPluginExtensions();
  exts.sort();
  exts.removeDuplicates();
  return exts;
}

QStringList FileMasks() { return ActiveSongMasks(); }

QStringList PlaylistMasks() { return MaskList(TMaskList::Playlist); }

void InstallMaskGuesser() {
  SetPathTagGuesser([](TSongListData& song, const QStringList& masks, bool removeUnderscores) {
    // What the scan guesses is stored, genres too.
    (void)GuessTagsFromMasks(masks, song, MatchOptionsForPath(song.SongPath, removeUnderscores, true));
  });
}

int GetNewTracksPlaylist(TScanSetting& setting) {
  // A playlist already chosen for this scan is reused; the id is stored only when positive, so a
  // failure is retried on the next call.
  if (setting.NewTracksPlaylist >= 1) return setting.NewTracksPlaylist;
  const int parent = FindOrCreatePlaylist(QStringLiteral("New Tracks"), 0);
  if (parent < 0) return -1;
  const QDateTime now = QDateTime::currentDateTime();
  // Manual names carry the minute, so two manual scans started in the same minute get the same
  // name.
  const QString name = setting.AutoAdded
                           ? QStringLiteral("Auto-Added ") + now.toString(QStringLiteral("yyyy-MM-dd"))
                           : QStringLiteral("Added ") + now.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
  const int id = FindOrCreatePlaylist(name, parent);
  if (id > 0) setting.NewTracksPlaylist = id;
  return id;
}
