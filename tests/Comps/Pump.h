#pragma once
// Lets the main thread serve workers (their notifications and main-thread calls) until a
// condition holds. The bound is generous: reaching it means something hangs.
#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

#include "Comps/GenThread.h"
#include "Comps/MainThread.h"

inline bool PumpUntil(const std::function<bool()>& done, int boundMs = 30000) {
  const qint64 end = TickCount() + boundMs;
  while (!done()) {
    if (TickCount() > end) return false;
    ProcessPendingMainThreadCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Pumps for a while (to give a wrong outcome the chance to show).
inline void PumpFor(int ms) {
  const qint64 end = TickCount() + ms;
  while (TickCount() < end) {
    ProcessPendingMainThreadCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs the event loop (widgets, timers, queued signals, main-thread calls) until a condition
// holds; for tests of windows and dialogs.
inline bool EventsUntil(const std::function<bool()>& done, int boundMs = 30000) {
  const qint64 end = TickCount() + boundMs;
  while (!done()) {
    if (TickCount() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
