#pragma once
// ReplayGain values in a file's tags: read into the song record's leveling values at scan,
// written after a loudness analysis, read back on their own.
//
// Tag forms: ID3v2 TXXX frames (MP3; descriptions "REPLAYGAIN_TRACK_GAIN" … in any letter case),
// ASF attributes "replaygain_track_gain" … (WMA), and through the format plug-ins Vorbis
// comments (Ogg Vorbis, FLAC), MP4 freeform atoms ("----:com.apple.iTunes:replaygain_…"), APE
// items, and Opus's R128_TRACK_GAIN / R128_ALBUM_GAIN (which the plug-in turns into dB).
// Gains are written as "%.2f dB", peaks as "%.6f"; album values only when given (album values
// already in the file stay otherwise).
//
// Threads: any thread.
#include <QString>
#include <QStringView>
#include <optional>

class TSongListData;

struct TReplayGainValues {
  double TrackGain = 0, TrackPeak = 1;  // dB relative to the ReplayGain reference; fraction of full scale
  std::optional<double> AlbumGain, AlbumPeak;
};

// Writes the values into the file's tags, through a copy that replaces the file once saved (a
// failure leaves the file as it was). The file keeps its modification date. False with *error
// (when given) set when the values are out of range, the type cannot carry the tags ("ReplayGain
// tags cannot be written to this file type."), or the write failed.
[[nodiscard]] bool WriteReplayGainTags(const QString& path, const TReplayGainValues& v, QString* error);
// The values in the file's tags: none when it has no usable track gain (Opus files: no
// R128_TRACK_GAIN). A missing track peak reads as 1.0.
std::optional<TReplayGainValues> ReadReplayGainTags(const QString& path);

// ---- Inside the formats library ---------------------------------------------------------------

// The four values as texts found in a file's tags; empty = absent.
struct TReplayGainTexts {
  QString TrackGain, TrackPeak, AlbumGain, AlbumPeak;
};
// A gain text: "+1.23 dB", "-6.5", "−3,1 db"; none for anything unparseable, NaN, infinite or
// outside ±60 dB.
std::optional<double> ParseReplayGainGain(QStringView text);
// A peak text: none unless within (0, 10].
std::optional<double> ParseReplayGainPeak(QStringView text);
// The leveling values of a record that has none (MaxSample < 0 or NormalizeTrack unanalysed):
// NormalizeTrack := the track gain (else the album gain), MaxSample := the track peak (else the
// album peak, else 1.0, full scale). Nothing without a usable gain.
void TakeReplayGain(TSongListData& song, const TReplayGainTexts& texts);
// The values' tag names (upper case) and their texts, for the readers and writers of each form.
struct TReplayGainField {
  const char* Name;
  QString TReplayGainTexts::*Text;
};
inline constexpr TReplayGainField kReplayGainFields[] = {
    {"REPLAYGAIN_TRACK_GAIN", &TReplayGainTexts::TrackGain},
    {"REPLAYGAIN_TRACK_PEAK", &TReplayGainTexts::TrackPeak},
    {"REPLAYGAIN_ALBUM_GAIN", &TReplayGainTexts::AlbumGain},
    {"REPLAYGAIN_ALBUM_PEAK", &TReplayGainTexts::AlbumPeak},
};
