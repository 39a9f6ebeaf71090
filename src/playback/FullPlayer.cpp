/*
 * Holds the playlist as reference-counted entries with a current index and a current entry, and
 * owns a plug-in engine that it creates and destroys. List edits go through TPlaylistEntries and
 * adjust CurrentIndex so that it still names the same entry. They also mark the cached totals
 * dirty and emit OnListChanged. Added entries also go into toScan_, after which StartScan is
 * called. Engine callbacks lead to EndOfTrack and the gapless handlers, and stream values are
 * relayed to the main thread before the matching signal.
 */
#include "playback/FullPlayer.h"

#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "Comps/DialogService.h"
#include "Comps/GenThread.h"
#include "Comps/MainThread.h"
#include "Comps/Trace.h"
#include "core/EventHub.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "formats/ReadSong.h"
#include "library/SongData.h"
#include "playback/WAPluginEngine.h"
#include "playback/WinampSimWindow.h"
#include "scanning/MediaManage.h"

// ---- entries ------------------------------------------------------------------------------

TPlaylistEntry::TPlaylistEntry(TSongListData* song) : song_(TSongRef::Retain(song)) {}

TPlaylistEntry::~TPlaylistEntry() = default;

void TPlaylistEntry::SetSong(TSongListData* song) { song_ = TSongRef::Retain(song); }

void TPlaylistEntries::Add(TPlaylistEntryRef e) { items_.push_back(std::move(e)); }

void TPlaylistEntries::Insert(int index, TPlaylistEntryRef e) {
  // Out-of-range indices are clamped: -3 inserts first, and Count()+5 appends.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, std::move(e));
}

void TPlaylistEntries::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // Out of the list before it is released.
  const TPlaylistEntryRef e = std::move(items_[size_t(index)]);
  items_.erase(items_.begin() + index);
}

// Swapping with an empty vector releases the storage as well as the entries.
void TPlaylistEntries::Clear() { std::vector<TPlaylistEntryRef>().swap(items_); }

int TPlaylistEntries::IndexOf(const TPlaylistEntry* e) const {
  // Compares each reference with a raw pointer; gives -1 when e is not in the list.
  const auto it = std::find(items_.begin(), items_.end(), e);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

// Leaves the list empty; callers rebuild the vector and hand it back through Reorder.
std::vector<TPlaylistEntryRef> TPlaylistEntries::Take() { return std::exchange(items_, {}); }

// ---- life ---------------------------------------------------------------------------------

TFullPlayer::TFullPlayer(const QString& pluginFolder) : pluginFolder_(pluginFolder), random_(std::random_device{}()) {
  Trace(TraceCat::Player, "Player: Going to start plugin engine.");
  // The engine is created here, so a new player starts with an engine.
  SetEngineActive(true);
  // Tracks that left the library leave the list.
  connect(&Events(), &TEventHub::TracksRemoved, this, [this](const std::vector<TSongListData*>& tracks) { RemoveSongs(tracks); });
}

TFullPlayer::~TFullPlayer() {
  ApplyGain = nullptr;
  // No signals reach the views while the player is torn down.
  blockSignals(true);
  Trace(TraceCat::Player, "Player: Going to remove player plugins object.");
  // The engine goes first, then the pending scans, then the entries; the current entry is released
  // last.
  SetEngineActive(false);
  Trace(TraceCat::Player, "Player: Going to remove player scanning object.");
  CancelScans();
  toScan_.Clear();
  Trace(TraceCat::Player, "Player: Going to remove player entries.");
  entries_.Clear();
  SetCurrentEntry(nullptr);
}

void TFullPlayer::SetEngineActive(bool on) {
  // A repeated call with the same state does nothing.
  if (on == IsEngineActive()) return;
  if (!on) {
    // Playback stops and the input-plug-in reader is removed before the engine it calls into is
    // destroyed.
    StopAndReset();
    SetInputPluginReader({});
    engine_.reset();
    return;
  }
  // An empty folder given to the constructor falls back to the plug-in path from the settings.
  const QString folder = pluginFolder_.isEmpty() ? Settings()->WAPluginPath : pluginFolder_;
  engine_ = std::make_unique<TWAPluginEngine>(folder);
  // The lambdas capture this; the engine belongs to the player and is reset in the destructor,
  // before the player goes.
  engine_->OnEndOfTrack = [this] { EndOfTrack(); };
  engine_->OnTrackDecoded = [this] { StartNextGapless(); };
  engine_->OnTrackSwitched = [this] { GaplessSwitched(); };
  engine_->SetWindowProc(MakeWinampSimWindowProc(*this));
  // Scans read files no built-in reader knows through the input plug-ins. Plug-ins are called
  // on the main thread only (their decoding thread aside), so a scanning worker waits for it.
  SetInputPluginReader({[](TSongListData& song) {
                          // -1 is returned when no engine instance exists at the moment the main
                          // thread runs the call.
                          int result = -1;
                          RunOnMainThread([&] {
                            if (TWAPluginEngine* engine = TWAPluginEngine::Instance()) result = engine->ReadInfo(song);
                          });
                          return result;
                        },
                        [] {
                          QStringList extensions;
                          RunOnMainThread([&] {
                            if (TWAPluginEngine* engine = TWAPluginEngine::Instance()) extensions = engine->CollectExtensions();
                          });
                          return extensions;
                        }});
  // Stream values change on the decoding thread; they reach the views on the main thread.
  auto relay = [this](void (TFullPlayer::*signal)()) {
    // Each engine callback becomes a queued call on this object, so the values are read and the
    // signal is emitted on the object's thread.
    return [this, signal] {
      QMetaObject::invokeMethod(
          this,
          [this, signal] {
            // The engine may be gone by the time the queued call runs.
            if (!engine_) return;
            bitrate_ = engine_->Bitrate();
            sampleRate_ = engine_->SampleRate();
            channels_ = engine_->Channels();
            Q_EMIT(this->*signal)();
          },
          Qt::QueuedConnection);
    };
  };
  engine_->OnBitrateChanged = relay(&TFullPlayer::OnBitrateChanged);
  engine_->OnSampleRateChanged = relay(&TFullPlayer::OnSampleRateChanged);
  engine_->OnChannelsChanged = relay(&TFullPlayer::OnChannelsChanged);
}

void TFullPlayer::SetCurrentEntry(TPlaylistEntry* e) {
  // Nothing is retained again when the entry is unchanged; nullptr releases the current entry.
  if (currentEntry_ != e) currentEntry_ = TPlaylistEntryRef::Retain(e);
}

// ---- the list -----------------------------------------------------------------------------

void TFullPlayer::AppendEntry(TSongListData* song, bool asPreview, bool accessible, int libraryId, int at) {
  // The entry goes both into the list and into the scan queue, so the next StartScan covers it.
  TPlaylistEntryRef e = MakeRef<TPlaylistEntry>(song);
  e->AsPreview = asPreview;
  e->Accessible = accessible;
  e->LibraryId = libraryId;
  // A negative at appends; otherwise Insert clamps it to the list.
  if (at < 0)
    entries_.Add(e);
  else
    entries_.Insert(at, e);
  toScan_.Add(std::move(e));
  totalsDirty_ = true;
}

void TFullPlayer::AddSong(TSongListData* song) {
  Trace(TraceCat::Player, QStringLiteral("Player: Adding track ") + song->SongPath);
  // Entries added one at a time are never previews and get no library id.
  AppendEntry(song, false, IsTrackAccessible(*song, true, true), -1, -1);
  Q_EMIT OnListChanged();
  StartScan();
}

void TFullPlayer::AddFile(const QString& path) {
  const TSongRef song = MakeRef<TSongListData>();
  // A song made from a bare path: its title is the file's base name.
  song->SongTitle = ShownPath(QFileInfo(path).completeBaseName());
  song->SongOrder = -1;
  song->SongPath = path;
  // The local reference still holds song while AddSong's entry retains it.
  AddSong(song.get());
}

// Only the .m3u extension, in any case, counts as a list file.
static bool IsListFile(const QString& path) { return path.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive); }

bool TFullPlayer::AddSongs(const std::vector<TSongListData*>& list, bool clearFirst, bool asPreview, bool checkMedia,
                           int insertAt) {
  // Loops only while the user answers Retry; Ignore leaves the loop and adds the tracks anyway,
  // and Cancel adds nothing.
  while (checkMedia) {
    std::set<QString> labels;
    for (TSongListData* s : list)
      if (!IsTrackAccessible(*s, true, true)) labels.insert(s->GetMediaLabel());
    if (labels.empty()) break;
    QString text = QStringLiteral("Tracks from the following CDs cannot be played until the CD is inserted:\r\n");
    for (const QString& l : labels) text += l + QStringLiteral("\r\n");
    text += QStringLiteral("Please insert the CDs, or save the tracks to the Virtual CD.");
    const int answer = MessageDialog(text, mtWarning, Btns(mbCancel, mbRetry, mbIgnore));
    if (answer == mrCancel) return false;
    if (answer != mrRetry) break;
  }
  // Clearing happens after the dialog, so a Cancel leaves the list as it was.
  if (clearFirst) Clear();

  // Hold the songs while the list is built (a list file read below may take a while).
  const TSongRefs held = RetainAll(list);
  const int countBefore = Count();
  // Inserting beyond the end becomes inserting at the end.
  int at = insertAt < 0 ? -1 : std::min(insertAt, Count());
  for (TSongListData* s : Borrow(held)) {
    Trace(TraceCat::Player, QStringLiteral("Player: Adding track ") + s->SongPath);
    if (IsListFile(s->SongPath)) {
      // A list inserted in the middle lands where it was inserted, in its own order.
      const int added = InsertListFile(s->SongPath, at);
      // Example: a three-track list inserted at 2 fills rows 2..4, and the next song goes to 5.
      // Appends keep at at -1.
      if (at >= 0 && added > 0) at += added;
      continue;
    }
    // Previews count as accessible without a check.
    const bool accessible = asPreview || IsTrackAccessible(*s, false, true);
    AppendEntry(s, asPreview, accessible, -1, at);
    if (at >= 0) ++at;
  }
  const int n = Count() - countBefore;
  // Example: current 4, 3 songs inserted at 2: current becomes 7 and still names the same entry.
  // Inserting right after the current one (InsertNext) leaves it unchanged.
  if (insertAt >= 0 && insertAt <= CurrentIndex) CurrentIndex += n;
  totalsDirty_ = true;

  if (clearFirst) {
    // A paused track is stopped and reset before playback starts on the new list.
    if (IsPaused()) StopAndReset();
    StartPlayback();
    Q_EMIT OnListChanged();
  } else if (n > 0) {
    Q_EMIT OnEntriesAdded();
    // The first new row is the end block for appends, or the insert position clamped so the block
    // fits. Example: 10 entries after adding 3 at 4 gives rows 4..6.
    const int first = insertAt < 0 ? Count() - n : std::min(insertAt, Count() - n);
    Q_EMIT OnEntriesInserted(first, first + n - 1);
    Q_EMIT OnListChanged();
  }
  StartScan();
  return true;
}

bool TFullPlayer::InsertNext(const std::vector<TSongListData*>& list, bool checkMedia, bool asPreview) {
  // With no current entry (CurrentIndex -1), the songs are inserted at the top.
  return AddSongs(list, false, asPreview, checkMedia, CurrentIndex < 0 ? 0 : CurrentIndex + 1);
}

void TFullPlayer::Clear() {
  entries_.Clear();
  CurrentIndex = -1;
  totalsDirty_ = true;
  Q_EMIT OnListChanged();
}

void TFullPlayer::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  entries_.Delete(index);
  // Deleting the current entry or one before it moves CurrentIndex up by one; deleting entry 0
  // while it is current leaves -1.
  if (CurrentIndex >= index) --CurrentIndex;
  totalsDirty_ = true;
  Q_EMIT OnListChanged();
}

void TFullPlayer::Move(int from, int to) {
  if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
  std::vector<TPlaylistEntryRef> items = entries_.Take();
  TPlaylistEntryRef e = std::move(items[size_t(from)]);
  items.erase(items.begin() + from);
  items.insert(items.begin() + to, std::move(e));
  entries_.Reorder(std::move(items));
  int& c = CurrentIndex;
  // Example: Move(2,5) with current 4: the current entry shifts up to 3, so CurrentIndex becomes
  // 3.
  if (from == c)
    c = to;
  else if (from < to && from < c && c <= to)
    --c;
  else if (to < from && to <= c && c < from)
    ++c;
  Q_EMIT OnListChanged();
}

void TFullPlayer::DeleteEntries(const std::vector<int>& rows) {
  if (rows.empty()) return;
  std::vector<TPlaylistEntryRef> items = entries_.Take();
  std::vector<TPlaylistEntryRef> kept;
  kept.reserve(items.size());
  int removedBeforeCurrent = 0;
  size_t next = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    // rows must be ascending and free of duplicates: a single forward pointer into rows matches
    // each index once.
    if (next < rows.size() && rows[next] == int(i)) {
      ++next;
      if (int(i) <= CurrentIndex) ++removedBeforeCurrent;  // as Delete does: the current index moves up
      continue;
    }
    kept.push_back(std::move(items[i]));
  }
  entries_.Reorder(std::move(kept));
  // Example: rows 1,3,6 with current 5: two rows are removed at or before it, so current becomes
  // 3.
  CurrentIndex -= removedBeforeCurrent;
  totalsDirty_ = true;
  Q_EMIT OnListChanged();
}

void TFullPlayer::MoveEntries(const std::vector<int>& rows, int at) {
  const int n = Count();
  // Only the first and last rows are range-checked, so rows must be sorted ascending.
  if (rows.empty() || rows.front() < 0 || rows.back() >= n) return;
  std::vector<TPlaylistEntryRef> items = entries_.Take();
  // The current entry is remembered by pointer, so its new index can be found after the reorder.
  const TPlaylistEntry* current = CurrentIndex >= 0 && CurrentIndex < n ? items[size_t(CurrentIndex)].get() : nullptr;
  std::vector<TPlaylistEntryRef> block, rest;
  block.reserve(rows.size());
  rest.reserve(items.size() - rows.size());
  size_t next = 0;
  for (int i = 0; i < n; ++i) {
    if (next < rows.size() && rows[next] == i) {
      ++next;
      block.push_back(std::move(items[size_t(i)]));
    } else {
      rest.push_back(std::move(items[size_t(i)]));
    }
  }
  // at counts positions among the rows that stay. Example: rows 0,1 of five moved to 2 land after
  // the old entries 2 and 3.
  at = std::clamp(at, 0, int(rest.size()));
  rest.insert(rest.begin() + at, std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
  entries_.Reorder(std::move(rest));
  if (current) CurrentIndex = entries_.IndexOf(current);
  Q_EMIT OnListChanged();
}

void TFullPlayer::Reverse() {
  std::vector<TPlaylistEntryRef> items = entries_.Take();
  std::reverse(items.begin(), items.end());
  entries_.Reorder(std::move(items));
  // Example: current 1 of 5 becomes 3.
  if (CurrentIndex >= 0) CurrentIndex = Count() - CurrentIndex - 1;
  Q_EMIT OnListChanged();
}

void TFullPlayer::Randomize() {
  random_.seed(std::random_device{}());
  const int n = Count();
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[size_t(i)] = i;
  std::vector<TPlaylistEntryRef> items = entries_.Take();
  std::vector<TPlaylistEntryRef> shuffled;
  shuffled.reserve(size_t(n));
  bool currentMoved = false;
  for (int j = 0; j < n; ++j) {
    // Remove-and-replace draw over the indices not yet taken: i counts them, k picks one, and the
    // last untaken index fills its slot, so no index is drawn twice.
    const int i = n - j;
    const int k = std::uniform_int_distribution<int>(0, i - 1)(random_);
    shuffled.push_back(std::move(items[size_t(order[size_t(k)])]));  // each index is drawn once
    if (!currentMoved && order[size_t(k)] == CurrentIndex) {
      // The current entry's new index is its place in shuffled, j = n - i. A CurrentIndex of -1
      // matches no index and stays -1.
      CurrentIndex = n - i;
      currentMoved = true;
    }
    order[size_t(k)] = order[size_t(i - 1)];
  }
  entries_.Reorder(std::move(shuffled));
  Q_EMIT OnListChanged();
}

void TFullPlayer::RemoveNotAccessible() {
  std::vector<int> gone;
  for (int i = 0; i < Count(); ++i) {
    TPlaylistEntry* e = entries_[i];
    // Accessible entries are marked as such; inaccessible ones are collected and removed, not just
    // flagged.
    if (IsTrackAccessible(*e->Song(), true, true))
      e->Accessible = true;
    else
      gone.push_back(i);
  }
  DeleteEntries(gone);  // one pass, one notification
}

bool TFullPlayer::MatchesSong(const TPlaylistEntry& e, TSongListData& song) const {
  // A matching positive library id is enough; otherwise the paths are compared.
  if (song.ID > 0 && song.ID == e.Song()->ID) return true;
  QString path = song.SongPath;
  // Songs with a negative id skip ResolveLocation; for the others the path is compared only when
  // ResolveLocation returns false.
  const bool mounted = song.ID < 0 || !ResolveLocation(song.IDMedia, path, false);
  return mounted && path == e.Song()->SongPath;
}

void TFullPlayer::RemoveSongs(const std::vector<TSongListData*>& songs) {
  // One pass over the list: library tracks by id, others by their resolved path.
  std::unordered_set<int> ids;
  QSet<QString> paths;
  for (TSongListData* song : songs) {
    if (song->ID > 0) ids.insert(song->ID);
    QString path = song->SongPath;
    // Same rule as MatchesSong, with the ids and paths gathered into sets so the list is walked
    // once.
    if (song->ID < 0 || !ResolveLocation(song->IDMedia, path, false)) paths.insert(path);
  }
  std::vector<int> rows;
  for (int i = 0; i < Count(); ++i) {
    const TSongListData* s = entries_[i]->Song();
    // Rows come out ascending, as DeleteEntries needs.
    if ((s->ID > 0 && ids.count(s->ID)) || paths.contains(s->SongPath)) rows.push_back(i);
  }
  DeleteEntries(rows);
}

void TFullPlayer::UpdateSong(TSongListData& song) {
  // Every matching entry takes the new song, and each match emits its own OnListChanged.
  for (int i = 0; i < Count(); ++i)
    if (MatchesSong(*entries_[i], song)) {
      entries_[i]->SetSong(&song);
      totalsDirty_ = true;
      Q_EMIT OnListChanged();
    }
}

void TFullPlayer::RecheckMedia(int media1, int media2) {
  bool changed = false;
  for (const TPlaylistEntryRef& e : entries_.Items()) {
    TSongListData* s = e->Song();
    // Only entries on one of the two given media are rechecked.
    if (s->IDMedia != media1 && s->IDMedia != media2) continue;
    const bool accessible = e->AsPreview || IsTrackAccessible(*s, false, true);
    // Previews stay accessible; the signal goes out only when some flag actually changed.
    changed |= accessible != e->Accessible;
    e->Accessible = accessible;
  }
  if (changed) Q_EMIT OnListChanged();
}

// ---- reading ------------------------------------------------------------------------------

TPlaylistEntry* TFullPlayer::Entry(int i) const { return i >= 0 && i < Count() ? entries_[i] : nullptr; }
TSongListData* TFullPlayer::Song(int i) const { return i >= 0 && i < Count() ? entries_[i]->Song() : nullptr; }
bool TFullPlayer::IsAccessible(int i) const { return i >= 0 && i < Count() && entries_[i]->Accessible; }
// The current song comes from the retained entry, not from CurrentIndex, so it outlives edits that
// remove its row.
TSongListData* TFullPlayer::CurrentSong() const { return currentEntry_ ? currentEntry_->Song() : nullptr; }
bool TFullPlayer::IsPlaying() const { return engine_ && engine_->IsPlaying(); }
bool TFullPlayer::IsPaused() const { return engine_ && engine_->IsPaused(); }
int TFullPlayer::LengthMs() const { return engine_ ? engine_->LengthMs() : 0; }

double TFullPlayer::PositionFraction() const {
  // -1 when not playing, which PositionMs turns into 0.
  if (!IsPlaying()) return -1;
  return engine_->PositionFraction();
}

int TFullPlayer::PositionMs() const {
  const double f = PositionFraction();
  // Example: 200000 ms at fraction 0.25 gives 50000.
  return f < 0 ? 0 : int(std::lround(LengthMs() * f));
}

int TFullPlayer::GetTotalLength() {
  // The sum is recomputed only after an edit has set totalsDirty_; negative lengths are counted as
  // unknown, not added.
  if (totalsDirty_) {
    qint64 total = 0;
    int unknown = 0;
    for (const TPlaylistEntryRef& e : entries_.Items()) {
      const int len = e->Song()->SongLength;
      if (len < 0)
        ++unknown;
      else
        total += len;
    }
    // Summed in 64 bits and capped at INT32_MAX, so a long list cannot overflow the int result.
    totalLength_ = int(std::min<qint64>(total, INT32_MAX));
    unknownLengthCount_ = unknown;
    totalsDirty_ = false;
  }
  return totalLength_;
}

int TFullPlayer::GetUnknownLengthCount() {
  // Refreshes both cached values first.
  GetTotalLength();
  return unknownLengthCount_;
}

namespace {
std::function<void(const QString&)>& PlayerSkinLoader() {
  // A function-local static: one loader for the program, empty until SetPlayerSkinLoader sets it.
  static std::function<void(const QString&)> loader;
  return loader;
}
}  // namespace

void LoadPlayerSkin(const QString& name) {
  // With no loader set, loading a skin does nothing.
  if (PlayerSkinLoader()) PlayerSkinLoader()(name);
}

void SetPlayerSkinLoader(std::function<void(const QString&)> loader) { PlayerSkinLoader() = std::move(loader); }
