// cadenzo-cli analyze: the loudness of files measured as "Analyze Volume" does (decoded by the
// input plug-ins in the decoder helper, EBU R128 integrated loudness), one JSON line each with
// the gain toward −18 LUFS and the peak; with --album the files are also measured as one
// programme; with --write-tags the values go into the files as ReplayGain tags.
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

#include "CliCommon.h"
#include "Comps/ThreadContext.h"
#include "appcore/AppCore.h"
#include "cdaudio/VolumeAnalysis.h"
#include "core/FileNames.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "formats/ReplayGainTags.h"
#include "playback/WAPluginEngine.h"

namespace {
// Rounded to 1/100 — more than any loudness measure means — and null when not a number.
QJsonValue Number(double value) {
  // NaN or infinity, e.g. the loudness of silence, becomes JSON null; otherwise -7.456 rounds to
  // -7.46.
  if (!std::isfinite(value)) return QJsonValue(QJsonValue::Null);
  return std::round(value * 100.0) / 100.0;
}
QJsonValue Peak(double value) {
  if (!std::isfinite(value)) return QJsonValue(QJsonValue::Null);
  // Peaks are kept to six decimals, so a peak of 0.9876543 becomes 0.987654.
  return std::round(value * 1e6) / 1e6;
}
}  // namespace

// Options must come before the paths; --jobs takes 1 to 64, and an unknown option or --jobs
// without a value prints the usage.
int AnalyzeFiles(QStringList args) {
  bool album = false, writeTags = false;
  int jobs = 0;
  while (!args.isEmpty() && args.front().startsWith(QStringLiteral("--"))) {
    const QString option = args.takeFirst();
    if (option == QStringLiteral("--album")) {
      album = true;
    } else if (option == QStringLiteral("--write-tags")) {
      writeTags = true;
    } else if (option == QStringLiteral("--jobs") && !args.isEmpty()) {
      bool ok = false;
      jobs = args.takeFirst().toInt(&ok);
      if (!ok || jobs < 1 || jobs > 64) return Usage();
    } else {
      return Usage();
    }
  }
  if (args.isEmpty()) return Usage();
  TAppCore core(TCoreParts::FileReader());
  if (!StartCore(core)) return 2;
  TWAPluginEngine engine(Settings()->WAPluginPath);
  TConvertEnvironment env = TConvertEnvironment::Of(engine);
  // Without --jobs the number of parallel measurements comes from the engine's environment.
  if (jobs > 0) env.Jobs = jobs;
  TNoDialogsScope quiet;

  std::vector<QString> paths;
  // The measurements run on absolute paths, but the output shows each argument as given, matched
  // by index.
  for (const QString& arg : args) paths.push_back(AbsolutePath(arg));
  struct TResult {
    int result = erFailed;
    QString error;
    TTrackLoudness measure;
  };
  // Each result starts as erFailed and is filled in only by the done callback for its index.
  std::vector<TResult> results(paths.size());
  TMeasureCalls calls;
  // The measure is moved out of the callback's argument, so the analysis object then belongs to
  // results[i].
  calls.done = [&](size_t i, int result, TTrackLoudness& m, const QString& error) {
    results[i].result = result;
    results[i].error = error;
    results[i].measure = std::move(m);
  };
  MeasureEach(paths, env, calls);

  // The album: every file measured as one programme, its peak the largest.
  bool allMeasured = true;
  std::vector<const TGainAnalysis*> parts;
  double albumPeak = 0.0;
  for (const TResult& r : results) {
    // A single failed file blocks album values, both in the tags and in the final album line.
    allMeasured = allMeasured && r.result == erOk;
    if (r.result != erOk) continue;
    // These raw pointers point into `results`, which outlives the AlbumLoudness call.
    parts.push_back(r.measure.Analysis.get());
    albumPeak = std::max(albumPeak, r.measure.Peak);
  }
  const double albumLoudness = TGainAnalysis::AlbumLoudness(parts);
  const double albumGain = GainForLoudness(albumLoudness);

  int status = 0;
  for (size_t i = 0; i < results.size(); ++i) {
    const TResult& r = results[i];
    // A failed file gets a line with only its path and the error, and the exit status becomes 1.
    QJsonObject line{{QStringLiteral("path"), ShownPath(args[static_cast<qsizetype>(i)])}};
    if (r.result != erOk) {
      line.insert(QStringLiteral("error"), r.error.simplified());
      status = 1;
      Out(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
      continue;
    }
    const TTrackLoudness& m = r.measure;
    line.insert(QStringLiteral("loudness"), Number(m.Loudness));
    line.insert(QStringLiteral("gain"), Number(m.Gain));
    line.insert(QStringLiteral("peak"), Peak(m.Peak));
    if (writeTags) {
      QString error;
      // The track values are always written; album gain and peak are added only with --album, when
      // every file was measured and the album gain is finite.
      TReplayGainValues values{m.Gain, m.Peak, std::nullopt, std::nullopt};
      if (album && allMeasured && std::isfinite(albumGain)) {
        values.AlbumGain = albumGain;
        values.AlbumPeak = albumPeak;
      }
      // A non-finite gain or a zero peak means silence, which is reported as an error instead of
      // tagging the file.
      if (!std::isfinite(m.Gain) || !(m.Peak > 0)) {
        error = QStringLiteral("silence has no loudness to tag");
      } else if (WriteReplayGainTags(paths[i], values, &error)) {
        line.insert(QStringLiteral("tagged"), true);
      }
      if (!error.isEmpty()) {
        line.insert(QStringLiteral("error"), error.simplified());
        status = 1;
      }
    }
    Out(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
  }
  // The album line comes after all the file lines, and only when every file was measured.
  if (album && allMeasured) {
    const QJsonObject line{{QStringLiteral("album"), true},
                           {QStringLiteral("loudness"), Number(albumLoudness)},
                           {QStringLiteral("gain"), Number(albumGain)},
                           {QStringLiteral("peak"), Peak(albumPeak)}};
    Out(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
  }
  return status;
}
