// in_ffmpeg: Cadenzo's general input plug-in for Ogg Vorbis, FLAC, Opus, MP4/M4A/AAC, WAV,
// AIFF, Speex, APE, WavPack, Musepack, TrueAudio, MPEG Layer II and DSD files, decoded by FFmpeg
// through the shared input player.
#include "InputPlugin.h"

namespace {
const cdz::InputTexts kTexts = {
    "Cadenzo FFmpeg Player v1.0",
    "OGG;OGA\0Ogg Vorbis (*.OGG;*.OGA)\0"
    "FLAC\0FLAC (*.FLAC)\0"
    "OPUS\0Opus (*.OPUS)\0"
    "M4A;MP4;AAC\0MPEG-4 audio (*.M4A;*.MP4;*.AAC)\0"
    "WAV\0WAV (*.WAV)\0"
    "AIF;AIFF\0AIFF (*.AIF;*.AIFF)\0"
    "SPX\0Speex (*.SPX)\0"
    "APE\0Monkey's Audio (*.APE)\0"
    "WV\0WavPack (*.WV)\0"
    "MPC\0Musepack (*.MPC)\0"
    "TTA\0TrueAudio (*.TTA)\0"
    "MP2\0MPEG Layer II (*.MP2)\0"
    "DSF;DFF\0DSD audio (*.DSF;*.DFF)\0",
    "About Cadenzo FFmpeg Player",
    "FFmpeg Player (part of Cadenzo)",
};
}  // namespace

CDZ_PLUGIN_EXPORT In_Module* winampGetInModule2(void) { return cdz::InputModule(kTexts); }
