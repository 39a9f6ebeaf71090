#include "formats/MP3Manage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "Comps/Trace.h"
#include "core/FileNames.h"
#include "formats/ID3Frames.h"
#include "library/SongData.h"

namespace {

// The longest Layer III frame: 320 kbit/s at 32000 Hz (MPEG-1) or 160 kbit/s at 8000 Hz
// (MPEG-2.5), with padding.
constexpr qint64 kMaxFrameLength = 144 * 320000 / 32000 + 1;
// From the frame start to the end of a LAME tag after a Xing header with every field present:
// header 4, side information 32, "Xing" and flags 8, counts 8, table 100, quality 4, LAME tag 36.
constexpr qint64 kMaxTagReach = 4 + 32 + 8 + 8 + 100 + 4 + 36;
static_assert(TMP3HeaderReader::kSearchPositions - 1 + kMaxFrameLength + 4 <= TMP3HeaderReader::kWindowBytes);
static_assert(TMP3HeaderReader::kSearchPositions - 1 + kMaxTagReach <= TMP3HeaderReader::kWindowBytes);
// The first read: enough for the first frame of most files, so the full window is rarely read.
constexpr qint64 kFirstRead = 16 * 1024;

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// CRC-16 as the LAME tag stores it (polynomial 0x8005, reflected, initial value 0).
uint16_t Crc16(const uint8_t* p, qint64 n) {
  uint16_t crc = 0;
  for (qint64 i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

using TReadAt = std::function<qint64(qint64 offset, char* dest, qint64 length)>;

// Bytes of the file from `base` on, read in at most two pieces (kFirstRead, then up to
// kWindowBytes) and only as far as asked. Get returns null for bytes past the end of the file
// (a short read counts as the end) and past the window.
class TByteWindow {
 public:
  TByteWindow(TReadAt read, qint64 base, qint64 fileSize) : read_(std::move(read)), base_(base), fileSize_(fileSize) {}

  const uint8_t* Get(qint64 rel, qint64 n) {
    if (rel < 0 || n < 0 || rel > TMP3HeaderReader::kWindowBytes - n) return nullptr;
    if (rel + n > Filled() && !Grow(rel + n)) return nullptr;
    return reinterpret_cast<const uint8_t*>(buf_.constData()) + rel;
  }
  qint64 Base() const { return base_; }
  qint64 Filled() const { return buf_.size(); }

  // Moves the start to `base` (at or after the current one), keeping the bytes already read.
  void Rebase(qint64 base) {
    const qint64 drop = base - base_;
    if (drop < Filled()) {
      buf_.remove(0, drop);
    } else {
      buf_.clear();
    }
    base_ = base;
    atEnd_ = atEnd_ && Filled() > 0;
  }

 private:
  bool Grow(qint64 need) {
    if (atEnd_) return false;
    qint64 target = need <= kFirstRead ? kFirstRead : TMP3HeaderReader::kWindowBytes;
    target = std::min(target, std::max<qint64>(fileSize_ - base_, 0));
    if (target <= Filled()) {
      atEnd_ = true;
      return false;
    }
    const qint64 had = Filled();
    buf_.resize(target);
    qint64 got = read_(base_ + had, buf_.data() + had, target - had);
    got = std::clamp<qint64>(got, 0, target - had);
    buf_.resize(had + got);
    if (had + got < target || base_ + had + got >= fileSize_) atEnd_ = true;
    return need <= Filled();
  }

  TReadAt read_;
  qint64 base_;
  qint64 fileSize_;
  QByteArray buf_;
  bool atEnd_ = false;
};

}  // namespace

TMP3HeaderReader::TMP3HeaderReader(const QString& path) : FileName(path) {
  // Not blocking on a FIFO, and only regular files: a device or a pipe has no size to bound by.
  const int fd = ::open(EncodePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    openError_ = QString::fromLocal8Bit(std::strerror(errno));
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    openError_ = QStringLiteral("not a regular file");
    ::close(fd);
    return;
  }
  if (!file_.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    openError_ = file_.errorString();
    ::close(fd);
  }
}

TMP3HeaderReader::TMP3HeaderReader(const QString& path, const QByteArray& contents)
    : FileName(path), contents_(contents), inMemory_(true) {}

TMP3HeaderReader::TMP3HeaderReader(const QString& path, TReadAt read, qint64 size)
    : FileName(path), read_(std::move(read)), size_(size) {}

qint64 TMP3HeaderReader::ReadAt(qint64 offset, char* dest, qint64 length) {
  if (offset < 0 || length <= 0) return 0;
  if (read_) return offset >= size_ ? 0 : std::max<qint64>(read_(offset, dest, std::min(length, size_ - offset)), 0);
  if (inMemory_) {
    if (offset >= contents_.size()) return 0;
    const qint64 n = std::min(length, qint64(contents_.size()) - offset);
    std::memcpy(dest, contents_.constData() + offset, size_t(n));
    return n;
  }
  if (!file_.seek(offset)) return 0;
  return std::max<qint64>(file_.read(dest, length), 0);
}

int TMP3HeaderReader::Fail(const QString& why) {
  Trace(TraceCat::Formats, QStringLiteral("MP3 header: %1: %2").arg(FileName, why));
  failReason_ = why;
  return -1;
}

int TMP3HeaderReader::ParseHeader(uint32_t word) {
  HeaderWord = word;
  if ((word >> 21) != 0x7FF) return -1;
  int m = 2;  // FrameLength divisor: 1 for MPEG-1
  switch ((word >> 19) & 3) {
    case 0: Version = 2.5; break;
    case 2: Version = 2.0; break;
    case 3: Version = 1.0; m = 1; break;
    default: return -1;
  }
  switch ((word >> 17) & 3) {
    case 1: Layer = 3; break;
    case 2: Layer = 2; return -1;
    case 3: Layer = 1; return -1;
    default: Layer = 0; return -1;
  }
  ProtectionBit = int32_t((word >> 16) & 1);
  BitrateIndex = int32_t((word >> 12) & 15);
  static constexpr int kMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr int kMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  const int kbps = (m == 1 ? kMpeg1 : kMpeg2)[BitrateIndex];
  BitrateBps = 1000.0 * kbps;
  if (kbps == 0) return -1;
  const int rateIndex = int((word >> 10) & 3);
  if (rateIndex == 3) return -1;
  static constexpr int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  SampleRate = kRates[Version == 1.0 ? 0 : Version == 2.0 ? 1 : 2][rateIndex];
  Padding = int32_t((word >> 9) & 1);
  PrivateBit = int32_t((word >> 8) & 1);
  ChannelMode = int32_t((word >> 6) & 3);
  IsStereo = ChannelMode != 3 ? 1 : 0;
  CopyrightBit = int32_t((word >> 3) & 1);
  OriginalBit = int32_t((word >> 2) & 1);
  Emphasis = int32_t(word & 3);
  if (Emphasis == 2) return -1;
  FrameLength = kbps * 1000 * 144 / (SampleRate * m) + Padding;
  return 0;
}

int TMP3HeaderReader::ReadHeader() {
  XingFrames = 0;
  AudioBytes = 0;
  failReason_.clear();
  IsVBR = HasID3v1 = HasLameGapless = false;
  AudioStart = 0;
  FirstFramePos = -1;
  EncoderDelay = EncoderPadding = 0;

  if (read_) {
    FileSize = size_;
  } else if (inMemory_) {
    FileSize = contents_.size();
  } else {
    if (!file_.isOpen()) return Fail(QStringLiteral("cannot be opened: %1").arg(openError_));
    FileSize = file_.size();
  }
  if (FileSize <= 0) return Fail(QStringLiteral("empty file"));

  TByteWindow window([this](qint64 o, char* d, qint64 n) { return ReadAt(o, d, n); }, 0, FileSize);

  // 1. ID3v2 tag: its header gives its size.
  if (const uint8_t* id3 = window.Get(0, 10); id3 && std::memcmp(id3, "ID3", 3) == 0) {
    AudioStart = id3::TagSizeOfHeader(id3);
    if (AudioStart > FileSize)
      return Fail(QStringLiteral("ID3v2 tag of %1 bytes reaches past the end of the file (%2 bytes)")
                      .arg(AudioStart)
                      .arg(FileSize));
  }
  window.Rebase(AudioStart);

  // 2. The first frame: a Layer III header whose successor at FrameLength is one too, or
  // which ends at the end of the file. The fields then describe the successor.
  int firstVersionBits = 0, firstMode = 0;
  for (qint64 i = 0; i < kSearchPositions; ++i) {
    const uint8_t* p = window.Get(i, 4);
    if (!p) break;
    if (ParseHeader(BigEndian32(p)) != 0) continue;
    firstVersionBits = int((HeaderWord >> 19) & 3);
    firstMode = ChannelMode;
    const uint8_t* next = window.Get(i + FrameLength, 4);
    if (!next || ParseHeader(BigEndian32(next)) == 0) {
      FirstFramePos = AudioStart + i;
      break;
    }
  }
  if (FirstFramePos < 0)
    return Fail(QStringLiteral("no MPEG Layer III frame in the %1 positions from offset %2")
                    .arg(kSearchPositions)
                    .arg(AudioStart));

  // 3. A Xing or Info header after the side information of the first frame.
  const qint64 pos = FirstFramePos - AudioStart;
  const qint64 sideInfo = firstVersionBits == 3 ? (firstMode == 3 ? 17 : 32) : (firstMode == 3 ? 9 : 17);
  const qint64 tagAt = pos + 4 + sideInfo;
  if (const uint8_t* tag = window.Get(tagAt, 8);
      tag && (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0)) {
    const bool xing = tag[0] == 'X';
    const uint32_t flags = BigEndian32(tag + 4);
    qint64 at = tagAt + 8;
    bool hasFrames = false, hasBytes = false;
    uint32_t frames = 0, bytes = 0;
    if (flags & 1) {
      if (const uint8_t* p = window.Get(at, 4)) {
        frames = BigEndian32(p);
        hasFrames = true;
      }
      at += 4;
    }
    if (flags & 2) {
      if (const uint8_t* p = window.Get(at, 4)) {
        bytes = BigEndian32(p);
        hasBytes = true;
      }
      at += 4;
    }
    if (flags & 4) at += 100;
    if (flags & 8) at += 4;
    if (xing && hasFrames && hasBytes) {
      XingFrames = frames;
      AudioBytes = bytes;
      IsVBR = true;
    } else if (hasFrames) {
      XingFrames = frames;  // an Info header (CBR) or a Xing header without a byte count: the length only
    }
    // A LAME tag follows; its encoder delay and padding count when its checksum over the frame
    // up to the checksum matches, or when it names LAME or libavcodec (whose tags in
    // single-channel files carry a checksum computed otherwise).
    const uint8_t* frame = window.Get(pos, at + 36 - pos);
    if (hasFrames && frame) {
      const uint8_t* lame = frame + (at - pos);
      const bool knownEncoder = std::memcmp(lame, "LAME", 4) == 0 || std::memcmp(lame, "Lavc", 4) == 0;
      if (knownEncoder || Crc16(frame, at + 34 - pos) == ((lame[34] << 8) | lame[35])) {
        HasLameGapless = true;
        EncoderDelay = (lame[21] << 4) | (lame[22] >> 4);
        EncoderPadding = ((lame[22] & 0x0F) << 8) | lame[23];
      }
    }
  }

  // 3b. Without a Xing header, a VBRI header (Fraunhofer encoders) 32 bytes after the frame
  // header: version, delay and quality (2 bytes each), then the audio bytes and the frames.
  if (XingFrames == 0) {
    if (const uint8_t* vbri = window.Get(pos + 36, 18); vbri && std::memcmp(vbri, "VBRI", 4) == 0) {
      const uint32_t bytes = BigEndian32(vbri + 10), frames = BigEndian32(vbri + 14);
      if (frames > 0) {
        XingFrames = frames;
        if (bytes > 0) {
          AudioBytes = bytes;
          IsVBR = true;
        }
      }
    }
  }

  // 4. ID3v1 tag: "TAG" at 128 bytes before the end, after the ID3v2 tag.
  if (FileSize - 128 >= AudioStart) {
    const qint64 rel = FileSize - 128 - window.Base();
    const uint8_t* tag = rel + 3 <= window.Filled() ? window.Get(rel, 3) : nullptr;
    char tail[3] = {};
    if (!tag && ReadAt(FileSize - 128, tail, 3) == 3) tag = reinterpret_cast<const uint8_t*>(tail);
    HasID3v1 = tag && std::memcmp(tag, "TAG", 3) == 0;
  }

  // 5. The audio size when the Xing header gave none.
  if (AudioBytes == 0) AudioBytes = AudioRangeSize();

  // 6. VBR: the bitrate from the average frame size.
  if (IsVBR && XingFrames > 0) {
    const double average = double(AudioBytes) / double(XingFrames);
    BitrateBps = SampleRate * average / 144.0 * (Version > 1.0 ? 2.0 : 1.0);
  }
  return 0;
}

qint64 TMP3HeaderReader::AudioRangeSize() const {
  return std::max<qint64>(FileSize - AudioStart - (HasID3v1 ? 128 : 0), 0);
}

qint64 TMP3HeaderReader::DurationMs() const {
  if (XingFrames > 0 && SampleRate > 0) {
    qint64 samples = qint64{XingFrames} * (Version == 1.0 ? 1152 : 576);
    if (HasLameGapless && samples > EncoderDelay + EncoderPadding) samples -= EncoderDelay + EncoderPadding;
    return samples * 1000 / SampleRate;
  }
  if (!(BitrateBps > 0)) return 0;
  const double ms = double(AudioBytes) * 8.0 / (BitrateBps / 1000.0);
  if (!(ms >= 0) || ms >= 9.0e18) return 0;
  return qint64(ms);
}

TMpegSongInfo MpegSongInfo(const TMP3HeaderReader& reader) {
  constexpr qint64 kMax = std::numeric_limits<int32_t>::max();
  TMpegSongInfo info;
  info.SongLength = int32_t(std::clamp<qint64>(reader.DurationMs(), 0, kMax));
  const double bitrate = std::round(reader.BitrateBps);
  info.BitRate = bitrate >= 0 && bitrate <= double(kMax) ? int32_t(bitrate) : (bitrate > 0 ? int32_t(kMax) : 0);
  info.Seekable = 1;
  info.SamplingFrequency = reader.SampleRate;
  info.Stereo = int16_t(reader.IsStereo);
  info.Copyrighted = int16_t(reader.CopyrightBit);
  info.Original = int16_t(reader.OriginalBit);
  info.VBR = reader.IsVBR ? 1 : 0;
  return info;
}

void CopyMpegInfo(const TMpegSongInfo& info, TSongListData& song) {
  song.SongLength = info.SongLength;
  song.BitRate = info.BitRate;
  song.Seekable = info.Seekable;
  song.SamplingFrequency = info.SamplingFrequency;
  song.Stereo = info.Stereo;
  song.Copyrighted = info.Copyrighted;
  song.Original = info.Original;
  song.VBR = info.VBR;
}

int ReadMpegInfo(TSongListData& song, qint64* rangeStart, qint64* rangeSize) {
  TMP3HeaderReader reader(song.SongPath);
  return ReadMpegInfo(reader, song, rangeStart, rangeSize);
}

int ReadMpegInfo(TMP3HeaderReader& reader, TSongListData& song, qint64* rangeStart, qint64* rangeSize) {
  if (reader.ReadHeader() != 0) return -1;
  CopyMpegInfo(MpegSongInfo(reader), song);
  if (rangeStart) *rangeStart = reader.AudioRangeStart();
  if (rangeSize) *rangeSize = reader.AudioRangeSize();
  return 0;
}
