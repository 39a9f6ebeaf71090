// The input plug-in shared by Cadenzo's decoders (in_cdzmp3, in_cdzwma, in_ffmpeg on FFmpeg,
// in_cdreader on libcdio): one
// file plays at a time; Play opens it and the output, a decoding thread feeds the host's
// visualisation and DSP callbacks and the output in blocks of at most 2304 bytes of 16-bit PCM,
// and posts the end-of-track message once the output has played everything out.
// Each plug-in links its own copy of this code and so has its own player state.
#pragma once

#include <memory>

#include "PcmDecoder.h"
#include "PluginExport.h"
#include "cdz_plugin.h"

namespace cdz {

// The texts that tell the plug-ins apart.
struct InputTexts {
  const char* description;
  const char* fileExtensions;  // pairs of NUL-terminated strings ending with an empty one
  const char* aboutTitle;
  const char* aboutText;
  // The decoder the plug-in reads with; none: FFmpeg's.
  std::unique_ptr<PcmDecoder> (*makeDecoder)() = nullptr;
  // Claims files whatever their extension; none: no claims.
  int (*isOurFile)(const char* file) = nullptr;
};

// The plug-in's module, filled with the shared player's functions and these texts.
In_Module* InputModule(const InputTexts& texts);

// Sizes of the decoding loop.
constexpr int kBlockBytes = 2304;               // the most one block holds
constexpr int kBufferBytes = 4 * kBlockBytes;   // DSP modules may grow a block in place up to this

}  // namespace cdz
