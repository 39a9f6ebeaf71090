// A format plug-in for the tests: ".tfmt" files are text, one "KEY=value" per line.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cdz_format.h"

namespace {
// One open file: its path, and the KEY=value pairs read from it, sorted by key.
struct File {
  std::string path;
  std::map<std::string, std::string> values;
};
// Open files by handle. Handles come from gNext, start at 1 and are never reused after CloseFile.
std::map<int32_t, File> gFiles;
int32_t gNext = 1;
// The single file type this plug-in reports.
const CdzFormatFileType kTypes[] = {{"tfmt"}};

// Maps a property id to its line key. Any other id gives nullptr, and the getters and setters then
// return -1.
const char* Key(int32_t p) {
  switch (p) {
    case CDZ_PROP_TITLE: return "TITLE";
    case CDZ_PROP_ARTIST: return "ARTIST";
    case CDZ_PROP_ALBUM: return "ALBUM";
    case CDZ_PROP_GENRE: return "GENRE";
    case CDZ_PROP_COMMENT: return "COMMENT";
    case CDZ_PROP_COMPOSER: return "COMPOSER";
    case CDZ_PROP_ALBUM_ARTIST: return "ALBUMARTIST";
    case CDZ_PROP_TRACK: return "TRACK";
    case CDZ_PROP_YEAR: return "YEAR";
    case CDZ_PROP_RATING: return "RATING";
    case CDZ_PROP_FREQUENCY: return "FREQUENCY";
    case CDZ_PROP_CHANNELS: return "CHANNELS";
    case CDZ_PROP_LENGTH: return "LENGTH";
    default: return nullptr;
  }
}
}  // namespace

extern "C" {
// Built with TEST_ABI_VERSION, the plug-in reports another version, so the host's version check
// can be tested.
int32_t FORMAT_GetAbiVersion(void) {
#ifdef TEST_ABI_VERSION
  return TEST_ABI_VERSION;  // a plug-in built for another interface version
#else
  return CDZ_FORMAT_ABI_VERSION;
#endif
}

// The third argument is ignored. Lines without '=' are skipped, a line is split at its first '='
// so values may contain '=', and a later line with the same key overwrites an earlier one.
int32_t FORMAT_OpenFile(int32_t* handle, const char* path, int32_t) {
  std::ifstream in(path);
  if (!in) return -1;
  File f{path, {}};
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) f.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  *handle = gNext++;
  // The parsed values are held in memory; setters change only this map until UpdateTag writes it
  // out.
  gFiles[*handle] = f;
  return 0;
}

// Returns -1 for a handle that is not open, including one closed before.
int32_t FORMAT_CloseFile(int32_t handle) { return gFiles.erase(handle) ? 0 : -1; }

// Rewrites the whole file from the map, keys in sorted order, so lines without '=' and duplicate
// keys are gone after the first update.
int32_t FORMAT_UpdateTag(int32_t handle) {
  const File& f = gFiles.at(handle);
  std::ofstream out(f.path, std::ios::trunc);
  for (const auto& [k, v] : f.values) out << k << '=' << v << '\n';
  // Returns -1 when the stream is in a failed state, e.g. the file could not be opened for
  // writing.
  return out ? 0 : -1;
}

// -1 when the property has no key or the file has no line for it. Otherwise the value is parsed as
// an integer.
int32_t FORMAT_GetInteger(int32_t handle, int32_t p, int32_t* value) {
  const File& f = gFiles.at(handle);
  const char* k = Key(p);
  if (!k || !f.values.count(k)) return -1;
  *value = std::stoi(f.values.at(k));
  return 0;
}

int32_t FORMAT_GetDouble(int32_t handle, int32_t p, double* value) {
  const File& f = gFiles.at(handle);
  const char* k = Key(p);
  if (!k || !f.values.count(k)) return -1;
  *value = std::stod(f.values.at(k));
  return 0;
}

// When the value and its terminator do not fit, returns the size needed and writes nothing; e.g.
// "ABBA" with size 4 returns 5, and a retry with 5 copies it and returns 0.
int32_t FORMAT_GetString(int32_t handle, int32_t p, char* buffer, int32_t size) {
  const File& f = gFiles.at(handle);
  const char* k = Key(p);
  if (!k || !f.values.count(k)) return -1;
  const std::string& v = f.values.at(k);
  if (static_cast<int32_t>(v.size()) + 1 > size) return static_cast<int32_t>(v.size()) + 1;
  std::memcpy(buffer, v.c_str(), v.size() + 1);
  return 0;
}

// Stores text under the property's key, adding the key when it is new.
int32_t FORMAT_SetString(int32_t handle, int32_t p, const char* text) {
  const char* k = Key(p);
  if (!k) return -1;
  gFiles.at(handle).values[k] = text;
  return 0;
}

// Stores the decimal form of value, e.g. 7 as "7".
int32_t FORMAT_SetInteger(int32_t handle, int32_t p, int32_t value) {
  const char* k = Key(p);
  if (!k) return -1;
  gFiles.at(handle).values[k] = std::to_string(value);
  return 0;
}

// Ignores the path and matches the extension without regard to case, so "TFMT" is accepted as
// well; a null extension gives 0.
int32_t FORMAT_CanHandle(const char*, const char* ext) { return ext && strcasecmp(ext, "tfmt") == 0; }
int32_t FORMAT_GetFileTypeCount(void) { return 1; }
// Only index 0 exists; any other index gives nullptr.
const CdzFormatFileType* FORMAT_GetFileTypeInfo(int32_t i) { return i == 0 ? &kTypes[0] : nullptr; }
}
