#include "FfmpegDecoder.h"

#include "FfmpegProbe.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace cdz {
namespace {

int Interrupted(void* opaque) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(opaque);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

// Consecutive decoding errors after which a stream counts as ended.
constexpr int kMaxErrors = 1000;

}  // namespace

FfmpegDecoder::~FfmpegDecoder() { Close(); }

void FfmpegDecoder::Close() {
  swr_free(&swr_);
  av_frame_free(&frame_);
  av_packet_free(&pkt_);
  avcodec_free_context(&dec_);
  avformat_close_input(&fmt_);
  av_channel_layout_uninit(&swrLayout_);
  av_channel_layout_uninit(&outLayout_);
  pending_.clear();
  pendingPos_ = 0;
  stream_ = -1;
  format_ = {};
}

int FfmpegDecoder::Open(const char* path, const std::atomic<bool>* cancel) {
  const std::string opened = path;  // path may be path_ itself
  Close();
  error_.clear();
  path_ = opened;
  cancel_ = cancel;
  fmt_ = avformat_alloc_context();
  if (fmt_ == nullptr) return AVERROR(ENOMEM);
  fmt_->interrupt_callback.callback = Interrupted;
  fmt_->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(cancel);
  int r = avformat_open_input(&fmt_, path, nullptr, nullptr);  // frees fmt_ on failure
  if (r < 0) return r;
  if ((r = avformat_find_stream_info(fmt_, nullptr)) < 0) {
    Close();
    return r;
  }
  const AVCodec* codec = nullptr;
  r = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (r < 0 || codec == nullptr) {
    Close();
    return r < 0 ? r : AVERROR_DECODER_NOT_FOUND;
  }
  stream_ = r;
  AVStream* st = fmt_->streams[stream_];
  dec_ = avcodec_alloc_context3(codec);
  pkt_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (dec_ == nullptr || pkt_ == nullptr || frame_ == nullptr) {
    Close();
    return AVERROR(ENOMEM);
  }
  if ((r = avcodec_parameters_to_context(dec_, st->codecpar)) < 0 || (r = avcodec_open2(dec_, codec, nullptr)) < 0) {
    Close();
    return r;
  }
  dec_->pkt_timebase = st->time_base;
  const int channels = dec_->ch_layout.nb_channels;
  if (dec_->sample_rate <= 0 || channels <= 0 || channels > kMaxChannels) {
    Close();
    return AVERROR_INVALIDDATA;
  }
  if ((r = av_channel_layout_copy(&outLayout_, &dec_->ch_layout)) < 0) {
    Close();
    return r;
  }
  format_.rate = dec_->sample_rate;
  format_.channels = channels;
  format_.lengthMs = StreamLengthMs(fmt_, st);
  format_.bitrateKbps = static_cast<int>(StreamBitrate(fmt_, st) / 1000);
  flushSent_ = false;
  seekTarget_ = -1;
  seekCursor_ = -1;
  origin_ = -1;
  return 0;
}

bool FfmpegDecoder::Convert(AVFrame* frame) {
  pending_.clear();
  pendingPos_ = 0;
  const int frameBytes = format_.FrameBytes();
  const int64_t bytes = static_cast<int64_t>(frame->nb_samples) * frameBytes;
  if (frame->nb_samples <= 0) return true;
  if (bytes > kMaxFrameBytes) return false;
  pending_.resize(static_cast<size_t>(bytes));
  if (frame->format == AV_SAMPLE_FMT_S16 && av_channel_layout_compare(&frame->ch_layout, &outLayout_) == 0) {
    std::memcpy(pending_.data(), frame->extended_data[0], pending_.size());
  } else {
    if (swr_ == nullptr || frame->format != swrFormat_ || av_channel_layout_compare(&frame->ch_layout, &swrLayout_) != 0) {
      swr_free(&swr_);
      av_channel_layout_uninit(&swrLayout_);
      // Same rate in and out: a plain sample format conversion (and a remix only when a
      // stream changes its channels midway).
      const int rate = frame->sample_rate > 0 ? frame->sample_rate : format_.rate;
      if (swr_alloc_set_opts2(&swr_, &outLayout_, AV_SAMPLE_FMT_S16, rate, &frame->ch_layout,
                              static_cast<AVSampleFormat>(frame->format), rate, 0, nullptr) < 0 ||
          swr_init(swr_) < 0 || av_channel_layout_copy(&swrLayout_, &frame->ch_layout) < 0) {
        swr_free(&swr_);
        return false;
      }
      swrFormat_ = frame->format;
    }
    uint8_t* out[1] = {pending_.data()};
    const int got = swr_convert(swr_, out, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (got < 0) return false;
    pending_.resize(static_cast<size_t>(got) * frameBytes);
  }
  if (origin_ < 0 && seekTarget_ < 0 && frame->best_effort_timestamp != AV_NOPTS_VALUE)
    origin_ = av_rescale_q(frame->best_effort_timestamp, fmt_->streams[stream_]->time_base, AVRational{1, format_.rate});
  if (seekTarget_ >= 0) {
    // After a seek the stream lands at or before the target: drop the samples before it. The
    // first frame with a timestamp tells where the stream landed; later frames are counted on
    // from there, since frames that share a packet may all carry that packet's timestamp.
    const int64_t ts = frame->best_effort_timestamp;
    if (seekCursor_ < 0 && ts != AV_NOPTS_VALUE)
      seekCursor_ = av_rescale_q(ts, fmt_->streams[stream_]->time_base, AVRational{1, format_.rate});
    if (seekCursor_ >= 0) {
      const int64_t skip = seekTarget_ - seekCursor_;
      const int64_t frames = static_cast<int64_t>(pending_.size()) / frameBytes;
      if (skip >= frames) {
        seekCursor_ += frames;
        pending_.clear();
        return true;  // still before the target
      }
      if (skip > 0) pendingPos_ = static_cast<size_t>(skip) * frameBytes;
    }
    seekTarget_ = -1;
    seekCursor_ = -1;
  }
  return true;
}

bool FfmpegDecoder::DecodeMore() {
  if (dec_ == nullptr) return false;
  int errors = 0;
  for (;;) {
    int r = avcodec_receive_frame(dec_, frame_);
    if (r >= 0) {
      const bool ok = Convert(frame_);
      av_frame_unref(frame_);
      if (!ok) {
        error_ = "a decoded frame could not be converted";
        return false;
      }
      if (pendingPos_ < pending_.size()) return true;
      continue;
    }
    if (r == AVERROR_EOF) return false;
    if (r != AVERROR(EAGAIN)) {
      if (++errors > kMaxErrors) return Failed(r);
      continue;
    }
    if (flushSent_) return false;
    r = av_read_frame(fmt_, pkt_);
    if (r < 0) {  // the end of the file (or a read error): drain the decoder
      if (r != AVERROR_EOF && !(cancel_ && cancel_->load())) Failed(r);
      avcodec_send_packet(dec_, nullptr);
      flushSent_ = true;
      continue;
    }
    if (pkt_->stream_index == stream_) {
      // A packet the decoder rejects is skipped, as the ffmpeg command line does.
      const int sent = avcodec_send_packet(dec_, pkt_);
      if (sent < 0 && ++errors > kMaxErrors) {
        av_packet_unref(pkt_);
        return Failed(sent);
      }
    }
    av_packet_unref(pkt_);
  }
}

bool FfmpegDecoder::Failed(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  error_ = std::string("decoding failed: ") + text;
  return false;
}

int FfmpegDecoder::Read(uint8_t* out, int maxBytes) {
  const int frameBytes = format_.FrameBytes();
  if (frameBytes <= 0 || maxBytes < frameBytes) return 0;
  const size_t want = static_cast<size_t>(maxBytes / frameBytes * frameBytes);
  size_t got = 0;
  while (got < want) {
    if (pendingPos_ < pending_.size()) {
      const size_t n = std::min(want - got, pending_.size() - pendingPos_);
      std::memcpy(out + got, pending_.data() + pendingPos_, n);
      pendingPos_ += n;
      got += n;
    } else if (!DecodeMore()) {
      break;
    }
  }
  return static_cast<int>(got);
}

bool FfmpegDecoder::Seek(int64_t ms) {
  if (fmt_ == nullptr || dec_ == nullptr || ms < 0) return false;
  AVStream* st = fmt_->streams[stream_];
  // Positions count from the first sample handed out, which need not be the stream's time 0
  // (a WMA stream's first frame carries the encoder's delay): the target is in stream time.
  int64_t origin = origin_;
  if (origin < 0) origin = st->start_time != AV_NOPTS_VALUE ? av_rescale_q(st->start_time, st->time_base, AVRational{1, format_.rate}) : 0;
  const int64_t target = origin + av_rescale(ms, format_.rate, 1000);
  // Demuxers whose index is coarse (ASF) may land after the time asked for: ask for half a
  // second earlier and decode up to the target from there.
  const int64_t ts = av_rescale_q(std::max(origin, target - format_.rate / 2), AVRational{1, format_.rate}, st->time_base);
  if (av_seek_frame(fmt_, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0) {
    // Start over and decode up to the target. A file that no longer opens ends here.
    const std::string path = path_;
    if (Open(path.c_str(), cancel_) != 0) return false;
    origin_ = origin;
    seekTarget_ = target;
    seekCursor_ = -1;
    return true;
  }
  avcodec_flush_buffers(dec_);
  pending_.clear();
  pendingPos_ = 0;
  flushSent_ = false;
  error_.clear();
  seekTarget_ = target;
  seekCursor_ = -1;
  return true;
}

}  // namespace cdz
