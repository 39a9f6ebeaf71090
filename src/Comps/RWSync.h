#pragma once
// TGTMREWSync: a reader-writer lock for shared structures.
// - Writes are re-entrant for their owner; reads nest.
// - A read taken inside the thread's own write is not counted.
// - A thread holding reads may take the write lock (upgrade). While it waits to write its reads
//   do not hold back other writers, so two readers that both upgrade do not deadlock: one
//   writes first, the other writes once the first has dropped its reads.
// - New readers wait while a writer waits, so writers are not starved; a thread that already
//   reads may always nest another read.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class TGTMREWSync {
 public:
  void BeginWrite();
  void EndWrite();
  void BeginRead();
  void EndRead();

  // Lets go of this thread's whole write hold (all nesting levels) and returns its depth, 0
  // when the thread held none; RestoreWrite takes it back to that depth. For waiting on
  // something (a question to the user) without blocking others.
  int ReleaseWriteFully();
  void RestoreWrite(int depth);
  bool HeldByMe() const;

  // For tests and assertions.
  bool IsWriting() const;
  int TotalReads() const;

 private:
  struct ReaderSlot {
    std::thread::id thread;
    int count = 0;
    bool waitingToWrite = false;
  };
  ReaderSlot* slotOf(std::thread::id id);
  int activeForeignReads(std::thread::id self) const;

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::thread::id writer_{};
  int writeDepth_ = 0;
  int readsInsideWrite_ = 0;
  int writersWaiting_ = 0;
  int totalReads_ = 0;
  std::vector<ReaderSlot> readers_;
};

class TReadLock {
 public:
  explicit TReadLock(TGTMREWSync& s) : s_(s) { s_.BeginRead(); }
  ~TReadLock() { s_.EndRead(); }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;

 private:
  TGTMREWSync& s_;
};

class TWriteLock {
 public:
  explicit TWriteLock(TGTMREWSync& s) : s_(s) { s_.BeginWrite(); }
  ~TWriteLock() { s_.EndWrite(); }
  TWriteLock(const TWriteLock&) = delete;
  TWriteLock& operator=(const TWriteLock&) = delete;

 private:
  TGTMREWSync& s_;
};
