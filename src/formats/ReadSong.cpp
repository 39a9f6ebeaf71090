#include "formats/ReadSong.h"

#include <QFileInfo>
#include <exception>
#include <mutex>

#include "Comps/Trace.h"
#include "core/Settings.h"
#include "formats/FormatsHandler.h"
#include "formats/ID3Tags.h"
#include "formats/MP3Manage.h"
#include "formats/Signature.h"
#include "formats/VQFManage.h"
#include "formats/WAVUtils.h"
#include "formats/WMAManage.h"
#include "library/DBPlus.h"

namespace {
std::mutex gGuesserMutex;
TPathTagGuesser gGuesser;

void GuessFromPath(TSongListData& song, const QStringList& masks) {
  TPathTagGuesser guesser;
  {
    std::lock_guard<std::mutex> lock(gGuesserMutex);
    guesser = gGuesser;
  }
  if (guesser) guesser(song, masks, Settings()->RemoveUnderscoresWhenScanning);
}

// Runs a reader; what it raises ends the reading of this file only.
template <typename F>
void Guarded(const QString& path, F&& read) {
  try {
    read();
  } catch (const std::exception& e) {
    Trace(TraceCat::Formats, QStringLiteral("Reading %1 failed: %2").arg(path, QString::fromUtf8(e.what())));
  } catch (...) {
    Trace(TraceCat::Formats, QStringLiteral("Reading %1 failed").arg(path));
  }
}
}  // namespace

void SetPathTagGuesser(TPathTagGuesser guesser) {
  std::lock_guard<std::mutex> lock(gGuesserMutex);
  gGuesser = std::move(guesser);
}

int ReadSongFromFile(TSongListData& song, const QStringList& masks, bool guessFromPath, bool guessFirst,
                     bool makeSignature) {
  const QString path = song.SongPath;
  song.ID = -1;
  const QFileInfo fi(path);
  if (song.FileLength < 0) {
    song.FileLength = fi.size();
    song.FileModified = DateTimeToDayNumber(fi.lastModified());
  }
  // A pipe or a device would block the readers or has no size to bound them by.
  if (!fi.isFile()) {
    Trace(TraceCat::Formats, QStringLiteral("Not a regular file: ") + path);
    return -1;
  }
  if (guessFromPath && guessFirst) GuessFromPath(song, masks);

  int result = 0;
  qint64 rangeStart = -1, rangeSize = -1;  // no range: the whole file
  bool signable = true;
  if (ReadByPlugin(song) != 0) {
    switch (ClassifySongFile(path)) {
      case sftMP3:
        Guarded(path, [&] {
          ReadMpegInfo(song, &rangeStart, &rangeSize);
          ReadID3Tags(song);  // also when no MPEG frame was found
        });
        break;
      case sftWMA:
        Guarded(path, [&] { ReadWMA(path, song); });
        break;
      case sftWAV:
        Guarded(path, [&] {
          TWAVReader reader(path);
          result = reader.ReadWAV(song);
          if (result == 0) {
            rangeStart = reader.AudioRangeStart();
            rangeSize = reader.AudioRangeSize();
          }
        });
        break;
      case sftVQF:
        Guarded(path, [&] {
          TVQFHeaderReader reader(path);
          result = reader.ReadVQF(song);
          if (result == 0) {
            rangeStart = reader.AudioRangeStart();
            rangeSize = reader.AudioRangeSize();
          }
        });
        break;
      default:
        // Audio-CD tracks and the types of the player's input plug-ins have readers of their own.
        Trace(TraceCat::Formats, QStringLiteral("No reader for ") + path);
        result = -1;
        signable = false;
    }
  }
  if (makeSignature && signable && Settings()->UseMD5Signature)
    (void)ComputeSignature(song, path, rangeStart, rangeSize);
  if (guessFromPath && !guessFirst) GuessFromPath(song, masks);
  return result;
}

TGenTagReader::TGenTagReader(const QString& path) : song_(new TSongListData) { song_->SongPath = path; }
TGenTagReader::~TGenTagReader() { song_->Release(); }

void TGenTagReader::ReadTags() {
  try {
    if (ReadByPlugin(*song_) == 0) return;
    switch (ClassifySongFile(song_->SongPath)) {
      case sftMP3: Failed = ReadID3Tags(*song_) != 0; break;
      case sftWMA: Failed = ReadWMA(song_->SongPath, *song_) != 0; break;
      default: Failed = true;
    }
  } catch (...) {
    Failed = true;
  }
}
