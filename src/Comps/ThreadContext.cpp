/*
 * Keeps one context per thread, created on that thread's first call, holding the worker object, a
 * lazily built error-handler table and the dialog permission.
 */
#include "Comps/ThreadContext.h"

#include "Comps/ErrHandlers.h"
#include "Comps/MainThread.h"

// Only the main thread starts with dialogs allowed.
TThreadContext::TThreadContext() : mayShowDialogs(IsMainThread()) {}
TThreadContext::~TThreadContext() = default;

TThreadContext& ThreadContext() {
  // Each thread gets its own instance, built the first time that thread calls.
  thread_local TThreadContext context;
  return context;
}

TGenThread* CurrentThread() { return ThreadContext().thread; }

TErrHandlers& CurrentErrHandlers() {
  TThreadContext& c = ThreadContext();
  if (!c.errHandlers) c.errHandlers = std::make_unique<TErrHandlers>();
  return *c.errHandlers;
}

bool MayShowDialogs() { return ThreadContext().mayShowDialogs; }
