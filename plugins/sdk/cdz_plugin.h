/* Cadenzo player plug-in interface.
 *
 * Player plug-ins are shared objects in Cadenzo's plug-in folder, named by kind:
 *   in_<name>.so   input (decoder)      exports  In_Module* winampGetInModule2(void)
 *   out_<name>.so  output (sound)       exports  Out_Module* winampGetOutModule(void)
 *   dsp_<name>.so  sample processing    exports  winampDSPHeader* winampDSPGetHeader2(void)
 *   vis_<name>.so  visualisation        exports  winampVisHeader* winampVisGetHeader(void)
 *   gen_<name>.so  general purpose      exports  winampGeneralPurposePlugin* winampGetGeneralPurposePlugin(void)
 * The prefix is matched ignoring case; files without "_" or with another extension are ignored.
 *
 * The structures keep the names, field order and meaning of the classic Winamp 2 plug-in
 * interface, with these differences, which make them safe on a 64-bit Unix host:
 * - Every top-level structure (the modules and headers the getters return, and cdz_host) starts
 *   with abi_version and struct_size. abi_version is the major version, CDZ_PLUGIN_ABI_VERSION of
 *   the header it was built with: a host loads plug-ins of its own major version only.
 *   struct_size is sizeof the structure as that header declared it. Within one major version
 *   structures only grow, at their end; whoever reads a structure made by the other side uses a
 *   field only when that side's struct_size covers it (CDZ_HAS_FIELD). So a host takes an older
 *   plug-in of its major version, and a plug-in tells which host services exist. A structure
 *   smaller than its first layout of the major version (CDZ_..._BASE_SIZE) is refused.
 * - Window handles are opaque (cdz_hwnd). A plug-in talks to the window it was given through
 *   the host's send and post functions (cdz_host), with the classic message numbers.
 * - Every buffer handed across carries its size in bytes. Strings are UTF-8, NUL-terminated.
 * - The host fills a `host` field with its services before the first call into the plug-in.
 *
 * Threads (a note for plug-in writers):
 * - The host calls every module function from its main thread, one call at a time, except
 *   where a function says otherwise.
 * - An input plug-in decodes on a thread of its own, started in Play and ended in Stop (Stop
 *   returns only after the thread has ended). That thread, and only that thread, calls the
 *   host's callbacks in In_Module (SetInfo, dsp_isactive, dsp_dosamples, SA..., VSA...) and the
 *   output's CanWrite, Write, Flush, IsPlaying and GetOutputTime/GetWrittenTime. The main thread
 *   may call the output's GetOutputTime/GetWrittenTime, SetVolume, SetPan and Pause meanwhile:
 *   outputs guard their state.
 * - Plug-in functions must not throw C++ exceptions or longjmp across the interface.
 *
 * Ownership: strings and structures a plug-in returns (descriptions, FileExtensions, modules)
 * belong to the plug-in and live until it is unloaded. Pointers the host passes in live only
 * during the call unless a field says otherwise.
 */
#ifndef CDZ_PLUGIN_H
#define CDZ_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDZ_PLUGIN_ABI_VERSION 2

/* True when the structure at ptr (of type type, made by the other side) has field. */
#ifdef __cplusplus
#define CDZ_HAS_FIELD(ptr, type, field)                          \
  ((ptr) != nullptr && (ptr)->struct_size > 0 &&                 \
   static_cast<size_t>((ptr)->struct_size) >= offsetof(type, field) + sizeof(static_cast<type*>(nullptr)->field))
#else
#define CDZ_HAS_FIELD(ptr, type, field) \
  ((ptr) != NULL && (ptr)->struct_size > 0 && (size_t)(ptr)->struct_size >= offsetof(type, field) + sizeof(((type*)0)->field))
#endif

/* Classic module versions, kept in the version fields. */
#define IN_VER 0x100
#define OUT_VER 0x10
#define DSP_HDRVER 0x20
#define VIS_HDRVER 0x101
#define GPPHDR_VER 0x10

/* An opaque window: what plug-ins take for Winamp's main window, or a dialog parent. */
typedef struct cdz_window* cdz_hwnd;
/* An opaque library handle (what the host got from dlopen). */
typedef void* cdz_hinstance;

/* Messages a plug-in may send or post to hMainWindow. */
#define CDZ_WM_COMMAND 273   /* wparam: command id (40045 play, 40046 pause, 40047 stop, 40048 next, 40044 previous...) */
#define CDZ_WM_USER 1024     /* lparam: request id, wparam: its argument; the answer is send's result */
#define CDZ_WM_ENDOFTRACK 1026 /* WM_USER + 2, both parameters 0: the track has played out (post it) */
/* WM_USER + 3, both parameters 0: the decoder has written its last block and the output is
 * playing what it holds (post it once each time decoding reaches the end, before waiting for
 * IsPlaying to answer 0). Optional: it lets the host start the next track in time for it to
 * follow without a gap. */
#define CDZ_WM_DECODED 1027

/* WM_USER requests (lparam) whose wparam or answer is a text. */
#define CDZ_IPC_GETVERSION 0
#define CDZ_IPC_STARTPLAY 100
#define CDZ_IPC_DELETE 101
#define CDZ_IPC_ISPLAYING 104
#define CDZ_IPC_GETOUTPUTTIME 105
#define CDZ_IPC_JUMPTOTIME 106
#define CDZ_IPC_WRITEPLAYLIST 120
#define CDZ_IPC_SETPLAYLISTPOS 121
#define CDZ_IPC_SETVOLUME 122
#define CDZ_IPC_SETPANNING 123
#define CDZ_IPC_GETLISTLENGTH 124
#define CDZ_IPC_GETLISTPOS 125
#define CDZ_IPC_GETINFO 126
#define CDZ_IPC_SETSKIN 200 /* wparam: const char* skin name */
#define CDZ_IPC_GETSKIN 201 /* wparam: 0 or a cdz_text_buffer* that receives the skins folder; answer: const char* skin name */
#define CDZ_IPC_GETPLAYLISTFILE 211  /* wparam: index; answer: const char* path or 0 */
#define CDZ_IPC_GETPLAYLISTTITLE 212 /* wparam: index; answer: const char* title or 0 */
/* Texts answered by 201, 211 and 212 are owned by the host and valid until the next such
 * request from any plug-in. */

/* A buffer the host writes a text into: at most size bytes including the NUL. */
typedef struct cdz_text_buffer {
  char* text;
  int size;
} cdz_text_buffer;

/* Message box flags for cdz_host.message_box. */
#define CDZ_MB_OK 0
#define CDZ_MB_ICONINFORMATION 0x40

/* Services of the host. Filled by the host into every module's `host` field; lives as long as
 * the plug-in is loaded. Every function may be called from any thread. */
typedef struct cdz_host {
  int abi_version;
  int struct_size; /* sizeof(cdz_host) of the host's header */
  /* Delivers a message to wnd and returns its answer. From a thread other than the host's main
   * thread the caller waits until the main thread has handled it. */
  intptr_t (*send)(cdz_hwnd wnd, unsigned int msg, uintptr_t wparam, intptr_t lparam);
  /* Queues a message for wnd and returns at once. 1 when queued, 0 for an unknown window. */
  int (*post)(cdz_hwnd wnd, unsigned int msg, uintptr_t wparam, intptr_t lparam);
  /* Shows a message box over parent and waits for it (on the main thread); returns the button. */
  int (*message_box)(cdz_hwnd parent, const char* text, const char* caption, unsigned int flags);
  /* Copies the setting key of section (the program's settings file) into buf (size bytes
   * including the NUL). Returns the length of the value, or -1 when the key is not set (buf then
   * holds ""). A value longer than buf is cut at a character boundary. */
  int (*config_string)(const char* section, const char* key, char* buf, int size);
  /* Copies the path of the file the input plug-in is playing now into buf (size bytes including
   * the NUL); returns its length, or -1 when nothing plays. Outputs use it to name what they write. */
  int (*playing_file)(char* buf, int size);
  /* Tells the host why the call that is failing failed, in words for the user (UTF-8): an output
   * whose Open fails says why there is no sound ("cannot connect to the PulseAudio server
   * (Connection refused)"). Call it before returning the failure; the host names the plug-in
   * when it shows the text. */
  void (*report_error)(const char* text);
} cdz_host;

struct Out_Module;

/* ---- input plug-ins ---- */
typedef struct In_Module {
  int abi_version;        /* CDZ_PLUGIN_ABI_VERSION */
  int struct_size;        /* sizeof(In_Module) */
  int version;            /* IN_VER */
  const char* description;
  cdz_hwnd hMainWindow;   /* host fills */
  cdz_hinstance hDllInstance; /* host fills */
  /* Pairs of NUL-terminated strings: "MP3;MP2" then "MPEG audio file (*.MP3;*.MP2)", ..., ending
   * with an empty string. The host reads at most 10240 bytes. */
  const char* FileExtensions;
  int is_seekable;
  int UsesOutputPlug;

  void (*Config)(cdz_hwnd hwndParent);
  void (*About)(cdz_hwnd hwndParent);
  void (*Init)(void);
  void (*Quit)(void);
  /* Title and length of file (NULL or "" = the file playing or played last). title receives at
   * most title_size bytes including the NUL; length_in_ms receives the length or stays as it was.
   * Either may be NULL. */
  void (*GetFileInfo)(const char* file, char* title, int title_size, int* length_in_ms);
  int (*InfoBox)(const char* file, cdz_hwnd hwndParent);
  /* Nonzero when the plug-in claims file regardless of its extension. */
  int (*IsOurFile)(const char* file);
  /* Opens file, opens outMod and starts the decoding thread. 0 = playing; nonzero = failed, and
   * nothing is left open or running. */
  int (*Play)(const char* file);
  void (*Pause)(void);
  void (*UnPause)(void);
  int (*IsPaused)(void);
  /* Ends the decoding thread, closes outMod and frees everything Play made. Safe when idle. */
  void (*Stop)(void);
  int (*GetLength)(void);      /* ms of the file opened last; 0 before any */
  int (*GetOutputTime)(void);  /* ms of audio heard so far */
  void (*SetOutputTime)(int time_in_ms); /* seek request, carried out by the decoding thread */
  void (*SetVolume)(int volume); /* 0..255; -666 = apply the output's current volume */
  void (*SetPan)(int pan);       /* -128..128 */

  /* Host callbacks, filled by the host; called only from the decoding thread. */
  void (*SAVSAInit)(int maxlatency_in_ms, int srate);
  void (*SAVSADeInit)(void);
  /* data: bytes bytes of interleaved PCM (nch channels, bps bits). */
  void (*SAAddPCMData)(const void* data, int bytes, int nch, int bps, int timestamp);
  int (*SAGetMode)(void);
  void (*SAAdd)(const void* data, int bytes, int timestamp, int csa);
  void (*VSAAddPCMData)(const void* data, int bytes, int nch, int bps, int timestamp);
  int (*VSAGetMode)(int* specNch, int* waveNch);
  /* data: bytes bytes of ready-made spectrum and waveform data (2 x 576 + 2 x 576). */
  void (*VSAAdd)(const void* data, int bytes, int timestamp);
  void (*VSASetInfo)(int nch, int srate);
  int (*dsp_isactive)(void);
  /* Processes numsamples frames of 16-bit interleaved PCM in place and returns the new frame
   * count. capacity_bytes is the size of the buffer behind samples; the result never needs more. */
  int (*dsp_dosamples)(short* samples, int numsamples, int bps, int nch, int srate, int capacity_bytes);
  void (*EQSet)(int on, const char data[10], int preamp);
  /* bitrate kbit/s, srate kHz, stereo channel count; -1 leaves a value unchanged. */
  void (*SetInfo)(int bitrate, int srate, int stereo, int synched);

  struct Out_Module* outMod; /* host fills before Play */
  const cdz_host* host;      /* host fills before Init */
} In_Module;

/* ---- output plug-ins ---- */
typedef struct Out_Module {
  int abi_version;
  int struct_size;        /* sizeof(Out_Module) */
  int version;            /* OUT_VER */
  const char* description;
  int id;
  cdz_hwnd hMainWindow;   /* host fills */
  cdz_hinstance hDllInstance; /* host fills */
  void (*Config)(cdz_hwnd hwndParent);
  void (*About)(cdz_hwnd hwndParent);
  void (*Init)(void);
  void (*Quit)(void);
  /* Returns the latency in ms, or a negative value when the output cannot open (say why through
   * host->report_error). Playback starts once the first data is written, without waiting for the
   * buffer to fill: an input writes only while CanWrite has room for a whole block. */
  int (*Open)(int samplerate, int numchannels, int bitspersamp, int bufferlenms, int prebufferms);
  void (*Close)(void);
  /* Takes len bytes (len <= the last CanWrite answer). 0 = taken, 1 = not now. */
  int (*Write)(const char* buf, int len);
  int (*CanWrite)(void);   /* bytes that Write would take now */
  int (*IsPlaying)(void);  /* nonzero while written audio has not been heard yet */
  int (*Pause)(int pause); /* returns the previous pause state */
  void (*SetVolume)(int volume); /* 0..255, -666 = apply the current volume again */
  void (*SetPan)(int pan);       /* -128..128 */
  void (*Flush)(int t);          /* drop what is buffered; output time continues from t ms */
  int (*GetOutputTime)(void);    /* ms heard since Open (or the last Flush time) */
  int (*GetWrittenTime)(void);   /* ms written since Open (or the last Flush time) */
  const cdz_host* host;          /* host fills before Init */
  int flags;                     /* CDZ_OUT_... */
} Out_Module;

/* Out_Module.flags: the output plays to a device, so the host may keep it open from the end of
 * one track to the next of the same format; what is written after the last track's samples is
 * heard right after them (gapless playback). Outputs that write a file per track leave it off. */
#define CDZ_OUT_GAPLESS 1

/* ---- DSP plug-ins ---- */
typedef struct winampDSPModule {
  const char* description;
  cdz_hwnd hwndParent;        /* host fills */
  cdz_hinstance hDllInstance; /* host fills */
  void (*Config)(struct winampDSPModule* this_mod);
  int (*Init)(struct winampDSPModule* this_mod); /* 0 = ready */
  /* Called on the decoding thread: processes numsamples frames in place and returns the new
   * frame count; the frames must fit in capacity_bytes. */
  int (*ModifySamples)(struct winampDSPModule* this_mod, short* samples, int numsamples, int bps, int nch,
                       int srate, int capacity_bytes);
  void (*Quit)(struct winampDSPModule* this_mod);
  void* userData;
  const cdz_host* host; /* host fills */
} winampDSPModule;

typedef struct winampDSPHeader {
  int abi_version;
  int struct_size; /* sizeof(winampDSPHeader) */
  int version; /* DSP_HDRVER */
  const char* description;
  winampDSPModule* (*getModule)(int index); /* NULL past the last module */
} winampDSPHeader;

/* ---- visualisation plug-ins ---- */
typedef struct winampVisModule {
  const char* description;
  cdz_hwnd hwndParent;        /* host fills */
  cdz_hinstance hDllInstance; /* host fills */
  int sRate;
  int nCh;
  int latencyMs;
  int delayMs;
  int spectrumNch;
  int waveformNch;
  unsigned char spectrumData[2][576];
  unsigned char waveformData[2][576];
  void (*Config)(struct winampVisModule* this_mod);
  int (*Init)(struct winampVisModule* this_mod); /* 0 = ready; called on the main thread */
  int (*Render)(struct winampVisModule* this_mod); /* called on the host's render thread */
  void (*Quit)(struct winampVisModule* this_mod);
  void* userData;
  const cdz_host* host; /* host fills */
} winampVisModule;

typedef struct winampVisHeader {
  int abi_version;
  int struct_size; /* sizeof(winampVisHeader) */
  int version; /* VIS_HDRVER */
  const char* description;
  winampVisModule* (*getModule)(int index);
} winampVisHeader;

/* ---- general-purpose plug-ins ---- */
typedef struct winampGeneralPurposePlugin {
  int abi_version;
  int struct_size; /* sizeof(winampGeneralPurposePlugin) */
  int version; /* GPPHDR_VER */
  const char* description;
  int (*init)(void); /* 0 = ready */
  void (*config)(void);
  void (*quit)(void);
  cdz_hwnd hwndParent;        /* host fills */
  cdz_hinstance hDllInstance; /* host fills */
  const cdz_host* host;       /* host fills */
} winampGeneralPurposePlugin;

/* The first layouts of this major version: the smallest struct_size a reader accepts. */
#define CDZ_HOST_BASE_SIZE (offsetof(cdz_host, report_error) + sizeof(void (*)(const char*)))
#define CDZ_IN_MODULE_BASE_SIZE (offsetof(In_Module, host) + sizeof(const cdz_host*))
#define CDZ_OUT_MODULE_BASE_SIZE (offsetof(Out_Module, flags) + sizeof(int))
#define CDZ_DSP_HEADER_BASE_SIZE (offsetof(winampDSPHeader, getModule) + sizeof(void*))
#define CDZ_VIS_HEADER_BASE_SIZE (offsetof(winampVisHeader, getModule) + sizeof(void*))
#define CDZ_GEN_PLUGIN_BASE_SIZE (offsetof(winampGeneralPurposePlugin, host) + sizeof(const cdz_host*))

#ifdef __cplusplus
}
#endif

#endif /* CDZ_PLUGIN_H */
