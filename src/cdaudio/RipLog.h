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
