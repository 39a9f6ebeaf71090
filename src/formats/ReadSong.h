#pragma once
// Filling a song record from a file: the format plug-ins first, then the built-in readers by
// extension (MP3, WMA, WAV, VQF), the content signature, and tags guessed from the path.
#include <QString>
#include <QStringList>
#include <functional>

#include "library/SongData.h"

// What ReadSongFromFile found.
enum TReadSongResult : int {
  rsOk = 0,
  rsNoReader = -1,    // no reader knows this type of file
  rsCannotOpen = -2,  // missing, unreadable, or not a regular file
  rsUnreadable = -3,  // the reader of its type found no audio data or tags it could use
};

// Reads the file named by song.SongPath into song. masks are the file-name masks used to guess
// tags from the path; with guessFromPath the guess runs before the readers (guessFirst: the
// tags win) or after them (the path wins). makeSignature computes the content signature when
// the setting UseMD5Signature is on. A TReadSongResult; when it is not rsOk, *failure (when
// given) says why, and no guess or signature is made. A file read without any title (no tag,
// no guess) gets its file name without extension as its title.
int ReadSongFromFile(TSongListData& song, const QStringList& masks, bool guessFromPath, bool guessFirst,
                     bool makeSignature, QString* failure = nullptr);

// Guessing tags from a path: the scanning layer installs the mask guesser (InstallMaskGuesser,
// which knows each medium's letter-case rule); tests may install their own.
using TPathTagGuesser = std::function<void(TSongListData& song, const QStringList& masks, bool removeUnderscores)>;
void SetPathTagGuesser(TPathTagGuesser guesser);
// Guesses song's tags from its SongPath with the installed guesser (nothing without one).
void GuessTagsFromPath(TSongListData& song, const QStringList& masks, bool removeUnderscores);

// Tracks of audio CDs ("/dev/sr0/Track03.cda", an image's "disc.cue/Track03.cda") are not
// files: the scanning layer installs the reader that asks the disc (0, or rsCannotOpen).
using TCdTrackReader = std::function<int(TSongListData& song)>;
void SetCdTrackReader(TCdTrackReader reader);

// Files no built-in reader or format plug-in knows are offered to the player's input plug-ins:
// ReadInfo fills the length and the title (and artist) and answers 0 when a plug-in took the
// file, -1 otherwise; Extensions lists the types they play. The player installs them while its
// plug-in engine exists. Both may be called from any thread.
struct TInputPluginReader {
  std::function<int(TSongListData& song)> ReadInfo;
  std::function<QStringList()> Extensions;
};
void SetInputPluginReader(TInputPluginReader reader);
// The types the input plug-ins play, in capitals (empty without them).
QStringList InputPluginExtensions();

// Reads the tags of one file without touching the library's records.
class TGenTagReader {
 public:
  explicit TGenTagReader(const QString& path);
  ~TGenTagReader();
  TGenTagReader(const TGenTagReader&) = delete;
  TGenTagReader& operator=(const TGenTagReader&) = delete;
  // Plug-ins first, then the ID3 reader for MP3 files and the WMA reader for WMA files; any
  // other type sets Failed.
  void ReadTags();
  TSongListData& Song() { return *song_; }
  bool Failed = false;

 private:
  const TSongRef song_;
};
