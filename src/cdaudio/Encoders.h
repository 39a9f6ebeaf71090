#pragma once
// The four encoders of the conversion: each pulls 16-bit PCM blocks from a TPcmSource, writes
// the target file as it goes (memory stays bounded whatever the length), reports progress as
// the fraction of the source read, and asks between blocks whether the job was cancelled.
//
// Results: erOk; erCancelled (the partial file is removed); erFailed when the source fails to
// decode, the file cannot be written (a full disk says "the disk is full") or the encoder fails
// — the partial file is removed and *error says why; erInitFailed when the encoder refuses its
// settings. No encoder ever leaves a partial file behind.
//
// Threads: any thread; one call uses its source alone.
#include <QString>
#include <cstdint>

#include "cdaudio/FormatSettings.h"
#include "cdaudio/PcmSource.h"

// LAME: constant, variable or average bitrate, the preset, the mode (mono mode mixes a stereo
// source down). The LAME info tag at the start gives decoders the length and the encoder's
// delay and padding, for every bitrate type.
[[nodiscard]] TEncodeResult EncodeMP3(TPcmSource& source, const QString& target, const TMP3Settings& settings,
                                      const TEncodeControl& control, QString* error);
// libvorbis by quality or by managed bitrate, in an Ogg stream with an empty comment header.
[[nodiscard]] TEncodeResult EncodeOgg(TPcmSource& source, const QString& target, const TOggSettings& settings,
                                      const TEncodeControl& control, QString* error);
// FFmpeg's wmav2 in an ASF file, resampled and remixed to the settings' rate and mode. With a
// length (ms) only that window is encoded: from startMs, moved back so the window ends with the
// track, or the whole track when the track is shorter than the window.
[[nodiscard]] TEncodeResult EncodeWMA(TPcmSource& source, const QString& target, const TWMASettings& settings,
                                      const TEncodeControl& control, QString* error, int64_t lengthMs = -1,
                                      int64_t startMs = 0);
// A 16-bit PCM wave file in the settings' mode.
[[nodiscard]] TEncodeResult EncodeWAV(TPcmSource& source, const QString& target, const TWAVSettings& settings,
                                      const TEncodeControl& control, QString* error);
