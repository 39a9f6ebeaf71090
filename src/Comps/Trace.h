#pragma once
// The trace log: one line per call, no timestamp (line breaks inside a text are written as
// "\n"). Written to stderr when enabled (CADENZO_TRACE=1, or a comma list of categories, or
// --trace); tests install a sink.
#include <QString>
#include <functional>

enum class TraceCat { App, Threads, Instance, Settings, DB, Formats, Scan, Tree, Player, CD, Scripts, Query };

void Trace(TraceCat cat, const QString& text);
inline void Trace(const QString& text) { Trace(TraceCat::App, text); }
void Trace(TraceCat cat, const char* utf8);
inline void Trace(const char* utf8) { Trace(TraceCat::App, utf8); }

// Reads CADENZO_TRACE: "1"/"all" turns every category on; otherwise a comma-separated list
// of category names (app, threads, instance, settings, db, formats, scan, tree, player, cd, scripts,
// query).
void ConfigureTraceFromEnvironment();
void EnableTraceToStderr(bool on);  // all categories
bool TraceEnabled(TraceCat cat);

// A sink receives every line of every category (whatever stderr shows). Empty removes it.
using TTraceSink = std::function<void(const QString&)>;
void SetTraceSink(TTraceSink sink);

// Numeric id of the calling thread as the trace shows it (the kernel thread id).
long CurrentThreadId();
