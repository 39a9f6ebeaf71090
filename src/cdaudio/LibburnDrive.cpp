/*
 * Uses libburn to find CD writers and burn audio discs. An atomic flag lets only one TLibburnUse
 * at a time initialise libburn, so a scan and a burn exclude each other. ScanBurnDrives scans
 * once, keeps the drives that write CDs, and frees libburn's drive list. A TLibburnDrive keeps a
 * State that holds its libburn use and grabbed drive. CapacityFrames grabs the drive and judges
 * the disc, and Write builds a session of tracks from the prepared files, starts libburn's write
 * and polls it through Wait, grabbing the drive again after an erase or a simulation.
 */
#include "cdaudio/LibburnDrive.h"

#include <libburn/libburn.h>

#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "Comps/DialogService.h"
#include "Comps/ProgressModel.h"
#include "Comps/Trace.h"
#include "core/FileNames.h"

using namespace burn;  // libburn declares its C functions in this namespace for C++

namespace {
// Set by whichever TLibburnUse acquires first; any other acquire fails at once instead of waiting.
std::atomic<bool> gLibburnInUse{false};

// libburn initialised for one user; finished when the user is done.
class TLibburnUse {
 public:
  // The flag is claimed before burn_initialize, so two users never initialise together. If
  // initialisation fails, Release frees the flag for later users. A second Acquire by the same
  // holder just returns true.
  bool Acquire(QString* error) {
    if (held_) return true;
    bool expected = false;
    if (!gLibburnInUse.compare_exchange_strong(expected, true)) {
      *error = QStringLiteral("The CD drives are busy with another burn.");
      return false;
    }
    held_ = true;
    if (!burn_initialize()) {
      *error = QStringLiteral("There was problem with initialization of burning - ") +
               QStringLiteral("libburn could not be started.");
      Release();
      return false;
    }
    initialised_ = true;
    // Messages are kept for the reports, never printed.
    burn_msgs_set_severities(const_cast<char*>("SORRY"), const_cast<char*>("NEVER"), const_cast<char*>("cadenzo: "));
    return true;
  }
  // The steps run in reverse order of Acquire. Both flags are cleared, so a second call does
  // nothing.
  void Release() {
    if (initialised_) burn_finish();
    initialised_ = false;
    if (held_) gLibburnInUse = false;
    held_ = false;
  }
  ~TLibburnUse() { Release(); }

 private:
  bool held_ = false;
  bool initialised_ = false;
};

// The latest failure libburn reported, with its code ("" when none).
QString LastLibburnMessage(int* code = nullptr) {
  // The whole queue is drained and only the last message is kept, so a later call sees only
  // messages reported after this one.
  char text[BURN_MSGS_MESSAGE_LEN] = {};
  char severity[80] = {};
  int errorCode = 0, osErrno = 0;
  QString last;
  while (burn_msgs_obtain(const_cast<char*>("SORRY"), &errorCode, text, &osErrno, severity) == 1) {
    last = QString::fromLocal8Bit(text).trimmed();
    if (code) *code = errorCode;
  }
  return last;
}

// Fill is clamped to 0..100, and a negative fill leaves the buffer note out. For example, detail
// "Track 2 of 5" with fill 87 gives " - Track 2 of 5 (Buffer filled: 87%)".
QString BurningText(const QString& phase, const QString& detail, int fill) {
  QString more;
  if (!detail.isEmpty())
    more = QStringLiteral(" - ") + detail +
           (fill >= 0 ? QStringLiteral(" (Buffer filled: %1%)").arg(std::clamp(fill, 0, 100)) : QString());
  return TProgressModel::FormatTemplate(QStringLiteral("Burning ... (Phase: %s)%s"), {phase, more});
}

// CD-Text is ISO-8859-1 with a terminating zero; other characters become "?".
QByteArray CdTextBytes(const QString& text) {
  // Whitespace is collapsed and the text is cut to 160 characters, so the result is at most 161
  // bytes with the zero.
  QByteArray bytes = text.simplified().left(160).toLatin1();
  bytes.append('\0');
  return bytes;
}
}  // namespace

QString BurnSpeedText(int kbs) {
  // The factor is rounded and never falls below 1, so a very slow speed still shows as 1x.
  const int factor = std::max(1, static_cast<int>(std::lround(kbs * 1000.0 / kCdBytesPerSecond)));
  return QStringLiteral("%1x (%2 KB/s)").arg(factor).arg(kbs);
}

std::vector<TBurnDrive> ScanBurnDrives(QString* error) {
  std::vector<TBurnDrive> drives;
  // The local use releases libburn on every return, so nothing stays initialised after a scan.
  TLibburnUse use;
  if (!use.Acquire(error)) return drives;
  burn_drive_info* infos = nullptr;
  unsigned int count = 0;
  int r = 0;
  while ((r = burn_drive_scan(&infos, &count)) == 0) QThread::msleep(100);
  if (r < 0) {
    *error = QStringLiteral("The CD drives could not be scanned: ") + LastLibburnMessage();
    return drives;
  }
  for (unsigned int i = 0; i < count; ++i) {
    TBurnDrive d;
    char adr[BURN_DRIVE_ADR_LEN] = {};
    // A drive whose address cannot be read is skipped.
    if (burn_drive_get_adr(&infos[i], adr) <= 0) continue;
    d.Address = DecodePath(adr);
    d.Name = (QString::fromLatin1(infos[i].vendor).trimmed() + u' ' + QString::fromLatin1(infos[i].product).trimmed()).trimmed();
    d.WritesCd = infos[i].write_cdr || infos[i].write_cdrw;
    burn_speed_descriptor* list = nullptr;
    if (burn_drive_get_speedlist(infos[i].drive, &list) > 0)
      for (burn_speed_descriptor* s = list; s; s = s->next)
        if (s->write_speed > 0) d.Speeds.push_back(s->write_speed);
    burn_drive_free_speedlist(&list);
    // When the drive reports no speed list, its current write speed is the only entry.
    if (d.Speeds.empty() && burn_drive_get_write_speed(infos[i].drive) > 0)
      d.Speeds.push_back(burn_drive_get_write_speed(infos[i].drive));
    std::sort(d.Speeds.begin(), d.Speeds.end());
    d.Speeds.erase(std::unique(d.Speeds.begin(), d.Speeds.end()), d.Speeds.end());
    Trace(TraceCat::CD, QStringLiteral("Burn: drive %1 (%2)%3").arg(d.Address, d.Name, d.WritesCd ? QString() : QStringLiteral(", reads only")));
    // Drives that only read are traced but not returned.
    if (d.WritesCd) drives.push_back(std::move(d));
  }
  burn_drive_info_free(infos);  // the drives are not held between the scan and a burn
  return drives;
}

// Holds what one burn job needs across CapacityFrames, Write and the destructor. A null drive
// means "not grabbed yet" and makes the next call grab again.
struct TLibburnDrive::State {
  QString address;
  bool blankAsked = false;  // blank without asking
  bool erase = false;       // the user chose to erase the written CD-RW
  bool eject = false;
  TLibburnUse use;
  burn_drive_info* infos = nullptr;
  burn_drive* drive = nullptr;

  bool Grab(QString* error) {
    QByteArray adr = EncodePath(address);
    // A result of 1 means the drive at that one address was grabbed. On failure infos is reset so
    // Release frees nothing.
    if (burn_drive_scan_and_grab(&infos, adr.data(), 1) != 1 || !infos) {
      *error = QStringLiteral("There was problem with initialization of burning - ") +
               QStringLiteral("the drive %1 cannot be used. %2").arg(ShownPath(address), LastLibburnMessage());
      infos = nullptr;
      return false;
    }
    drive = infos[0].drive;
    return true;
  }
  void Release(bool ejectDisc) {
    // The drive is released before its info list is freed, and both are nulled so repeated calls
    // do nothing.
    if (drive) burn_drive_release(drive, ejectDisc ? 1 : 0);
    if (infos) burn_drive_info_free(infos);
    drive = nullptr;
    infos = nullptr;
  }
  burn_disc_status Status() {
    burn_disc_status status = burn_disc_get_status(drive);
    // Waits up to 100 × 100 ms while the disc is unready, then returns the status as it is, which
    // may still be unready.
    for (int i = 0; status == BURN_DISC_UNREADY && i < 100; ++i) {
      QThread::msleep(100);
      status = burn_disc_get_status(drive);
    }
    return status;
  }
  // Polls the drive until its job ends; cancel asks it to stop (once). The last progress is kept.
  void Wait(const TBurnControl& control, bool simulate, bool* cancelled) {
    burn_progress p {};
    while (burn_drive_get_status(drive, nullptr) == BURN_DRIVE_SPAWNING) QThread::msleep(50);
    burn_drive_status status;
    while ((status = burn_drive_get_status(drive, &p)) != BURN_DRIVE_IDLE) {
      // Cancel is asked once. The loop still waits for idle, so the drive finishes its own stop
      // before the result is read.
      if (!*cancelled && control.Cancelled()) {
        burn_drive_cancel(drive);
        *cancelled = true;
      }
      QString phase = simulate ? QStringLiteral("Simulating") : QStringLiteral("Writing");
      QString detail;
      switch (status) {
        case BURN_DRIVE_ERASING: phase = QStringLiteral("Erasing"); break;
        case BURN_DRIVE_WRITING_LEADIN: detail = QStringLiteral("Lead-in"); break;
        case BURN_DRIVE_WRITING_LEADOUT: detail = QStringLiteral("Lead-out"); break;
        case BURN_DRIVE_CLOSING_TRACK:
        case BURN_DRIVE_CLOSING_SESSION: detail = QStringLiteral("Closing"); break;
        case BURN_DRIVE_WRITING:
        case BURN_DRIVE_WRITING_PREGAP: detail = QStringLiteral("Track %1 of %2").arg(p.track + 1).arg(p.tracks); break;
        default: phase = QStringLiteral("Initialization"); break;
      }
      // The used share of the buffer: with capacity 1000 and 250 available, fill is 75. Without a
      // capacity, fill is -1 and the note is left out.
      const int fill = p.buffer_capacity > 0
                           ? static_cast<int>(100.0 * (p.buffer_capacity - p.buffer_available) / p.buffer_capacity)
                           : -1;
      // Zero sectors give 0, and the fraction is clamped to 0..1.
      const double fraction = p.sectors > 0 ? std::clamp(static_cast<double>(p.sector) / p.sectors, 0.0, 1.0) : 0.0;
      control.Progress(BurningText(phase, detail, fill), fraction);
      QThread::msleep(200);
    }
  }
};

// Only records the settings; libburn is first touched by CapacityFrames or Write.
TLibburnDrive::TLibburnDrive(const QString& address, bool blank) : s_(std::make_unique<State>()) {
  s_->address = address;
  s_->blankAsked = blank;
}

TLibburnDrive::~TLibburnDrive() {
  // The drive is released while libburn is still initialised, then the use ends.
  s_->Release(s_->eject);
  s_->use.Release();
}

int64_t TLibburnDrive::CapacityFrames(QString* error) {
  // The first call acquires libburn and grabs the drive; later calls reuse the grabbed drive.
  if (!s_->drive && (!s_->use.Acquire(error) || !s_->Grab(error))) return -1;
  int profile = 0;
  char profileName[80] = {};
  burn_disc_get_profile(s_->drive, &profile, profileName);
  const burn_disc_status status = s_->Status();
  if (status == BURN_DISC_EMPTY) {
    *error = QStringLiteral("There is no disc in the drive %1.").arg(ShownPath(s_->address));
    return -1;
  }
  if (profile != 0x09 && profile != 0x0a) {  // CD-R, CD-RW
    *error = QStringLiteral("The disc in the drive %1 is not a CD-R or CD-RW (%2).")
                 .arg(ShownPath(s_->address), QString::fromLatin1(profileName).trimmed());
    return -1;
  }
  bool blank = status == BURN_DISC_BLANK;
  if ((status == BURN_DISC_FULL || status == BURN_DISC_APPENDABLE) && burn_disc_erasable(s_->drive)) {
    // Answers: 100 erase, 101 continue, 102 open the tray. blankAsked stands for 100 without
    // showing the dialog, and any other answer cancels.
    int answer = s_->blankAsked ? 100 : 0;
    if (!answer)
      answer = MessageDialog(QStringLiteral("This CDRW is not empty."), mtConfirmation, 0,
                             {{QStringLiteral("Con&tinue"), 101}, {QStringLiteral("&Erase CD"), 100}, {QStringLiteral("&Open tray"), 102}});
    if (answer == 102) {
      // Releasing with eject opens the tray; the drive is now null, so the next call grabs it
      // again.
      s_->Release(true);
      *error = QStringLiteral("The tray was opened; insert a disc and burn again.");
      return -1;
    }
    if (answer == 100) {
      s_->erase = true;
      blank = true;
    } else if (answer != 101) {
      *error = QStringLiteral("Burning was cancelled.");
      return -1;
    }
  }
  // A full disc that cannot be erased, or a full CD-RW the user continued on, is refused here. An
  // appendable disc goes on.
  if (!blank && status != BURN_DISC_APPENDABLE) {
    *error = QStringLiteral("The disc in the drive %1 is closed: nothing more can be written on it.").arg(ShownPath(s_->address));
    return -1;
  }
  int start = 0, end = 0;
  // A blank disc's size comes from its ATIP lead-out position. Otherwise free bytes are counted in
  // 2048-byte frames, so 2048000 bytes give 1000 frames plus the pregap.
  if (blank && burn_disc_read_atip(s_->drive) == 1 && burn_drive_get_start_end_lba(s_->drive, &start, &end, 0) == 1 && end > 0)
    return int64_t{end} + kCdPregapFrames;  // the program area starts after the first pause
  const off_t space = burn_disc_available_space(s_->drive, nullptr);
  return static_cast<int64_t>(space / 2048) + kCdPregapFrames;
}

// Returns erOk, erCancelled or erFailed. *spoilt reports that the disc may be left half written or
// half erased.
int TLibburnDrive::Write(const TBurnDisc& disc, const TBurnOptions& options, bool simulate, const TBurnControl& control,
                         QString* error, bool* spoilt) {
  *spoilt = false;
  s_->eject = options.Eject;
  // When CapacityFrames has not run yet, it runs here and may show its dialog.
  if (!s_->drive && CapacityFrames(error) < 0) return erFailed;
  bool cancelled = false;
  if (s_->erase) {  // the user chose it before the tracks were prepared
    control.Progress(BurningText(QStringLiteral("Erasing"), QString(), -1), 0.0);
    Trace(TraceCat::CD, QStringLiteral("Burn: erasing the CD-RW in %1").arg(s_->address));
    // Erasing runs in libburn's background job; Wait polls it like a write.
    burn_disc_erase(s_->drive, 1);
    s_->Wait(control, false, &cancelled);
    if (!burn_drive_wrote_well(s_->drive)) {
      *error = QStringLiteral("Error erasing the CDRW.") + QStringLiteral("\n") + LastLibburnMessage();
      *spoilt = true;
      return erFailed;
    }
    s_->erase = false;
    s_->Release(false);  // grabbed again to see the blank disc
    // After erasing, the drive is grabbed again so its status shows the now blank disc.
    if (!s_->Grab(error)) return erFailed;
    s_->Status();
  }

  // The disc: one session of audio tracks fed from the prepared files.
  const bool sao = options.Method == bmDiskAtOnce;
  burn_disc* bd = burn_disc_create();
  burn_session* session = burn_session_create();
  burn_disc_add_session(bd, session, BURN_POS_END);
  bool ok = true;
  for (const auto& item : disc.Items) {
    burn_track* track = burn_track_create();
    // The 1 asks libburn to pad a track whose size is not a whole number of sectors.
    burn_track_define_data(track, 0, 0, 1, BURN_AUDIO);  // little-endian PCM, as the files hold it
    burn_source* source = burn_file_source_new(EncodePath(item->File()).constData(), nullptr);
    // After one failure ok stays false, but the loop still builds every track so the session can
    // be freed as a whole.
    ok = ok && source && burn_track_set_source(track, source) == BURN_SOURCE_OK;
    if (source) burn_source_free(source);  // the track holds it now
    // CD-Text is set only for Disk-At-Once; otherwise a single trace at the session step records
    // that it was left out.
    if (options.CdText && sao) {
      QByteArray title = CdTextBytes(item->Title), performer = CdTextBytes(item->Performer);
      burn_track_set_cdtext(track, 0, 0, const_cast<char*>("TITLE"), reinterpret_cast<unsigned char*>(title.data()),
                            static_cast<int>(title.size()), 0);
      burn_track_set_cdtext(track, 0, 0, const_cast<char*>("PERFORMER"), reinterpret_cast<unsigned char*>(performer.data()),
                            static_cast<int>(performer.size()), 0);
    }
    burn_session_add_track(session, track, BURN_POS_END);
    burn_track_free(track);  // the session holds it now
  }
  if (options.CdText && sao) {
    QByteArray title = CdTextBytes(disc.Title), performer = CdTextBytes(disc.Performer);
    burn_session_set_cdtext(session, 0, 0, const_cast<char*>("TITLE"), reinterpret_cast<unsigned char*>(title.data()),
                            static_cast<int>(title.size()), 0);
    burn_session_set_cdtext(session, 0, 0, const_cast<char*>("PERFORMER"), reinterpret_cast<unsigned char*>(performer.data()),
                            static_cast<int>(performer.size()), 0);
  } else if (options.CdText) {
    Trace(TraceCat::CD, QStringLiteral("Burn: CD-Text is written in Disk-At-Once only; left out"));
  }

  burn_write_opts* opts = burn_write_opts_new(s_->drive);
  // Track-At-Once takes each track's block size from its mode (audio: 2352 bytes).
  burn_write_opts_set_write_type(opts, sao ? BURN_WRITE_SAO : BURN_WRITE_TAO, sao ? BURN_BLOCK_SAO : BURN_BLOCK_MODE1);
  burn_write_opts_set_simulate(opts, simulate ? 1 : 0);
  burn_write_opts_set_underrun_proof(opts, options.UnderrunProtection ? 1 : 0);
  // Not finalizing writes the session as multi-session, so the disc stays appendable.
  burn_write_opts_set_multi(opts, options.Finalize ? 0 : 1);
  burn_write_opts_set_perform_opc(opts, 1);
  burn_drive_set_speed(s_->drive, 0, options.SpeedKBs > 0 ? options.SpeedKBs : 0);

  char reasons[BURN_REASONS_LEN] = {};
  int result = erOk;
  if (!ok) {
    *error = QStringLiteral("The prepared tracks cannot be handed to the drive. ") + LastLibburnMessage();
    result = erFailed;
  } else if (burn_precheck_write(opts, bd, reasons, 1) <= 0) {
    *error = QStringLiteral("The drive %1 cannot write this disc: %2").arg(ShownPath(s_->address), QString::fromLocal8Bit(reasons).trimmed());
    result = erFailed;
  } else {
    Trace(TraceCat::CD, QStringLiteral("Burn: writing %1 tracks to %2%3").arg(disc.Items.size()).arg(s_->address,
                                                                          simulate ? QStringLiteral(" (simulated)") : QString()));
    // The write runs in libburn's background job; Wait polls it until the drive is idle.
    burn_disc_write(opts, bd);
    s_->Wait(control, simulate, &cancelled);
    // A cancelled real write leaves the disc spoilt, while a cancelled simulation does not.
    if (cancelled) {
      result = erCancelled;
      *spoilt = !simulate;
    } else if (!burn_drive_wrote_well(s_->drive)) {
      int code = 0;
      const QString message = LastLibburnMessage(&code);
      *error = QStringLiteral("Burning was not successful, error number: ") + QStringLiteral("0x%1").arg(code, 0, 16) +
               (message.isEmpty() ? QString() : QStringLiteral("\n") + message);
      *spoilt = !simulate;
      result = erFailed;
    } else {
      control.Progress(BurningText(simulate ? QStringLiteral("Simulation Done") : QStringLiteral("Writing Done"), QString(), -1), 1.0);
    }
  }
  // Options and disc are freed for every outcome, including precheck failures.
  burn_write_opts_free(opts);
  burn_disc_free(bd);
  if (result == erOk && simulate) {  // the drive is grabbed again before the real run sees the disc
    s_->Release(false);
    if (!s_->Grab(error)) return erFailed;
    s_->Status();
  }
  return result;
}
