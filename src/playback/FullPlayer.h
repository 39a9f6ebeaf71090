#pragma once
// TFullPlayer: the internal player and its Now Playing list. It decodes and plays through the
// plug-in engine (WAPluginEngine.h), keeps the list of TPlaylistEntry, applies the shuffle and
// continuous rules, skips entries that cannot be played, refreshes loose entries from the
// library on a worker, and saves the list as an extended M3U file.
//
// Threads: every operation runs on the main thread. The stream notifications raised by the
// engine on a decoding thread are stored at once and re-raised on the main thread.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "Comps/MyUtils.h"

class QTimer;
class TSongListData;
class TWAPluginEngine;

// How long "Stop with fade" takes to fall to silence, in ms of sound.
inline constexpr int kFadeStopMs = 3000;

enum TPlayMode { pmPlayNow = 0, pmPlayNext = 1, pmAdd = 2 };

// Where the last start found the audio.
enum TPlaySource : uint8_t { psNothing = 0, psVirtualCD = 1, psTrackFile = 2, psPreview = 3 };

class TPlaylistEntry : public TObjectPlus {
 public:
  explicit TPlaylistEntry(TSongListData* song);  // takes a reference of its own
  ~TPlaylistEntry() override;
  TSongListData* Song() const { return song_.get(); }
  void SetSong(TSongListData* song);  // takes a reference, releases the old song
  bool Played = false;
  bool Accessible = true;
  bool Skipping = false;
  int LibraryId = -1;
  bool AsPreview = false;

 private:
  TRef<TSongListData> song_;
};

using TPlaylistEntryRef = TRef<TPlaylistEntry>;

// A list holding one reference per entry.
class TPlaylistEntries {
 public:
  TPlaylistEntries() = default;
  ~TPlaylistEntries() { Clear(); }
  TPlaylistEntries(const TPlaylistEntries&) = delete;
  TPlaylistEntries& operator=(const TPlaylistEntries&) = delete;
  int Count() const { return int(items_.size()); }
  TPlaylistEntry* operator[](int i) const { return items_[size_t(i)].get(); }
  void Add(TPlaylistEntryRef e);
  void Insert(int index, TPlaylistEntryRef e);
  void Delete(int index);
  // Empties the list before the entries are released, so their destructors see it empty.
  void Clear();
  int IndexOf(const TPlaylistEntry* e) const;
  // Moves the entries out and leaves this list empty.
  std::vector<TPlaylistEntryRef> Take();
  // Replaces the list with order (usually the same entries, taken out by Take, in a new order).
  void Reorder(std::vector<TPlaylistEntryRef> order) { items_ = std::move(order); }
  const std::vector<TPlaylistEntryRef>& Items() const { return items_; }

 private:
  std::vector<TPlaylistEntryRef> items_;
};

// What the engine is asked: the player's engine by default; tests and the command line use the
// real engine too, over their own plug-in folders.
class TFullPlayer : public QObject {
  Q_OBJECT
 public:
  // Creates the engine over pluginFolder (the setting WAPluginPath when empty).
  explicit TFullPlayer(const QString& pluginFolder = QString());
  ~TFullPlayer() override;

  int CurrentIndex = -1;
  bool Shuffle = false;
  bool Continuous = false;
  TPlaySource PlaySource = psNothing;
  bool Normalize = false;
  int ResumePosition = -1;

  // The engine.
  void SetEngineActive(bool on);
  bool IsEngineActive() const { return engine_ != nullptr; }
  TWAPluginEngine* Engine() const { return engine_.get(); }

  // The list.
  void AddSong(TSongListData* song);
  void AddFile(const QString& path);
  // The list is borrowed: each new entry takes a reference of its own. False when the user
  // cancelled the missing-media question (nothing changed).
  bool AddSongs(const std::vector<TSongListData*>& list, bool clearFirst, bool asPreview, bool checkMedia,
                int insertAt = -1);
  bool InsertNext(const std::vector<TSongListData*>& list, bool checkMedia, bool asPreview);
  void AddFilesByMask(const QStringList& paths, TPlayMode mode);
  void LoadPlaylistFile(const QString& path, bool clearFirst);
  bool SaveToFile(const QString& path) const;
  void Clear();
  void Delete(int index);
  void Move(int from, int to);
  // Removes the entries at rows (sorted, each once) in one pass; the current entry keeps its
  // place when it stays.
  void DeleteEntries(const std::vector<int>& rows);
  // Moves the entries at rows (sorted, each once) as one block, in their order, so that the
  // block starts at index `at` of the list that remains without them (0 … Count − rows). The
  // current entry is followed.
  void MoveEntries(const std::vector<int>& rows, int at);
  void Reverse();
  void Randomize();
  void RemoveNotAccessible();
  // Deletes every entry of the songs (their library ids, or their paths when their media are
  // there).
  void RemoveSongs(const std::vector<TSongListData*>& songs);
  void UpdateSong(TSongListData& song);
  void RecheckMedia(int media1, int media2);

  // Transport.
  void Play();
  void StartPlayback();
  bool Next();
  bool Previous();
  void SetCurrentIndex(int index);
  void PlayEntry(TPlaylistEntry* entry);
  void Stop();
  void StopAndReset();
  void TogglePause();
  void Unpause();
  void SetShuffle(bool on);
  void SetContinuous(bool on);
  void SetNormalize(bool on);
  void SetVolume(double v);
  double GetVolume() const;
  void SetBalance(double b);
  double GetBalance() const;
  void SeekMs(int ms);
  void SeekFraction(double f);
  // Stop with fade (PlayerStops.cpp): the sound falls to silence over kFadeStopMs, then
  // StopAndReset; the volume setting stays. Stops at once when nothing is heard (stopped or
  // paused); does nothing while a fade runs. A track the user starts ends the fade; a pause
  // holds it, a seek keeps it, and it runs on across a gapless switch; a track that ends
  // (not gapless) ends it with the stop.
  void FadeStop();
  bool IsFadingOut() const { return fading_; }
  // Stop after the current track: at its end playback stops (the next track is not started,
  // gapless or not) and the finished track stays current. StopAndReset clears it, so does its use.
  void SetStopAfterCurrent(bool on);
  bool StopAfterCurrent() const { return stopAfterCurrent_; }
  void SetStreamInfo(int bitrate, int sampleRate, int channels);
  // Why the engine's last start found no output to play through; empty when it did.
  QString OutputError() const;

  // Releasing a playing file before it is deleted, moved, retagged or ejected.
  bool ReleaseTrack(const QString& path);
  bool SuspendForFile(const QString& path);
  void ResumeAfterSuspend();

  // Reading.
  int Count() const { return entries_.Count(); }
  TPlaylistEntry* Entry(int i) const;
  TSongListData* Song(int i) const;
  bool IsAccessible(int i) const;
  TPlaylistEntry* CurrentEntry() const { return currentEntry_.get(); }
  TSongListData* CurrentSong() const;
  bool IsPlaying() const;
  bool IsPaused() const;
  int LengthMs() const;
  double PositionFraction() const;
  int PositionMs() const;
  int GetTotalLength();
  int GetUnknownLengthCount();
  int Bitrate() const { return bitrate_; }
  int SampleRate() const { return sampleRate_; }
  int Channels() const { return channels_; }

  // Waits (pumping the main thread's calls) until no background refresh of entries runs. For
  // tests and the shutdown.
  void WaitForScan();

  // What the background refreshes share with the player (internal).
  struct TScanShared;

  // The gain to apply for the current song (volume leveling); installed by the equalizer and
  // leveling code. Without it the gain stays 1.
  std::function<void(TFullPlayer&)> ApplyGain;

 Q_SIGNALS:
  void OnSampleRateChanged();
  void OnChannelsChanged();
  void OnBitrateChanged();
  void OnTrackEnded();
  void OnCurrentChanged();
  void OnListChanged();
  void OnEntriesInserted(int first, int last);
  void OnEntriesAdded();
  // Extra: playing, paused or stopped changed (the player bar and the desktop's media control).
  void OnPlayStateChanged();
  // A start was attempted for song (success or not); views refresh that track.
  void OnTrackStarted(TSongListData* song);
  // Nothing could start because the output cannot play (no sound server, no device, no output
  // plug-in): the text says why and what to change. The list and its entries stay as they were.
  void OnOutputFailed(const QString& text);
  // Stop after the current track was turned on or off (by the user, its use or a stop).
  void OnStopAfterCurrentChanged(bool on);

 private:
  void EndOfTrack();
  void SetCurrentEntry(TPlaylistEntry* e);
  void AppendEntry(TSongListData* song, bool asPreview, bool accessible, int libraryId, int at);
  enum class TStart { Started, Unplayable, NoOutput };
  TStart TryStart(TPlaylistEntry& entry);
  // The file to play for entry (its preview, its Virtual CD copy or its own file) and where it
  // comes from; empty when none is there.
  QString PlayablePath(TPlaylistEntry& entry, TPlaySource* source) const;
  // Gapless playback: the entry Next would move to (-1 none; a shuffle draw is kept), started
  // once the current one is decoded, and made current once it is heard.
  int PeekNext();
  void StartNextGapless();
  void GaplessSwitched();
  void DropGaplessNext();
  // The fade's watch (PlayerStops.cpp): the engine fades from fromFrame; a timer stops playback
  // once the silence is heard, or when the fade has stalled or its silence is not heard in time.
  void BeginFade(int64_t fromFrame);
  void FadeTick();
  void EndFade();
  void StartScan();
  void CancelScans();
  void ApplyRefresh(TSongListData* old, TSongListData& fresh, bool available);
  // Adds the entries of an M3U file at at (-1: append); the number added, -1 when unreadable.
  int InsertListFile(const QString& path, int at);
  void ResetPlayed();
  bool MatchesSong(const TPlaylistEntry& e, TSongListData& song) const;

  std::unique_ptr<TWAPluginEngine> engine_;
  QString pluginFolder_;
  TPlaylistEntryRef currentEntry_;
  TPlaylistEntries entries_;
  TPlaylistEntries toScan_;
  std::mt19937 random_;
  int bitrate_ = -1, sampleRate_ = -1, channels_ = -1;
  bool totalsDirty_ = true;
  int totalLength_ = 0, unknownLengthCount_ = 0;
  TPlaylistEntryRef gaplessNext_;  // held while it waits to be heard
  TPlaySource gaplessSource_ = psNothing;
  bool gaplessWraps_ = false;  // a shuffle round ended: the next one starts with it
  std::shared_ptr<TScanShared> scanShared_;
  bool stopAfterCurrent_ = false;
  bool fading_ = false;
  QTimer* fadeTimer_ = nullptr;  // a child of the player
  int64_t fadeFrames_ = -1;      // the fade's progress at the last tick
  qint64 fadeMovedAt_ = 0;       // TickCount when it last moved (or was paused)
  qint64 fadeSilentAt_ = -1;     // TickCount when its silence was first seen
};

// The player skin; an empty name is the built-in look. The skinned player, when the window
// has one, installs the loader; without it the call does nothing.
void LoadPlayerSkin(const QString& name);
void SetPlayerSkinLoader(std::function<void(const QString&)> loader);
