#pragma once
// Replacing a file's tags without risking its audio: the tag library edits a hidden copy made
// next to the file (same extension), and the copy takes the file's place by rename once it is
// saved and synced. A crash or a full disk leaves the original untouched: the copy is edited
// only while the disk has room for it to grow (the tag libraries do not notice failed writes).
// When the folder cannot hold a new file, the file is edited in place (traced). Copies a killed
// writer left behind are removed by the next write of the same file.
//
// The replacement keeps the file's permission bits; it is a new inode (hard links to the old
// file keep the old content).
#include <QString>
#include <memory>

class QTemporaryFile;

class TTagFileUpdate {
 public:
  // who names the caller in trace lines ("ID3Tags", "WMAManage").
  TTagFileUpdate(const QString& path, const char* who);
  ~TTagFileUpdate();
  TTagFileUpdate(const TTagFileUpdate&) = delete;
  TTagFileUpdate& operator=(const TTagFileUpdate&) = delete;

  // Checks the file (one without any write permission bit counts as read-only, also for root)
  // and makes the copy. 0 (tfrOk) with WorkPath() set, else a TTagFileResult (traced;
  // tfrNoRoom when the disk is too full).
  int Begin();
  // The file to hand to the tag library.
  const QString& WorkPath() const { return work_; }
  // Puts the edited copy in place of the file. 0 or tfrSaveFailed (traced).
  int Commit();

 private:
  QString path_, target_, work_;
  const char* who_;
  std::unique_ptr<QTemporaryFile> temp_;
};
