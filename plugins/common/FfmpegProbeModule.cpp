// The FFmpeg probe as a module of its own, which the format plug-in loads the first time TagLib
// cannot read a file: linked into the plug-in, FFmpeg and the hundred libraries behind it were
// loaded at every start of the program, a tenth of a second before anything was read.
#include "FfmpegProbe.h"
#include "PluginExport.h"

CDZ_PLUGIN_EXPORT bool cdz_probe_audio_file(const char* path, cdz::ProbeResult* result) {
  return cdz::ProbeAudioFile(path, result);
}
