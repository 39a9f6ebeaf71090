#pragma once
// The windows plug-ins talk to, and the services of the host (cdz_host).
//
// MainWindow and SimWindow are two opaque handles; what plug-ins send or post to them reaches
// the engine's window procedure on the main thread (a send from another thread waits for it).
// Handles the host did not give out answer 0. Without an engine every message answers 0.
#include <QByteArray>
#include <cstdint>

#include "cdz_plugin.h"

cdz_hwnd HostMainWindow();
cdz_hwnd HostSimWindow();
bool IsHostWindow(cdz_hwnd wnd);

// The functions behind cdz_host (any thread).
intptr_t HostSend(cdz_hwnd wnd, unsigned int msg, uintptr_t wparam, intptr_t lparam);
int HostPost(cdz_hwnd wnd, unsigned int msg, uintptr_t wparam, intptr_t lparam);
int HostMessageBox(cdz_hwnd parent, const char* text, const char* caption, unsigned int flags);
int HostConfigString(const char* section, const char* key, char* buf, int size);
int HostPlayingFile(char* buf, int size);
void HostReportError(const char* text);

// Copies the UTF-8 text into buf (size bytes including the NUL), cut at a character boundary,
// and returns the text's whole length in bytes.
int CopyTextToBuffer(const QByteArray& text, char* buf, int size);
