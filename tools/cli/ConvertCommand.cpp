// cadenzo-cli convert: files to another audio format through the program's own pipeline (the
// input plug-ins in the decoder helper, the encoders with the conversion settings), the new
// files added to the library with the sources' tags.
#include <QThread>

#include "CliCommon.h"
#include "Comps/ThreadContext.h"
#include "appcore/AppCore.h"
#include "cdaudio/Conversion.h"
#include "core/FileNames.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "formats/Masks.h"
#include "playback/WAPluginEngine.h"
#include "scanning/SongStore.h"

namespace {
int FormatOfName(const QString& name) {
  static const char* const kNames[] = {"mp3", "wma", "ogg", "wav"};  // in the settings' order
  for (int i = 0; i < fiCount; ++i)
    if (name.compare(QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0) return i;
  return -1;
}
}  // namespace

int ConvertFiles(QStringList args) {
  QString format, out, mask = QStringLiteral("%F");
  int jobs = 0;
  bool replace = false;
  while (!args.isEmpty() && args.front().startsWith(QStringLiteral("--"))) {
    const QString option = args.takeFirst();
    if (option == QStringLiteral("--replace")) {
      replace = true;
    } else if (args.isEmpty()) {
      return Usage();
    } else if (option == QStringLiteral("--format")) {
      format = args.takeFirst();
    } else if (option == QStringLiteral("--out")) {
      out = AbsolutePath(args.takeFirst());
    } else if (option == QStringLiteral("--mask")) {
      mask = MaskOfArgument(args.takeFirst());
    } else if (option == QStringLiteral("--jobs")) {
      bool ok = false;
      jobs = args.takeFirst().toInt(&ok);
      if (!ok || jobs < 1 || jobs > 64) return Usage();
    } else {
      return Usage();
    }
  }
  if (args.isEmpty() || mask.isEmpty()) return Usage();
  TAppCore core(TCoreParts::LibraryTool());
  if (!StartCore(core)) return 2;
  TFormatSettings settings = core.Conversion().Encoding;
  if (!format.isEmpty() && (settings.ActiveFormat = FormatOfName(format)) < 0) {
    Err(QStringLiteral("cadenzo-cli: unknown format %1 (mp3, ogg, wma or wav)").arg(format));
    return 64;
  }
  // A folder given: the mask names the file inside it, and tag text cannot lead out of it.
  if (!out.isEmpty()) mask = IncludeTrailingSlash(out) + mask;

  TWAPluginEngine engine(Settings()->WAPluginPath);
  TConvertEnvironment env = TConvertEnvironment::Of(engine);
  if (jobs > 0) env.Jobs = jobs;
  env.Replace = replace;
  TNoDialogsScope quiet;  // nothing is asked: a target that exists is kept unless --replace
  int status = 0;
  TSongRefs songs;
  QStringList given;
  for (const QString& arg : args) {
    const QString path = AbsolutePath(arg);
    TSongRef song = MakeRef<TSongListData>();
    if (!PathIsFile(path) || LoadSongForPath(path, *song, {}, false, true, false, true) != 0) {
      ErrFile(arg, QStringLiteral("no such file, or it cannot be read"));
      status = 1;
      continue;
    }
    if (!out.isEmpty() && !PathIsInFolder(ConversionTarget(*song, path, mask, settings), out)) {
      ErrFile(arg, QStringLiteral("the mask leads out of %1").arg(ShownPath(out)));  // the mask's own "..": refused
      status = 1;
      continue;
    }
    songs.push_back(std::move(song));
    given << arg;
  }
  const std::vector<TConvertOutcome> outcomes = RunConversion(Borrow(songs), mask, settings, env);
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const TConvertOutcome& o = outcomes[i];
    if (o.Result == erOk) {
      Out(QStringLiteral("%1 -> %2").arg(ShownPath(given[static_cast<qsizetype>(i)]), ShownPath(o.Target)));
    } else {
      ErrFile(given[static_cast<qsizetype>(i)],
              o.Error.isEmpty() ? QStringLiteral("not converted") : o.Error.simplified());
      status = 1;
    }
  }
  return status;
}
