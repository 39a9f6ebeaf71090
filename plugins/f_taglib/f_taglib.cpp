// f_taglib: Cadenzo's format plug-in for Ogg Vorbis, Opus, FLAC and MP4/M4A files, reading and
// writing their tags and technical data through TagLib.
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "cdz_format.h"

namespace {
struct OpenFile {
  std::unique_ptr<TagLib::FileRef> ref;
  TagLib::PropertyMap pending;  // values set for the next update
  bool writable = false;
};

std::mutex gMutex;  // the host serialises calls, but handles may be used from several threads
std::map<int32_t, OpenFile> gFiles;
int32_t gNextHandle = 1;

const CdzFormatFileType kTypes[] = {{"ogg"}, {"oga"}, {"opus"}, {"flac"}, {"m4a"}, {"mp4"}};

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
}  // namespace

extern "C" {

int32_t FORMAT_GetAbiVersion(void) { return CDZ_FORMAT_ABI_VERSION; }

int32_t FORMAT_OpenFile(int32_t* handle, const char* path, int32_t mode) {
  if (!handle || !path) return -1;
  auto ref = std::make_unique<TagLib::FileRef>(TagLib::FileName(path), true, TagLib::AudioProperties::Average);
  if (ref->isNull() || !ref->tag()) return -1;
  std::lock_guard<std::mutex> lock(gMutex);
  const int32_t h = gNextHandle++;
  gFiles[h] = OpenFile{std::move(ref), {}, mode == CDZ_FORMAT_MODE_UPDATE};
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
  if (!f || !f->writable) return -1;
  TagLib::PropertyMap props = f->ref->file()->properties();
  for (const auto& [key, values] : f->pending) props.replace(key, values);
  f->ref->file()->setProperties(props);
  return f->ref->save() ? 0 : -1;
}

int32_t FORMAT_GetInteger(int32_t handle, int32_t property, int32_t* value) {
  std::lock_guard<std::mutex> lock(gMutex);
  OpenFile* f = Find(handle);
  if (!f || !value) return -1;
  const TagLib::AudioProperties* audio = f->ref->audioProperties();
  switch (property) {
    case CDZ_PROP_TRACK: *value = static_cast<int32_t>(f->ref->tag()->track()); return *value > 0 ? 0 : -1;
    case CDZ_PROP_YEAR: *value = static_cast<int32_t>(f->ref->tag()->year()); return *value > 0 ? 0 : -1;
    case CDZ_PROP_FREQUENCY: if (!audio) return -1; *value = audio->sampleRate(); return 0;
    case CDZ_PROP_CHANNELS: if (!audio) return -1; *value = audio->channels(); return 0;
    case CDZ_PROP_BITRATE: if (!audio) return -1; *value = audio->bitrate() * 1000; return 0;
    default: return -1;  // no rating in these formats' common tags
  }
}

int32_t FORMAT_GetDouble(int32_t handle, int32_t property, double* value) {
  std::lock_guard<std::mutex> lock(gMutex);
  OpenFile* f = Find(handle);
  if (!f || !value || property != CDZ_PROP_LENGTH || !f->ref->audioProperties()) return -1;
  *value = f->ref->audioProperties()->lengthInMilliseconds() / 1000.0;
  return 0;
}

int32_t FORMAT_GetString(int32_t handle, int32_t property, char* buffer, int32_t bufferSize) {
  std::lock_guard<std::mutex> lock(gMutex);
  OpenFile* f = Find(handle);
  const char* name = PropertyName(property);
  if (!f || !name || property >= 1000) return -1;
  const TagLib::PropertyMap props = f->ref->file()->properties();
  const auto it = props.find(name);
  if (it == props.end() || it->second.isEmpty()) return -1;
  const std::string text = it->second.front().to8Bit(true);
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
