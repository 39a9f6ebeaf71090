// WMA through FFmpeg: the wmav2 encoder in an ASF file, with libswresample converting the
// source to the encoder's rate, channels and planar float samples.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <QFile>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/FileNames.h"
#include "cdaudio/EncodeRun.h"
#include "cdaudio/Encoders.h"
#include "formats/WAVWriter.h"

namespace {
QString AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return WriteErrorText(AVUNERROR(code), QString::fromUtf8(text));
}

// Everything FFmpeg holds for one file; freed, and an unfinished file removed, at the end.
struct TWMAWriter {
  QString path;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwrContext* swr = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::vector<std::vector<float>> planes;  // resampled samples on their way to the fifo
  int64_t pts = 0;
  bool fileOpen = false, finished = false;

  ~TWMAWriter() {
    if (fileOpen) avio_closep(&format->pb);
    if (fileOpen && !finished) RemovePath(path);
    av_packet_free(&packet);
    av_frame_free(&frame);
    if (fifo) av_audio_fifo_free(fifo);
    swr_free(&swr);
    avcodec_free_context(&codec);
    avformat_free_context(format);
  }

  // Sends one frame (none: the encoder's end) and writes the packets that come out; an FFmpeg
  // error code or 0.
  int Encode(AVFrame* input) {
    int r = avcodec_send_frame(codec, input);
    if (r < 0) return r;
    for (;;) {
      r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
      if (r < 0) return r;
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      r = av_interleaved_write_frame(format, packet);  // takes the packet's data
      if (r < 0) return r;
    }
  }

  // Encodes whole frames from the fifo; at the end also the last part, padded with silence.
  int Drain(bool atEnd) {
    const int size = codec->frame_size;
    while (av_audio_fifo_size(fifo) >= size || (atEnd && av_audio_fifo_size(fifo) > 0)) {
      int r = av_frame_make_writable(frame);
      if (r < 0) return r;
      const int n = av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), size);
      if (n < size) av_samples_set_silence(frame->data, n, size - n, codec->ch_layout.nb_channels, codec->sample_fmt);
      frame->pts = pts;
      pts += size;
      if ((r = Encode(frame)) < 0) return r;
    }
    return 0;
  }

  // Converts frames of interleaved 16-bit source samples (none: the resampler's rest).
  int Add(const char* data, int frames) {
    const int room = swr_get_out_samples(swr, frames);
    if (room < 0) return room;
    std::vector<float*> out;
    for (auto& plane : planes) {
      if (plane.size() < static_cast<size_t>(room)) plane.resize(room);
      out.push_back(plane.data());
    }
    const auto* in = reinterpret_cast<const uint8_t*>(data);
    const int n = swr_convert(swr, reinterpret_cast<uint8_t**>(out.data()), room, data ? &in : nullptr, frames);
    if (n < 0) return n;
    if (n > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(out.data()), n) < n) return AVERROR(ENOMEM);
    return Drain(false);
  }
};

// Sets up the encoder, the resampler and the file; an error text, empty when all is well.
QString Open(TWMAWriter& w, const TWMASettings& s, int sampleRate, int channels, bool& refused) {
  refused = false;
  if (avformat_alloc_output_context2(&w.format, nullptr, "asf", nullptr) < 0 || !w.format)
    return QStringLiteral("The ASF writer of FFmpeg is missing.");
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
  if (!encoder) return QStringLiteral("The WMA encoder of FFmpeg is missing.");
  w.stream = avformat_new_stream(w.format, nullptr);
  w.codec = avcodec_alloc_context3(encoder);
  w.frame = av_frame_alloc();
  w.packet = av_packet_alloc();
  if (!w.stream || !w.codec || !w.frame || !w.packet) return AvError(AVERROR(ENOMEM));
  w.codec->sample_rate = s.WMASampleRate;
  w.codec->bit_rate = static_cast<int64_t>(s.WMABitRate) * 1000;
  w.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&w.codec->ch_layout, s.WMAMode == 1 ? 1 : 2);
  w.codec->time_base = AVRational{1, s.WMASampleRate};
  if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int r = avcodec_open2(w.codec, encoder, nullptr); r < 0) {
    refused = true;
    return QStringLiteral("The WMA encoder cannot encode %1 Hz %2 at %3 kbit/s (%4).")
        .arg(s.WMASampleRate)
        .arg(s.WMAMode == 1 ? QStringLiteral("mono") : QStringLiteral("stereo"))
        .arg(s.WMABitRate)
        .arg(AvError(r));
  }
  if (const int r = avcodec_parameters_from_context(w.stream->codecpar, w.codec); r < 0) return AvError(r);
  w.stream->time_base = w.codec->time_base;

  AVChannelLayout inLayout;
  av_channel_layout_default(&inLayout, channels);
  const int r = swr_alloc_set_opts2(&w.swr, &w.codec->ch_layout, AV_SAMPLE_FMT_FLTP, s.WMASampleRate, &inLayout,
                                    AV_SAMPLE_FMT_S16, sampleRate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  if (r < 0 || swr_init(w.swr) < 0) return QStringLiteral("The resampler cannot convert the source.");
  w.planes.resize(w.codec->ch_layout.nb_channels);
  w.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, w.codec->ch_layout.nb_channels, w.codec->frame_size * 2);
  w.frame->nb_samples = w.codec->frame_size;
  w.frame->format = AV_SAMPLE_FMT_FLTP;
  if (!w.fifo || av_channel_layout_copy(&w.frame->ch_layout, &w.codec->ch_layout) < 0 ||
      av_frame_get_buffer(w.frame, 0) < 0)
    return AvError(AVERROR(ENOMEM));
  // A decoder gives nothing for the first frame (it only primes the overlap), and ASF cannot
  // say so: one frame of silence first keeps the start of the audio.
  av_samples_set_silence(w.frame->data, 0, w.frame->nb_samples, w.codec->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
  if (av_audio_fifo_write(w.fifo, reinterpret_cast<void**>(w.frame->data), w.frame->nb_samples) < w.frame->nb_samples)
    return AvError(AVERROR(ENOMEM));
  return {};
}
}  // namespace

TEncodeResult EncodeWMA(TPcmSource& source, const QString& target, const TWMASettings& settings,
                        const TEncodeControl& control, QString* error, int64_t lengthMs, int64_t startMs) {
  const int rate = source.SampleRate();
  const int channels = source.Channels();
  // The window: moved back to end with the track, or the whole track when that is shorter.
  if (lengthMs >= 0 && startMs + lengthMs > source.LengthMs()) startMs = source.LengthMs() - lengthMs;
  if (lengthMs >= 0 && startMs < 0) {
    lengthMs = -1;
    startMs = 0;
  }
  if (lengthMs < 0) startMs = std::max<int64_t>(startMs, 0);
  const int64_t frameLimit = lengthMs >= 0 ? std::llround(lengthMs * static_cast<double>(rate) / 1000.0) : -1;
  const int64_t total = frameLimit >= 0 ? frameLimit * channels : source.TotalSamples();

  TWMAWriter w;
  w.path = target;
  bool refused = false;
  if (const QString why = Open(w, settings, rate, channels, refused); !why.isEmpty())
    return EncodeFailure(refused ? erInitFailed : erFailed, why, error);
  if (startMs > 0 && !source.Seek(startMs))
    return EncodeFailure(erFailed, QStringLiteral("The source cannot start at %1 ms.").arg(startMs), error);

  if (const int r = avio_open(&w.format->pb, EncodePath(target).constData(), AVIO_FLAG_WRITE); r < 0)
    return EncodeFailure(erFailed, AvError(r), error);
  w.fileOpen = true;
  if (const int r = avformat_write_header(w.format, nullptr); r < 0) return EncodeFailure(erFailed, AvError(r), error);

  TEncodeReader reader(source, control, total);
  int64_t frames = 0;
  for (;;) {
    if (frameLimit >= 0 && frames >= frameLimit) break;
    int bytes = 0;
    const char* data = nullptr;
    const TEncodeReader::Step step = reader.Next(bytes, data);
    if (step == TEncodeReader::Cancelled) return erCancelled;
    if (step == TEncodeReader::Failed) return EncodeFailure(erFailed, reader.Error(), error);
    if (step == TEncodeReader::End) break;
    int n = bytes / 2 / channels;
    if (frameLimit >= 0) n = static_cast<int>(std::min<int64_t>(n, frameLimit - frames));
    frames += n;
    if (const int r = w.Add(data, n); r < 0) return EncodeFailure(erFailed, AvError(r), error);
  }
  int r = w.Add(nullptr, 0);
  if (r >= 0) r = w.Drain(true);
  if (r >= 0) r = w.Encode(nullptr);
  if (r >= 0) r = av_write_trailer(w.format);
  if (r >= 0 && w.format->pb->error < 0) r = w.format->pb->error;
  if (r >= 0) r = avio_closep(&w.format->pb);
  if (r < 0) return EncodeFailure(erFailed, AvError(r), error);
  w.fileOpen = false;
  w.finished = true;
  return erOk;
}
