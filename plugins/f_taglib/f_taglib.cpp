// f_taglib: Cadenzo's format plug-in for the types TagLib reads and writes besides MP3, WMA
// and WAV (Ogg Vorbis, Opus, Speex, Ogg FLAC, FLAC, MP4/M4A, AIFF, APE, WavPack, Musepack,
// TrueAudio) and for MPEG Layer II and DSD files: tags and technical data through TagLib, and
// through FFmpeg's demuxers where TagLib cannot open a file (a damaged FLAC) or gives no or
// wrong technical data (MP4 with AC-3, FLAC or Opus audio, HE-AAC). Tags are written through
// TagLib only. ReplayGain values are Vorbis comments, APE items or ID3v2 TXXX frames named
// REPLAYGAIN_TRACK_GAIN …, MP4 freeform atoms "----:com.apple.iTunes:replaygain_track_gain" …
// (any letter case), and in Opus files R128_TRACK_GAIN / R128_ALBUM_GAIN.
#include <dlfcn.h>
#include <strings.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/mp4properties.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisproperties.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FfmpegProbe.h"
#include "cdz_format.h"

namespace {
// What one open file answers with: its technical data and tags, taken from TagLib or FFmpeg
// when the file is opened.
struct OpenFile {
  std::unique_ptr<TagLib::FileRef> ref;  // null when only FFmpeg could read the file
  TagLib::PropertyMap pending;           // values set for the next update
  bool writable = false;
  int rate = 0, channels = 0;
  int64_t bitrate = 0;  // bits per second
  int64_t lengthMs = 0;
  std::map<std::string, std::string> tags;  // tag values by property name ("TITLE")
  std::map<int32_t, std::string> replayGain;  // ReplayGain texts set for the next update, by property
};

std::mutex gMutex;  // the host serialises calls, but handles may be used from several threads
std::map<int32_t, OpenFile> gFiles;
int32_t gNextHandle = 1;

const CdzFormatFileType kTypes[] = {{"ogg"}, {"oga"}, {"opus"}, {"spx"}, {"flac"}, {"m4a"}, {"mp4"},
                                    {"aif"}, {"aiff"}, {"ape"}, {"wv"},  {"mpc"},  {"tta"}, {"mp2"},
                                    // DSD files: FFmpeg's demuxers read them (its Debian builds have every demuxer).
                                    {"dsf"}, {"dff"}};

// The tag property behind each string property of the interface.
const char* PropertyName(int32_t property) {
  switch (property) {
    case CDZ_PROP_TITLE: return "TITLE";
    case CDZ_PROP_ARTIST: return "ARTIST";
    case CDZ_PROP_ALBUM: return "ALBUM";
    case CDZ_PROP_GENRE: return "GENRE";
    case CDZ_PROP_COMMENT: return "COMMENT";
    case CDZ_PROP_PUBLISHER: return "LABEL";
    case CDZ_PROP_COPYRIGHT: return "COPYRIGHT";
    case CDZ_PROP_ISRC: return "ISRC";
    case CDZ_PROP_ENCODER: return "ENCODEDBY";
    case CDZ_PROP_COMPOSER: return "COMPOSER";
    case CDZ_PROP_LYRICIST: return "LYRICIST";
    case CDZ_PROP_CONDUCTOR: return "CONDUCTOR";
    case CDZ_PROP_ALBUM_ARTIST: return "ALBUMARTIST";
    case CDZ_PROP_SUBTITLE: return "SUBTITLE";
    case CDZ_PROP_REPLAYGAIN_TRACK_GAIN: return "REPLAYGAIN_TRACK_GAIN";
    case CDZ_PROP_REPLAYGAIN_TRACK_PEAK: return "REPLAYGAIN_TRACK_PEAK";
    case CDZ_PROP_REPLAYGAIN_ALBUM_GAIN: return "REPLAYGAIN_ALBUM_GAIN";
    case CDZ_PROP_REPLAYGAIN_ALBUM_PEAK: return "REPLAYGAIN_ALBUM_PEAK";
    case CDZ_PROP_TRACK: return "TRACKNUMBER";
    case CDZ_PROP_YEAR: return "DATE";
    default: return nullptr;
  }
}

OpenFile* Find(int32_t handle) {
  auto it = gFiles.find(handle);
  return it == gFiles.end() ? nullptr : &it->second;
}

bool HandledExtension(const char* ext) {
  if (!ext) return false;
  for (const CdzFormatFileType& t : kTypes)
    if (strcasecmp(t.extension, ext) == 0) return true;
  return false;
}

// FFmpeg's probe: the module next to this plug-in (lib/cdz_ffprobe.so), loaded on the first
// call; null when it cannot be loaded. A build that links the probe in (the fuzzer) calls it.
using ProbeFunction = bool (*)(const char*, cdz::ProbeResult*);
ProbeFunction Probe() {
#ifdef CDZ_FFPROBE_LINKED
  return &cdz::ProbeAudioFile;
#else
  static const ProbeFunction probe = []() -> ProbeFunction {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&HandledExtension), &self) == 0 || !self.dli_fname) return nullptr;
    std::string path = self.dli_fname;
    path.erase(path.rfind('/') + 1);
    void* module = dlopen((path + "lib/cdz_ffprobe.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      std::fprintf(stderr, "f_taglib: FFmpeg's probe is not available: %s\n", dlerror());
      return nullptr;
    }
    return reinterpret_cast<ProbeFunction>(dlsym(module, "cdz_probe_audio_file"));
  }();
  return probe;
#endif
}

// TagLib's bitrate in bits per second. Ogg Vorbis states its nominal bitrate, which is what
// users know the file by (the measured average of a short file is far below it); others give
// whole kbit/s.
int64_t TagLibBitrate(const TagLib::AudioProperties* audio) {
  if (const auto* vorbis = dynamic_cast<const TagLib::Vorbis::Properties*>(audio); vorbis && vorbis->bitrateNominal() > 0)
    return vorbis->bitrateNominal();
  return int64_t{audio->bitrate()} * 1000;
}

// FFmpeg is asked when TagLib gives no usable technical data, and for low-rate AAC in MP4,
// where TagLib reports the core rate of HE-AAC (half the rate the decoder plays).
bool NeedsProbe(const TagLib::AudioProperties* audio) {
  if (!audio || audio->sampleRate() <= 0 || audio->channels() <= 0 || audio->lengthInMilliseconds() <= 0) return true;
  const auto* mp4 = dynamic_cast<const TagLib::MP4::Properties*>(audio);
  return mp4 && mp4->codec() == TagLib::MP4::Properties::AAC && audio->sampleRate() <= 24000;
}

// The tag values by property name: TagLib's, then FFmpeg's under the same names.
void TakeTagLibTags(const TagLib::PropertyMap& props, std::map<std::string, std::string>* tags) {
  for (const auto& [key, values] : props)
    if (!values.isEmpty() && !values.front().isEmpty()) tags->emplace(key.to8Bit(true), values.front().to8Bit(true));
}

void TakeProbedTags(const std::map<std::string, std::string>& probed, std::map<std::string, std::string>* tags) {
  // FFmpeg's names where they differ from the property names.
  static const std::pair<const char*, const char*> kRenames[] = {
      {"ALBUM_ARTIST", "ALBUMARTIST"}, {"ENCODED_BY", "ENCODEDBY"}, {"PUBLISHER", "LABEL"},
      {"TRACK", "TRACKNUMBER"},        {"YEAR", "DATE"}};
  for (const auto& [key, value] : probed) {
    std::string name = key;
    for (const auto& [from, to] : kRenames)
      if (key == from) name = to;
    if (!value.empty()) tags->emplace(std::move(name), value);
  }
}

// The leading whole number of a text ("3/12" -> 3, "1999-04-01" -> 1999); 0 when none.
int32_t LeadingNumber(const std::string& text) {
  int64_t n = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 100000000; ++i) n = n * 10 + (text[i] - '0');
  return static_cast<int32_t>(n);
}

bool IsReplayGain(int32_t property) {
  return property >= CDZ_PROP_REPLAYGAIN_TRACK_GAIN && property <= CDZ_PROP_REPLAYGAIN_ALBUM_PEAK;
}

// The number at the start of text (blanks and a '+' before it skipped), or none.
template <typename T>
bool LeadingValue(const std::string& text, T* value) {
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end && *p == ' ') ++p;
  if (p < end && *p == '+') ++p;
  return std::from_chars(p, end, *value).ec == std::errc();
}

// The prefix of MP4 freeform atoms holding ReplayGain values, in lower case.
const std::string kMp4Freeform = "----:com.apple.itunes:";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

// The file's ReplayGain values under their property names, where TagLib's own names differ:
// MP4 freeform atoms in any letter case, and Opus's R128 gains turned into ReplayGain dB.
void TakeReplayGain(TagLib::File* file, std::map<std::string, std::string>* tags) {
  if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file); mp4 && mp4->tag()) {
    for (const auto& [key, item] : mp4->tag()->itemMap()) {
      const std::string name = Lower(key.to8Bit(true));
      if (name.rfind(kMp4Freeform + "replaygain_", 0) != 0 || item.toStringList().isEmpty()) continue;
      (*tags)[Upper(name.substr(kMp4Freeform.size()))] = item.toStringList().front().to8Bit(true);
    }
  }
  if (dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
    for (const char* scope : {"TRACK", "ALBUM"}) {
      const auto it = tags->find(std::string("R128_") + scope + "_GAIN");
      int q78 = 0;
      if (it == tags->end() || !LeadingValue(it->second, &q78) || q78 < -32768 || q78 > 32767) continue;
      char text[32];
      const auto made = std::to_chars(text, text + sizeof text, q78 / 256.0 + 5.0, std::chars_format::fixed, 4);
      (*tags)[std::string("REPLAYGAIN_") + scope + "_GAIN"] = std::string(text, made.ptr) + " dB";
    }
  }
}

// Puts the ReplayGain texts set since the open into props (MP4 files: into their freeform atoms
// after the other properties are saved into the tag, see SaveMp4ReplayGain).
bool PutReplayGain(const OpenFile& f, TagLib::PropertyMap* props) {
  TagLib::File* file = f.ref->file();
  if (dynamic_cast<TagLib::MP4::File*>(file)) return true;
  const bool opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file) != nullptr;
  for (const auto& [property, text] : f.replayGain) {
    std::string name = PropertyName(property), value = text;
    if (opus) {
      if (property == CDZ_PROP_REPLAYGAIN_TRACK_PEAK || property == CDZ_PROP_REPLAYGAIN_ALBUM_PEAK) continue;
      double db = 0;
      if (!LeadingValue(text, &db) || !std::isfinite(db)) return false;
      const double q78 = std::round((db - 5.0) * 256.0);
      if (q78 < -32768 || q78 > 32767) return false;
      name = property == CDZ_PROP_REPLAYGAIN_TRACK_GAIN ? "R128_TRACK_GAIN" : "R128_ALBUM_GAIN";
      value = std::to_string(static_cast<int>(q78));
    }
    props->replace(name, TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
  }
  return true;
}

void SaveMp4ReplayGain(const OpenFile& f) {
  auto* mp4 = dynamic_cast<TagLib::MP4::File*>(f.ref->file());
  if (!mp4 || !mp4->tag()) return;
  TagLib::MP4::Tag* tag = mp4->tag();
  for (const auto& [property, text] : f.replayGain) {
    const std::string key = "----:com.apple.iTunes:" + Lower(PropertyName(property));
    std::vector<TagLib::String> old;
    for (const auto& [existing, item] : tag->itemMap())
      if (Lower(existing.to8Bit(true)) == Lower(key)) old.push_back(existing);
    for (const TagLib::String& k : old) tag->removeItem(k);
    tag->setItem(TagLib::String(key, TagLib::String::UTF8),
                 TagLib::MP4::Item(TagLib::StringList(TagLib::String(text, TagLib::String::UTF8))));
  }
}

// Opens path through TagLib and, where needed, FFmpeg. False when neither reads it.
bool Open(const char* path, bool forUpdate, OpenFile* f) {
  auto ref = std::make_unique<TagLib::FileRef>(TagLib::FileName(path), true, TagLib::AudioProperties::Average);
  const bool tagLibReads = !ref->isNull() && ref->tag();
  const TagLib::AudioProperties* audio = tagLibReads ? ref->audioProperties() : nullptr;
  if (audio) {
    f->rate = audio->sampleRate();
    f->channels = audio->channels();
    f->bitrate = TagLibBitrate(audio);
    f->lengthMs = audio->lengthInMilliseconds();
  }
  if (tagLibReads) {
    TakeTagLibTags(ref->file()->properties(), &f->tags);
    TakeReplayGain(ref->file(), &f->tags);
  }
  if (!tagLibReads || NeedsProbe(audio)) {
    cdz::ProbeResult probe;
    if (const ProbeFunction probeFile = Probe(); probeFile && probeFile(path, &probe)) {
      if (probe.rate > 0) f->rate = probe.rate;
      if (probe.channels > 0) f->channels = probe.channels;
      if (probe.lengthMs > 0 && (f->lengthMs <= 0 || !tagLibReads)) f->lengthMs = probe.lengthMs;
      if (probe.bitrate > 0 && (f->bitrate <= 0 || !tagLibReads)) f->bitrate = probe.bitrate;
      if (f->tags.empty()) TakeProbedTags(probe.tags, &f->tags);
    } else if (!tagLibReads) {
      return false;
    }
  }
  // A bitrate from whole kbit/s is made exact from the length and the file size when TagLib
  // rounded a low one to nothing.
  if (f->bitrate <= 0 && f->lengthMs > 0 && tagLibReads) {
    const int64_t bytes = ref->file()->length();
    if (bytes > 0) f->bitrate = bytes * 8000 / f->lengthMs;
  }
  if (tagLibReads) f->ref = std::move(ref);
  f->writable = forUpdate && f->ref != nullptr;
  return true;
}

const std::string* TagValue(const OpenFile& f, const char* name) {
  const auto it = f.tags.find(name);
  return it == f.tags.end() || it->second.empty() ? nullptr : &it->second;
}
}  // namespace

extern "C" {

int32_t FORMAT_GetAbiVersion(void) { return CDZ_FORMAT_ABI_VERSION; }

int32_t FORMAT_OpenFile(int32_t* handle, const char* path, int32_t mode) {
  if (!handle || !path) return -1;
  OpenFile f;
  try {
    if (!Open(path, mode == CDZ_FORMAT_MODE_UPDATE, &f)) return -1;
  } catch (...) {
    return -1;  // nothing raised crosses the interface
  }
  if (mode == CDZ_FORMAT_MODE_UPDATE && !f.writable) return -1;
  std::lock_guard<std::mutex> lock(gMutex);
  const int32_t h = gNextHandle++;
  gFiles[h] = std::move(f);
  *handle = h;
  return 0;
}

int32_t FORMAT_CloseFile(int32_t handle) {
  std::lock_guard<std::mutex> lock(gMutex);
  return gFiles.erase(handle) ? 0 : -1;
}

int32_t FORMAT_UpdateTag(int32_t handle) {
  std::lock_guard<std::mutex> lock(gMutex);
  OpenFile* f = Find(handle);
  if (!f || !f->writable || !f->ref) return -1;
  TagLib::PropertyMap props = f->ref->file()->properties();
  for (const auto& [key, values] : f->pending) props.replace(key, values);
  if (!PutReplayGain(*f, &props)) return -1;
  f->ref->file()->setProperties(props);
  SaveMp4ReplayGain(*f);
  return f->ref->save() ? 0 : -1;
}

int32_t FORMAT_GetInteger(int32_t handle, int32_t property, int32_t* value) {
  std::lock_guard<std::mutex> lock(gMutex);
  OpenFile* f = Find(handle);
  if (!f || !value) return -1;
  const auto known = [value](int64_t v) {
    if (v <= 0) return -1;
    *value = static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
    return 0;
  };
  const auto number = [&](const char* name) {
    const std::string* text = TagValue(*f, name);
    return known(text ? LeadingNumber(*text) : 0);
  };
  switch (property) {
    case CDZ_PROP_TRACK: return number("TRACKNUMBER");
    case CDZ_PROP_YEAR: return number("DATE");
    case CDZ_PROP_FREQUENCY: return known(f->rate);
    case CDZ_PROP_CHANNELS: return known(f->channels);
    case CDZ_PROP_BITRATE: return known(f->bitrate);
    default: return -1;  // no rating in these formats' common tags
  }
}

int32_t FORMAT_GetDouble(int32_t handle, int32_t property, double* value) {
  std::lock_guard<std::mutex> lock(gMutex);
  OpenFile* f = Find(handle);
  if (!f || !value || property != CDZ_PROP_LENGTH || f->lengthMs <= 0) return -1;
  *value = static_cast<double>(f->lengthMs) / 1000.0;
  return 0;
}

int32_t FORMAT_GetString(int32_t handle, int32_t property, char* buffer, int32_t bufferSize) {
  std::lock_guard<std::mutex> lock(gMutex);
  OpenFile* f = Find(handle);
  const char* name = PropertyName(property);
  if (!f || !name || property >= 1000) return -1;
  const std::string* value = TagValue(*f, name);
  if (!value) return -1;
  const std::string& text = *value;
  const auto needed = static_cast<int64_t>(text.size()) + 1;
  if (needed > INT32_MAX) return -1;
  if (!buffer || bufferSize < needed) return static_cast<int32_t>(needed);
  std::memcpy(buffer, text.c_str(), static_cast<size_t>(needed));
  return 0;
}

int32_t FORMAT_SetString(int32_t handle, int32_t property, const char* text) {
  std::lock_guard<std::mutex> lock(gMutex);
  OpenFile* f = Find(handle);
  const char* name = PropertyName(property);
  if (!f || !name || !text || property >= 1000) return -1;
  if (IsReplayGain(property)) {
    if (!*text || std::strlen(text) > 64) return -1;
    f->replayGain[property] = text;
    return 0;
  }
  f->pending.replace(name, TagLib::StringList(TagLib::String(text, TagLib::String::UTF8)));
  return 0;
}

int32_t FORMAT_SetInteger(int32_t handle, int32_t property, int32_t value) {
  std::lock_guard<std::mutex> lock(gMutex);
  OpenFile* f = Find(handle);
  if (!f || (property != CDZ_PROP_TRACK && property != CDZ_PROP_YEAR)) return -1;
  if (value > 0)
    f->pending.replace(PropertyName(property), TagLib::StringList(TagLib::String::number(value)));
  else
    f->pending.replace(PropertyName(property), TagLib::StringList());
  return 0;
}

int32_t FORMAT_CanHandle(const char* /*pathUpToDot*/, const char* extension) { return HandledExtension(extension); }

int32_t FORMAT_GetFileTypeCount(void) { return static_cast<int32_t>(std::size(kTypes)); }

const CdzFormatFileType* FORMAT_GetFileTypeInfo(int32_t index) {
  return index >= 0 && index < FORMAT_GetFileTypeCount() ? &kTypes[index] : nullptr;
}

}  // extern "C"
