// FfmpegDecoder: reads one audio file through FFmpeg and hands out its first audio stream as
// interleaved signed 16-bit PCM in blocks of whole frames, at the file's own rate and channel
// count. The conversion to 16 bits is libswresample's plain format conversion (no dither, no
// resampling), the one the ffmpeg command line applies for "-f s16le -acodec pcm_s16le", so the
// bytes are the same as that command's output.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "PcmDecoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace cdz {

class FfmpegDecoder : public PcmDecoder {
 public:
  FfmpegDecoder() = default;
  ~FfmpegDecoder() override;
  FfmpegDecoder(const FfmpegDecoder&) = delete;
  FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

  // Opens path; 0 on success or a negative FFmpeg error code. A stream without a sample rate
  // or channels, or with more channels than kMaxChannels, is refused. While `cancel` is set,
  // FFmpeg's blocking reads give up.
  int Open(const char* path, const std::atomic<bool>* cancel) override;
  const StreamFormat& Format() const override { return format_; }

  // Copies the next PCM into out, at most maxBytes rounded down to whole frames, filling the
  // block unless the stream ends. Returns the bytes copied; 0 at the end of the stream.
  int Read(uint8_t* out, int maxBytes) override;

  // Moves to ms from the start; the next Read starts at that sample. A file the demuxer cannot
  // seek in (an ASF file without an index) is read again from its start, the samples before
  // the target dropped. false when even that fails, and then reading goes on from where it was.
  bool Seek(int64_t ms) override;

  // Why reading stopped before the end of the stream (a read error, a stream the decoder
  // keeps refusing); empty when it reached the end.
  const std::string& Error() const override { return error_; }

  static constexpr int kMaxChannels = 64;
  // A decoded frame larger than this is refused (bounded memory whatever the file says).
  static constexpr int64_t kMaxFrameBytes = 16 << 20;

 private:
  void Close();
  bool DecodeMore();  // fills pending_; false at the end
  bool Failed(int code);  // notes why decoding stopped; false
  bool Convert(AVFrame* frame);

  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* dec_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  StreamFormat format_;
  // The swresample context converts frames of this shape; another shape rebuilds it.
  int swrFormat_ = -1;
  AVChannelLayout swrLayout_{};
  AVChannelLayout outLayout_{};  // the stream's layout as opened: every block has it

  std::vector<uint8_t> pending_;  // converted PCM not handed out yet
  size_t pendingPos_ = 0;
  bool flushSent_ = false;  // the decoder was told that no packets follow
  int64_t seekTarget_ = -1; // after a seek: first sample (stream time in samples) to hand out
  int64_t seekCursor_ = -1;
  int64_t origin_ = -1;      // the stream time (samples) of the first sample handed out  // after a seek: the stream time (samples) of the next decoded frame
  std::string error_;
  std::string path_;         // the file opened, for a seek that must start over
  const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace cdz
