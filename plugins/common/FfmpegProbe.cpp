#include "FfmpegProbe.h"

#include <algorithm>
#include <cctype>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace cdz {
namespace {

constexpr size_t kMaxTagBytes = 1 << 16;  // longer tag values are cut
constexpr size_t kMaxTags = 256;

void TakeTags(const AVDictionary* dict, std::map<std::string, std::string>* tags) {
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr && tags->size() < kMaxTags) {
    std::string key = e->key;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string value = e->value;
    if (value.size() > kMaxTagBytes) value.resize(kMaxTagBytes);
    tags->emplace(std::move(key), std::move(value));  // the file's own tags come first and win
  }
}

}  // namespace

int64_t StreamLengthMs(const AVFormatContext* fmt, const AVStream* st) {
  if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) return av_rescale(fmt->duration, 1000, AV_TIME_BASE);
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return av_rescale_q(st->duration, st->time_base, AVRational{1, 1000});
  return 0;
}

int64_t StreamBitrate(const AVFormatContext* fmt, const AVStream* st) {
  const int64_t bitrate = fmt->bit_rate > 0 ? fmt->bit_rate : st->codecpar->bit_rate;
  return std::clamp<int64_t>(bitrate, 0, int64_t{1} << 30);
}

bool ProbeAudioFile(const char* path, ProbeResult* result) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0) return false;  // frees fmt on failure
  // The stream information decodes the first frames, which gives the real rate of HE-AAC
  // (twice the rate of its core) and the channels of formats whose headers do not say.
  bool found = false;
  if (avformat_find_stream_info(fmt, nullptr) >= 0) {
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index >= 0) {
      const AVStream* st = fmt->streams[index];
      result->rate = std::max(st->codecpar->sample_rate, 0);
      result->channels = std::max(st->codecpar->ch_layout.nb_channels, 0);
      result->lengthMs = StreamLengthMs(fmt, st);
      result->bitrate = StreamBitrate(fmt, st);
      TakeTags(fmt->metadata, &result->tags);
      TakeTags(st->metadata, &result->tags);
      found = true;
    }
  }
  avformat_close_input(&fmt);
  return found;
}

}  // namespace cdz
