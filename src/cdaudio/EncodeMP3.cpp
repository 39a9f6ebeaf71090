// MP3 through LAME's lame.h interface.
#include <lame/lame.h>

#include <memory>
#include <vector>

#include "cdaudio/EncodeRun.h"
#include "cdaudio/Encoders.h"

namespace {
using TLame = std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)>;

// Applies the settings and the preset's effects (which win over the settings); false when
// LAME refuses them.
bool Configure(lame_global_flags* gf, const TMP3Settings& s, int sampleRate, int channels) {
  // The mode indexes kModes. A preset asking for joint stereo forces 1 and a one-channel input
  // forces 3, so the mode always matches the channel count LAME is given.
  const TMP3Preset& preset = MP3Preset(s.MP3Quality);
  int mode = s.MP3Mode;
  if (preset.jointStereo) mode = 1;
  if (channels == 1) mode = 3;
  // LAME has no dual channel mode; plain stereo keeps the channels apart as well.
  static constexpr MPEG_mode kModes[] = {STEREO, JOINT_STEREO, STEREO, MONO};
  // A mode outside 0–3 falls back to joint stereo. The VBR info tag is requested so that EncodeMP3
  // can fill it in after the last frame.
  bool ok = lame_set_in_samplerate(gf, sampleRate) == 0 && lame_set_num_channels(gf, channels) == 0 &&
            lame_set_mode(gf, kModes[mode >= 0 && mode < 4 ? mode : 1]) == 0 &&
            lame_set_quality(gf, preset.quality) == 0 && lame_set_bWriteVbrTag(gf, 1) == 0;
  // Output rate, low-pass and scale are set only when the setting or the preset gives a nonzero
  // value; otherwise LAME's own choice stands.
  if (s.MP3SampleRate > 0) ok = ok && lame_set_out_samplerate(gf, s.MP3SampleRate) == 0;
  if (preset.lowpassHz) ok = ok && lame_set_lowpassfreq(gf, preset.lowpassHz) == 0;
  if (preset.scale > 0) ok = ok && lame_set_scale(gf, preset.scale) == 0;

  int type = s.MP3BitrateType;
  int bitrate = s.MP3BitRate;
  if (preset.bitrate) {  // "Insane": constant 320 kbit/s
    type = mbtConstant;
    bitrate = preset.bitrate;
  }
  // The preset's limits win when set, otherwise the settings' limits are used. They are applied
  // only in the VBR and ABR branches and never to constant bitrate.
  const int minBitrate = preset.minBitrate ? preset.minBitrate : s.MP3MinBitRate;
  const int maxBitrate = preset.maxBitrate ? preset.maxBitrate : s.MP3MaxBitRate;
  if (type == mbtConstant) {
    ok = ok && lame_set_VBR(gf, vbr_off) == 0 && lame_set_brate(gf, bitrate) == 0;
  } else {
    if (type == mbtAverage) {
      ok = ok && lame_set_VBR(gf, vbr_abr) == 0 && lame_set_VBR_mean_bitrate_kbps(gf, s.MP3ABR) == 0;
    } else {
      // A preset vbrMethod of 1 selects vbr_rh; any other value selects vbr_mtrh.
      const vbr_mode method = preset.vbrMethod == 1 ? vbr_rh : vbr_mtrh;
      ok = ok && lame_set_VBR(gf, method) == 0 && lame_set_VBR_q(gf, s.MP3VBRQuality) == 0;
    }
    if (minBitrate > 0) ok = ok && lame_set_VBR_min_bitrate_kbps(gf, minBitrate) == 0;
    if (maxBitrate > 0) ok = ok && lame_set_VBR_max_bitrate_kbps(gf, maxBitrate) == 0;
  }
  // lame_init_params checks the whole combination, so a setting accepted on its own can still be
  // refused here.
  return ok && lame_init_params(gf) >= 0;
}

QString LameError(int code) {
  switch (code) {
    case -1: return QStringLiteral("the output buffer was too small");
    case -2: return QStringLiteral("out of memory");
    case -3: return QStringLiteral("the encoder was not set up");
    case -4: return QStringLiteral("the psychoacoustic model failed");
    default: return QStringLiteral("error %1").arg(code);
  }
}
}  // namespace

TEncodeResult EncodeMP3(TPcmSource& source, const QString& target, const TMP3Settings& settings,
                        const TEncodeControl& control, QString* error) {
  // Downmixes only when the mode asks for mono, the preset does not force joint stereo and the
  // source has more than one channel. channels is read afterwards, so it counts output channels.
  const bool monoSource = source.SourceChannels() == 1;
  const bool monoMode = settings.MP3Mode == 3 && !MP3Preset(settings.MP3Quality).jointStereo;
  if (!monoSource && monoMode) source.SetOutChannels(1);
  const int channels = source.Channels();

  TLame gf(lame_init(), lame_close);
  if (!gf || !Configure(gf.get(), settings, source.SampleRate(), channels))
    return EncodeFailure(erInitFailed, QStringLiteral("The MP3 encoder does not accept these settings."), error);

  // Blocks of four MPEG frames keep the output buffer small.
  constexpr int kFrames = 4 * 1152;
  // There are 1152 samples per MPEG frame, so four frames of 16-bit samples come to 4608 × 2 × 2 =
  // 18432 bytes for stereo.
  source.SetBufferSize(kFrames * channels * 2);
  // Sized to the worst case of 1.25 × frames + 7200 bytes: 5760 + 7200 = 12960 bytes for 4608
  // frames.
  std::vector<unsigned char> out(kFrames * 5 / 4 + 7200);

  TEncodeOutput file;
  if (!file.Open(target)) return EncodeFailure(erFailed, file.Error(), error);
  TEncodeReader reader(source, control, source.TotalSamples());
  for (;;) {
    int bytes = 0;
    const char* data = nullptr;
    const TEncodeReader::Step step = reader.Next(bytes, data);
    // On this and every other early return the output is still open, and its destructor aborts it
    // and removes the partial file.
    if (step == TEncodeReader::Cancelled) return erCancelled;
    if (step == TEncodeReader::Failed) return EncodeFailure(erFailed, reader.Error(), error);
    if (step == TEncodeReader::End) break;
    const int frames = bytes / 2 / channels;
    const auto* pcm = reinterpret_cast<const short*>(data);
    // A source that returns a larger block than was asked for gets the output buffer grown to the
    // same bound.
    if (static_cast<size_t>(frames) * 5 / 4 + 7200 > out.size()) out.resize(frames * 5 / 4 + 7200);
    const int size = static_cast<int>(out.size());
    // For mono the same buffer is passed as both channels; the interleaved call is used only for
    // two channels.
    const int n = channels == 2 ? lame_encode_buffer_interleaved(gf.get(), const_cast<short*>(pcm), frames, out.data(), size)
                                : lame_encode_buffer(gf.get(), pcm, pcm, frames, out.data(), size);
    if (n < 0) return EncodeFailure(erFailed, QStringLiteral("MP3 encoding failed: ") + LameError(n), error);
    if (!file.Write(out.data(), n)) return EncodeFailure(erFailed, file.Error(), error);
  }
  // Writes the frames LAME still holds; out is at least 12960 bytes long from its first sizing.
  const int n = lame_encode_flush(gf.get(), out.data(), static_cast<int>(out.size()));
  if (n < 0) return EncodeFailure(erFailed, QStringLiteral("MP3 encoding failed: ") + LameError(n), error);
  if (!file.Write(out.data(), n)) return EncodeFailure(erFailed, file.Error(), error);

  // The info frame LAME left empty at the start gets the length, delay and padding.
  unsigned char tag[2880];
  // A size above the buffer is reported rather than written, so that case fails instead of storing
  // a cut-off tag.
  const size_t tagSize = lame_get_lametag_frame(gf.get(), tag, sizeof tag);
  if (tagSize > sizeof tag) return EncodeFailure(erFailed, QStringLiteral("MP3 encoding failed: no room for the info tag"), error);
  // WriteAt overwrites the first frame in place and then restores the write position. A size of
  // zero means no tag, and nothing is rewritten.
  if (tagSize > 0 && !file.WriteAt(0, tag, static_cast<qint64>(tagSize)))
    return EncodeFailure(erFailed, file.Error(), error);
  if (!file.Finish()) return EncodeFailure(erFailed, file.Error(), error);
  return erOk;
}
