#pragma once
// TVQFHeaderReader: technical data and tags of a TwinVQ file (.vqf) from the chunks of its
// header. The file starts with "TWIN", eight version digits and the header size h (big-endian,
// like every number in the header); the audio data start at h + 12. The chunks that follow
// (4-byte id, 4-byte size, body) are read up to the "DATA" marker or the end of the header:
// "COMM" (channel mode, kbit/s, kHz, security level), "DSIZ" (audio data size) and the tag
// chunks NAME, AUTH, ALBM, SING, MUSC, WORD, ISRC, LYRC, YEAR, TRAC, COMT, "(c) " and BAND.
// Every length is checked against the file size before it is used.
#include <cstdint>

#include "formats/HeaderReader.h"

class TSongListData;

class TVQFHeaderReader : public TFileHeaderReader {
 public:
  explicit TVQFHeaderReader(const QString& path) : TFileHeaderReader("VQF", path) {}
  TVQFHeaderReader(const QString& name, const QByteArray& bytes) : TFileHeaderReader("VQF", name, bytes) {}

  // 0 on success. Every song gets BitRate (kbit/s × 1000), SamplingFrequency (kHz × 1000) and
  // Stereo from "COMM", and SongLength = data size × 8 / kbit/s milliseconds, rounded (unknown
  // without a bitrate); it gets an AddInfo. A song not yet in the library (ID below 0) also gets
  // the tags: NAME → SongTitle, AUTH → Author, ALBM → Album, SING → Artist (AlbArt follows when
  // it was the old artist), MUSC → MusicComposer, WORD → Lyricist, ISRC, LYRC → Lyrics, YEAR
  // (16-bit) → SetYear, TRAC (16-bit, 1-based) → SetSongOrder(n − 1); COMT, "(c) " and BAND
  // are appended to the comment as "text", "Copyright: text" and "Band: text", each followed
  // by "\n\r".
  // -1, with a trace line and the song untouched, when the file does not start with "TWIN"
  // and eight digits, is shorter than its header size, or holds a chunk running past the end
  // of the file or too short for its numbers. A "DSIZ" larger than the audio present counts
  // the bytes present.
  int ReadVQF(TSongListData& song);

 private:
  // The values of the "COMM" chunk.
  struct TComm {
    int32_t ChannelMode = 0;  // 0 mono, 1 stereo
    int32_t BitrateKbps = 0;
    int32_t SampleRateKHz = 0;
    int32_t SecurityLevel = 0;
  };
};
