#pragma once
// The program's own file changes, which the file monitor must not take for the user's: code
// that writes, renames, moves or deletes files (tag writing, file moves, deletes) registers the
// paths first and releases them when done. An entry stays active while it is held and for
// kOwnChangeGraceMs after its release, which covers change events the kernel delivers late.
//
// Threads: any. One mutex guards both lists; times come from a monotonic 64-bit clock.
#include <QString>

constexpr qint64 kOwnChangeGraceMs = 2000;

// Registers one file (an exact path) or a folder (the folder and everything below it); returns
// the id that releases it. Ids are never 0.
qint64 IgnoreFile(const QString& path);
qint64 IgnoreFolder(const QString& path);
// Starts the grace period of the entry with that id (unknown ids are let be).
void ReleaseIgnoredFile(qint64 id);
void ReleaseIgnoredFolder(qint64 id);
// Whether a change of path is the program's own: an active file entry equals it, or it lies
// below an active folder entry.
bool IsIgnoredPath(const QString& path);

// Holds a file or folder entry for its lifetime: take it before touching the file, and the
// release happens on every way out.
class TOwnFileChange {
 public:
  enum Kind { File, Folder };
  explicit TOwnFileChange(const QString& path, Kind kind = File)
      : kind_(kind), id_(kind == File ? IgnoreFile(path) : IgnoreFolder(path)) {}
  ~TOwnFileChange() { kind_ == File ? ReleaseIgnoredFile(id_) : ReleaseIgnoredFolder(id_); }
  TOwnFileChange(const TOwnFileChange&) = delete;
  TOwnFileChange& operator=(const TOwnFileChange&) = delete;

 private:
  Kind kind_;
  qint64 id_;
};
