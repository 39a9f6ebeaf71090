// in_cdreader: plays audio-CD tracks ("/dev/sr0/Track03.cda", or a track of a disc image,
// "/music/disc.cue/Track03.cda") by reading their sectors through libcdio, in the shared input
// player.
#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/track.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <regex>

#include "InputPlugin.h"

namespace {
constexpr int kSectorBytes = CDIO_CD_FRAMESIZE_RAW;  // 2352 bytes: 588 stereo frames
constexpr int32_t kSessionGap = 11400;               // between an Enhanced CD's sessions

// "<disc>/TrackNN.cda": the disc's source and the track number.
bool ParseTrackPath(const char* path, std::string* source, int* track) {
  // Matches the whole path, with only the track part case-insensitive: "/dev/sr0/Track03.cda"
  // gives source "/dev/sr0" and track 3, and the greedy (.+) keeps every slash up to the last
  // "/Track".
  static const std::regex kTrack(R"(^(.+)/[Tt][Rr][Aa][Cc][Kk](\d{1,2})\.[Cc][Dd][Aa]$)");
  std::cmatch m;
  if (!path || !std::regex_match(path, m, kTrack)) return false;
  *source = m[1].str();
  *track = std::stoi(m[2].str());
  // Two digits already cap the number at 99, so this check in effect rejects only "Track00.cda".
  return *track >= 1 && *track <= 99;
}

// A libcdio log handler that drops every message; Open installs it once.
void Quiet(cdio_log_level_t, const char*) {}

class CdDecoder : public cdz::PcmDecoder {
 public:
  ~CdDecoder() override {
    if (cdio_) cdio_destroy(cdio_);
  }
  // Returns 0, or -1 for a path that is not a track, -2 when libcdio cannot open the source, and
  // -3 for a track that is out of range, not audio or empty. It sets start_ and sectors_, which
  // Read and Seek depend on.
  int Open(const char* path, const std::atomic<bool>*) override {
    // The libcdio setup runs once per process, however many decoders open on however many threads.
    static std::once_flag once;
    std::call_once(once, [] {
      cdio_log_set_handler(Quiet);
      cdio_init();
    });
    std::string source;
    int track = 0;
    if (!ParseTrackPath(path, &source, &track)) return -1;
    // Compares the last four characters, ignoring case; a source of exactly four characters, such
    // as ".cue", is opened as a device.
    const auto ends = [&source](const char* ext) {
      return source.size() > 4 && strcasecmp(source.c_str() + source.size() - 4, ext) == 0;
    };
    const driver_id_t driver = ends(".cue") ? DRIVER_BINCUE : ends(".toc") ? DRIVER_CDRDAO : DRIVER_DEVICE;
    cdio_ = cdio_open(source.c_str(), driver);
    if (!cdio_) return -2;
    const track_t first = cdio_get_first_track_num(cdio_), count = cdio_get_num_tracks(cdio_);
    // The track must lie in [first, first + count): first 1 and count 12 accept tracks 1 to 12.
    if (first == CDIO_INVALID_TRACK || track < first || track >= first + count ||
        cdio_get_track_format(cdio_, static_cast<track_t>(track)) != TRACK_FORMAT_AUDIO)
      return -3;
    start_ = cdio_get_track_lsn(cdio_, static_cast<track_t>(track));
    const bool last = track == first + count - 1;
    // The last track ends at the lead-out; any other track ends where the next one starts.
    const track_t after = last ? static_cast<track_t>(CDIO_CDROM_LEADOUT_TRACK) : static_cast<track_t>(track + 1);
    const lsn_t next = cdio_get_track_lsn(cdio_, after);
    sectors_ = next - start_;
    // When the next track is not audio, kSessionGap sectors are taken off this track's length, but
    // only if it is longer than the gap.
    if (!last && cdio_get_track_format(cdio_, static_cast<track_t>(track + 1)) != TRACK_FORMAT_AUDIO && sectors_ > kSessionGap)
      sectors_ -= kSessionGap;
    if (start_ == CDIO_INVALID_LSN || sectors_ <= 0) return -3;
    // The duration counts 75 sectors per second: 300 sectors give 4000 ms.
    format_ = {44100, 2, int64_t{sectors_} * 1000 / 75, 1411};
    position_ = 0;
    return 0;
  }
  const cdz::StreamFormat& Format() const override { return format_; }
  // Copies whole 4-byte frames from position_ onward, one sector at a time. It returns the bytes
  // copied: 0 at the track's end, or fewer on a failed read, which also sets error_.
  int Read(uint8_t* out, int maxBytes) override {
    const int64_t total = int64_t{sectors_} * kSectorBytes;
    int done = 0;
    // Rounds maxBytes down to whole frames (4099 becomes 4096) and caps it at what is left of the
    // track.
    const int want = static_cast<int>(std::min<int64_t>(maxBytes / 4 * 4, total - position_));
    while (done < want) {
      const int64_t at = position_ + done;
      // At 3000 bytes into the track, this reads sector start_ + 1 and skips its first 648 bytes.
      const lsn_t lsn = start_ + static_cast<lsn_t>(at / kSectorBytes);
      const int skip = static_cast<int>(at % kSectorBytes);
      if (cdio_read_audio_sector(cdio_, sector_, lsn) != DRIVER_OP_SUCCESS) {
        error_ = "sector " + std::to_string(lsn) + " cannot be read";
        break;
      }
      const int n = std::min(want - done, kSectorBytes - skip);
      std::memcpy(out + done, sector_ + skip, static_cast<size_t>(n));
      done += n;
    }
    position_ += done;
    return done;
  }
  bool Seek(int64_t ms) override {
    if (ms < 0) return false;
    // Converts ms to bytes at 4 bytes per frame: 1000 ms gives 176400. The result is clamped to
    // the track's end, so Read then returns 0.
    position_ = std::min<int64_t>(ms * 44100 / 1000 * 4, int64_t{sectors_} * kSectorBytes);
    error_.clear();
    return true;
  }
  const std::string& Error() const override { return error_; }

 private:
  CdIo_t* cdio_ = nullptr;
  lsn_t start_ = 0;
  int32_t sectors_ = 0;
  int64_t position_ = 0;  // bytes from the track's start
  uint8_t sector_[kSectorBytes];
  cdz::StreamFormat format_;
  std::string error_;
};

// Decides from the path's text alone; nothing is opened.
int IsCdTrack(const char* file) {
  std::string source;
  int track = 0;
  return ParseTrackPath(file, &source, &track) ? 1 : 0;
}

std::unique_ptr<cdz::PcmDecoder> MakeCdDecoder() { return std::make_unique<CdDecoder>(); }

const cdz::InputTexts kTexts = {
    "Cadenzo Audio CD Player v1.0",
    "CDA\0Audio CD track (*.CDA)\0",
    "About Cadenzo Audio CD Player",
    "Audio CD Player (part of Cadenzo)",
    MakeCdDecoder,
    IsCdTrack,
};
}  // namespace

CDZ_PLUGIN_EXPORT In_Module* winampGetInModule2(void) { return cdz::InputModule(kTexts); }
