/*
 * Builds and parses the hand-over frame. EncodeInstanceFrame writes the payload first: the
 * argument count, each argument as length plus UTF-8 bytes, and then the working folder. It then
 * puts the magic and the payload length in front. DecodeInstanceFrame checks that header and
 * passes the payload to DecodePayload, which reads it through TPayloadReader, a cursor that fails
 * rather than read past the end.
 */
#include "core/InstanceWire.h"

#include <QtEndian>
#include <cstring>

namespace InstanceWire {
namespace {
// Appends v as four big-endian bytes, so 258 becomes 00 00 01 02.
void PutU32(QByteArray* out, std::uint32_t v) {
  char b[4];
  qToBigEndian(v, b);
  out->append(b, 4);
}

// Forward-only cursor: p_ and left_ always move together, so left_ is the count of unread bytes
// and every read is checked against it.
class TPayloadReader {
 public:
  explicit TPayloadReader(const QByteArray& data) : p_(data.constData()), left_(data.size()) {}
  bool U32(std::uint32_t* v) {
    if (left_ < 4) return false;
    *v = qFromBigEndian<std::uint32_t>(p_);
    p_ += 4;
    left_ -= 4;
    return true;
  }
  // A length-prefixed UTF-8 string; invalid UTF-8 (it does not survive a round trip) fails.
  bool String(QString* s) {
    std::uint32_t len = 0;
    // The length is checked against the remaining bytes before copying, so a forged length such as
    // 0xFFFFFFFF with 10 bytes left fails instead of reading past the buffer.
    if (!U32(&len) || len > static_cast<std::uint64_t>(left_)) return false;
    const QByteArray bytes(p_, static_cast<qsizetype>(len));
    p_ += len;
    left_ -= len;
    *s = QString::fromUtf8(bytes);
    return s->toUtf8() == bytes;
  }
  bool AtEnd() const { return left_ == 0; }

 private:
  const char* p_;
  qsizetype left_;
};

bool DecodePayload(const QByteArray& payload, QStringList* args, QString* workDir) {
  TPayloadReader r(payload);
  std::uint32_t count = 0;
  // Each argument takes at least its 4-byte length, so a count the payload cannot hold is
  // rejected before anything is reserved.
  if (!r.U32(&count) || count > kMaxArguments || count > static_cast<std::uint64_t>(payload.size()) / 4)
    return false;
  // The reserve is bounded because count has already passed both limits, so at most kMaxArguments
  // entries are reserved.
  args->reserve(static_cast<qsizetype>(count));
  for (std::uint32_t i = 0; i < count; ++i) {
    QString a;
    if (!r.String(&a)) return false;
    args->append(a);
  }
  // The working folder is the last string, and AtEnd rejects any bytes after it.
  return r.String(workDir) && r.AtEnd();
}
}  // namespace

QByteArray EncodeInstanceFrame(const QStringList& args, const QString& workDir) {
  // A list that is too long is refused before any encoding work.
  if (static_cast<std::uint64_t>(args.size()) > kMaxArguments) return {};
  QByteArray payload;
  PutU32(&payload, static_cast<std::uint32_t>(args.size()));
  auto putString = [&payload](const QString& s) {
    const QByteArray u = s.toUtf8();
    PutU32(&payload, static_cast<std::uint32_t>(u.size()));
    payload.append(u);
    // The size is checked after each append, so encoding stops at the first string that pushes the
    // payload past kMaxPayloadBytes; the empty result means there is no frame to send.
    return payload.size() <= static_cast<qsizetype>(kMaxPayloadBytes);
  };
  for (const QString& a : args)
    if (!putString(a)) return {};
  if (!putString(workDir)) return {};
  // Header is 4 magic bytes plus the 4-byte payload length, matching kHeaderBytes of 8.
  QByteArray frame(kMagic, 4);
  PutU32(&frame, static_cast<std::uint32_t>(payload.size()));
  frame.append(payload);
  return frame;
}

bool DecodeInstanceFrame(const QByteArray& frame, QStringList* args, QString* workDir) {
  if (frame.size() < kHeaderBytes || std::memcmp(frame.constData(), kMagic, 4) != 0) return false;
  const std::uint32_t len = qFromBigEndian<std::uint32_t>(frame.constData() + 4);
  // The stated length must respect the cap and equal the bytes after the header exactly: a 27-byte
  // frame that states 20 has 19 payload bytes and fails.
  if (len > kMaxPayloadBytes || frame.size() - kHeaderBytes != static_cast<qsizetype>(len)) return false;
  return DecodePayload(frame.mid(kHeaderBytes), args, workDir);
}
}  // namespace InstanceWire
