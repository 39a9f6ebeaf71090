#pragma once
// The program's events in one place: the settings, the library, the drive table and the scanner
// emit them; views, controllers and tools connect to them. Each emitter says on which thread its
// signal is emitted: most are emitted on the main thread (a worker posts the emission there, or
// waits for it where the worker needs the main thread to have seen the change before it goes
// on), so a receiver on the main thread is called directly and in order. A receiver that is a
// QObject (or a functor given a context object) is disconnected when it goes away, so a view
// that is gone is never called.
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <vector>

#include "Comps/MainThread.h"

struct TDriveChange;
struct TScanCounters;
class TSongListData;
// Records travel only by direct calls (see TracksChanged); Qt needs no more than their name.
Q_DECLARE_OPAQUE_POINTER(TSongListData*)

class TEventHub : public QObject {
  Q_OBJECT

 public:
  // Whether anyone listens to a signal: an emitter skips costly preparation when no one does.
  template <typename Signal>
  bool Heard(Signal signal) const {
    return isSignalConnected(QMetaMethod::fromSignal(signal));
  }
  // Emits signal(args) on the main thread, after what is already posted there (from any
  // thread); nothing when no one listens.
  template <typename... Params, typename... Args>
  void Post(void (TEventHub::*signal)(Params...), Args... args) {
    if (Heard(signal)) PostToMainThread([this, signal, args...] { Q_EMIT(this->*signal)(args...); });
  }

 Q_SIGNALS:
  // Settings (main thread).
  void PlayerTypeChanged(int oldKind, int newKind);
  // A folder was made for the library's files (main thread).
  void FolderCreated(const QString& folder);

  // Library (main thread).
  void ValueListsChanged();
  void PlaylistsChanged(int playlistId);
  void ArtistCreated(int artistId, const QString& name);
  void AlbumCreated(int albumId, int albumArtistId, const QString& artistName, const QString& albumName);
  void ArtistMerged(int goneId, int keptId);
  void AlbumMerged(int goneId, int keptId);
  // An artist or album row was deleted (it had no tracks left, or was removed with them).
  void ArtistRemoved(int artistId);
  void AlbumRemoved(int albumId);
  // Tracks whose stored values changed (emitted on the thread that changed them; the records
  // are valid for the duration of the call).
  void TracksChanged(const std::vector<TSongListData*>& tracks);
  // Tracks that left the library (main thread; the records are valid for the duration of the
  // call). Views drop them; the player takes them out of its list.
  void TracksRemoved(const std::vector<TSongListData*>& tracks);
  // Unused albums and artists are being removed, as the settings ask (calling thread, before
  // the removal).
  void UnusedRemovalDue(bool albums, bool artists);

  // Drives, media and scans.
  void DriveChanged(const TDriveChange& change);  // main thread; the drive update waits
  void UnknownCd(const QString& mountPoint);      // main thread; the drive update waits
  void MediaCreated(int idMedia);                 // main thread
  void TracksStored(const std::vector<int>& ids, bool added);  // main thread
  // A scan's counters after each file (the scanning thread).
  void ScanProgress(const TScanCounters& counters, const QString& folder);
  // Aggregate nodes of the tree are due for a refresh (main thread; the scan waits).
  void ScanRefresh();
};

// The one hub of the process.
TEventHub& Events();
