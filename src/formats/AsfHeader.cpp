/*
 * Reads the header object at the start of a file and walks the objects inside it. From one object
 * it takes the play duration, preroll, flags and maximum bitrate; from the first audio stream
 * object it takes the channel count, sample rate and bytes per second. ReadAsfHeader fills
 * TAsfHeaderInfo, and DurationMs turns its values into milliseconds. Each object is found through
 * its 24-byte header, whose size field both advances the walk and is checked against the header
 * object's declared end, so no read goes past the header or the file.
 */
#include "formats/AsfHeader.h"

#include <QFile>
#include <QtEndian>
#include <cstring>

#include "core/FileNames.h"

namespace {

// GUIDs as stored (the first three groups little-endian).
constexpr unsigned char kHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr unsigned char kFilePropertiesObject[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                     0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr unsigned char kStreamPropertiesObject[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                                       0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr unsigned char kAudioMedia[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                           0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

constexpr int kObjectHeaderSize = 24;       // GUID + 64-bit size
constexpr int kHeaderObjectSize = 30;       // + object count (32) + two reserved bytes
constexpr int kFilePropertiesSize = 104;    // the whole object
constexpr int kStreamTypeSpecificAt = 78;   // offset of the type-specific data in the object
constexpr int kWaveFormatMin = 16;          // up to wBlockAlign + wBitsPerSample
// Caps the walk even when the header declares a larger object count.
constexpr uint32_t kMaxObjects = 4096;

// True when the 16 bytes at offset at match guid; a buffer too short yields false rather than a
// read past its end.
bool Is(const QByteArray& data, int at, const unsigned char (&guid)[16]) {
  return data.size() >= at + 16 && std::memcmp(data.constData() + at, guid, 16) == 0;
}
// Reads a little-endian T at offset at with no bound check, so callers must first make sure the
// bytes exist.
template <typename T>
T Le(const QByteArray& data, int at) {
  return qFromLittleEndian<T>(data.constData() + at);
}

}  // namespace

int64_t TAsfHeaderInfo::DurationMs() const {
  if (!HasFileProperties) return -1;
  // PlayDuration is in 100 ns units, so dividing by 10000 gives milliseconds. For example,
  // 30000000 gives 3000, and a Preroll of 1000 leaves 2000. A negative result is clamped to 0.
  const int64_t ms = static_cast<int64_t>(PlayDuration / 10000) - static_cast<int64_t>(Preroll);
  return ms < 0 ? 0 : ms;
}

bool ReadAsfHeader(const QString& path, TAsfHeaderInfo& info) {
  // Reset first, so a failed or partial read leaves no values from an earlier call.
  info = {};
  QFile file(path);
  if (!OpenPathFile(file, path)) return false;
  const qint64 fileSize = file.size();
  const QByteArray head = file.read(kHeaderObjectSize);
  if (head.size() != kHeaderObjectSize || !Is(head, 0, kHeaderObject)) return false;
  const uint64_t headerSize = Le<quint64>(head, 16);
  const uint32_t count = Le<quint32>(head, 24);
  // The declared header must at least cover its own 30 bytes and must fit in the file; headerEnd
  // then bounds every object below.
  if (headerSize < kHeaderObjectSize || headerSize > static_cast<uint64_t>(fileSize)) return false;
  const qint64 headerEnd = static_cast<qint64>(headerSize);

  qint64 pos = kHeaderObjectSize;
  // Stops at the declared count, at kMaxObjects, or when fewer than 24 bytes remain before
  // headerEnd. A failed seek or short read ends the walk but keeps what was already found.
  for (uint32_t i = 0; i < count && i < kMaxObjects && pos + kObjectHeaderSize <= headerEnd; ++i) {
    if (!file.seek(pos)) break;
    const QByteArray object = file.read(kObjectHeaderSize);
    if (object.size() != kObjectHeaderSize) break;
    const uint64_t size = Le<quint64>(object, 16);
    // An object smaller than its own header would not advance pos, and one larger than the rest of
    // the header would step past headerEnd; either ends the walk.
    if (size < kObjectHeaderSize || size > static_cast<uint64_t>(headerEnd - pos)) break;
    if (Is(object, 0, kFilePropertiesObject) && size >= kFilePropertiesSize) {
      // The object header already read is joined to the rest of the fixed 104 bytes, so body
      // offsets count from the object's start.
      const QByteArray body = object + file.read(kFilePropertiesSize - kObjectHeaderSize);
      if (body.size() == kFilePropertiesSize) {
        info.HasFileProperties = true;
        info.PlayDuration = Le<quint64>(body, 64);
        info.Preroll = Le<quint64>(body, 80);
        info.Flags = Le<quint32>(body, 88);
        info.MaxBitrate = Le<quint32>(body, 100);
      }
    } else if (Is(object, 0, kStreamPropertiesObject) && !info.HasAudioStream &&
               size >= kStreamTypeSpecificAt + kWaveFormatMin) {
      // Only the first stream object is taken whose stream type at offset 24 is kAudioMedia and
      // whose type-specific length at 64 covers the 16 wave-format bytes read.
      const QByteArray body = object + file.read(kStreamTypeSpecificAt + kWaveFormatMin - kObjectHeaderSize);
      if (body.size() == kStreamTypeSpecificAt + kWaveFormatMin && Is(body, kObjectHeaderSize, kAudioMedia) &&
          Le<quint32>(body, 64) >= kWaveFormatMin) {
        info.HasAudioStream = true;
        // Offsets within the wave-format bytes that start at 78: channels at +2, sample rate at
        // +4, average bytes per second at +8.
        info.Channels = Le<quint16>(body, kStreamTypeSpecificAt + 2);
        info.SampleRate = Le<quint32>(body, kStreamTypeSpecificAt + 4);
        info.AudioBytesPerSecond = Le<quint32>(body, kStreamTypeSpecificAt + 8);
      }
    }
    // Advancing by the declared size lands on the next object even when the current one was only
    // partly read.
    pos += static_cast<qint64>(size);
  }
  // Success needs at least one of the two objects.
  return info.HasFileProperties || info.HasAudioStream;
}
