#pragma once
// One running Cadenzo per home. A later start hands its command line to the running instance
// and ends; the running instance decides whether it takes the command line (answer 1) or the
// later start shall come up as a separate instance (answer 0).
//
// Pieces, both in AppPaths::RuntimeDir() and named after a short hash of AppPaths::ConfigDir()
// (so two homes never meet):
//   cadenzo-<hash>.lock  a QLockFile that makes the check itself exclusive: it is held from
//                        "creating mutex." until this start either handed over its command
//                        line or has a listening socket, so two simultaneous starts cannot
//                        both become the first instance;
//   cadenzo-<hash>.sock  the running instance's Unix-domain listening socket (mode 0600).
//                        Both ends check the other's uid (SO_PEERCRED): the server refuses
//                        connections from other users, and a later start sends nothing to a
//                        socket of another user; it treats it as no running instance.
// The runtime folder is private to the user (see AppPaths::RuntimeDirProblem). When none can
// be trusted, each start uses a fresh folder of its own and so runs as a first instance;
// when not even that can be made, starts run without hand-over.
//
// The frame of one hand-over is described in InstanceWire.h. The receiver drops malformed
// frames and answers a complete, well-formed frame with exactly one byte: 1 taken, 0 start
// normally.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "core/InstanceWire.h"

namespace InstanceWire {
inline constexpr int kLockWaitMs = 5000;      // wait for another start's check to finish
inline constexpr int kReplyTimeoutMs = 20000;  // the running instance may still be starting
}  // namespace InstanceWire

// Runs before the application object exists (plain POSIX sockets, no event loop). Returns the
// another-instance flag: true when a running instance took this command line (this process
// then ends at once) or when waiting for the running instance's check timed out. False means
// start normally; when no instance was listening, this process now owns the listening socket
// (served once StartServingInstances is called).
bool CheckForAnotherInstance(const QStringList& args, const QString& workDir);

// After the QApplication exists, on the main thread: serves hand-overs from later starts on
// the main thread's event loop. The handler gets the sender's arguments (the program path
// first) and working folder and returns the answer (1 taken, 0 start normally). Hand-overs
// that arrived earlier wait in the socket's backlog and are served now. Does nothing when
// this process does not own the listening socket.
using TInstanceHandler = std::function<int(const QStringList& args, const QString& workDir)>;
void StartServingInstances(TInstanceHandler handler);

// Closing: removes the socket file (when it is still ours) and closes the socket, so later
// starts find no server and start normally. Connections in progress are dropped unanswered.
void StopServingInstances();

// Where the lock and the socket of the current home live (for diagnostics and tests); empty
// when there is no private runtime folder.
QString InstanceLockPath();
QString InstanceSocketPath();
