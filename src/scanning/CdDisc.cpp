/*
 * Opens a drive or disc image through libcdio and copies its table of contents, track flags,
 * ISRCs, CD-Text and catalog number into a TCdDisc, which keeps the handle until its destructor.
 * Those stored values feed the freedb id, the volume key and the library's table text, which
 * TocHasDataTrack reads back. ParseCdTrackPath and CdTrackPath convert between a source with a
 * track number and a "TrackNN.cda" path.
 */
#include "scanning/CdDisc.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/disc.h>
#include <cdio/logging.h>
#include <cdio/track.h>

#include <QRegularExpression>
#include <QStringList>
#include <cstdlib>
#include <mutex>

#include "Comps/Trace.h"
#include "core/FileNames.h"

namespace {
// An Enhanced CD: the lead-out and lead-in between the audio session and the data session
// take 11,400 sectors that belong to neither track.
constexpr int32_t kSessionGap = 11400;
// Track numbers run from 1 to 99, so a table whose last number would pass 99 is refused as
// unreadable.
constexpr int kMaxTracks = 99;

// libcdio's warnings go to the trace, not to the terminal.
void LogToTrace(cdio_log_level_t level, const char* message) {
  if (level >= CDIO_LOG_WARN && message) Trace(TraceCat::CD, QStringLiteral("libcdio: ") + QString::fromLocal8Bit(message));
}

void InitOnce() {
  static std::once_flag once;
  // call_once installs the log handler and initialises libcdio exactly once, even when several
  // threads open discs at the same time.
  std::call_once(once, [] {
    cdio_log_set_handler(LogToTrace);
    cdio_init();
  });
}

QString Text(const char* text) { return text ? QString::fromUtf8(text).trimmed() : QString(); }

QString TakeText(char* text) {
  const QString s = Text(text);
  std::free(text);
  return s;
}

int DigitSum(int n) {
  int sum = 0;
  for (; n > 0; n /= 10) sum += n % 10;
  return sum;
}
}  // namespace

TCdDisc::~TCdDisc() {
  if (cdio_) cdio_destroy(cdio_);
}

std::unique_ptr<TCdDisc> TCdDisc::Open(const QString& source, QString* error) {
  InitOnce();
  const QByteArray path = EncodePath(source);
  driver_id_t driver = DRIVER_DEVICE;
  // Cue sheets and cdrdao TOC files get their image drivers, "/dev/" paths the device driver, and
  // anything else is left for libcdio to detect.
  if (source.endsWith(QStringLiteral(".cue"), Qt::CaseInsensitive)) driver = DRIVER_BINCUE;
  else if (source.endsWith(QStringLiteral(".toc"), Qt::CaseInsensitive)) driver = DRIVER_CDRDAO;
  else if (!source.startsWith(QStringLiteral("/dev/"))) driver = DRIVER_UNKNOWN;
  std::unique_ptr<TCdDisc> disc(new TCdDisc);
  disc->source_ = source;
  disc->cdio_ = cdio_open(path.constData(), driver);
  // On each failure the half-built disc is dropped and its destructor closes any handle already
  // opened; error is written without a null test, so callers pass one.
  if (!disc->cdio_) {
    *error = QStringLiteral("%1 is neither a CD drive with a disc nor a disc image that can be read.").arg(ShownPath(source));
    return nullptr;
  }
  CdIo_t* p = disc->cdio_;
  const track_t first = cdio_get_first_track_num(p);
  const track_t count = cdio_get_num_tracks(p);
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0 || first + count - 1 > kMaxTracks) {
    *error = QStringLiteral("The table of contents of %1 cannot be read.").arg(ShownPath(source));
    return nullptr;
  }
  disc->leadOut_ = cdio_get_track_lsn(p, CDIO_CDROM_LEADOUT_TRACK);
  for (track_t t = first; t < first + count; ++t) {
    TCdTrack track;
    track.Number = t;
    track.Audio = cdio_get_track_format(p, t) == TRACK_FORMAT_AUDIO;
    track.Preemphasis = cdio_get_track_preemphasis(p, t) == CDIO_TRACK_FLAG_TRUE;
    track.CopyPermitted = cdio_get_track_copy_permit(p, t) == CDIO_TRACK_FLAG_TRUE;
    track.Lsn = cdio_get_track_lsn(p, t);
    if (track.Lsn == CDIO_INVALID_LSN) {
      *error = QStringLiteral("The table of contents of %1 cannot be read.").arg(ShownPath(source));
      return nullptr;
    }
    disc->tracks_.push_back(track);
  }
  // Lengths from the next entry's start (the lead-out after the last); the audio track before
  // a data track of a second session ends where that session's gap begins.
  for (size_t i = 0; i < disc->tracks_.size(); ++i) {
    TCdTrack& track = disc->tracks_[i];
    const bool last = i + 1 == disc->tracks_.size();
    const int32_t next = last ? disc->leadOut_ : disc->tracks_[i + 1].Lsn;
    track.Sectors = std::max<int32_t>(0, next - track.Lsn);
    // Example: an audio track at Lsn 0 followed by a data track at Lsn 200000 spans 200000
    // sectors, less the 11,400-sector gap, giving 188600.
    if (track.Audio && !last && !disc->tracks_[i + 1].Audio && track.Sectors > kSessionGap) track.Sectors -= kSessionGap;
    if (!track.Audio) continue;
    track.Isrc = TakeText(cdio_get_track_isrc(p, static_cast<track_t>(track.Number)));
  }
  if (cdtext_t* text = cdio_get_cdtext(p)) {
    // CD-Text index 0 holds the album's fields; tracks are looked up by their own numbers, not
    // their table positions.
    disc->albumTitle_ = Text(cdtext_get_const(text, CDTEXT_FIELD_TITLE, 0));
    disc->albumPerformer_ = Text(cdtext_get_const(text, CDTEXT_FIELD_PERFORMER, 0));
    for (TCdTrack& track : disc->tracks_) {
      track.Title = Text(cdtext_get_const(text, CDTEXT_FIELD_TITLE, static_cast<track_t>(track.Number)));
      track.Performer = Text(cdtext_get_const(text, CDTEXT_FIELD_PERFORMER, static_cast<track_t>(track.Number)));
    }
  }
  disc->catalog_ = TakeText(cdio_get_mcn(p));
  return disc;
}

const TCdTrack* TCdDisc::Track(int number) const {
  for (const TCdTrack& t : tracks_)
    if (t.Number == number) return &t;
  return nullptr;
}

bool TCdDisc::HasAudio() const {
  for (const TCdTrack& t : tracks_)
    if (t.Audio) return true;
  return false;
}

std::vector<uint32_t> TCdDisc::FreedbOffsets() const {
  std::vector<uint32_t> offsets;
  for (const TCdTrack& t : tracks_) offsets.push_back(static_cast<uint32_t>(t.Frames()));
  return offsets;
}

uint32_t FreedbDiscId(const std::vector<uint32_t>& trackFrames, uint32_t leadOutFrames) {
  if (trackFrames.empty()) return 0;
  int n = 0;
  // Example: starts at 150 and 15150 frames are seconds 2 and 202, with digit sums 2 and 4, so n
  // is 6; a lead-out at 30150 gives 402 - 2 = 400 seconds, and with two tracks the id is (6 << 24)
  // | (400 << 8) | 2.
  for (uint32_t f : trackFrames) n += DigitSum(static_cast<int>(f / 75));
  const uint32_t seconds = leadOutFrames / 75 - trackFrames.front() / 75;
  return (static_cast<uint32_t>(n % 0xff) << 24) | (seconds << 8) | static_cast<uint32_t>(trackFrames.size());
}

uint32_t TCdDisc::FreedbId() const { return FreedbDiscId(FreedbOffsets(), static_cast<uint32_t>(leadOut_ + 150)); }

QString TCdDisc::TocData() const {
  const int entries = static_cast<int>(tracks_.size()) + 1;
  // The first number counts 8 per entry plus 2: two tracks and the lead-out give 3 * 8 + 2 = 26.
  QString text = QStringLiteral("%1 %2 %3").arg(entries * 8 + 2).arg(FirstTrack()).arg(LastTrack());
  const auto entry = [&text](int control, int32_t frames) {
    // Frames split into minutes (4500 a minute), seconds and frames; 150 frames become "0 2 0".
    text += QStringLiteral(" %1 %2 %3 %4").arg(control).arg(frames / 4500).arg(frames / 75 % 60).arg(frames % 75);
  };
  for (const TCdTrack& t : tracks_) entry(t.Control(), t.Frames());
  entry(0, leadOut_ + 150);
  return text;
}

bool TocHasDataTrack(const QString& tocData) {
  const QStringList n = tocData.split(u' ', Qt::SkipEmptyParts);
  // Entries of four numbers follow the three of the header; the lead-out is the last.
  for (qsizetype at = 3; at + 4 <= n.size() - 4; at += 4)
    if (n[at].toInt() & 4) return true;
  return false;
}

bool ParseCdTrackPath(const QString& path, QString* source, int* track) {
  // The greedy first group makes the last "/TrackNN.cda" the track part, so the source path may
  // itself hold slashes.
  static const QRegularExpression kTrack(QStringLiteral("^(.+)/Track(\\d{1,2})\\.cda$"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = kTrack.match(path);
  if (!m.hasMatch()) return false;
  *source = m.captured(1);
  *track = m.captured(2).toInt();
  return *track >= 1 && *track <= 99;
}

QString CdTrackPath(const QString& source, int track) {
  // Numbers are zero-padded to two digits: track 5 becomes "Track05.cda", the form
  // ParseCdTrackPath reads back.
  return source + QStringLiteral("/Track%1.cda").arg(track, 2, 10, QLatin1Char('0'));
}
