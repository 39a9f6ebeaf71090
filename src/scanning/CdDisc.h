#pragma once
// TCdDisc: an audio CD in a drive, or a disc image that stands in for one (a BIN/CUE sheet or a
// cdrdao TOC file), read through libcdio: its table of contents, CD-Text, freedb disc id and
// the text the library keeps of the table.
//
// Addresses: a track's `Lsn` is the sector number reads use (0 = the first track's usual
// start); `Frames()` adds the two-second lead-in (150 frames), which is what freedb and the
// stored table count. Tracks are addressed by their entry in the table, never by their number
// as an index: a disc may start at track 2, and may hold data tracks.
//
// Threads: one disc is used by one thread at a time.
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

typedef struct _CdIo CdIo_t;

struct TCdTrack {
  int Number = 0;
  bool Audio = true;
  bool Preemphasis = false;
  bool CopyPermitted = false;
  int32_t Lsn = 0;     // first sector
  int32_t Sectors = 0; // sectors of the track's audio (an Enhanced CD's session gap left out)
  QString Title, Performer, Isrc;  // CD-Text and the track's ISRC, when the disc has them
  int32_t Frames() const { return Lsn + 150; }
  int64_t LengthMs() const { return int64_t{Sectors} * 1000 / 75; }
  // The table's control nibble: 4 for a data track; 8 four channels (never), 1 pre-emphasis,
  // 2 copy permitted.
  int Control() const { return (Audio ? 0 : 4) | (Preemphasis ? 1 : 0) | (CopyPermitted ? 2 : 0); }
};

class TCdDisc {
 public:
  ~TCdDisc();
  TCdDisc(const TCdDisc&) = delete;
  TCdDisc& operator=(const TCdDisc&) = delete;

  // A drive ("/dev/sr0") or an image (".cue", ".toc"); null with *error when there is no
  // readable disc.
  static std::unique_ptr<TCdDisc> Open(const QString& source, QString* error);

  const QString& Source() const { return source_; }
  int FirstTrack() const { return tracks_.empty() ? 0 : tracks_.front().Number; }
  int LastTrack() const { return tracks_.empty() ? 0 : tracks_.back().Number; }
  const std::vector<TCdTrack>& Tracks() const { return tracks_; }
  const TCdTrack* Track(int number) const;  // null when the disc has no such track
  int32_t LeadOutLsn() const { return leadOut_; }
  bool HasAudio() const;
  QString AlbumTitle() const { return albumTitle_; }
  QString AlbumPerformer() const { return albumPerformer_; }
  QString Catalog() const { return catalog_; }

  // The standard freedb disc id of the table (data tracks and all).
  uint32_t FreedbId() const;
  // The key of the disc's medium: "cdda:" and the id in eight hex digits (the same disc in any
  // drive is one medium).
  QString VolumeKey() const { return QStringLiteral("cdda:%1").arg(FreedbId(), 8, 16, QLatin1Char('0')); }
  // The offsets freedb is asked with (frames of each track), and the disc's seconds.
  std::vector<uint32_t> FreedbOffsets() const;
  int DiscSeconds() const { return (leadOut_ + 150) / 75; }
  // The table as the library stores it: "length first last" and per entry up to the lead-out
  // "control minutes seconds frames".
  QString TocData() const;

  // The library's handle for reads (ripping, playing); valid while the disc lives.
  CdIo_t* Handle() const { return cdio_; }

 private:
  TCdDisc() = default;
  CdIo_t* cdio_ = nullptr;
  QString source_;
  std::vector<TCdTrack> tracks_;
  int32_t leadOut_ = 0;
  QString albumTitle_, albumPerformer_, catalog_;
};

// Whether a stored table text says a track is a data track.
bool TocHasDataTrack(const QString& tocData);
// The freedb disc id of track start frames (with the lead-in) and the lead-out's frame.
uint32_t FreedbDiscId(const std::vector<uint32_t>& trackFrames, uint32_t leadOutFrames);

// Whether path names a CD track ("/dev/sr0/Track05.cda", "/music/disc.cue/Track05.cda"); the
// disc's source and the track number then.
bool ParseCdTrackPath(const QString& path, QString* source, int* track);
QString CdTrackPath(const QString& source, int track);
