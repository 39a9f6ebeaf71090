/*
 * Guards shared structures with one mutex and one condition variable: writers wait for no owner
 * and no reads from other threads, while new readers wait for no owner and no queued writer. Each
 * thread's reads are counted in a slot of readers_. A slot whose thread is waiting to write is
 * ignored by other writers, which lets two readers upgrade without a deadlock. Every wait
 * re-checks its predicate after each notify_all.
 */
#include "Comps/RWSync.h"

#include "Comps/Trace.h"

// This is a linear search. The returned pointer is valid only until readers_ next grows or
// shrinks.
TGTMREWSync::ReaderSlot* TGTMREWSync::slotOf(std::thread::id id) {
  for (ReaderSlot& s : readers_)
    if (s.thread == id) return &s;
  return nullptr;
}

int TGTMREWSync::activeForeignReads(std::thread::id self) const {
  int n = 0;
  for (const ReaderSlot& s : readers_)
    if (s.thread != self && !s.waitingToWrite) n += s.count;
  return n;
}

void TGTMREWSync::BeginWrite() {
  const auto me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m_);
  if (writer_ == me) {
    ++writeDepth_;
    return;
  }
  ReaderSlot* mine = slotOf(me);
  if (mine) mine->waitingToWrite = true;
  ++writersWaiting_;
  // Another writer's wait predicate may now be true, so it must be woken.
  if (mine) cv_.notify_all();  // our reads no longer hold back another waiting writer
  cv_.wait(lock, [&] { return writer_ == std::thread::id{} && activeForeignReads(me) == 0; });
  --writersWaiting_;
  // Other threads' reads could have added or erased slots during the wait, moving the vector.
  mine = slotOf(me);  // the table may have changed while waiting
  if (mine) mine->waitingToWrite = false;
  writer_ = me;
  writeDepth_ = 1;
}

void TGTMREWSync::EndWrite() {
  std::lock_guard<std::mutex> lock(m_);
  if (writer_ != std::this_thread::get_id() || writeDepth_ <= 0) {
    Trace(TraceCat::Threads, "Assertion failure");
    return;
  }
  if (--writeDepth_ == 0) {
    writer_ = std::thread::id{};
    readsInsideWrite_ = 0;
    cv_.notify_all();
  }
}

void TGTMREWSync::BeginRead() {
  const auto me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m_);
  if (writer_ == me) {
    ++readsInsideWrite_;
    return;
  }
  // A nested read skips the wait, even while a writer is queued; waiting here while holding reads
  // could deadlock against that writer.
  if (ReaderSlot* mine = slotOf(me); mine && mine->count > 0) {
    ++mine->count;
    ++totalReads_;
    return;
  }
  // Waiting on writersWaiting_ too keeps a stream of new readers from starving a queued writer.
  cv_.wait(lock, [&] { return writer_ == std::thread::id{} && writersWaiting_ == 0; });
  ReaderSlot* slot = slotOf(me);
  if (!slot) {
    readers_.push_back(ReaderSlot{me, 0, false});
    slot = &readers_.back();
  }
  ++slot->count;
  ++totalReads_;
}

void TGTMREWSync::EndRead() {
  const auto me = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(m_);
  if (writer_ == me && readsInsideWrite_ > 0) {
    --readsInsideWrite_;
    return;
  }
  for (auto it = readers_.begin(); it != readers_.end(); ++it) {
    if (it->thread != me) continue;
    --totalReads_;
    // A slot is erased when its count reaches zero, so a slot in readers_ always holds at least
    // one read.
    if (--it->count == 0) readers_.erase(it);
    cv_.notify_all();
    return;
  }
  Trace(TraceCat::Threads, "Assertion failure");
}

int TGTMREWSync::ReleaseWriteFully() {
  std::lock_guard<std::mutex> lock(m_);
  if (writer_ != std::this_thread::get_id()) return 0;
  const int depth = writeDepth_;
  writeDepth_ = 0;
  readsInsideWrite_ = 0;
  writer_ = std::thread::id{};
  cv_.notify_all();
  return depth;
}

void TGTMREWSync::RestoreWrite(int depth) {
  if (depth <= 0) return;
  // BeginWrite sets the depth to 1 and releases the mutex; the owner then raises it back, and no
  // other thread can change the owner in between.
  BeginWrite();
  std::lock_guard<std::mutex> lock(m_);
  writeDepth_ = depth;
}

bool TGTMREWSync::HeldByMe() const {
  std::lock_guard<std::mutex> lock(m_);
  return writer_ == std::this_thread::get_id();
}

bool TGTMREWSync::IsWriting() const {
  std::lock_guard<std::mutex> lock(m_);
  return writer_ != std::thread::id{};
}

int TGTMREWSync::TotalReads() const {
  std::lock_guard<std::mutex> lock(m_);
  return totalReads_;
}
