// The written time every output reports: milliseconds of audio written since Open, counted on
// from the time the last Flush gave. Not locked: the output guards it with its own lock.
#pragma once

#include <cstdint>

namespace cdz {

struct WrittenClock {
  int64_t bytesPerSecond = 0;
  int64_t sinceFlush = 0;  // bytes written since Open or the last Flush
  int flushMs = 0;

  void Open(int64_t perSecond) {
    bytesPerSecond = perSecond;
    sinceFlush = 0;
    flushMs = 0;
  }
  void Flush(int t) {
    flushMs = t;
    sinceFlush = 0;
  }
  void Add(int64_t bytes) { sinceFlush += bytes; }
  int Ms() const { return bytesPerSecond > 0 ? static_cast<int>(flushMs + sinceFlush * 1000 / bytesPerSecond) : flushMs; }
};

}  // namespace cdz
