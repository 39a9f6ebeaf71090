/*
 * Converts a decoder's blocks into 16-bit PCM blocks for the encoders. ReadBlock pulls decoder
 * blocks until buffer_ holds BufferSize() bytes or the decoder ends. For each block, convert
 * appends the samples after mixing them to the wanted channel count and applying the leveling
 * gain. The caller receives a pointer into buffer_ that stays valid until the next ReadBlock or
 * Seek. start_, fill_ and handed_ describe buffer_ for all three methods. After the first failure,
 * every read returns -1 and Error keeps the first reason.
 */
#include "cdaudio/GenDecode.h"

#include "playback/Normalization.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

TGenDecode::TGenDecode(std::unique_ptr<TWinAmpDecode> decoder, const QString& file)
    : decoder_(std::move(decoder)), file_(file) {}

TGenDecode::~TGenDecode() { swr_free(&swr_); }

// Only the first reason is recorded, so a later failure cannot hide the cause.
bool TGenDecode::fail(const QString& why) {
  if (!failed_) error_ = QStringLiteral("Problem while decoding file ") + file_ + QStringLiteral(": ") + why;
  failed_ = true;
  return false;
}

bool TGenDecode::convert(const char* data, int bytes) {
  const int inCh = SourceChannels();
  const int outCh = Channels();
  // Accepted: 16-bit input mixed to one or two channels from any count, or copied unchanged when
  // the counts match. For example, 6 to 2 passes, while 6 to 4 and 2 to 6 fail.
  if (decoder_->BitsPerSample() != 16 || outCh < 1 || outCh > std::max(2, inCh) || (outCh > 2 && outCh != inCh))
    return fail(QStringLiteral("This kind of audio conversion is not implemented yet.\r\nChannels: %1 (required: %2)\r\n"
                               "Bits per sample: %3 (required: %4)")
                    .arg(inCh)
                    .arg(outCh)
                    .arg(decoder_->BitsPerSample())
                    .arg(16));
  // A trailing partial frame is dropped: 4098 stereo bytes make 1024 frames.
  const int frames = bytes / (2 * inCh);
  const size_t outBytes = static_cast<size_t>(frames) * 2 * static_cast<size_t>(outCh);
  if (buffer_.size() < fill_ + outBytes + 16) buffer_.resize(fill_ + outBytes + 16);
  auto* out = reinterpret_cast<int16_t*>(buffer_.data() + fill_);
  const auto* in = reinterpret_cast<const int16_t*>(data);
  if (outCh == inCh) {
    std::memcpy(out, in, outBytes);
  } else if (inCh == 2 && outCh == 1) {
    // The sum is taken in int, so 32767 + 32767 cannot overflow before halving.
    for (int i = 0; i < frames; ++i) out[i] = static_cast<int16_t>((in[2 * i] + in[2 * i + 1]) / 2);
  } else if (inCh == 1 && outCh == 2) {
    for (int i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = in[i];
  } else {
    if (!swr_) {
      AVChannelLayout inLayout, outLayout;
      av_channel_layout_default(&inLayout, inCh);
      av_channel_layout_default(&outLayout, outCh);
      // The resampler is created once, on first need. It uses default layouts and the same rate on
      // both sides, so it only changes channels.
      const int r = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, SampleRate(), &inLayout, AV_SAMPLE_FMT_S16,
                                        SampleRate(), 0, nullptr);
      av_channel_layout_uninit(&inLayout);
      av_channel_layout_uninit(&outLayout);
      if (r < 0 || swr_init(swr_) < 0) return fail(QStringLiteral("the channels cannot be mixed down"));
    }
    auto* outPtr = reinterpret_cast<uint8_t*>(out);
    auto* inPtr = reinterpret_cast<const uint8_t*>(in);
    // Because the rates match, anything other than exactly frames out counts as failure.
    if (swr_convert(swr_, &outPtr, frames, &inPtr, frames) != frames) return fail(QStringLiteral("the channels cannot be mixed down"));
  }
  const size_t samples = outBytes / 2;
  // The gain applies to the mixed output samples, after conversion.
  ApplyLevelingGain(out, static_cast<long>(samples), gain_);
  fill_ += outBytes;
  return true;
}

int TGenDecode::ReadBlock(int& bytes, const char*& data) {
  bytes = 0;
  data = nullptr;
  if (failed_) return -1;
  // What the last call handed out is dropped by moving the start; the rest moves to the front
  // only when a block would not fit behind it (an encoder's chunk is far smaller than a block).
  start_ += handed_;
  handed_ = 0;
  if (start_ == fill_) start_ = fill_ = 0;
  const size_t want = static_cast<size_t>(BufferSize());
  while (fill_ - start_ < want && !decoder_->AtEnd()) {
    int n = 0;
    const char* block = nullptr;
    // A decoder error ends the front end with the decoder's own message.
    if (decoder_->ReadBlock(n, block) != 0) return fail(decoder_->Error()), -1;
    if (n <= 0) continue;
    // n * 2 bounds the converted size of this block, since mono to stereo doubles the bytes. The
    // unread rest moves to the front only when that bound would pass the buffer's end.
    if (start_ > 0 && fill_ + static_cast<size_t>(n) * 2 > buffer_.size()) {
      std::memmove(buffer_.data(), buffer_.data() + start_, fill_ - start_);
      fill_ -= start_;
      start_ = 0;
    }
    if (!convert(block, n)) return -1;
  }
  const size_t frameBytes = 2 * static_cast<size_t>(Channels());
  // The size handed out is rounded down to whole output frames: with 4096 wanted and 1002 stereo
  // bytes buffered, 1000 are handed out.
  handed_ = std::min(fill_ - start_, want) / frameBytes * frameBytes;
  bytes = static_cast<int>(handed_);
  data = buffer_.data() + start_;
  return 0;
}

bool TGenDecode::Seek(int64_t ms) {
  if (failed_) return false;
  // Buffered output from before the seek is dropped; the resampler context is kept.
  start_ = fill_ = handed_ = 0;
  return decoder_->Seek(ms);
}
