// Encoding speed: 300 s of generated 44.1 kHz stereo PCM through each encoder into files, as
// times real time; for MP3 and Ogg also the library called directly on the same samples, so the
// cost of the source and the file writing shows.
#include <lame/lame.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "cdaudio/Encoders.h"

namespace {
// The length is fixed at 300 s, so kFrames is 44,100 × 300 = 13,230,000 stereo frames, and every
// report divides 300 s of audio by the measured time.
constexpr int kRate = 44100;
constexpr int kSeconds = 300;
constexpr int64_t kFrames = int64_t{kRate} * kSeconds;

// Tones with a little noise, so the encoders have something to do.
std::vector<int16_t> MakePcm() {
  // The vector holds two interleaved values per frame, 26,460,000 int16 samples, which is about
  // 52.9 MB.
  std::vector<int16_t> pcm(kFrames * 2);
  // The fixed seed gives every run the same noise, so encoder timings stay comparable between
  // runs.
  std::mt19937 noise(7);
  std::uniform_real_distribution<double> n(-0.05, 0.05);
  for (int64_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The peak is 0.3 + 0.2 + 0.05 = 0.55 of full scale, so multiplying by 32767 always stays
    // inside int16. The right channel uses other tones so the channels differ.
    const double l = 0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 1375 * t) + n(noise);
    const double r = 0.3 * std::sin(2 * M_PI * 330 * t) + 0.2 * std::sin(2 * M_PI * 5100 * t) + n(noise);
    pcm[i * 2] = static_cast<int16_t>(std::lround(l * 32767));
    pcm[i * 2 + 1] = static_cast<int16_t>(std::lround(r * 32767));
  }
  return pcm;
}

// Serves the generated samples to the encoders as a stream of interleaved 16-bit bytes. It keeps
// only a reference, so the vector must outlive the source. Seeking always fails.
class TMemorySource : public TPcmSource {
 public:
  explicit TMemorySource(const std::vector<int16_t>& pcm) : pcm_(pcm) {}
  int SampleRate() const override { return kRate; }
  int SourceChannels() const override { return 2; }
  int64_t LengthMs() const override { return int64_t{kSeconds} * 1000; }
  QString Error() const override { return {}; }
  bool Seek(int64_t) override { return false; }
  int ReadBlock(int& bytes, const char*& data) override {
    const int64_t left = static_cast<int64_t>(pcm_.size()) * 2 - pos_;
    // The block is BufferSize rounded down to a multiple of 4, which is one stereo 16-bit frame,
    // so no frame is ever split. Once everything has been read, left is 0 and each later call
    // returns 0 bytes.
    bytes = static_cast<int>(std::min<int64_t>(BufferSize() - BufferSize() % 4, left));
    data = reinterpret_cast<const char*>(pcm_.data()) + pos_;
    pos_ += bytes;
    return 0;
  }

 private:
  const std::vector<int16_t>& pcm_;
  int64_t pos_ = 0;
};

// Applies the same LAME settings to the same samples that the pipeline is compared against: joint
// stereo, quality 5, and either VBR mtrh at q2 or CBR at 192 kbit/s.
void DirectMP3(const std::vector<int16_t>& pcm, const QString& path, bool vbr) {
  lame_global_flags* gf = lame_init();
  lame_set_in_samplerate(gf, kRate);
  lame_set_num_channels(gf, 2);
  lame_set_mode(gf, JOINT_STEREO);
  lame_set_quality(gf, 5);
  if (vbr) {
    lame_set_VBR(gf, vbr_mtrh);
    lame_set_VBR_q(gf, 2);
  } else {
    lame_set_brate(gf, 192);
  }
  lame_init_params(gf);
  FILE* f = fopen(QFile::encodeName(path).constData(), "wb");
  // 4608 × 5 / 4 + 7200 = 12,960 bytes. This is LAME's worst-case output size (1.25 × samples +
  // 7200) for a 4608-frame call.
  std::vector<unsigned char> out(4608 * 5 / 4 + 7200);
  for (int64_t at = 0; at < kFrames; at += 4608) {
    // Only the last chunk is short. 2871 × 4608 = 13,229,568, which leaves 432 frames for the
    // final call.
    const int n = static_cast<int>(std::min<int64_t>(4608, kFrames - at));
    const int bytes = lame_encode_buffer_interleaved(gf, const_cast<short*>(pcm.data() + at * 2), n, out.data(),
                                                     static_cast<int>(out.size()));
    fwrite(out.data(), 1, bytes, f);
  }
  // Flushing writes the frames LAME still holds back, so the file holds all 300 s.
  fwrite(out.data(), 1, lame_encode_flush(gf, out.data(), static_cast<int>(out.size())), f);
  fclose(f);
  lame_close(gf);
}

void DirectOgg(const std::vector<int16_t>& pcm, const QString& path) {
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_dsp_state vd;
  vorbis_block vb;
  ogg_stream_state os;
  ogg_page og;
  ogg_packet op, h1, h2, h3;
  vorbis_info_init(&vi);
  vorbis_encode_init_vbr(&vi, 2, kRate, 0.5f);
  vorbis_comment_init(&vc);
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_init(&os, 1);
  // The three Vorbis header packets go into the stream first. The flush below puts them on their
  // own pages before any audio page.
  vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
  ogg_stream_packetin(&os, &h1);
  ogg_stream_packetin(&os, &h2);
  ogg_stream_packetin(&os, &h3);
  FILE* f = fopen(QFile::encodeName(path).constData(), "wb");
  const auto writePage = [&] {
    fwrite(og.header, 1, og.header_len, f);
    fwrite(og.body, 1, og.body_len, f);
  };
  while (ogg_stream_flush(&os, &og)) writePage();
  for (int64_t at = 0; at <= kFrames; at += 4096) {
    const int n = static_cast<int>(std::min<int64_t>(4096, kFrames - at));
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, n);
      for (int i = 0; i < n; ++i) {
        // libvorbis takes separate float channels, so each interleaved int16 pair is split and
        // divided by 32768 into the range [-1, 1).
        buf[0][i] = pcm[(at + i) * 2] / 32768.0f;
        buf[1][i] = pcm[(at + i) * 2 + 1] / 32768.0f;
      }
    }
    vorbis_analysis_wrote(&vd, n);
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) writePage();
      }
    }
    if (n == 0) break;
  }
  while (ogg_stream_flush(&os, &og)) writePage();
  fclose(f);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
}

// run() is timed alone. The speed is 300 s over the measured time, so 2 s reads as 150x. The
// output size is read after run() returns.
void Report(const char* name, const std::function<void()>& run, const QString& file) {
  QElapsedTimer timer;
  timer.start();
  run();
  const double seconds = timer.nsecsElapsed() / 1e9;
  std::printf("%-28s %7.2f s  %6.1fx real time  output %6.2f MB\n", name, seconds, kSeconds / seconds,
              QFile(file).size() / 1e6);
}
}  // namespace

int main() {
  const std::vector<int16_t> pcm = MakePcm();
  std::printf("input: %d s of 44.1 kHz stereo 16-bit PCM, %.1f MB\n", kSeconds, pcm.size() * 2 / 1e6);
  QTemporaryDir dir;
  const auto file = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
  const auto encode = [&](int format, const QString& path, const TFormatSettings& s) {
    // Each encode gets a new source, so every case starts reading at byte 0 of the same samples.
    TMemorySource source(pcm);
    QString error;
    TEncodeResult r = erFailed;
    switch (format) {
      case fiMP3: r = EncodeMP3(source, path, s.MP3(), {}, &error); break;
      case fiOGG: r = EncodeOgg(source, path, s.Ogg(), {}, &error); break;
      case fiWMA: r = EncodeWMA(source, path, s.WMA(), {}, &error); break;
      default: break;
    }
    if (r != erOk) std::fprintf(stderr, "failed: %s\n", qPrintable(error));
  };

  // Each case sets only the fields it names. Every other setting keeps the default value of
  // TFormatSettings.
  TFormatSettings cbr;
  cbr.MP3().MP3BitRate = 192;
  TFormatSettings vbr;
  vbr.MP3().MP3BitrateType = mbtVariable;
  vbr.MP3().MP3VBRQuality = 2;
  TFormatSettings ogg;
  ogg.Ogg().OGGQuality = 5;
  TFormatSettings wma;
  wma.WMA().WMABitRate = 128;

  Report("MP3 CBR 192", [&] { encode(fiMP3, file("cbr.mp3"), cbr); }, file("cbr.mp3"));
  Report("MP3 CBR 192, LAME directly", [&] { DirectMP3(pcm, file("cbr-direct.mp3"), false); }, file("cbr-direct.mp3"));
  Report("MP3 VBR q2", [&] { encode(fiMP3, file("vbr.mp3"), vbr); }, file("vbr.mp3"));
  Report("MP3 VBR q2, LAME directly", [&] { DirectMP3(pcm, file("vbr-direct.mp3"), true); }, file("vbr-direct.mp3"));
  Report("Ogg q5", [&] { encode(fiOGG, file("q5.ogg"), ogg); }, file("q5.ogg"));
  Report("Ogg q5, libvorbis directly", [&] { DirectOgg(pcm, file("q5-direct.ogg")); }, file("q5-direct.ogg"));
  // WMA is the only case with no direct-library run beside it.
  Report("WMA 128", [&] { encode(fiWMA, file("128.wma"), wma); }, file("128.wma"));
  return 0;
}
