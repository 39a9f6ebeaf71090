/*
 * Implements the host side of the plug-in ABI. A constant cdz_host table gives plug-ins function
 * pointers for sending and posting messages to two fixed window handles, showing a message box,
 * reading configuration strings and the playing file, and reporting errors. A send runs on the
 * main thread and waits for its answer. A post is queued to the main thread, tagged with the
 * engine's play generation, so that DeliverPosted can drop end-of-track and decoded messages whose
 * generation has changed since they were posted. Both routes end in TWAPluginEngine::SendToWindow.
 * Configuration reads look in the engine's override table, under its mutex, before the settings
 * file.
 */
#include "playback/HostWindow.h"

#include <QString>
#include <cstring>

#include "Comps/DialogService.h"
#include "Comps/MainThread.h"
#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "playback/OutputProxy.h"
#include "playback/WAPluginEngineImpl.h"

// The handles given out are the addresses of the two instances below, and IsHostWindow compares
// only those addresses, so id is never read here.
struct cdz_window {
  int id;
};

namespace {
cdz_window gMainWindow{1};
cdz_window gSimWindow{2};

// Aggregate initialisation in cdz_host's field order: the ABI version, the table's own size in
// bytes, then the six host functions.
const cdz_host gHost = {CDZ_PLUGIN_ABI_VERSION, static_cast<int>(sizeof(cdz_host)), HostSend, HostPost,
                        HostMessageBox,         HostConfigString, HostPlayingFile, HostReportError};

// Upper-casing makes lookups ignore case, and the newline keeps section and key apart: ("Out",
// "Dev") gives "OUT\nDEV". SetConfigOverride and HostConfigString both build their keys here.
QString OverrideKey(const QString& section, const QString& key) {
  return section.toUpper() + QLatin1Char('\n') + key.toUpper();
}

// A posted message reaches the window here, on the main thread.
void DeliverPosted(unsigned msg, uintptr_t wparam, intptr_t lparam, uint64_t generation) {
  TWAPluginEngine* engine = TWAPluginEngine::Instance();
  if (!engine) return;
  // generation was read when the message was posted. If playGeneration differs now, the track it
  // belongs to is no longer the one playing, so its end or decoded notice must not reach the
  // player.
  if ((msg == CDZ_WM_ENDOFTRACK || msg == CDZ_WM_DECODED) && generation != engine->Impl()->playGeneration.load()) {
    Trace(TraceCat::Player, "Winamp sim - End of track message of a stopped track dropped.");
    return;
  }
  engine->SendToWindow(msg, wparam, lparam);
}
}  // namespace

const cdz_host* PluginHost() { return &gHost; }
cdz_hwnd HostMainWindow() { return &gMainWindow; }
cdz_hwnd HostSimWindow() { return &gSimWindow; }
bool IsHostWindow(cdz_hwnd wnd) { return wnd == &gMainWindow || wnd == &gSimWindow; }

int CopyTextToBuffer(const QByteArray& text, char* buf, int size) {
  if (buf && size > 0) {
    // At most size − 1 bytes are copied, leaving room for the NUL.
    int n = std::min<int>(static_cast<int>(text.size()), size - 1);
    // Never cut a UTF-8 sequence: back off to the start of the character at the cut.
    if (n < text.size())
      while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buf, text.constData(), static_cast<size_t>(n));
    buf[n] = '\0';
  }
  // The full length is returned even after a cut, so a result ≥ size tells the caller the buffer
  // was too small.
  return static_cast<int>(text.size());
}

intptr_t HostSend(cdz_hwnd wnd, unsigned int msg, uintptr_t wparam, intptr_t lparam) {
  // Unknown handles, or no engine, answer 0 without a trip to the main thread.
  if (!IsHostWindow(wnd) || !TWAPluginEngine::Instance()) return 0;
  intptr_t answer = 0;
  RunOnMainThread([&] {
    // The engine is looked up again on the main thread because it may have gone while the call
    // waited.
    if (TWAPluginEngine* engine = TWAPluginEngine::Instance()) answer = engine->SendToWindow(msg, wparam, lparam);
  });
  return answer;
}

int HostPost(cdz_hwnd wnd, unsigned int msg, uintptr_t wparam, intptr_t lparam) {
  TWAPluginEngine* engine = TWAPluginEngine::Instance();
  if (!IsHostWindow(wnd) || !engine) return 0;
  // The generation is taken on the caller's thread at post time, which is what DeliverPosted later
  // compares against.
  const uint64_t generation = engine->Impl()->playGeneration.load();
  PostToMainThread([=] { DeliverPosted(msg, wparam, lparam, generation); });
  // 1 means queued, even when DeliverPosted later drops the message.
  return 1;
}

int HostMessageBox(cdz_hwnd parent, const char* text, const char* caption, unsigned int flags) {
  (void)parent, (void)caption;
  if (!TWAPluginEngine::Instance()) return 0;
  // Only the information-icon flag changes the dialog kind. Parent and caption are ignored, and
  // there is always a single OK button.
  const TMsgDlgType kind = (flags & CDZ_MB_ICONINFORMATION) ? mtInformation : mtCustom;
  return MessageDialog(QString::fromUtf8(text ? text : ""), kind, Btn(mbOK));
}

int HostConfigString(const char* section, const char* key, char* buf, int size) {
  // The buffer is emptied first, so it holds an empty string on every −1 return.
  if (buf && size > 0) buf[0] = '\0';
  TWAPluginEngine* engine = TWAPluginEngine::Instance();
  if (!engine || !section || !key) return -1;
  const QString sec = QString::fromUtf8(section);
  const QString k = QString::fromUtf8(key);
  {
    TWAPluginEngine::TImpl* d = engine->Impl();
    std::lock_guard<std::mutex> lock(d->overridesMutex);
    // An override wins over the settings file. The lock ends with this block, before the file is
    // opened.
    auto it = d->configOverrides.constFind(OverrideKey(sec, k));
    if (it != d->configOverrides.constEnd()) return CopyTextToBuffer(it.value().toUtf8(), buf, size);
  }
  std::unique_ptr<IniFile> ini = OpenSettingsFile();
  if (!ini) return -1;
  const std::optional<QString> value = ini->Value(sec, k);
  if (!value) return -1;
  return CopyTextToBuffer(value->toUtf8(), buf, size);
}

void HostReportError(const char* text) {
  const QString why = QString::fromUtf8(text ? text : "");
  Trace(TraceCat::Player, QStringLiteral("Plug-in reports: ") + why);
  OutputProxy::ReportError(why);
}

int HostPlayingFile(char* buf, int size) {
  // As in HostConfigString, the buffer is emptied first so every −1 return leaves it empty.
  if (buf && size > 0) buf[0] = '\0';
  TWAPluginEngine* engine = TWAPluginEngine::Instance();
  if (!engine) return -1;
  const QString path = engine->PlayingPath();
  if (path.isEmpty()) return -1;
  return CopyTextToBuffer(EncodePath(path), buf, size);  // the name's own bytes
}

// ---- the engine's window ----------------------------------------------------------------

cdz_hwnd TWAPluginEngine::MainWindow() const { return HostMainWindow(); }
cdz_hwnd TWAPluginEngine::SimWindow() const { return HostSimWindow(); }
cdz_hwnd TWAPluginEngine::DialogParent() const { return d_->dialogParent; }
void TWAPluginEngine::SetDialogParent(cdz_hwnd parent) { d_->dialogParent = parent; }
void TWAPluginEngine::SetWindowProc(TWindowProc proc) { d_->windowProc = std::move(proc); }

intptr_t TWAPluginEngine::SendToWindow(unsigned msg, uintptr_t wparam, intptr_t lparam) {
  // End of track is handled here and then still passed on to the window procedure; the decoded
  // message below is answered here and stops.
  if (msg == CDZ_WM_ENDOFTRACK) {
    Trace(TraceCat::Player, "Winamp sim - End of track message.");
    EndOfTrack();
  }
  if (msg == CDZ_WM_DECODED) {  // ours alone: not passed on as a Winamp message
    Trace(TraceCat::Player, "Winamp sim - Track decoded message.");
    if (OnTrackDecoded) OnTrackDecoded();
    return 0;
  }
  // The procedure may replace itself or the engine may go while it runs: call a copy.
  const TWindowProc proc = d_->windowProc;
  return proc ? proc(msg, wparam, lparam) : 0;
}

void TWAPluginEngine::SetConfigOverride(const QString& section, const QString& key, const QString& value) {
  // The mutex is needed because HostConfigString may read the table from any thread.
  std::lock_guard<std::mutex> lock(d_->overridesMutex);
  d_->configOverrides.insert(OverrideKey(section, key), value);
}
