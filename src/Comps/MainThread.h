#pragma once
// The two ways a worker gets something done on the main thread: wait for it, or post it.
#include <functional>

// True on the thread that runs the application's event loop (the process's first thread
// when no application object exists yet).
bool IsMainThread();

// Runs fn on the main thread and waits for it; on the main thread fn runs directly. Without an
// application object fn runs directly on the calling thread (there is no loop to wait for).
void RunOnMainThread(const std::function<void()>& fn);

// Queues fn for the main thread's event loop and returns at once.
void PostToMainThread(std::function<void()> fn);

// Lets pending events and main-thread calls run (main thread only; elsewhere it does nothing).
void ProcessPendingMainThreadCalls();
