#pragma once
// The hand-over frame a later start sends to the running instance (see InstanceManager.h).
//
// Wire format (all integers unsigned 32-bit, big-endian; strings UTF-8):
//   "CDZ1"  payload length  | argument count  (length  bytes) x count  length  working folder
// A frame is rejected when its payload exceeds kMaxPayloadBytes, it carries more than
// kMaxArguments arguments, is truncated, carries bytes after the working folder or invalid
// UTF-8.
//
// Pure functions of their input: no sockets, no global state.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace InstanceWire {
inline constexpr char kMagic[4] = {'C', 'D', 'Z', '1'};
inline constexpr qsizetype kHeaderBytes = 8;  // magic + payload length
inline constexpr std::uint32_t kMaxPayloadBytes = 1024 * 1024;
inline constexpr std::uint32_t kMaxArguments = 10000;

// The whole frame, or an empty array when the payload would exceed what the receiver takes
// (more than kMaxArguments arguments or more than kMaxPayloadBytes).
QByteArray EncodeInstanceFrame(const QStringList& args, const QString& workDir);

// Decodes one complete frame (header and payload, nothing after it). False when the frame is
// malformed; args and workDir are then unspecified.
bool DecodeInstanceFrame(const QByteArray& frame, QStringList* args, QString* workDir);
}  // namespace InstanceWire
