#include "formats/ReadSong.h"

#include <exception>
#include <mutex>

#include "Comps/Trace.h"
#include "core/Settings.h"
#include "formats/FormatsHandler.h"
#include "formats/ID3Tags.h"
#include "formats/MP3Manage.h"
#include "formats/ReadOnlyFile.h"
#include "formats/Signature.h"
#include "formats/VQFManage.h"
#include "formats/WAVUtils.h"
#include "formats/WMAManage.h"
#include "library/DBPlus.h"

namespace {
std::mutex gGuesserMutex;
TPathTagGuesser gGuesser;
std::mutex gInputReaderMutex;
TInputPluginReader gInputReader;

TInputPluginReader InputReader() {
  std::lock_guard<std::mutex> lock(gInputReaderMutex);
  return gInputReader;
}

int ReadByInputPlugin(TSongListData& song) {
  const TInputPluginReader reader = InputReader();
  return reader.ReadInfo ? reader.ReadInfo(song) : -1;
}

void GuessFromPath(TSongListData& song, const QStringList& masks) {
  GuessTagsFromPath(song, masks, Settings()->RemoveUnderscoresWhenScanning);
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
// The MPEG header, then the ID3 tags (also when no MPEG frame was found), through one open file.
void ReadMp3(TReadOnlyFile& file, TSongListData& song, qint64* rangeStart, qint64* rangeSize) {
  TMP3HeaderReader reader(
      song.SongPath, [&file](qint64 offset, char* dest, qint64 length) { return file.ReadAt(offset, dest, length); },
      file.Size());
  ReadMpegInfo(reader, song, rangeStart, rangeSize);
  file.seek(0);
  ReadID3Tags(song, file);
}
}  // namespace

void GuessTagsFromPath(TSongListData& song, const QStringList& masks, bool removeUnderscores) {
  TPathTagGuesser guesser;
  {
    std::lock_guard<std::mutex> lock(gGuesserMutex);
    guesser = gGuesser;
  }
  if (guesser) guesser(song, masks, removeUnderscores);
}

void SetInputPluginReader(TInputPluginReader reader) {
  std::lock_guard<std::mutex> lock(gInputReaderMutex);
  gInputReader = std::move(reader);
}

QStringList InputPluginExtensions() {
  const TInputPluginReader reader = InputReader();
  return reader.Extensions ? reader.Extensions() : QStringList();
}

void SetPathTagGuesser(TPathTagGuesser guesser) {
  std::lock_guard<std::mutex> lock(gGuesserMutex);
  gGuesser = std::move(guesser);
}

int ReadSongFromFile(TSongListData& song, const QStringList& masks, bool guessFromPath, bool guessFirst,
                     bool makeSignature) {
  const QString path = song.SongPath;
  song.ID = -1;
  TReadOnlyFile file(path);  // opened once; the MP3 readers share it
  if (!file.isOpen()) {
    Trace(TraceCat::Formats, QStringLiteral("Cannot read %1: %2").arg(path, file.Error()));
    return -1;
  }
  if (song.FileLength < 0) {
    song.FileLength = file.Size();
    song.FileModified = file.ModifiedDayNumber();
  }
  if (guessFromPath && guessFirst) GuessFromPath(song, masks);

  int result = 0;
  qint64 rangeStart = -1, rangeSize = -1;  // no range: the whole file
  bool signable = true;
  if (ReadByPlugin(song) != 0) {
    switch (ClassifySongFile(path)) {
      case sftMP3:
        Guarded(path, [&] { ReadMp3(file, song, &rangeStart, &rangeSize); });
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
        // Audio-CD tracks have a reader of their own; other types go to the player's input
        // plug-ins, which know their length and title.
        result = ReadByInputPlugin(song);
        if (result != 0) Trace(TraceCat::Formats, QStringLiteral("No reader for ") + path);
        signable = false;
    }
  }
  if (makeSignature && signable && Settings()->UseMD5Signature)
    (void)ComputeSignature(song, path, rangeStart, rangeSize);
  if (guessFromPath && !guessFirst) GuessFromPath(song, masks);
  return result;
}

TGenTagReader::TGenTagReader(const QString& path) : song_(MakeRef<TSongListData>()) { song_->SongPath = path; }
TGenTagReader::~TGenTagReader() = default;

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
