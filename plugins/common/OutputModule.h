// The getter every output plug-in exports. It fills the plug-in's module once with the
// functions the plug-in defines under the interface's names (Config, About, Init, Quit, Open,
// Close, Write, CanWrite, IsPlaying, Pause, SetVolume, SetPan, Flush, GetOutputTime,
// GetWrittenTime) and hands it out; the host fills the rest.
#pragma once

#include "PluginExport.h"
#include "cdz_plugin.h"

#define CDZ_OUTPUT_MODULE_GETTER(module, text, ident) CDZ_OUTPUT_MODULE_GETTER_FLAGS(module, text, ident, 0)

#define CDZ_OUTPUT_MODULE_GETTER_FLAGS(module, text, ident, flagbits) \
  CDZ_PLUGIN_EXPORT Out_Module* winampGetOutModule(void) {    \
    if ((module).abi_version == 0) {                          \
      (module).flags = (flagbits);                            \
      (module).abi_version = CDZ_PLUGIN_ABI_VERSION;          \
      (module).struct_size = static_cast<int>(sizeof(Out_Module)); \
      (module).version = OUT_VER;                             \
      (module).description = (text);                          \
      (module).id = (ident);                                  \
      (module).Config = Config;                               \
      (module).About = About;                                 \
      (module).Init = Init;                                   \
      (module).Quit = Quit;                                   \
      (module).Open = Open;                                   \
      (module).Close = Close;                                 \
      (module).Write = Write;                                 \
      (module).CanWrite = CanWrite;                           \
      (module).IsPlaying = IsPlaying;                         \
      (module).Pause = Pause;                                 \
      (module).SetVolume = SetVolume;                         \
      (module).SetPan = SetPan;                               \
      (module).Flush = Flush;                                 \
      (module).GetOutputTime = GetOutputTime;                 \
      (module).GetWrittenTime = GetWrittenTime;               \
    }                                                         \
    return &(module);                                         \
  }
