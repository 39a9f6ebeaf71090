#pragma once
// Burning on a real drive through libburn: the drives found by burn_drive_scan, and
// TLibburnDrive, the back end that writes a disc of audio tracks to one of them (Disk-At-Once
// with CD-Text, or Track-At-Once; a test run as a simulated write; the disc finalized or left
// open for further sessions), fed from the prepared raw files.
//
// libburn keeps process-wide state and locks the drives it scanned: one user at a time (a scan
// or a burn job); another one meanwhile is refused with a message instead of waiting.
//
// Threads: ScanBurnDrives on any thread that may block for a few seconds; a TLibburnDrive is
// used by one thread at a time (created on one, run on the job's worker, freed on either).
#include <QString>
#include <memory>
#include <vector>

#include "cdaudio/CdBurn.h"

struct TBurnDrive {
  QString Address;          // "/dev/sr0"
  QString Name;             // vendor and product
  bool WritesCd = false;    // CD-R or CD-RW
  std::vector<int> Speeds;  // write speeds in kB/s (1000 bytes/s), ascending, no repeats
};

// The drives that write CDs; empty when there are none, *error when libburn cannot start or is
// busy with a burn.
std::vector<TBurnDrive> ScanBurnDrives(QString* error);

// "%dx (%d KB/s)" of a write speed in kB/s (the factor of 176.4 kB/s, rounded).
QString BurnSpeedText(int kbs);

class TLibburnDrive : public TBurnTarget {
 public:
  // address: the drive ("/dev/sr0"); blank: a written CD-RW is blanked without asking.
  explicit TLibburnDrive(const QString& address, bool blank = false);
  ~TLibburnDrive() override;  // releases the drive (ejecting the disc when the options say so)

  // Grabs the drive and looks at the disc: frames free on a blank or appendable CD; a written
  // CD-RW asks "This CDRW is not empty." (continue, erase, open the tray).
  int64_t CapacityFrames(QString* error) override;
  int Write(const TBurnDisc& disc, const TBurnOptions& options, bool simulate, const TBurnControl& control,
            QString* error, bool* spoilt) override;

 private:
  struct State;
  std::unique_ptr<State> s_;
};
