// FfmpegProbe: what FFmpeg's demuxers find in an audio file without decoding all of it — the
// first audio stream's rate, channels, length and bitrate, and the file's tags. The format
// plug-in falls back on it where TagLib cannot read a file or gives no technical data.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct AVFormatContext;
struct AVStream;

namespace cdz {

struct ProbeResult {
  int rate = 0;           // Hz; 0 when unknown
  int channels = 0;       // 0 when unknown
  int64_t lengthMs = 0;   // 0 when unknown
  int64_t bitrate = 0;    // bits per second; 0 when unknown
  // Tags of the file and of its audio stream, keys in capitals ("TITLE", "ALBUM_ARTIST"...).
  std::map<std::string, std::string> tags;
};

// Probes path; false when FFmpeg cannot open it or finds no audio stream.
bool ProbeAudioFile(const char* path, ProbeResult* result);

// The length and bitrate FFmpeg states for a stream of an open file (0 when unknown); shared
// with the decoder.
int64_t StreamLengthMs(const AVFormatContext* fmt, const AVStream* st);
int64_t StreamBitrate(const AVFormatContext* fmt, const AVStream* st);

}  // namespace cdz
