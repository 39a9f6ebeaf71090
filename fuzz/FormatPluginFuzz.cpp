// The format plug-in's read path: the input is written as a file of one of the plug-in's types
// (the first byte picks the type) and opened, read and closed through the plug-in's functions,
// as the host does. TagLib reads it first, FFmpeg's probe where TagLib fails.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "cdz_format.h"

namespace {
std::string gDir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/cadenzo-format-plugin-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  gDir = pattern;
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t types = FORMAT_GetFileTypeCount();
  const CdzFormatFileType* type = FORMAT_GetFileTypeInfo(data[0] % types);
  if (!type) std::abort();
  const std::string path = gDir + "/input." + type->extension;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  int32_t handle = 0;
  if (FORMAT_OpenFile(&handle, path.c_str(), CDZ_FORMAT_MODE_READ) != 0) return 0;
  int32_t value = 0;
  for (int32_t p : {CDZ_PROP_TRACK, CDZ_PROP_FREQUENCY, CDZ_PROP_CHANNELS, CDZ_PROP_BITRATE, CDZ_PROP_YEAR, CDZ_PROP_RATING})
    if (FORMAT_GetInteger(handle, p, &value) == 0 && value <= 0) std::abort();  // 0 is never a known value
  double seconds = 0;
  if (FORMAT_GetDouble(handle, CDZ_PROP_LENGTH, &seconds) == 0 && !(seconds > 0)) std::abort();
  std::vector<char> buffer(16);
  for (int32_t p = CDZ_PROP_TITLE; p <= CDZ_PROP_SUBTITLE; ++p) {
    int32_t r = FORMAT_GetString(handle, p, buffer.data(), static_cast<int32_t>(buffer.size()));
    if (r > 0) {
      buffer.resize(static_cast<size_t>(r));
      r = FORMAT_GetString(handle, p, buffer.data(), r);
      if (r != 0) std::abort();
    }
  }
  if (FORMAT_CloseFile(handle) != 0) std::abort();
  return 0;
}
