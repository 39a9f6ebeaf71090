/*
 * Accumulates a track's copy CRC, its peak and both AccurateRip sums frame by frame, so the track
 * never has to be held in memory.
 */
#include "cdaudio/RipChecksums.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int64_t kSkipFirst = 5 * 588 - 1;
constexpr int64_t kSkipLast = 5 * 588;
}  // namespace

TRipChecksums::TRipChecksums(int64_t samples, bool first, bool last)
    : from_(first ? kSkipFirst + 1 : 1), to_(last ? samples - kSkipLast : samples) {
  crc_ = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
}

void TRipChecksums::Add(const int16_t* frames, size_t count) {
  // The CRC covers every frame, skipped ones included; only the AccurateRip sums keep to the
  // from_..to_ window.
  crc_ = static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(frames), static_cast<uInt>(count * 4)));
  for (size_t i = 0; i < count; ++i) {
    const int16_t l = frames[2 * i], r = frames[2 * i + 1];
    peak_ = std::max({peak_, std::abs(int{l}), std::abs(int{r})});
    const int64_t at = ++position_;
    if (at < from_ || at > to_) continue;
    const uint32_t sample = static_cast<uint16_t>(l) | static_cast<uint32_t>(static_cast<uint16_t>(r)) << 16;
    const uint64_t product = static_cast<uint64_t>(sample) * static_cast<uint64_t>(at);
    v1_ += static_cast<uint32_t>(product);
    v2_ += static_cast<uint32_t>(product) + static_cast<uint32_t>(product >> 32);
  }
}
