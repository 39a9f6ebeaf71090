#pragma once
// Writing a song record's tags into its file, whatever the format: the one entry point for
// edits, Synchronize Tags, conversions and the command line. The write itself goes through the
// format plug-ins, the WMA writer or the ID3 writer, each of which replaces the file atomically
// (a crash or a full disk leaves the old file); this layer adds what every write needs: the
// player lets go of the file, a read-only file is made writable only when the user agrees, the
// library learns the new size, and the file keeps the modification date the library knows.
#include <functional>
#include <vector>

#include <QString>

class TSongListData;

// What WriteTags answers besides the writers' own errors (TTagFileResult, negative).
enum TWriteTagsResult : int {
  wtOk = 0,
  wtReadOnly = -1,  // the file is read-only (or gone) and stays so; nothing was written
  wtNoTags = 1,     // the format takes no tags; nothing was written
  wtDiskFull = 2,   // the write failed with no room left for a copy of the file; it is unchanged
};

// The player lets go of a file it plays: before the file is replaced, taking it up again at the
// same place afterwards (Release answers whether the file was playing; Resume), and before the
// file is deleted (Remove: the player may ask; false keeps the file). Installed by the player;
// all are called on the main thread.
struct TFileRelease {
  std::function<bool(const QString& path)> Release;
  std::function<void()> Resume;
  std::function<bool(const QString& path)> Remove;
};
void SetFileRelease(TFileRelease release);
TFileRelease CurrentRelease();

// Writes song's tags into song.SongPath. A read-only file is changed only when the user agrees
// (with "to all" answers while several songs are written: see TTagWriteRun); without dialogs it
// stays read-only (wtReadOnly). A library song (ID > 0) gets its new FileLength stored. When
// song.FileModified is known, the file's date is set back to it. Audio-CD tracks: wtOk, nothing
// written.
int WriteTags(TSongListData& song);

// The answers to the read-only question for one run over several songs on this thread ("Yes to
// all", "No to all"); a run of one song asks Yes/No only. Runs nest; the outermost counts.
class TTagWriteRun {
 public:
  explicit TTagWriteRun(size_t songs);
  ~TTagWriteRun();
  TTagWriteRun(const TTagWriteRun&) = delete;
  TTagWriteRun& operator=(const TTagWriteRun&) = delete;

 private:
  bool outer_;
};

// Writes the songs' tags on a worker thread at the lowest priority, one song at a time across
// all such workers; the records are kept alive meanwhile. Library songs are written without
// questions (a read-only file stays as it is). Main thread.
void WriteTagsInBackground(const std::vector<TSongListData*>& songs);
// Waits until every background tag write has ended (tests, shutdown). Main thread.
void WaitForBackgroundTagWrites();

// Synchronize Tags: after the user confirms, writes the songs' tags from the library on a worker
// with a progress display ("(3 of 40) Setting tag for song Artist - Title."), until cancelled.
// finished (main thread) gets how many were written. False when the user said no or nothing
// was started. Main thread.
bool SynchronizeTags(const std::vector<TSongListData*>& songs, std::function<void(int written)> finished = {});
