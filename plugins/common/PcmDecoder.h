// PcmDecoder: what the shared input player reads a file with: interleaved signed 16-bit PCM
// in blocks of whole frames at the file's own rate and channel count.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace cdz {

struct StreamFormat {
  int rate = 0;        // Hz
  int channels = 0;
  int64_t lengthMs = 0;  // 0 when unknown
  int bitrateKbps = 0;   // 0 when unknown
  int FrameBytes() const { return channels * 2; }
};

class PcmDecoder {
 public:
  virtual ~PcmDecoder() = default;
  // Opens path; 0 on success or a negative error code. While `cancel` is set, blocking reads
  // give up.
  virtual int Open(const char* path, const std::atomic<bool>* cancel) = 0;
  virtual const StreamFormat& Format() const = 0;
  // Copies the next PCM into out, at most maxBytes rounded down to whole frames, filling the
  // block unless the stream ends. Returns the bytes copied; 0 at the end of the stream.
  virtual int Read(uint8_t* out, int maxBytes) = 0;
  // Moves to ms from the start; false when that fails (reading goes on from where it was).
  virtual bool Seek(int64_t ms) = 0;
  // Why reading stopped before the end of the stream; empty when it reached the end.
  virtual const std::string& Error() const = 0;
};

}  // namespace cdz
