// cadenzo-cli burn: files burnt as an audio CD on a drive (libburn) or into a BIN/CUE image,
// through the program's own burning job (decoded by the input plug-ins in the decoder helper,
// leveled when asked). Progress lines on standard output; a failure on standard error with
// status 1.
#include <cmath>

#include "CliCommon.h"
#include "Comps/ThreadContext.h"
#include "appcore/AppCore.h"
#include "cdaudio/CdBurn.h"
#include "cdaudio/CueImageWriter.h"
#include "cdaudio/LibburnDrive.h"
#include "core/FileNames.h"
#include "core/Settings.h"
#include "playback/WAPluginEngine.h"
#include "scanning/SongStore.h"

int BurnFiles(QStringList args) {
  QString device, image;
  bool simulate = false, cdText = false, level = false, replace = false, blank = false;
  while (!args.isEmpty() && args.front().startsWith(QStringLiteral("--"))) {
    const QString option = args.takeFirst();
    if (option == QStringLiteral("--simulate")) {
      simulate = true;
    } else if (option == QStringLiteral("--cd-text")) {
      cdText = true;
    } else if (option == QStringLiteral("--level")) {
      level = true;
    } else if (option == QStringLiteral("--replace")) {
      replace = true;
    } else if (option == QStringLiteral("--blank")) {
      blank = true;
    } else if (option == QStringLiteral("--device") && !args.isEmpty()) {
      device = args.takeFirst();
    } else if (option == QStringLiteral("--image") && !args.isEmpty()) {
      image = AbsolutePath(args.takeFirst());
    } else {
      return Usage();
    }
  }
  if (args.isEmpty() || device.isEmpty() == image.isEmpty()) return Usage();
  TAppCore core(TCoreParts::LibraryTool());
  if (!StartCore(core)) return 2;
  TWAPluginEngine engine(Settings()->WAPluginPath);
  TBurnEnvironment env;
  env.Convert = TConvertEnvironment::Of(engine);
  TNoDialogsScope quiet;  // nothing is asked: a written CD-RW is kept unless --blank

  TSongRefs songs;
  for (const QString& arg : args) {
    const QString path = AbsolutePath(arg);
    TSongRef song = MakeRef<TSongListData>();
    if (!PathIsFile(path) || LoadSongForPath(path, *song, {}, false, true, false, true) != 0) {
      ErrFile(arg, QStringLiteral("no such file, or it cannot be read"));
      return 1;
    }
    songs.push_back(std::move(song));
  }
  TBurnOptions options = TBurnOptions::FromSettings(*Settings());
  options.Mode = simulate ? bmTest : bmBurn;
  options.CdText = cdText;
  options.Level = level;
  options.BlankRewritable = blank;
  const TBurnJob job = BurnJobOf(songs, options);
  std::unique_ptr<TBurnTarget> target;
  if (!image.isEmpty())
    target = std::make_unique<TCueImageWriter>(image, replace);
  else
    target = std::make_unique<TLibburnDrive>(device, blank);

  // A line when the step changes, and at every tenth of it.
  QString shown;
  int tenth = -1;
  TBurnControl control;
  control.progress = [&](const QString& text, double fraction) {
    const QString step = text.left(text.indexOf(QStringLiteral(" (Buffer filled")));
    const int t = static_cast<int>(std::floor(fraction * 10));
    if (step == shown && t <= tenth) return;
    if (step != shown) tenth = -1;
    shown = step;
    tenth = t;
    Out(QStringLiteral("%1 %2%").arg(text).arg(static_cast<int>(fraction * 100)));
  };
  const TBurnOutcome outcome = RunBurn(job, *target, env, control);
  target.reset();  // the drive released (and the disc ejected when the settings say so)
  if (outcome.Result != erOk) {
    Err(QStringLiteral("cadenzo-cli: ") + BurnOutcomeText(outcome));
    return 1;
  }
  Out(BurnOutcomeText(outcome));
  return 0;
}
