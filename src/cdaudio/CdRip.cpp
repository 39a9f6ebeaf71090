/*
 * Reads a CD track's sectors either through libcdio-paranoia, one verified sector at a time, or in
 * straight multi-sector reads with bounded retries, and hands the samples out block by block. The
 * constructor turns a millisecond window into a sector range. On the first ReadBlock, open
 * attaches to the disc's handle, and each readSectors refills the buffer and feeds the checksums.
 * Thread-local pointers, set by TReadScope around each refill, give paranoia's context-free
 * callbacks the report, the options and the drive's own read function.
 */
#include "cdaudio/CdRip.h"

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>

namespace {
constexpr int kSectorBytes = CDIO_CD_FRAMESIZE_RAW;  // 2352
constexpr int kSectorsPerBlock = 27;

// Paranoia's callbacks carry no context: the source reading on this thread.
thread_local TRipTrackReport* tReport = nullptr;
thread_local const TRipOptions* tOptions = nullptr;
// Holds the drive's original read_audio, because open replaces drive_->read_audio with
// InjectedRead when a reader is injected; without it InjectedRead could not fall back to the
// drive.
thread_local long (*tDriveRead)(cdrom_drive_t*, void*, lsn_t, long) = nullptr;

// Counts paranoia's events into the report of the track being read; modes not listed are not
// counted, and outside a TReadScope nothing is counted.
void Callback(long, paranoia_cb_mode_t mode) {
  if (!tReport) return;
  switch (mode) {
    case PARANOIA_CB_READERR: ++tReport->ReadErrors; break;
    case PARANOIA_CB_SKIP: ++tReport->Skips; break;
    case PARANOIA_CB_FIXUP_EDGE:
    case PARANOIA_CB_FIXUP_ATOM:
    case PARANOIA_CB_FIXUP_DROPPED:
    case PARANOIA_CB_FIXUP_DUPED: ++tReport->Fixups; break;
    default: break;
  }
}

// The drive's reads, through the injected reader when there is one.
long InjectedRead(cdrom_drive_t* d, void* buffer, lsn_t lsn, long sectors) {
  if (tOptions && tOptions->Read) return tOptions->Read(buffer, lsn, sectors);
  // With no saved drive read the call reports a read error.
  return tDriveRead ? tDriveRead(d, buffer, lsn, sectors) : -1;
}

// Sets the thread's context for the duration of a read.
class TReadScope {
 public:
  TReadScope(TRipTrackReport* report, const TRipOptions* options, long (*driveRead)(cdrom_drive_t*, void*, lsn_t, long)) {
    tReport = report;
    tOptions = options;
    tDriveRead = driveRead;
  }
  ~TReadScope() {
    tReport = nullptr;
    tOptions = nullptr;
    tDriveRead = nullptr;
  }
};
}  // namespace

TCdTrackSource::TCdTrackSource(TCdDisc& disc, const TCdTrack& track, TRipOptions options, int64_t startMs, int64_t lengthMs)
    : disc_(disc), track_(track), options_(std::move(options)) {
  // At 75 sectors per second, startMs 2000 gives skip 150, and lengthMs 1000 gives count (1000 +
  // 300) * 75 / 1000 = 97 sectors, the 300 ms adding a margin past the window.
  int32_t skip = static_cast<int32_t>(std::max<int64_t>(0, startMs) * 75 / 1000);
  int32_t count = lengthMs < 0 ? track.Sectors : static_cast<int32_t>((lengthMs + 300) * 75 / 1000);
  if (skip + count > track.Sectors) {
    skip = 0;  // a window past the end is read from the track's start
    count = std::min(count, track.Sectors);
  }
  first_ = track.Lsn + skip;
  count_ = count;
  report_.Track = track.Number;
  report_.FirstLsn = first_;
  report_.Sectors = count_;
  // Checksums are kept only when the range is exactly the whole track.
  if (skip == 0 && count == track.Sectors) {
    // Checksums of the whole track; the disc's first and last audio tracks skip their edges.
    const TCdTrack* firstAudio = nullptr;
    const TCdTrack* lastAudio = nullptr;
    for (const TCdTrack& t : disc.Tracks())
      if (t.Audio) {
        if (!firstAudio) firstAudio = &t;
        lastAudio = &t;
      }
    // Each sector holds 588 stereo samples; the two flags say whether this track is the disc's
    // first or last audio track.
    sums_ = std::make_unique<TRipChecksums>(int64_t{count} * 588, firstAudio && firstAudio->Number == track.Number,
                                            lastAudio && lastAudio->Number == track.Number);
  }
}

TCdTrackSource::~TCdTrackSource() {
  if (paranoia_) cdio_paranoia_free(paranoia_);
  // The _no_free_cdio close leaves the CdIo handle open, since it belongs to the TCdDisc.
  if (drive_) cdio_cddap_close_no_free_cdio(drive_);
}

bool TCdTrackSource::open() {
  if (drive_) return true;
  if (!track_.Audio) {
    error_ = QStringLiteral("Track %1 is a data track.").arg(track_.Number);
    return false;
  }
  char* message = nullptr;
  // Identification messages are fetched only to be freed.
  drive_ = cdio_cddap_identify_cdio(disc_.Handle(), CDDA_MESSAGE_FORGETIT, &message);
  cdio_cddap_free_messages(message);
  if (!drive_ || cdio_cddap_open(drive_) != 0) {
    error_ = QStringLiteral("The audio of %1 cannot be read.").arg(disc_.Source());
    return false;
  }
  driveRead_ = drive_->read_audio;
  if (options_.Read) drive_->read_audio = InjectedRead;
  if (options_.Paranoia) {
    paranoia_ = cdio_paranoia_init(drive_);
    // Full paranoia without NEVERSKIP, so a sector still failing after the retries is skipped and
    // counted in Skips rather than retried without end.
    cdio_paranoia_modeset(paranoia_, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    // Seeking to first_ + next_ honours a Seek made before the drive was opened.
    cdio_paranoia_seek(paranoia_, first_ + next_, SEEK_SET);
  }
  return true;
}

bool TCdTrackSource::readSectors() {
  // Paranoia refills 27 sectors at a time; straight reads use SectorsPerRead clamped to 1–75. The
  // last refill is cut to what is left, so 100 sectors at 27 read as 27, 27, 27, 19.
  const int32_t n = std::min<int32_t>(paranoia_ ? kSectorsPerBlock : std::clamp(options_.SectorsPerRead, 1, 75), count_ - next_);
  block_.resize(static_cast<size_t>(n) * kSectorBytes);
  TReadScope scope(&report_, &options_, driveRead_);
  const int32_t lsn = first_ + next_;
  if (paranoia_) {
    for (int32_t i = 0; i < n; ++i) {
      const int16_t* sector = cdio_paranoia_read_limited(paranoia_, Callback, options_.MaxRetries);
      if (!sector) {
        error_ = QStringLiteral("Sector %1 of track %2 cannot be read.").arg(lsn + i).arg(track_.Number);
        return false;
      }
      std::copy_n(reinterpret_cast<const char*>(sector), kSectorBytes, block_.data() + static_cast<size_t>(i) * kSectorBytes);
    }
  } else {
    // Straight reads, each retried a bounded number of times; a sector that never reads fails
    // the track (no stale or silent data is ever handed on).
    for (int32_t done = 0; done < n;) {
      long got = -1;
      // MaxRetries 20 allows up to 21 tries per request, and each failed try counts as a read
      // error. A partial read moves done forward, and the next request asks only for the rest.
      for (int attempt = 0; attempt <= options_.MaxRetries && got <= 0; ++attempt) {
        got = InjectedRead(drive_, block_.data() + static_cast<size_t>(done) * kSectorBytes, lsn + done, n - done);
        if (got <= 0) ++report_.ReadErrors;
      }
      if (got <= 0) {
        error_ = QStringLiteral("Sector %1 of track %2 cannot be read (%3 tries).")
                     .arg(lsn + done)
                     .arg(track_.Number)
                     .arg(options_.MaxRetries + 1);
        return false;
      }
      done += static_cast<int32_t>(std::min<long>(got, n - done));
    }
  }
  next_ += n;
  pos_ = 0;
  // Four bytes make one stereo sample of two 16-bit values.
  if (sums_) sums_->Add(reinterpret_cast<const int16_t*>(block_.data()), block_.size() / 4);
  return true;
}

int TCdTrackSource::ReadBlock(int& bytes, const char*& data) {
  bytes = 0;
  data = nullptr;
  if (failed_) return -1;
  if (pos_ >= block_.size()) {
    if (next_ >= count_) {
      // The range is complete only when paranoia skipped no sector.
      report_.Complete = report_.Skips == 0;
      return 0;
    }
    if (!open() || !readSectors()) {
      failed_ = true;
      return -1;
    }
  }
  // Each piece is at most BufferSize() rounded down to a multiple of 4, so it always holds whole
  // stereo samples.
  const size_t n = std::min(block_.size() - pos_, static_cast<size_t>(BufferSize()) / 4 * 4);
  data = block_.data() + pos_;
  bytes = static_cast<int>(n);
  pos_ += n;
  return 0;
}

bool TCdTrackSource::Seek(int64_t ms) {
  if (failed_) return false;
  // Milliseconds become a sector offset clamped into the range; clearing block_ makes the next
  // ReadBlock refill from the new position.
  next_ = std::clamp<int32_t>(static_cast<int32_t>(ms * 75 / 1000), 0, count_);
  block_.clear();
  pos_ = 0;
  sums_.reset();  // checksums are of a track read from its start
  if (paranoia_) cdio_paranoia_seek(paranoia_, first_ + next_, SEEK_SET);
  return true;
}

TRipTrackReport TCdTrackSource::Report() const {
  TRipTrackReport r = report_;
  // Checksums are reported only when every sample of the whole track was added; otherwise the
  // fields keep 0.
  if (sums_ && sums_->Samples() == int64_t{count_} * 588) {
    r.CopyCrc = sums_->CopyCrc();
    r.AccurateRipV1 = sums_->AccurateRipV1();
    r.AccurateRipV2 = sums_->AccurateRipV2();
    r.Peak = sums_->Peak();
  }
  return r;
}
