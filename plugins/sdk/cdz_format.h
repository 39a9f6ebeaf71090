/* Cadenzo format plug-in interface.
 *
 * A format plug-in is a shared object named f_<name>.so in Cadenzo's plug-in folder. It reads
 * (and may write) the tags and technical data of the file types it offers; Cadenzo asks it before
 * its own readers. It exports the C functions below.
 *
 * Rules every plug-in can rely on, and must keep:
 * - Threads: Cadenzo calls one plug-in from one thread at a time (calls are serialised per
 *   plug-in), but not always from the same thread. Different plug-ins may run at the same time.
 * - Strings are UTF-8 and NUL-terminated. Strings passed in are owned by Cadenzo and valid only
 *   during the call. Strings passed out are written into buffers Cadenzo provides, with their
 *   size stated; the plug-in never keeps a pointer to them.
 * - Handles are opaque 32-bit numbers chosen by the plug-in, valid from FORMAT_OpenFile until the
 *   matching FORMAT_CloseFile, which Cadenzo always calls after a successful open.
 * - Results: 0 means success unless a function says otherwise; negative values are failures.
 * - FORMAT_GetAbiVersion must return CDZ_FORMAT_ABI_VERSION of the header the plug-in was built
 *   with; Cadenzo refuses plug-ins of another version.
 */
#ifndef CDZ_FORMAT_H
#define CDZ_FORMAT_H

#include <stdint.h>

#define CDZ_FORMAT_ABI_VERSION 1

/* File modes of FORMAT_OpenFile. */
#define CDZ_FORMAT_MODE_READ 1
#define CDZ_FORMAT_MODE_UPDATE 2

/* Integer properties. */
#define CDZ_PROP_TRACK 1001      /* track number, 1-based; 0 or less: unknown */
#define CDZ_PROP_FREQUENCY 1002  /* sampling frequency, Hz */
#define CDZ_PROP_CHANNELS 1003   /* number of channels */
#define CDZ_PROP_BITRATE 1004    /* bits per second */
#define CDZ_PROP_YEAR 1005       /* year; 0 or less: unknown */
#define CDZ_PROP_RATING 1006     /* 0..100; negative: not rated */
/* Double properties. */
#define CDZ_PROP_LENGTH 2001     /* length in seconds */
/* String properties. */
#define CDZ_PROP_TITLE 1
#define CDZ_PROP_ARTIST 2
#define CDZ_PROP_ALBUM 3
#define CDZ_PROP_GENRE 4         /* genre name */
#define CDZ_PROP_COMMENT 5
#define CDZ_PROP_PUBLISHER 6
#define CDZ_PROP_COPYRIGHT 7
#define CDZ_PROP_ISRC 8
#define CDZ_PROP_ENCODER 9
#define CDZ_PROP_COMPOSER 10
#define CDZ_PROP_LYRICIST 11
#define CDZ_PROP_CONDUCTOR 12
#define CDZ_PROP_ALBUM_ARTIST 13
#define CDZ_PROP_SUBTITLE 14
/* ReplayGain values (string properties, read and written). A gain is in dB relative to the
 * ReplayGain reference ("-6.50 dB"); a peak is the largest sample as a fraction of full scale
 * ("0.988547"). Reading delivers the text as the file's tag holds it (Cadenzo checks it); a format
 * with its own form converts: Opus's R128_TRACK_GAIN / R128_ALBUM_GAIN (Q7.8 in dB relative to
 * -23 LUFS) are delivered as dB = value / 256 + 5 and written back as round((dB - 5) * 256).
 * Writing a value the format does not keep (a peak in Opus) is accepted and has no effect. Values
 * not set before FORMAT_UpdateTag stay as the file has them. Plug-ins without ReplayGain support
 * answer "no such value" (negative). */
#define CDZ_PROP_REPLAYGAIN_TRACK_GAIN 15
#define CDZ_PROP_REPLAYGAIN_TRACK_PEAK 16
#define CDZ_PROP_REPLAYGAIN_ALBUM_GAIN 17
#define CDZ_PROP_REPLAYGAIN_ALBUM_PEAK 18

/* One file type a plug-in offers. */
typedef struct CdzFormatFileType {
  const char* extension; /* without the dot, e.g. "flac"; owned by the plug-in, valid while it is loaded */
} CdzFormatFileType;

#ifdef __cplusplus
extern "C" {
#endif

int32_t FORMAT_GetAbiVersion(void);

/* Opens path in mode (CDZ_FORMAT_MODE_*); *handle receives the handle. 0 = opened. */
int32_t FORMAT_OpenFile(int32_t* handle, const char* path, int32_t mode);
int32_t FORMAT_CloseFile(int32_t handle);
/* Writes the values set since the open into the file. 0 = written. */
int32_t FORMAT_UpdateTag(int32_t handle);

/* 0 = *value delivered; negative = the file has no such value. */
int32_t FORMAT_GetInteger(int32_t handle, int32_t property, int32_t* value);
int32_t FORMAT_GetDouble(int32_t handle, int32_t property, double* value);
/* Copies the value into buffer (bufferSize bytes, including the NUL).
 * 0 = delivered; negative = no such value; positive = the buffer is too small and the value
 * needs that many bytes including the NUL (nothing was written). */
int32_t FORMAT_GetString(int32_t handle, int32_t property, char* buffer, int32_t bufferSize);

/* Values for the next FORMAT_UpdateTag. 0 = accepted. */
int32_t FORMAT_SetString(int32_t handle, int32_t property, const char* text);
int32_t FORMAT_SetInteger(int32_t handle, int32_t property, int32_t value);

/* Nonzero when the plug-in handles the file. pathUpToDot is the path up to and including its last
 * dot, extension the text after it (either may be empty). */
int32_t FORMAT_CanHandle(const char* pathUpToDot, const char* extension);
int32_t FORMAT_GetFileTypeCount(void);
/* The file type at index (0-based), or NULL outside 0..count-1. */
const CdzFormatFileType* FORMAT_GetFileTypeInfo(int32_t index);

#ifdef __cplusplus
}
#endif

#endif /* CDZ_FORMAT_H */
