// A call log the test plug-ins keep; the test reads it through fake_log (dlsym on the library
// handle the engine holds).
#pragma once
#include <cstring>
#include <mutex>
#include <string>

// Internal linkage: every plug-in keeps a log of its own (an inline variable would be one
// object shared by all the libraries loaded in the process).
namespace fake {
static std::mutex gLogMutex;
static std::string gLog;
static void Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLog += line;
  gLog += '\n';
}
}  // namespace fake

#define FAKE_LOG_EXPORT                                                  \
  extern "C" __attribute__((visibility("default"))) int fake_log(char* buf, int size) { \
    std::lock_guard<std::mutex> lock(fake::gLogMutex);                   \
    const int n = static_cast<int>(fake::gLog.size());                   \
    if (buf && size > 0) {                                               \
      const int c = n < size - 1 ? n : size - 1;                         \
      std::memcpy(buf, fake::gLog.data(), static_cast<size_t>(c));       \
      buf[c] = '\0';                                                     \
    }                                                                    \
    return n;                                                            \
  }
