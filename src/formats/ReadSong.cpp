#include "formats/ReadSong.h"

#include <exception>
#include <mutex>

#include "Comps/Trace.h"
#include "core/FileNames.h"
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
std::mutex gCdReaderMutex;
TCdTrackReader gCdReader;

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

// Runs a reader; what it raises ends the reading of this file only (and is its failure).
template <typename F>
void Guarded(const QString& path, QString* failure, F&& read) {
  try {
    read();
  } catch (const std::exception& e) {
    Trace(TraceCat::Formats, QStringLiteral("Reading %1 failed: %2").arg(path, QString::fromUtf8(e.what())));
    if (failure->isEmpty()) *failure = QString::fromUtf8(e.what());
  } catch (...) {
    Trace(TraceCat::Formats, QStringLiteral("Reading %1 failed").arg(path));
    if (failure->isEmpty()) *failure = QStringLiteral("the reader failed");
  }
}

// The MPEG header, then the ID3 tags (also when no MPEG frame was found), through one open
// file. A file with neither an audio frame nor a tag is no MP3 file: false, with the reason.
bool ReadMp3(TReadOnlyFile& file, TSongListData& song, qint64* rangeStart, qint64* rangeSize, QString* failure) {
  TMP3HeaderReader reader(
      song.SongPath, [&file](qint64 offset, char* dest, qint64 length) { return file.ReadAt(offset, dest, length); },
      file.Size());
  const bool audio = ReadMpegInfo(reader, song, rangeStart, rangeSize) == 0;
  file.seek(0);
  bool tagged = false;
  ReadID3Tags(song, file, &tagged);
  // A tag that claims more bytes than the file has is a damaged header, not a tag.
  if (!audio && reader.AudioStart > reader.FileSize) tagged = false;
  if (!audio && !tagged) *failure = QStringLiteral("no ID3 tag and no MPEG audio frame (%1)").arg(reader.FailReason());
  return audio || tagged;
}
}  // namespace

void GuessTagsFromPath(TSongListData& song, const QStringList& masks, bool removeUnderscores) {
  TPathTagGuesser guesser;
  {
    std::lock_guard<std::mutex> lock(gGuesserMutex);
    guesser = gGuesser;
  }
  if (!guesser) return;
  // Guessed fields are text to show: bytes of the name that are not UTF-8 become U+FFFD.
  const QString path = song.SongPath;
  song.SongPath = ShownPath(path);
  guesser(song, masks, removeUnderscores);
  song.SongPath = path;
}

void SetInputPluginReader(TInputPluginReader reader) {
  std::lock_guard<std::mutex> lock(gInputReaderMutex);
  gInputReader = std::move(reader);
}

QStringList InputPluginExtensions() {
  const TInputPluginReader reader = InputReader();
  return reader.Extensions ? reader.Extensions() : QStringList();
}

void SetCdTrackReader(TCdTrackReader reader) {
  std::lock_guard<std::mutex> lock(gCdReaderMutex);
  gCdReader = std::move(reader);
}

void SetPathTagGuesser(TPathTagGuesser guesser) {
  std::lock_guard<std::mutex> lock(gGuesserMutex);
  gGuesser = std::move(guesser);
}

int ReadSongFromFile(TSongListData& song, const QStringList& masks, bool guessFromPath, bool guessFirst,
                     bool makeSignature, QString* failure) {
  QString why;
  const QString path = song.SongPath;
  song.ID = -1;
  if (path.endsWith(QStringLiteral(".cda"), Qt::CaseInsensitive)) {
    TCdTrackReader reader;
    {
      std::lock_guard<std::mutex> lock(gCdReaderMutex);
      reader = gCdReader;
    }
    if (reader) {
      const int r = reader(song);
      if (r != rsOk && failure) *failure = QStringLiteral("no audio CD track of that number can be read there");
      return r;
    }
  }
  TReadOnlyFile file(path);  // opened once; the MP3 readers share it
  if (!file.isOpen()) {
    Trace(TraceCat::Formats, QStringLiteral("Cannot read %1: %2").arg(path, file.Error()));
    if (failure) *failure = file.Error();
    return rsCannotOpen;
  }
  if (song.FileLength < 0) {
    song.FileLength = file.Size();
    song.FileModified = file.ModifiedDayNumber();
  }
  if (guessFromPath && guessFirst) GuessFromPath(song, masks);

  int result = rsOk;
  qint64 rangeStart = -1, rangeSize = -1;  // no range: the whole file
  bool signable = true;
  int byPlugin = -1;
  Guarded(path, &why, [&] { byPlugin = ReadByPlugin(song); });
  if (byPlugin != 0 && !why.isEmpty()) {
    result = rsUnreadable;  // the plug-in's reading failed midway: what it read stays
  } else if (byPlugin != 0) {
    const auto unreadable = [&](bool read) {
      if (!read) result = rsUnreadable;
    };
    switch (ClassifySongFile(path)) {
      case sftMP3:
        Guarded(path, &why, [&] { unreadable(ReadMp3(file, song, &rangeStart, &rangeSize, &why)); });
        break;
      case sftWMA:
        Guarded(path, &why, [&] {
          unreadable(ReadWMA(path, song) == 0);
          if (result != rsOk) why = QStringLiteral("not a valid ASF (WMA) file");
        });
        break;
      case sftWAV:
        Guarded(path, &why, [&] {
          TWAVReader reader(path);
          unreadable(reader.ReadWAV(song) == 0);
          if (result == rsOk) {
            rangeStart = reader.AudioRangeStart();
            rangeSize = reader.AudioRangeSize();
          } else {
            why = reader.FailReason();
          }
        });
        break;
      case sftVQF:
        Guarded(path, &why, [&] {
          TVQFHeaderReader reader(path);
          unreadable(reader.ReadVQF(song) == 0);
          if (result == rsOk) {
            rangeStart = reader.AudioRangeStart();
            rangeSize = reader.AudioRangeSize();
          } else {
            why = reader.FailReason();
          }
        });
        break;
      default:
        // Audio-CD tracks have a reader of their own; other types go to the player's input
        // plug-ins, which know their length and title.
        signable = false;
        if (ReadByInputPlugin(song) == 0) break;
        if (byPlugin == -2) {
          result = rsUnreadable;
          why = QStringLiteral("the format plug-in that reads this type could not read it");
        } else {
          result = rsNoReader;
          why = QStringLiteral("no reader knows this type of file");
        }
        Trace(TraceCat::Formats, QStringLiteral("No reader for ") + path);
    }
    if (result == rsOk && !why.isEmpty()) result = rsUnreadable;  // a reader raised
  }
  if (result != rsOk) {
    if (failure) *failure = why;
    return result;
  }
  if (makeSignature && signable && Settings()->UseMD5Signature)
    (void)ComputeSignature(song, path, rangeStart, rangeSize);
  if (guessFromPath && !guessFirst) GuessFromPath(song, masks);
  // A track with no title anywhere is shown by its file name.
  if (song.SongTitle.isEmpty()) {
    const QString name = ShownPath(path).section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    song.SongTitle = dot > 0 ? name.left(dot) : name;
  }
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
