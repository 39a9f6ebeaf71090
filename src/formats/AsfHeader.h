#pragma once
// The few values of an ASF (WMA) file's header that TagLib does not hand out: the File
// Properties object (play duration, preroll, flags, maximum bitrate) and the audio stream's
// WAVEFORMATEX (average bytes per second). Reads are bounded: the header object's size and
// count, each object's size and the file size are checked before anything is read.
#include <QString>
#include <cstdint>

struct TAsfHeaderInfo {
  bool HasFileProperties = false;
  uint64_t PlayDuration = 0;  // 100 ns units, preroll included
  uint64_t Preroll = 0;       // milliseconds
  uint32_t Flags = 0;         // bit 0 broadcast, bit 1 seekable
  uint32_t MaxBitrate = 0;    // bits per second
  bool HasAudioStream = false;
  uint32_t AudioBytesPerSecond = 0;
  uint16_t Channels = 0;
  uint32_t SampleRate = 0;

  bool Seekable() const { return (Flags & 2u) != 0; }
  // Play duration without preroll in milliseconds; -1 without File Properties.
  int64_t DurationMs() const;
};

// False when the file is not an ASF file or its header is damaged before the objects needed.
bool ReadAsfHeader(const QString& path, TAsfHeaderInfo& info);
