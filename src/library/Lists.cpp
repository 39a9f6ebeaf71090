/*
 * Keeps in-memory copies of the Genres table and of the four value lists in Lists. Each is loaded
 * on first use and read under its own mutex, while the database lock makes writers take turns.
 * Genres sit in one process-wide cache with two sorted vectors, one keyed by upper-cased name and
 * one by id, each replaced in a single swap. A TDBList holds one list type's items in SortOrder. A
 * lookup that misses takes the database lock, looks again, and then inserts into the table and the
 * cache, so two threads asking for the same new name get one row.
 */
#include "library/Lists.h"

#include <algorithm>
#include <array>
#include <memory>
#include <shared_mutex>

#include "Comps/MainThread.h"
#include "Comps/Trace.h"
#include "core/EventHub.h"
#include "library/DBPlus.h"

namespace {

// ---- Genres -------------------------------------------------------------------------------

// Genre names are compared through their upper-case form, as the database's UCASE sees them.
QString NameKey(const QString& name) { return name.toUpper(); }

// The key is stored beside the item so that binary searches compare keys without upper-casing
// names each time.
struct TGenreEntry {
  QString key;
  TNamedId item;
};

struct TGenreCache {
  std::shared_mutex m;               // guards the two lists
  // Names equal but for case keep only the lowest id here. Example: 'Rock' (17) and 'ROCK' (200)
  // leave only 17, while byId keeps both, so GenreNameOfId(200) still finds its name.
  std::vector<TGenreEntry> byName;   // sorted by key, one entry per key
  std::vector<TNamedId> byId;        // sorted by id
  // Set with release only after both lists are in place; readers test it with acquire.
  std::atomic<bool> loaded{false};
};

TGenreCache& Genres() {
  // A function-local static is built once, on first call, and its construction is thread-safe.
  static TGenreCache cache;
  return cache;
}

// A case-sensitive comparison is enough because both sides are already upper-cased keys.
bool KeyLess(const TGenreEntry& a, const QString& key) { return QString::compare(a.key, key) < 0; }

// Inserts into the by-name list unless the key is there already. Caller holds the write lock.
void AddByName(std::vector<TGenreEntry>& byName, const TNamedId& item) {
  QString key = NameKey(item.Name);
  auto it = std::lower_bound(byName.begin(), byName.end(), key, KeyLess);
  if (it != byName.end() && it->key == key) return;
  byName.insert(it, TGenreEntry{std::move(key), item});
}

// No check for an existing id: the only caller passes an id just picked above the highest one in
// the table.
void AddById(std::vector<TNamedId>& byId, const TNamedId& item) {
  auto it = std::lower_bound(byId.begin(), byId.end(), item.ID,
                             [](const TNamedId& a, int id) { return a.ID < id; });
  byId.insert(it, item);
}

void EnsureGenresLoaded() {
  // The flag is read without a lock; threads that both see false each call LoadGenreLists, and
  // those loads take turns through the database lock.
  if (!Genres().loaded.load(std::memory_order_acquire)) LoadGenreLists();
}

// Looks the key up in the by-name list; -1 when absent.
int FindGenreKey(const QString& key) {
  TGenreCache& g = Genres();
  std::shared_lock lock(g.m);
  auto it = std::lower_bound(g.byName.begin(), g.byName.end(), key, KeyLess);
  // The key passed in is already upper-cased by NameKey.
  return it != g.byName.end() && it->key == key ? it->item.ID : -1;
}

// ---- Value lists --------------------------------------------------------------------------

void PostValueListsChanged() {
  Events().Post(&TEventHub::ValueListsChanged);
}

}  // namespace

// ---- Genres -------------------------------------------------------------------------------

void LoadGenreLists() {
  // Holding the database lock keeps a genre created meanwhile from being lost by the swap.
  TDatabaseLockGuard dbLock;
  TQueryPlus q;
  q.Text(QStringLiteral("SELECT IDGenre, GenreName FROM Genres ORDER BY IDGenre"));
  // A failed query leaves the cache and its flag as they were, so if nothing had been loaded the
  // next lookup tries again.
  if (!q.Open()) return;
  std::vector<TNamedId> byId;
  for (; !q.Eof(); q.Next()) byId.push_back(TNamedId{q.Str(1), static_cast<int>(q.Int(0))});
  q.Close();
  // Stable, so that among names equal but for case the lowest id stays.
  std::vector<TGenreEntry> byName;
  byName.reserve(byId.size());
  for (const TNamedId& item : byId) byName.push_back(TGenreEntry{NameKey(item.Name), item});
  std::stable_sort(byName.begin(), byName.end(),
                   [](const TGenreEntry& a, const TGenreEntry& b) { return QString::compare(a.key, b.key) < 0; });
  // std::unique keeps the first of each run of equal keys, which after the stable sort of an
  // id-ordered list is the lowest id.
  byName.erase(std::unique(byName.begin(), byName.end(),
                           [](const TGenreEntry& a, const TGenreEntry& b) { return a.key == b.key; }),
               byName.end());
  TGenreCache& g = Genres();
  // Both lists are swapped under the exclusive lock, so a reader sees either the old pair or the
  // new pair, never one of each.
  std::unique_lock lock(g.m);
  g.byId = std::move(byId);
  g.byName = std::move(byName);
  g.loaded.store(true, std::memory_order_release);
}

std::vector<TNamedId> GenreListByName() {
  EnsureGenresLoaded();
  TGenreCache& g = Genres();
  std::shared_lock lock(g.m);
  std::vector<TNamedId> result;
  result.reserve(g.byName.size());
  for (const TGenreEntry& e : g.byName) result.push_back(e.item);
  return result;
}

QString GenreNameOfId(int id) {
  EnsureGenresLoaded();
  TGenreCache& g = Genres();
  std::shared_lock lock(g.m);
  auto it = std::lower_bound(g.byId.begin(), g.byId.end(), id, [](const TNamedId& a, int v) { return a.ID < v; });
  return it != g.byId.end() && it->ID == id ? it->Name : QString();
}

int GenreIdOfName(const QString& name, bool create) {
  const QString trimmed = name.trimmed();
  // A blank name gives -1 before the cache is even loaded.
  if (trimmed.isEmpty()) return -1;
  EnsureGenresLoaded();
  const QString key = NameKey(trimmed);
  int id = FindGenreKey(key);
  // Without create, a miss returns -1.
  if (id >= 0 || !create) return id;

  // Creators take turns through the database lock: look again, then pick the id and insert.
  TDatabaseLockGuard dbLock;
  // Another thread may have created the name between the first look and taking the lock.
  id = FindGenreKey(key);
  if (id >= 0) return id;
  TQueryPlus q;
  q.Text(QStringLiteral("SELECT MAX(IDGenre) FROM Genres"));
  if (!q.Open()) return -1;
  const qint64 highest = q.Eof() ? 0 : q.Int(0);
  q.Close();
  // When the highest id is at least kFirstUserGenreId the new id follows it, for example 130 gives
  // 131; otherwise the new id is kFirstUserGenreId itself.
  const int newId = highest > kFirstUserGenreId - 1 ? static_cast<int>(highest + 1) : kFirstUserGenreId;
  if (!ExecuteString(QStringLiteral("INSERT INTO Genres (IDGenre, GenreName) VALUES (?, ?)"), {newId, trimmed}))
    return -1;
  TGenreCache& g = Genres();
  // The cache is updated while the database lock is still held, so the next creator's second look
  // finds the new name.
  std::unique_lock lock(g.m);
  const TNamedId item{trimmed, newId};
  AddByName(g.byName, item);
  AddById(g.byId, item);
  return newId;
}

// ---- TDBList ------------------------------------------------------------------------------

void TDBList::Load() {
  TDatabaseLockGuard dbLock;  // no entry added meanwhile gets lost by the swap
  TQueryPlus q;
  // Equal SortOrder values are broken by id, so the order is stable across loads.
  q.Text(QStringLiteral("SELECT ID, TextData FROM Lists WHERE IDListType = ? ORDER BY SortOrder, ID")).Arg(listType_);
  if (!q.Open()) return;
  std::vector<TNamedId> items;
  for (; !q.Eof(); q.Next()) items.push_back(TNamedId{q.Str(1), static_cast<int>(q.Int(0))});
  q.Close();
  std::lock_guard lock(m_);
  items_ = std::move(items);
  loaded_.store(true, std::memory_order_release);
}

void TDBList::ensureLoaded() {
  if (!loaded_.load(std::memory_order_acquire)) Load();
}

std::vector<TNamedId> TDBList::Items() {
  ensureLoaded();
  std::lock_guard lock(m_);
  return items_;
}

QString TDBList::NameOfId(int id) {
  ensureLoaded();
  std::lock_guard lock(m_);
  for (const TNamedId& item : items_)
    if (item.ID == id) return item.Name;
  return QString();
}

int TDBList::FindOrAdd(const QString& name) {
  const QString trimmed = name.trimmed();
  // An empty name gives 0, apart from -1, which reports a refused insert.
  if (trimmed.isEmpty()) return 0;
  ensureLoaded();
  const QString key = NameKey(trimmed);
  // The count sets the new item's SortOrder: with items at orders 0 to 2, a new one gets 3 and is
  // appended last, matching its place in items_.
  auto find = [&]() -> std::pair<int, int> {  // (id or -1, item count)
    std::lock_guard lock(m_);
    for (const TNamedId& item : items_)
      if (NameKey(item.Name) == key) return {item.ID, 0};
    return {-1, static_cast<int>(items_.size())};
  };
  auto [id, count] = find();
  if (id >= 0) return id;

  // Writers take turns through the database lock.
  TDatabaseLockGuard dbLock;
  // The second look under the database lock catches an item another thread added meanwhile.
  std::tie(id, count) = find();
  if (id >= 0) return id;
  const qint64 newId = InsertString(
      QStringLiteral("INSERT INTO Lists (IDListType, TextData, SortOrder) VALUES (?, ?, ?)"), {listType_, trimmed, count});
  if (newId < 0) return -1;
  {
    std::lock_guard lock(m_);
    items_.push_back(TNamedId{trimmed, static_cast<int>(newId)});
  }
  PostValueListsChanged();
  return static_cast<int>(newId);
}

// Rewrites SortOrder as 0 to n-1 following the vector's positions; callers run it inside their
// transaction.
bool TDBList::writeOrder(const std::vector<TNamedId>& items) {
  for (size_t i = 0; i < items.size(); ++i)
    if (!ExecuteString(QStringLiteral("UPDATE Lists SET SortOrder = ? WHERE ID = ?"), {static_cast<int>(i), items[i].ID}))
      return false;
  return true;
}

bool TDBList::Delete(int id) {
  ensureLoaded();
  TDatabaseLockGuard dbLock;
  // A copy is edited, so the cached list changes only after the commit.
  std::vector<TNamedId> items;
  {
    std::lock_guard lock(m_);
    items = items_;
  }
  auto it = std::find_if(items.begin(), items.end(), [id](const TNamedId& item) { return item.ID == id; });
  if (it == items.end()) return false;
  items.erase(it);
  {
    TDbTransaction transaction;
    // The track values pointing at this entry (AddSongInfoInt rows of the list's data type) go
    // first, then the entry, then the rest are renumbered, all in one transaction.
    if (!ExecuteString(QStringLiteral("DELETE FROM AddSongInfoInt WHERE DataType = ? AND IntData = ?"),
                       {ListDataType(listType_), id}) ||
        !ExecuteString(QStringLiteral("DELETE FROM Lists WHERE IDListType = ? AND ID = ?"), {listType_, id}) ||
        !writeOrder(items) || !transaction.Commit())
      return false;
  }
  {
    std::lock_guard lock(m_);
    items_ = std::move(items);
  }
  PostValueListsChanged();
  return true;
}

bool TDBList::Move(int id, int targetId) {
  ensureLoaded();
  TDatabaseLockGuard dbLock;
  std::vector<TNamedId> items;
  {
    std::lock_guard lock(m_);
    items = items_;
  }
  auto position = [&items](int of) -> std::ptrdiff_t {
    auto it = std::find_if(items.begin(), items.end(), [of](const TNamedId& item) { return item.ID == of; });
    return it == items.end() ? -1 : it - items.begin();
  };
  const std::ptrdiff_t from = position(id), to = position(targetId);
  if (from < 0 || to < 0 || from == to) return false;
  const TNamedId moved = items[static_cast<size_t>(from)];
  // Example with A B C D: moving D onto B erases index 3 and inserts at 1, giving A D B C. Moving
  // A onto C inserts at 3 before erasing index 0, giving B C A D; erasing first would shift the
  // target's position.
  if (to < from) {  // before the target
    items.erase(items.begin() + from);
    items.insert(items.begin() + to, moved);
  } else {  // after the target
    items.insert(items.begin() + to + 1, moved);
    items.erase(items.begin() + from);
  }
  {
    TDbTransaction transaction;
    if (!writeOrder(items) || !transaction.Commit()) return false;
  }
  {
    std::lock_guard lock(m_);
    items_ = std::move(items);
  }
  PostValueListsChanged();
  return true;
}

// ---- The four lists -----------------------------------------------------------------------

namespace {
std::array<std::unique_ptr<TDBList>, 4>& ValueLists() {
  static std::array<std::unique_ptr<TDBList>, 4> lists = [] {
    std::array<std::unique_ptr<TDBList>, 4> made;
    // List type t is kept at index t - 1, here and in ValueList.
    for (int t = vlTempo; t <= vlQuality; ++t) made[static_cast<size_t>(t - 1)] = std::make_unique<TDBList>(t);
    return made;
  }();
  return lists;
}
}  // namespace

void LoadValueLists() {
  // Each list is reloaded from the database, replacing its cached items.
  for (auto& list : ValueLists()) list->Load();
}

TDBList* ValueList(int listType) {
  // A type outside vlTempo to vlQuality gives nullptr.
  if (listType < vlTempo || listType > vlQuality) return nullptr;
  return ValueLists()[static_cast<size_t>(listType - 1)].get();
}

