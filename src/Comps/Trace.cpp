/*
 * Sends each trace line to stderr when its category's bit is set in a mask, and to an installed
 * sink whatever the mask. Both checks are atomic loads, so a disabled call returns before any
 * formatting. The sink itself is read and replaced only under a mutex.
 */
#include "Comps/Trace.h"

#include <QByteArrayList>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::atomic<unsigned> gStderrMask{0};
std::atomic<bool> gHasSink{false};
std::mutex gSinkMutex;
TTraceSink& sink() {
  static TTraceSink s;
  return s;
}
unsigned bit(TraceCat c) { return 1u << static_cast<unsigned>(c); }
constexpr const char* kCategoryNames[] = {"app",  "threads", "instance", "settings", "db",      "formats",
                                          "scan", "tree",    "player",   "cd",       "scripts", "query"};
}  // namespace

void Trace(TraceCat cat, const QString& text) {
  // A relaxed load is enough for the mask; it guards no other data.
  const bool toStderr = gStderrMask.load(std::memory_order_relaxed) & bit(cat);
  if (!toStderr && !gHasSink.load(std::memory_order_acquire)) return;
  if (toStderr) {
    // One call is one line: line breaks inside the text are shown as "\n".
    QByteArray line = text.toUtf8();
    // Escaping the line breaks keeps each call on one stderr line.
    line.replace('\r', "\\r").replace('\n', "\\n");
    line.append('\n');
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
  }
  if (gHasSink.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(gSinkMutex);
    // The sink is re-checked under the mutex because SetTraceSink may have emptied it since the
    // flag was read.
    if (sink()) sink()(text);
  }
}

void Trace(TraceCat cat, const char* utf8) {
  const bool toStderr = gStderrMask.load(std::memory_order_relaxed) & bit(cat);
  // The check is repeated before converting, so a disabled category costs no QString.
  if (!toStderr && !gHasSink.load(std::memory_order_acquire)) return;
  Trace(cat, QString::fromUtf8(utf8));
}

void ConfigureTraceFromEnvironment() {
  const char* v = std::getenv("CADENZO_TRACE");
  // When the variable is unset, empty or "0", the current mask is left as it is.
  if (!v || !*v || QByteArray(v) == "0") return;
  const QByteArray value(v);
  if (value == "1" || value == "all") {
    EnableTraceToStderr(true);
    return;
  }
  unsigned mask = 0;
  // Unknown names are ignored, so a list of only unknown names turns every category off.
  for (const QByteArray& part : value.split(',')) {
    const QByteArray name = part.trimmed().toLower();
    for (unsigned i = 0; i < std::size(kCategoryNames); ++i)
      if (name == kCategoryNames[i]) mask |= 1u << i;
  }
  // The mask is replaced, not combined with the previous one.
  gStderrMask = mask;
}

void EnableTraceToStderr(bool on) { gStderrMask = on ? ~0u : 0u; }

bool TraceEnabled(TraceCat cat) {
  return (gStderrMask.load(std::memory_order_relaxed) & bit(cat)) || gHasSink.load(std::memory_order_acquire);
}

void SetTraceSink(TTraceSink s) {
  std::lock_guard<std::mutex> lock(gSinkMutex);
  sink() = std::move(s);
  // The release store matches the acquire loads in Trace.
  gHasSink.store(static_cast<bool>(sink()), std::memory_order_release);
}

// This calls Linux gettid directly.
long CurrentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }
