#pragma once
// The conversation between the program and cadenzo-decoder, the helper process that runs one
// input plug-in on one file. The helper is started as
//   cadenzo-decoder PLUGIN FILE
// with a pipe on its standard input (commands) and one on its standard output (messages).
// Its standard error is the program's.
//
// Messages (helper → program): a type byte, the payload length as 4 bytes little-endian, the
// payload.
//   'I'  initialised: sample rate, channels, bits per sample, length in ms, seekable (0/1)
//        (5 × int32 LE)
//   'D'  PCM, interleaved, as the plug-in wrote it; at most kMaxDataPayload bytes
//   'S'  a seek is done: int32 ms; what follows comes from there (-1: the seek was refused)
//   'E'  the end of the file; the helper exits after it
//   'X'  a failure, the payload the reason in words (UTF-8); the helper exits after it
// Commands (program → helper): 'S' + int32 ms (seek), 'Q' (stop). The end of the standard input
// stops the helper too.
#include <cstdint>

namespace cdz_decoder {
constexpr char kMsgInit = 'I';
constexpr char kMsgData = 'D';
constexpr char kMsgSeekDone = 'S';
constexpr char kMsgEnd = 'E';
constexpr char kMsgFailed = 'X';
constexpr char kCmdSeek = 'S';
constexpr char kCmdStop = 'Q';
constexpr uint32_t kMaxDataPayload = 64 * 1024;
constexpr uint32_t kMaxTextPayload = 4096;
constexpr int kHeaderBytes = 5;
constexpr uint32_t kInitPayload = 20;

inline void PutU32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
inline uint32_t GetU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace cdz_decoder
