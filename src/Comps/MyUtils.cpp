/*
 * Implements reference counting for TObjectPlus, a list that holds one reference for each time an
 * item appears in it, and the process's deferred-free list. TDestroyer entries pair a raw pointer
 * with a typed free function. The main thread's idle hook drains them in rounds, and each round is
 * taken out under the lock.
 */
#include "Comps/MyUtils.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include "Comps/MainThread.h"

// ---- TObjectPlus -------------------------------------------------------------------------

int TObjectPlus::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

int TObjectPlus::Release() {
  // The acq_rel order makes every write done by other owners before their Release visible to the
  // thread that deletes the object.
  const int left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

// ---- TObjectPlusList ---------------------------------------------------------------------

TObjectPlusList::~TObjectPlusList() { Clear(); }

// The copy shares the same pointers, so it takes its own reference to each appearance.
TObjectPlusList::TObjectPlusList(const TObjectPlusList& other) : items_(other.items_) {
  for (TObjectPlus* o : items_) o->AddRef();
}

TObjectPlusList& TObjectPlusList::operator=(const TObjectPlusList& other) {
  if (this == &other) return *this;
  for (TObjectPlus* o : other.items_) o->AddRef();  // before releasing: the lists may share items
  Clear();
  items_ = other.items_;
  return *this;
}

TObjectPlusList::TObjectPlusList(TObjectPlusList&& other) noexcept : items_(std::move(other.items_)) {
  // Emptying the source guarantees that its destructor or Clear releases nothing that this list
  // now owns.
  other.items_.clear();
}

TObjectPlusList& TObjectPlusList::operator=(TObjectPlusList&& other) noexcept {
  if (this == &other) return *this;
  // This list's own items are released before it takes over the other list's references, which
  // need no new AddRef.
  Clear();
  items_ = std::move(other.items_);
  other.items_.clear();
  return *this;
}

void TObjectPlusList::Add(TObjectPlus* object) {
  if (!object) return;
  object->AddRef();
  items_.push_back(object);
}

bool TObjectPlusList::Remove(TObjectPlus* object) {
  const int i = IndexOf(object);
  if (i < 0) return false;
  Delete(i);
  return true;
}

// The index must be in range. The item is erased before it is released, so a destructor that
// Release triggers no longer finds it here.
void TObjectPlusList::Delete(int index) {
  TObjectPlus* o = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  o->Release();
}

void TObjectPlusList::Clear() {
  std::vector<TObjectPlus*> old;
  old.swap(items_);  // a released item's destructor may look at this list
  for (TObjectPlus* o : old) o->Release();
}

int TObjectPlusList::IndexOf(const TObjectPlus* object) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == object) return static_cast<int>(i);
  return -1;
}

// ---- TDestroyer --------------------------------------------------------------------------

TDestroyer::~TDestroyer() { FreeAll(); }

// Only the process-wide list hooks the idle handler, and only from the main thread once an
// application object exists.
void TDestroyer::addEntry(Entry e) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(e);
  }
  if (this == &Destroyer() && IsMainThread() && QCoreApplication::instance()) InstallDestroyerIdleHook();
}

void TDestroyer::FreeAll() {
  // The loop repeats until a round finds the list empty.
  for (;;) {
    std::vector<Entry> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batch.swap(entries_);
    }
    if (batch.empty()) return;
    // Outside the lock: a destructor may add further objects (freed by the next round).
    for (const Entry& e : batch) e.free(e.object);
  }
}

int TDestroyer::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(entries_.size());
}

TDestroyer& Destroyer() {
  static TDestroyer destroyer;
  return destroyer;
}

void InstallDestroyerIdleHook() {
  static bool installed = false;  // main thread only
  if (installed || !IsMainThread()) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread());
  if (!dispatcher) return;
  // aboutToBlock fires each time the main event loop is about to wait, after the events it had
  // pending were handled. So objects freed here can no longer be reached by a queued call already
  // processed.
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                   [] { Destroyer().FreeAll(); });
  installed = true;
}
