#pragma once
// The directory watcher: one inotify instance with a watch on every folder of the trees it is
// given, read by a thread of its own.
//
// The reader turns the kernel's records into change events: created, deleted, modified and
// renamed files, folders that appeared, went or were renamed, and an overflow of the kernel's
// queue (the events since are lost: the receiver rescans). A rename is the pair IN_MOVED_FROM /
// IN_MOVED_TO with the same cookie; a FROM left unpaired for PairWaitMs is a deletion (the
// file left the watched trees), a TO without its FROM is a new file. A folder that appears in
// a tree watched with its subfolders gets watches at once; a folder that leaves loses them.
//
// Watches that the system's limit (fs.inotify.max_user_watches) refuses are reported once per
// tree as unwatched folders; the receiver polls them.
//
// Threads: AddTree and RemoveTree may be called on any thread; they hand the work to the
// reader, so a large tree never holds up the caller. The handler runs on the reader thread and
// must only queue what it gets. Names from the kernel are taken as bytes (DecodePath).
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// A watcher that cannot work (no inotify instance): the system's message.
class EDirMonError : public std::runtime_error {
 public:
  explicit EDirMonError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct TDirMonEvent {
  enum TKind {
    Created,        // Path: a file that appeared (or came in from outside the trees)
    Deleted,        // Path: a file that went (or left the trees)
    Modified,       // Path: a file written to or closed after writing
    Renamed,        // Path → NewPath, a file inside the trees
    FolderCreated,  // Path: a folder that appeared; its content was not reported
    FolderDeleted,  // Path: a folder that went or left the trees, with all below it
    FolderRenamed,  // Path → NewPath
    Overflow,       // the kernel dropped events
    TreeWatched,    // Path: AddTree finished; Unwatched: folders the watch limit refused
  };
  TKind Kind = Created;
  QString Path, NewPath;
  QStringList Unwatched;
  int Watched = 0;  // TreeWatched: folders watched in the tree
};

class TDirMon {
 public:
  using THandler = std::function<void(std::vector<TDirMonEvent>&& events)>;
  struct TOptions {
    int PairWaitMs = 30;   // how long an IN_MOVED_FROM waits for its IN_MOVED_TO
    int MaxWatches = -1;   // a lower limit than the system's (tests); -1 none
    // While it holds true the reader reads nothing, so the kernel's queue fills (tests of the
    // overflow).
    const std::atomic<bool>* Hold = nullptr;
  };
  // Opens the inotify instance and starts the reader. Throws EDirMonError.
  explicit TDirMon(THandler handler);
  TDirMon(THandler handler, TOptions options);
  ~TDirMon();  // stops the reader and closes the instance
  TDirMon(const TDirMon&) = delete;
  TDirMon& operator=(const TDirMon&) = delete;

  // Watches root (an existing folder, absolute) and, with subtree, every folder below it that
  // is not hidden; symbolic links are not followed. TreeWatched reports the end.
  void AddTree(const QString& root, bool subtree);
  // Removes the watches of root and of every folder below it.
  void RemoveTree(const QString& root);
  int WatchCount() const;
  // The folders a limit refused since the start (each once), for the once-only report.
  bool LimitReached() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> d_;
};
