// ReadSongFromFile on MP3 input: the MPEG header reader, the ID3v2/ID3v1 tags (through TagLib)
// with their genre, artist and album look-ups in a real library, and the content signature.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>

#include "core/Settings.h"
#include "formats/ReadSong.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"
#include "library/Lists.h"

namespace {
QString gFile;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const QString dir = QDir::tempPath() + QStringLiteral("/cadenzo-read-song-fuzz-%1").arg(QCoreApplication::applicationPid());
  QDir().mkpath(dir);
  gFile = dir + QStringLiteral("/input.mp3");
  if (!OpenSqliteLibrary(dir + QStringLiteral("/lib.db")).isEmpty()) std::abort();
  CreateBaseSchema();
  CheckDatabaseVersion();
  DoFirstTimeActions();
  LoadGenreLists();
  EditSettings([](TSettingsValues& v) { v.UseMD5Signature = true; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    QFile f(gFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  auto* song = new TSongListData;
  song->SongPath = gFile;
  const int result = ReadSongFromFile(*song, {}, false, false, true);
  // An MP3 is read, or refused as one without a frame or a tag; the size is the file's.
  if ((result != rsOk && result != rsUnreadable) || song->FileLength != static_cast<qint64>(size)) std::abort();
  if (song->SongLength < -1 || song->SongOrder < -1 || song->SongOrder > 9999) std::abort();
  song->Release();
  return 0;
}
