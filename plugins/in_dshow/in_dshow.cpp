// in_cdzmp3 and in_cdzwma: Cadenzo's MP3 and Windows Media Audio input plug-ins. Both are built
// from this file; CDZ_DSHOW_WMA or CDZ_DSHOW_MP3 picks the texts. Decoding is FFmpeg's, through
// the shared input player.
#include "InputPlugin.h"

namespace {
#if defined(CDZ_DSHOW_WMA)
const cdz::InputTexts kTexts = {
    "Cadenzo Windows Media Audio Player v1.1",
    "WMA\0Windows Media Audio file (*.WMA)\0",
    "About Cadenzo WMA Player",
    "Windows Media Audio Player (part of Cadenzo)",
};
#elif defined(CDZ_DSHOW_MP3)
const cdz::InputTexts kTexts = {
    "Cadenzo MP3 Player v1.1",
    "MP3\0MPEG layer 3 file (*.MP3)\0",
    "About Cadenzo MP3 Player",
    "Direct Show MP3 Player (part of Cadenzo)",
};
#else
#error "define CDZ_DSHOW_WMA or CDZ_DSHOW_MP3"
#endif
}  // namespace

CDZ_PLUGIN_EXPORT In_Module* winampGetInModule2(void) { return cdz::InputModule(kTexts); }
