#pragma once
// The MPEG audio header reader: technical data of an MP3 file (bitrate, sampling frequency,
// channel mode, flags, Xing VBR, length) and the byte range of its audio between the tags.
// It reads a bounded window after the ID3v2 tag and the last 128 bytes, never the whole audio,
// and never writes.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <functional>

class TSongListData;

class TMP3HeaderReader {
 public:
  // Opens the file for reading. A file that cannot be opened makes ReadHeader fail (traced).
  explicit TMP3HeaderReader(const QString& path);
  // Reads `contents` as if they were the file's bytes; `path` only names it in traces.
  TMP3HeaderReader(const QString& path, const QByteArray& contents);
  // Reads through `read` (bytes at an offset; fewer at the end) a file of `size` bytes that the
  // caller has open already; `path` only names it in traces.
  using TReadAt = std::function<qint64(qint64 offset, char* dest, qint64 length)>;
  TMP3HeaderReader(const QString& path, TReadAt read, qint64 size);
  TMP3HeaderReader(const TMP3HeaderReader&) = delete;
  TMP3HeaderReader& operator=(const TMP3HeaderReader&) = delete;

  // 0 when an MPEG Layer III frame was found (the fields below are valid), -1 otherwise
  // (a trace line in the Formats category says why).
  int ReadHeader();
  // Length in milliseconds: from the Xing/Info frame count when there is one (less the encoder
  // delay and padding of a LAME tag), else AudioBytes at BitrateBps; 0
  // when it cannot be computed.
  qint64 DurationMs() const;
  qint64 AudioRangeStart() const { return AudioStart; }
  // FileSize − AudioStart − 128 with an ID3v1 tag; never negative.
  qint64 AudioRangeSize() const;

  // Bytes examined after the ID3v2 tag: every candidate position, its confirming second
  // header and the Xing/LAME tag of a frame found at the last position fit in it.
  static constexpr qint64 kSearchPositions = 65536;
  static constexpr qint64 kWindowBytes = 72 * 1024;

  QString FileName;
  uint32_t HeaderWord = 0;  // last header word parsed, big-endian
  qint64 FileSize = 0;
  uint32_t XingFrames = 0;  // frame count of the Xing/Info header (0 when none)
  qint64 AudioBytes = 0;    // byte count of the Xing header, else the size of the audio data
  double Version = 0;       // 1.0, 2.0 or 2.5
  int32_t Layer = 0;
  int32_t ProtectionBit = 0;
  int32_t BitrateIndex = 0;
  double BitrateBps = 0;
  int32_t SampleRate = 0;
  int32_t Padding = 0;
  int32_t PrivateBit = 0;
  int32_t ChannelMode = 0;  // 3 = single channel
  int32_t IsStereo = 0;
  int32_t CopyrightBit = 0;
  int32_t OriginalBit = 0;
  int32_t Emphasis = 0;
  int32_t FrameLength = 0;  // bytes including the header
  bool IsVBR = false;       // a Xing or VBRI header with frame and byte counts
  bool HasID3v1 = false;
  qint64 AudioStart = 0;    // first byte after the ID3v2 tag (and its footer); 0 without one
  qint64 FirstFramePos = -1;
  bool HasLameGapless = false;  // a LAME tag gave these two
  int32_t EncoderDelay = 0, EncoderPadding = 0;

  // One header word: 0 when it is a usable Layer III frame header, -1 otherwise. Fills the
  // fields as far as it gets.
  int ParseHeader(uint32_t word);
  // Why the last ReadHeader failed (empty after a successful one).
  const QString& FailReason() const { return failReason_; }

 private:
  qint64 ReadAt(qint64 offset, char* dest, qint64 length);
  int Fail(const QString& why);

  QFile file_;
  QString openError_;
  QByteArray contents_;
  bool inMemory_ = false;
  TReadAt read_;
  qint64 size_ = 0;  // of the file behind read_
  QString failReason_;
};

// Reads song.SongPath with TMP3HeaderReader and, when a frame is found, copies SongLength,
// BitRate (rounded), Seekable = 1, SamplingFrequency, Stereo, Copyrighted, Original and VBR
// into the song and the audio byte range into *rangeStart / *rangeSize (either may be null).
// Returns ReadHeader's result; on -1 nothing is copied.
int ReadMpegInfo(TSongListData& song, qint64* rangeStart, qint64* rangeSize);
// The same through a reader the caller made (over a file it has open already).
int ReadMpegInfo(TMP3HeaderReader& reader, TSongListData& song, qint64* rangeStart, qint64* rangeSize);
// The values ReadMpegInfo copies, clamped to the record's field types, for a reader whose
// ReadHeader returned 0.
struct TMpegSongInfo {
  int32_t SongLength = 0, BitRate = 0;
  int16_t Seekable = 1;
  int32_t SamplingFrequency = 0;
  int16_t Stereo = 0, Copyrighted = 0, Original = 0, VBR = 0;
};
TMpegSongInfo MpegSongInfo(const TMP3HeaderReader& reader);
void CopyMpegInfo(const TMpegSongInfo& info, TSongListData& song);
