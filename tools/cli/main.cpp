// cadenzo-cli: the library without a window.
//   cadenzo-cli [--home DIR] scan PATH...   scans folders or files into the library
//   cadenzo-cli [--home DIR] stats          tracks, artists, albums and media
//   cadenzo-cli [--home DIR] info FILE...   what the readers find in files, one JSON line each
//   cadenzo-cli [--home DIR] play [--output NAME] [--out DIR] [--eq PRESET.cze] FILE...
//                                           plays the files one after another through the player
//                                           and its plug-ins (--out: the disk output's folder;
//                                           --eq: through the equalizer with that preset)
//   cadenzo-cli [--home DIR] tag [--set FIELD=VALUE]... [--from-filename MASK] FILE...
//                                           writes the tags of files (with the library's values
//                                           for files it holds, which take the changes too)
//   cadenzo-cli [--home DIR] rename --mask MASK [--dest DIR] [--copy] [--dry-run] FILE...
//                                           names files by a mask from their tags and moves or
//                                           copies them there, the library kept in step
//   cadenzo-cli [--home DIR] convert [--format F] [--out DIR] [--mask MASK] [--jobs N] [--replace] FILE...
//                                           converts files to MP3, Ogg Vorbis, WMA or WAV through the
//                                           input plug-ins and the encoders, adding them to the library
//   cadenzo-cli cd DEVICE|IMAGE.cue          an audio CD's table of contents, disc id and CD-Text (JSON)
//   cadenzo-cli [--home DIR] rip [--format F] [--out DIR] [--tracks N,M] [--mask MASK] [--no-paranoia]
//                                [--replace] DEVICE|IMAGE.cue
//                                           rips audio-CD tracks with a rip log
//   cadenzo-cli [--home DIR] freedb [--server HOST:PORT] [--http] DISCID TRACKS OFFSET... SECONDS
//                                           looks a disc up in freedb, one JSON line per match
//                                           (status 1 when the exchange failed)
//   cadenzo-cli [--home DIR] analyze [--album] [--write-tags] [--jobs N] FILE...
//                                           loudness (LUFS), leveling gain (dB) and peak of each file,
//                                           one JSON line each; --album adds a line for them as one album;
//                                           --write-tags writes them into the files as ReplayGain tags
//   cadenzo-cli [--home DIR] compact        compacts the library file (checked copy swapped in)
//   cadenzo-cli [--home DIR] remove-missing [--dry-run]
//                                           removes (lists) the tracks whose files are gone from
//                                           media that are present
//   cadenzo-cli [--home DIR] watch [--settle MS]
//                                           keeps the library in step with its AutoScan folders until
//                                           SIGTERM or SIGINT, a line per change
//   cadenzo-cli [--home DIR] burn (--device DEV | --image OUT.cue) [--simulate] [--cd-text] [--level]
//                                 [--replace] [--blank] FILE...
//                                           burns the files as an audio CD (libburn) or a BIN/CUE image,
//                                           printing progress lines (status 1 when it failed)
// Exit status: 0 done; 1 a path does not exist or cannot be read, played or tagged, or the library could not
// be compacted; 2 the library cannot be
// opened or did not take the scanned tracks; 64 bad usage.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <clocale>
#include <algorithm>
#include <cstdio>

#include "Comps/ThreadContext.h"
#include "CliCommon.h"
#include "appcore/AppCore.h"
#include "core/AppPaths.h"
#include "core/EventHub.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "formats/ReadSong.h"
#include "library/DBPlus.h"
#include "library/SongData.h"
#include "playback/Equalizer.h"
#include "playback/FullPlayer.h"
#include "playback/WAPluginEngine.h"
#include "scanning/CdDisc.h"
#include "scanning/FolderScanner.h"
#include "scanning/MediaManage.h"

namespace {
// Absolute paths of the arguments; false when one does not exist.
bool ExistingPaths(const QStringList& args, QStringList* paths) {
  bool all = true;
  for (const QString& a : args) {
    if (!PathExists(a)) {
      Err(QStringLiteral("cadenzo-cli: %1: no such file or folder").arg(ShownPath(a)));
      all = false;
      continue;
    }
    paths->append(AbsolutePath(a));
  }
  return all;
}

// The scan on a worker thread with a progress display, as the window runs it.
TScanCounters ScanOnWorker(const QStringList& folders) {
  auto setting = std::make_unique<TScanSetting>();
  setting->Extensions = Settings()->ScanExts;
  TScanCounters result;
  QEventLoop loop;
  if (!StartScanThread(folders, std::move(setting), [&](const TScanCounters& c) {
        result = c;
        loop.quit();
      }))
    return result;
  loop.exec();
  return result;
}

int Scan(QStringList args) {
  const bool threaded = !args.isEmpty() && args.front() == QStringLiteral("--threaded");
  if (threaded) args.removeFirst();
  QStringList paths;
  const bool allExist = ExistingPaths(args, &paths);
  if (paths.isEmpty()) return allExist ? Usage() : 1;
  TAppCore core(TCoreParts::LibraryTool());
  if (!StartCore(core)) return 2;
  QElapsedTimer clock;
  clock.start();
  qint64 lastLine = 0;
  const bool tty = ::isatty(STDERR_FILENO);
  QObject progress;  // the progress lines end with this command
  QObject::connect(&Events(), &TEventHub::ScanProgress, &progress, [&](const TScanCounters& c, const QString& folder) {
    if (!tty && clock.elapsed() - lastLine < 1000) return;
    lastLine = clock.elapsed();
    const QString line =
        QStringLiteral("%1 files, %2 new, %3 updated: %4").arg(c.Examined).arg(c.New).arg(c.Updated).arg(ShownPath(folder));
    std::fputs((tty ? QStringLiteral("\r\x1b[K") + line.left(150) : line + u'\n').toUtf8().constData(), stderr);
  }, Qt::DirectConnection);  // on the scanning thread
  TNoDialogsScope quiet;  // unreadable folders are traced and skipped
  ResetScanCounters();
  QStringList folders, files;
  for (const QString& p : paths) (PathIsFolder(p) ? folders : files).append(p);
  if (threaded && !folders.isEmpty()) {
    ScanCounters() = ScanOnWorker(folders);
  } else if (!folders.isEmpty()) {
    TScanSetting setting;
    setting.Extensions = Settings()->ScanExts;
    ScanFolders(&folders, setting);
  }
  for (const QString& f : files) {
    TScanSetting setting;
    setting.Extensions = KnownScanExtensions();
    ScanFolders(nullptr, setting, f);
  }
  if (tty) std::fputs("\r\x1b[K", stderr);
  const TScanCounters& c = ScanCounters();
  for (const QString& f : c.FailedFiles) Err(QStringLiteral("failed: ") + ShownPath(f));
  if (!c.StoreError.isEmpty()) Err(QStringLiteral("cadenzo-cli: the library did not take every track: ") + c.StoreError);
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  const qint64 files_ = c.New + c.Updated + c.Unchanged + c.Skipped + c.Failed;
  Out(QStringLiteral("added %1, updated %2, unchanged %3, skipped %4, failed %5, seconds %6, files/s %7")
          .arg(c.New)
          .arg(c.Updated)
          .arg(c.Unchanged)
          .arg(c.Skipped)
          .arg(c.Failed)
          .arg(seconds, 0, 'f', 3)
          .arg(seconds > 0 ? static_cast<double>(files_) / seconds : 0.0, 0, 'f', 0));
  if (!c.StoreError.isEmpty()) return 2;
  return allExist ? 0 : 1;
}

qint64 Count(const char* sql) {
  TQueryPlus q;
  q.Text(QString::fromLatin1(sql));
  return q.Open() ? q.Int(0) : -1;
}

int Stats() {
  TAppCore core(TCoreParts::LibraryTool());
  if (!StartCore(core)) return 2;
  Out(QStringLiteral("tracks %1").arg(Count("SELECT COUNT(*) FROM Songs")));
  Out(QStringLiteral("artists %1").arg(Count("SELECT COUNT(*) FROM Artists WHERE ID > 0 AND Artist IS NOT NULL")));
  Out(QStringLiteral("albums %1").arg(Count("SELECT COUNT(*) FROM Albums WHERE ID > 0 AND Album IS NOT NULL")));
  TQueryPlus q;
  q.Text(QStringLiteral("SELECT Medias.IDMedia, COUNT(Songs.ID) FROM Medias LEFT JOIN Songs ON Songs.IDMedia = "
                        "Medias.IDMedia GROUP BY Medias.IDMedia ORDER BY Medias.IDMedia"));
  const std::vector<int> mounted = MountedMediaIds();
  for (q.Open(); !q.Eof(); q.Next()) {
    const int id = static_cast<int>(q.Int(0));
    TMediaInfo m;
    MediaInfoOfId(id, &m);
    const bool present = std::find(mounted.begin(), mounted.end(), id) != mounted.end();
    Out(QStringLiteral("medium %1: %2, %3 tracks, %4%5")
            .arg(id)
            .arg(MediaCaptionOfId(id))
            .arg(q.Int(1))
            .arg(present ? QStringLiteral("mounted") : QStringLiteral("absent"))
            .arg(m.VolumeKey.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(m.VolumeKey)));
  }
  return 0;
}

QJsonValue Known(int value) { return value < 0 ? QJsonValue() : QJsonValue(value); }

int Info(const QStringList& args) {
  if (args.isEmpty()) return Usage();
  // The files are read as a scan reads them, with artists, albums and genres looked up in a
  // library of its own in memory: the user's library is neither needed nor changed.
  TAppCore core(TCoreParts::FileReader());
  if (!StartCore(core)) return 2;
  TNoDialogsScope quiet;
  int status = 0;
  for (const QString& a : args) {
    QJsonObject o{{QStringLiteral("path"), ShownPath(a)}};
    struct stat st {};
    const bool exists = StatPath(a, &st);
    if (!exists || !S_ISREG(st.st_mode)) {
      o.insert(QStringLiteral("error"), exists ? QStringLiteral("not a file") : QStringLiteral("no such file"));
      if (!exists) status = 1;
    } else {
      TSongListData song;
      song.SongPath = AbsolutePath(a);
      QString failure;
      if (ReadSongFromFile(song, {}, false, true, false, &failure) != rsOk) {
        o.insert(QStringLiteral("error"), failure);
        status = 1;
      } else {
        o.insert(QStringLiteral("title"), song.SongTitle);
        o.insert(QStringLiteral("artist"), song.Artist);
        o.insert(QStringLiteral("album"), song.Album);
        o.insert(QStringLiteral("album_artist"), song.AlbArt);
        o.insert(QStringLiteral("genre"), song.GetGenreName());
        o.insert(QStringLiteral("year"), Known(song.Year > 0 ? song.Year : -1));
        o.insert(QStringLiteral("track"), Known(song.SongOrder < 0 ? -1 : song.SongOrder + 1));
        o.insert(QStringLiteral("length_ms"), Known(song.SongLength));
        o.insert(QStringLiteral("bitrate"), Known(song.BitRate));
        o.insert(QStringLiteral("sample_rate"), Known(song.SamplingFrequency));
        o.insert(QStringLiteral("channels"), song.Stereo < 0 ? QJsonValue() : QJsonValue(song.Stereo ? 2 : 1));
        o.insert(QStringLiteral("vbr"), song.VBR < 0 ? QJsonValue() : QJsonValue(song.VBR != 0));
        o.insert(QStringLiteral("file_size"), static_cast<double>(song.FileLength));
      }
    }
    Out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
  }
  return status;
}

QString Clock(qint64 ms) {
  return QStringLiteral("%1:%2.%3")
      .arg(ms / 60000)
      .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
      .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// Plays the files as the Now Playing list of the player: one line per file that played (the
// input plug-in, its length, the time it took), an error for each one no plug-in plays, and
// the output's own words when it cannot play at all (no sound server, no device).
int PlayFiles(QStringList args) {
  QString output, outDir, eqPreset;
  QStringList names;
  while (!args.isEmpty()) {
    const QString a = args.takeFirst();
    if (a == QStringLiteral("--output") || a == QStringLiteral("--out") || a == QStringLiteral("--eq")) {
      if (args.isEmpty()) return Usage();
      (a == QStringLiteral("--output") ? output : a == QStringLiteral("--out") ? outDir : eqPreset) = args.takeFirst();
    } else {
      names.append(a);
    }
  }
  if (names.isEmpty()) return Usage();
  TEqualizerSetting eq;
  if (!eqPreset.isEmpty()) {
    QString error;
    if (!LoadEqualizerPreset(eqPreset, &eq, &error)) {
      Err(QStringLiteral("cadenzo-cli: %1: cannot read the equalizer preset: %2").arg(ShownPath(eqPreset), error));
      return 1;
    }
  }
  int status = 0;
  QStringList paths;
  for (const QString& n : names) {
    // An audio-CD track names no file: its disc (a drive or an image) must be there.
    QString disc;
    int track = 0;
    const bool cdTrack = ParseCdTrackPath(n, &disc, &track) && PathExists(disc);
    if (!cdTrack && !PathIsFile(n)) {
      Err(QStringLiteral("cadenzo-cli: %1: no such file").arg(ShownPath(n)));
      status = 1;
      continue;
    }
    paths.append(n.startsWith(QStringLiteral("/dev/")) ? n : AbsolutePath(n));
  }
  if (paths.isEmpty()) return status;

  TAppCore core(TCoreParts::LibraryTool());
  if (!StartCore(core)) return 2;
  TNoDialogsScope quiet;
  core.StartPlayer();
  TFullPlayer& player = *core.Player();
  TWAPluginEngine* engine = player.Engine();
  if (!eqPreset.isEmpty()) {
    TEqualizerUnit& unit = core.Equalizer();
    unit.Setting() = eq;
    unit.Apply();
    unit.SetEnabled(true);
  }
  if (!output.isEmpty()) {
    if (!output.endsWith(QStringLiteral(".so"))) output += QStringLiteral(".so");
    engine->SelectOutputByName(output);
    const TWAOutputPlugin* current = engine->CurrentOutput();
    if (!current || QFileInfo(current->Path).fileName() != output) {
      Err(QStringLiteral("cadenzo-cli: no output plug-in %1 in %2").arg(output, engine->PluginFolder()));
      return 64;
    }
  }
  if (!outDir.isEmpty()) {
    QDir().mkpath(outDir);
    engine->SetConfigOverride(QStringLiteral("Player"), QStringLiteral("DiskOutputFolder"), QFileInfo(outDir).absoluteFilePath());
  }
  if (!engine->CurrentOutput()) {
    Err(QStringLiteral("cadenzo-cli: no output plug-in in ") + engine->PluginFolder());
    return 1;
  }

  TSongRefs songs;
  for (const QString& path : paths) {
    TSongRef song = MakeRef<TSongListData>();
    song->SongPath = path;
    ReadSongFromFile(*song, {}, false, true, false);  // a file no reader knows still plays
    song->SongPath = path;
    song->ID = -1;
    song->SongOrder = -1;
    if (song->SongTitle.isEmpty()) song->SongTitle = ShownPath(QFileInfo(path).completeBaseName());
    songs.push_back(std::move(song));
  }
  player.AddSongs(Borrow(songs), false, false, false, -1);
  songs.clear();

  QEventLoop loop;
  QElapsedTimer clock;
  QString playing;
  int lengthMs = 0;
  const auto finishTrack = [&] {
    if (playing.isEmpty()) return;
    Out(QStringLiteral("  played %1 in %2 s").arg(Clock(lengthMs)).arg(double(clock.nsecsElapsed()) / 1e9, 0, 'f', 3));
    playing.clear();
  };
  QObject::connect(&player, &TFullPlayer::OnTrackStarted, &loop, [&](TSongListData* song) {
    int index = 0;
    while (index < player.Count() && player.Song(index) != song) ++index;
    if (!player.IsAccessible(index)) {
      Err(QStringLiteral("cadenzo-cli: %1: no plug-in plays this file").arg(ShownPath(song->SongPath)));
      status = 1;
      return;
    }
    finishTrack();
    const TWAInputPlugin* input = engine->CurrentInput();
    playing = song->SongPath;
    lengthMs = player.LengthMs();
    clock.start();
    Out(QStringLiteral("%1: %2 (%3)").arg(ShownPath(playing), input ? input->Description() : QString(),
                                          input ? QFileInfo(input->Path).fileName() : QString()));
  });
  QObject::connect(&player, &TFullPlayer::OnTrackEnded, &loop, finishTrack);
  QObject::connect(&player, &TFullPlayer::OnOutputFailed, &loop, [&](const QString& text) {
    Err(QStringLiteral("cadenzo-cli: ") + text);
    status = 1;
  });
  // Done once nothing plays when the notifications of one step have all run.
  const auto check = [&] {
    QTimer::singleShot(0, &loop, [&] {
      if (!player.IsPlaying()) loop.quit();
    });
  };
  QObject::connect(&player, &TFullPlayer::OnPlayStateChanged, &loop, check);
  QObject::connect(&player, &TFullPlayer::OnTrackEnded, &loop, check);
  player.SetCurrentIndex(0);
  player.Play();
  if (player.IsPlaying()) loop.exec();
  finishTrack();
  player.StopAndReset();
  player.WaitForScan();
  return status;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  // The arguments as file names: a name that is not UTF-8 keeps its bytes.
  QStringList args;
  for (int i = 0; i < argc; ++i) args.append(DecodePath(argv[i]));
  AppPaths::Init(&args);  // takes --home DIR out
  args.removeFirst();
  if (args.isEmpty()) return Usage();
  const QString command = args.takeFirst();
  if (command == QStringLiteral("scan")) return Scan(args);
  if (command == QStringLiteral("stats")) return args.isEmpty() ? Stats() : Usage();
  if (command == QStringLiteral("info")) return Info(args);
  if (command == QStringLiteral("analyze")) return AnalyzeFiles(args);
  if (command == QStringLiteral("burn")) return BurnFiles(args);
  if (command == QStringLiteral("play")) return PlayFiles(args);
  if (command == QStringLiteral("tag")) return TagFiles(args);
  if (command == QStringLiteral("rename")) return RenameFiles(args);
  if (command == QStringLiteral("convert")) return ConvertFiles(args);
  if (command == QStringLiteral("cd")) return CdInfo(args);
  if (command == QStringLiteral("rip")) return RipDisc(args);
  if (command == QStringLiteral("freedb")) return FreedbLookup(args);
  if (command == QStringLiteral("script")) return RunScript(args);
  if (command == QStringLiteral("compact")) return CompactLibrary(args);
  if (command == QStringLiteral("remove-missing")) return RemoveMissing(args);
  if (command == QStringLiteral("watch")) return WatchFolders(args);
  return Usage();
}
