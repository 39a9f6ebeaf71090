#pragma once
// The checksums a rip log gives per track, computed on the samples as they are read:
//   - CRC32 of the track's PCM bytes (the "copy CRC": two rips of the same track agree);
//   - the AccurateRip v1 and v2 checksums: over the track's 32-bit stereo samples, each times
//     its 1-based position in the track (v1 the sum of the low 32 bits, v2 of the high and low
//     halves of the 64-bit product), leaving out the first 2939 samples of the disc's first
//     audio track and the last 2940 samples of its last one, as the AccurateRip database does;
//   - the peak level (the largest magnitude of any sample, 0..32768).
#include <cstddef>
#include <cstdint>

class TRipChecksums {
 public:
  // samples: the track's length in stereo samples (frames); first / last: whether it is the
  // disc's first / last audio track.
  TRipChecksums(int64_t samples, bool first, bool last);
  // The next frames of the track, interleaved 16-bit little-endian stereo.
  void Add(const int16_t* frames, size_t count);

  uint32_t CopyCrc() const { return crc_; }
  uint32_t AccurateRipV1() const { return v1_; }
  uint32_t AccurateRipV2() const { return v2_; }
  int Peak() const { return peak_; }
  int64_t Samples() const { return position_; }

 private:
  int64_t from_, to_;       // positions counted in (1-based, inclusive)
  int64_t position_ = 0;    // frames added so far
  uint32_t crc_ = 0, v1_ = 0, v2_ = 0;
  int peak_ = 0;
};
