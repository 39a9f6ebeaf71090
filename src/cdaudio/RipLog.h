#pragma once
// The rip log of a disc: what was read from which drive and how, and per track the file made,
// the reading's trouble (read errors, corrected jitter, sectors given up on), the peak level and
// the checksums that let a rip be compared with another one or with the AccurateRip database.
// Plain text, UTF-8, written next to the files.
#include <QString>
#include <vector>

#include "scanning/CdDisc.h"
#include "cdaudio/AccurateRip.h"
#include "cdaudio/Conversion.h"

// The AccurateRip part: the database's pressings for the disc (none: not looked up), and why a
// look-up found nothing.
struct TAccurateRipResult {
  bool LookedUp = false;
  std::vector<std::vector<TAccurateRipEntry>> Pressings;
  QString Error;
};
QString RipLogText(const TCdDisc& disc, const TRipOptions& options, const std::vector<TConvertOutcome>& outcomes,
                   const TAccurateRipResult& accurateRip = {});
// Writes the log to path (replaced when it exists); false with *error.
bool WriteRipLog(const QString& path, const QString& text, QString* error);

// The whole log of a rip at path: the disc's AccurateRip file fetched first when lookUp is set
// and the computer is online. False with *error when the log cannot be written.
bool WriteRipLogFor(const TCdDisc& disc, const TRipOptions& options, const std::vector<TConvertOutcome>& outcomes,
                    const QString& path, bool lookUp, QString* error);
// The same on a worker (the look-up may take a while), a message when the log cannot be
// written (main thread).
bool StartRipLog(const QString& source, const TRipOptions& options, const std::vector<TConvertOutcome>& outcomes,
                 const QString& path);
