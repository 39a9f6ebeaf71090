#pragma once
// Per-thread context: the current worker thread object, the thread's file-error table and
// whether the thread may ask the user anything.
#include <memory>

class TGenThread;
class TErrHandlers;

struct TThreadContext {
  TThreadContext();
  ~TThreadContext();
  TGenThread* thread = nullptr;                // none on the main thread
  std::unique_ptr<TErrHandlers> errHandlers;   // created on first use
  bool mayShowDialogs = false;                 // true on the main thread and on registered workers
};

TThreadContext& ThreadContext();
TGenThread* CurrentThread();
TErrHandlers& CurrentErrHandlers();
bool MayShowDialogs();

// Clears the may-show-dialogs flag for an operation that must not ask anything.
class TNoDialogsScope {
 public:
  TNoDialogsScope() : saved_(ThreadContext().mayShowDialogs) { ThreadContext().mayShowDialogs = false; }
  ~TNoDialogsScope() { ThreadContext().mayShowDialogs = saved_; }
  TNoDialogsScope(const TNoDialogsScope&) = delete;
  TNoDialogsScope& operator=(const TNoDialogsScope&) = delete;

 private:
  bool saved_;
};
