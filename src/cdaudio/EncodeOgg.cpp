// Ogg Vorbis through libvorbisenc and libogg.
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <QRandomGenerator>

#include "cdaudio/EncodeRun.h"
#include "cdaudio/Encoders.h"

namespace {
// The encoder's state, cleared in the reverse order of its set-up.
struct TVorbisState {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_stream_state stream;
  // The flags record which later parts were initialised, so the destructor clears only those,
  // whichever step of EncodeOgg returned early.
  bool dspReady = false, blockReady = false, streamReady = false;

  // info and comment are set up on construction, so they are always cleared.
  TVorbisState() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
  }
  ~TVorbisState() {
    if (streamReady) ogg_stream_clear(&stream);
    if (blockReady) vorbis_block_clear(&block);
    if (dspReady) vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }
  TVorbisState(const TVorbisState&) = delete;
  TVorbisState& operator=(const TVorbisState&) = delete;
};

// OGGType 1 is bitrate-managed encoding: kbit/s settings become bit/s, and -1 leaves a limit off.
// Any other type is quality VBR with the setting divided by ten, so 4 gives 0.4. A nonzero return
// is libvorbis's error code.
int SetUp(TVorbisState& v, const TOggSettings& s, int channels, int sampleRate) {
  if (s.OGGType == 1)
    return vorbis_encode_init(&v.info, channels, sampleRate, s.OGGLimitMax ? s.OGGMaxBitRate * 1000 : -1,
                              s.OGGBitRate * 1000, s.OGGLimitMin ? s.OGGMinBitRate * 1000 : -1);
  return vorbis_encode_init_vbr(&v.info, channels, sampleRate, static_cast<float>(s.OGGQuality / 10.0));
}

bool WritePage(TEncodeOutput& file, const ogg_page& page) {
  return file.Write(page.header, page.header_len) && file.Write(page.body, page.body_len);
}
}  // namespace

TEncodeResult EncodeOgg(TPcmSource& source, const QString& target, const TOggSettings& settings,
                        const TEncodeControl& control, QString* error) {
  // Only 1 or 2 set the output channel count; any other value keeps the source's channels.
  if (settings.OGGChannels == 1 || settings.OGGChannels == 2) source.SetOutChannels(settings.OGGChannels);
  const int channels = source.Channels();

  TVorbisState v;
  if (const int code = SetUp(v, settings, channels, source.SampleRate()); code != 0) {
    const QString what = settings.OGGType == 1 ? QStringLiteral("this bitrate") : QStringLiteral("this quality");
    return EncodeFailure(erInitFailed,
                         QStringLiteral("The Ogg Vorbis encoder cannot encode %1 Hz, %2 channel(s) at %3 (error %4).")
                             .arg(source.SampleRate())
                             .arg(channels)
                             .arg(what)
                             .arg(code),
                         error);
  }
  if (vorbis_analysis_init(&v.dsp, &v.info) != 0)
    return EncodeFailure(erInitFailed, QStringLiteral("The Ogg Vorbis encoder could not start."), error);
  v.dspReady = true;
  if (vorbis_block_init(&v.dsp, &v.block) != 0)
    return EncodeFailure(erInitFailed, QStringLiteral("The Ogg Vorbis encoder could not start."), error);
  v.blockReady = true;
  // The stream serial number is random, from 0 up to but not including 0x7fffffff.
  if (ogg_stream_init(&v.stream, static_cast<int>(QRandomGenerator::global()->bounded(0x7fffffff))) != 0)
    return EncodeFailure(erInitFailed, QStringLiteral("The Ogg stream could not start."), error);
  v.streamReady = true;

  TEncodeOutput file;
  if (!file.Open(target)) return EncodeFailure(erFailed, file.Error(), error);
  // The headers, with an empty comment block: the tags are written into the file afterwards.
  ogg_packet header, comments, codebooks;
  if (vorbis_analysis_headerout(&v.dsp, &v.comment, &header, &comments, &codebooks) != 0)
    return EncodeFailure(erInitFailed, QStringLiteral("The Ogg Vorbis encoder could not make its headers."), error);
  ogg_stream_packetin(&v.stream, &header);
  ogg_stream_packetin(&v.stream, &comments);
  ogg_stream_packetin(&v.stream, &codebooks);
  ogg_page page;
  // Flushing puts the three header packets on pages of their own before any audio packet is added.
  while (ogg_stream_flush(&v.stream, &page) != 0)
    if (!WritePage(file, page)) return EncodeFailure(erFailed, file.Error(), error);

  TEncodeReader reader(source, control, source.TotalSamples());
  // endSent marks that the end of input was given to libvorbis; ended is set once a page flagged
  // end-of-stream has been written.
  bool ended = false, endSent = false;
  while (!ended) {
    int bytes = 0;
    const char* data = nullptr;
    const TEncodeReader::Step step = reader.Next(bytes, data);
    if (step == TEncodeReader::Cancelled) return erCancelled;
    if (step == TEncodeReader::Failed) return EncodeFailure(erFailed, reader.Error(), error);
    if (step == TEncodeReader::End) {
      if (endSent) break;  // the end-of-stream page never came
      // Writing zero frames tells libvorbis that the input is over, so the last blocks and the
      // end-of-stream page come out of the loop below.
      vorbis_analysis_wrote(&v.dsp, 0);
      endSent = true;
    } else {
      const int frames = bytes / 2 / channels;
      const auto* pcm = reinterpret_cast<const int16_t*>(data);
      // The analysis buffer holds one array per channel, so interleaved 16-bit samples are split
      // and scaled into -1..1: -32768 becomes -1.0 and 16384 becomes 0.5.
      float** buffer = vorbis_analysis_buffer(&v.dsp, frames);
      for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) buffer[c][i] = pcm[i * channels + c] / 32768.0f;
      vorbis_analysis_wrote(&v.dsp, frames);
    }
    // Each complete block is analysed and passed to the bitrate manager, which may hold packets
    // back. Each packet it releases is added to the stream, and each full page is written.
    while (vorbis_analysis_blockout(&v.dsp, &v.block) == 1) {
      if (vorbis_analysis(&v.block, nullptr) != 0 || vorbis_bitrate_addblock(&v.block) != 0)
        return EncodeFailure(erFailed, QStringLiteral("Ogg Vorbis encoding failed."), error);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&v.dsp, &packet) == 1) {
        ogg_stream_packetin(&v.stream, &packet);
        while (ogg_stream_pageout(&v.stream, &page) != 0) {
          if (!WritePage(file, page)) return EncodeFailure(erFailed, file.Error(), error);
          // The inner loop still writes any pages left after the end-of-stream page before the
          // outer loop stops.
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
  }
  // Finish flushes and closes the file; after any earlier return, the output's destructor removes
  // the file instead.
  if (!file.Finish()) return EncodeFailure(erFailed, file.Error(), error);
  return erOk;
}
