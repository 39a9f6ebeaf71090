/* What out_null.so saw: the record tests read through the plug-in's extra exports
 *   const cdz_out_null_record* cdz_out_null_get_record(void);
 *   void cdz_out_null_reset(void);
 * get_record returns a copy taken under the plug-in's lock, valid until the next call. */
#ifndef CDZ_OUT_NULL_RECORD_H
#define CDZ_OUT_NULL_RECORD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cdz_out_null_record {
  int opens;
  int closes;
  int writes;
  int flushes;
  int pauses;
  int largest_write;      /* bytes of the largest Write */
  int64_t total_bytes;    /* bytes written since the last reset */
  int samplerate;         /* the format of the last Open */
  int channels;
  int bitspersamp;
  int last_flush_ms;      /* the time given to the last Flush */
  int64_t last_write_ns;  /* CLOCK_MONOTONIC time of the last Write */
  int64_t drained_ns;     /* CLOCK_MONOTONIC time IsPlaying first answered 0 after the last Write; 0 not yet */
} cdz_out_null_record;

typedef const cdz_out_null_record* (*cdz_out_null_get_record_fn)(void);
typedef void (*cdz_out_null_reset_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* CDZ_OUT_NULL_RECORD_H */
