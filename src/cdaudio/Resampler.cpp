/*
 * Converts interleaved 16-bit PCM between sample rates with libswresample. Open sets up a context
 * for one rate pair and one channel count. Convert appends converted frames to the caller's buffer
 * and, when called once with null data, drains what the context still holds.
 */
#include "cdaudio/Resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

TPcmResampler::~TPcmResampler() { swr_free(&swr_); }

bool TPcmResampler::Open(int inRate, int outRate, int channels, QString* error) {
  // Opening again frees any earlier context first.
  swr_free(&swr_);
  channels_ = channels;
  inRate_ = inRate;
  outRate_ = outRate;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, channels);
  const int r = swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_S16, outRate, &layout, AV_SAMPLE_FMT_S16, inRate, 0, nullptr);
  av_channel_layout_uninit(&layout);
  // Bad arguments are checked after the allocation, so every failure path frees the context.
  if (r < 0 || channels < 1 || inRate <= 0 || outRate <= 0 || swr_init(swr_) < 0) {
    swr_free(&swr_);
    *error = QStringLiteral("Audio at %1 Hz cannot be converted to %2 Hz.").arg(inRate).arg(outRate);
    return false;
  }
  return true;
}

bool TPcmResampler::Convert(const char* data, int bytes, std::vector<char>& out) {
  if (!swr_) return false;
  const int frameBytes = 2 * channels_;
  const int frames = data ? bytes / frameBytes : 0;
  // room is the most frames this call can yield. For example, 1024 stereo frames (4096 bytes) grow
  // out by room × 4 bytes, and out then shrinks to the frames actually made.
  const int room = swr_get_out_samples(swr_, frames);
  if (room < 0) return false;
  if (room == 0) return true;
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(room) * static_cast<size_t>(frameBytes));
  auto* outPtr = reinterpret_cast<uint8_t*>(out.data() + start);
  const auto* inPtr = reinterpret_cast<const uint8_t*>(data);
  const int made = swr_convert(swr_, &outPtr, room, data ? &inPtr : nullptr, frames);
  if (made < 0) {
    out.resize(start);
    return false;
  }
  out.resize(start + static_cast<size_t>(made) * static_cast<size_t>(frameBytes));
  return true;
}
