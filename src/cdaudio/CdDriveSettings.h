#pragma once
// How each CD drive (or image) is read, kept in the "CDs" store: frames per request, and
// whether reads are jitter-corrected (overlapped and verified: libcdio-paranoia) with the
// overlap and check sizes. A drive not yet known reads securely.
#include <QString>

#include "cdaudio/CdRip.h"

struct TCdDriveSettings {
  int ReadSectors = 27;   // frames per request of a straight read
  int ReadType = 1;       // 0 straight reads, 1 jitter-corrected reads
  int JitterOverlap = 3;  // frames (paranoia sizes its own overlap; kept for the options page)
  int JitterCheck = 1;
};

TCdDriveSettings LoadCdDriveSettings(const QString& drive);
void SaveCdDriveSettings(const QString& drive, const TCdDriveSettings& settings);
// The rip options of a drive's settings.
TRipOptions RipOptionsFor(const QString& drive);
