// cadenzo-cli tag: writes the tags of files, as the window writes them after an edit. A file the
// library holds is written with the library's values and the changes asked, and its row takes
// the changes too; another file keeps what its tags say, with the changes.
#include <sys/stat.h>

#include <functional>

#include "CliCommon.h"
#include "Comps/ThreadContext.h"
#include "appcore/AppCore.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "formats/Masks.h"
#include "formats/TagWriting.h"
#include "library/DBPlus.h"
#include "library/Lists.h"
#include "library/SongData.h"
#include "scanning/SongStore.h"
#include "scanning/TrackEdits.h"

namespace {
// One --set: which field, and the value to give it.
struct TFieldChange {
  QString field;
  QString value;
};

bool ParseNumber(const QString& text, int* n) {
  bool ok = false;
  *n = text.trimmed().toInt(&ok);
  return ok && *n >= 0;
}

// Applies a change to the record; false with *why when the value does not fit the field.
bool Apply(const TFieldChange& c, TSongListData& song, QString* why) {
  const QString v = c.value.trimmed();
  if (c.field == QLatin1String("title")) {
    song.SongTitle = v;
  } else if (c.field == QLatin1String("artist")) {
    if (!song.AlbArt.isEmpty() && song.AlbArt == song.Artist) {  // an album artist that was the artist follows it
      song.AlbArt = v;
      song.IDAlbArt = song.IDAlbum = -1;
    }
    song.Artist = v;
    song.IDArtist = -1;
  } else if (c.field == QLatin1String("albumartist")) {
    song.AlbArt = v;
    song.IDAlbArt = song.IDAlbum = -1;
  } else if (c.field == QLatin1String("album")) {
    song.Album = v;
    song.IDAlbum = -1;
  } else if (c.field == QLatin1String("genre")) {
    song.GenreName = v;
    song.Genre = v.isEmpty() ? -1 : GenreIdOfName(v, true);
  } else if (c.field == QLatin1String("year") || c.field == QLatin1String("track")) {
    int n = -1;
    if (!v.isEmpty() && (!ParseNumber(v, &n) || n > 9999 || (c.field == QLatin1String("track") && n == 0))) {
      *why = QStringLiteral("%1 must be a number: %2").arg(c.field, c.value);
      return false;
    }
    if (c.field == QLatin1String("year")) song.SetYear(v.isEmpty() ? -1 : n);
    else song.SetSongOrder(v.isEmpty() ? -1 : n - 1);
  }
  return true;
}

QString WriteFailure(int result) {
  switch (result) {
    case wtReadOnly: return QStringLiteral("the file is read-only");
    case wtNoTags: return QStringLiteral("this type of file takes no tags");
    case wtDiskFull: return QStringLiteral("the disk is full");
    default: return QStringLiteral("the tags could not be written");
  }
}
}  // namespace

int TagFiles(QStringList args) {
  static const QStringList kFields{QStringLiteral("title"), QStringLiteral("artist"),      QStringLiteral("album"),
                                   QStringLiteral("albumartist"), QStringLiteral("genre"), QStringLiteral("year"),
                                   QStringLiteral("track")};
  std::vector<TFieldChange> changes;
  QString fromName;  // a mask the file names are read with
  while (!args.isEmpty() && (args.front() == QStringLiteral("--set") || args.front() == QStringLiteral("--from-filename"))) {
    const bool set = args.takeFirst() == QStringLiteral("--set");
    if (args.isEmpty()) return Usage();
    if (!set) {
      fromName = MaskOfArgument(args.takeFirst());
      continue;
    }
    const QString assignment = args.takeFirst();
    const qsizetype eq = assignment.indexOf(u'=');
    const QString field = assignment.left(eq).trimmed().toLower();
    if (eq < 0 || !kFields.contains(field)) {
      Err(QStringLiteral("cadenzo-cli: no such field: ") + assignment.left(eq));
      return Usage();
    }
    changes.push_back({field, assignment.mid(eq + 1)});
  }
  if (args.isEmpty()) return Usage();
  TAppCore core(TCoreParts::LibraryTool());
  if (!StartCore(core)) return 2;
  TNoDialogsScope quiet;  // a read-only file stays so
  TTagWriteRun run(static_cast<size_t>(args.size()));
  int status = 0;
  for (const QString& arg : args) {
    const QString path = AbsolutePath(arg);
    const auto fail = [&](const QString& why) {
      ErrFile(arg, why);
      status = 1;
    };
    struct stat st {};
    if (!StatPath(path, &st) || !S_ISREG(st.st_mode)) {
      fail(QStringLiteral("no such file"));
      continue;
    }
    TSongListData song;
    song.FileLength = st.st_size;  // the file keeps its own date
    song.FileModified = FileTimeToDayNumber(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (LoadSongForPath(path, song, {}, false, true, false, true) != 0) {
      fail(QStringLiteral("the file cannot be read"));
      continue;
    }
    if (!fromName.isEmpty()) {
      // What the name says replaces the tags; the store finds the artist and album again.
      MatchMask(fromName, song, MatchOptionsForPath(path, Settings()->AutoTagRemoveUnderscores, true));
      song.IDArtist = song.IDAlbArt = song.IDAlbum = -1;
    }
    QString why;
    bool applied = true;
    for (const TFieldChange& c : changes) applied = applied && Apply(c, song, &why);
    if (!applied) {
      fail(why);
      continue;
    }
    if (const int result = WriteTags(song); result != wtOk) {
      fail(WriteFailure(result));
      continue;
    }
    if (song.ID > 0 && !StoreSong(song)) {
      fail(QStringLiteral("the tags were written, but the library did not take them: ") + LibraryError());
      continue;
    }
    Out(QStringLiteral("tagged ") + ShownPath(path));
  }
  return status;
}
