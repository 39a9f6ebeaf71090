// cadenzo-cli analyze: the loudness of files measured as "Analyze Volume" does (decoded by the
// input plug-ins in the decoder helper, EBU R128 integrated loudness), one JSON line each with
// the gain toward −18 LUFS and the peak; with --album the files are also measured as one
// programme.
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
#include "playback/WAPluginEngine.h"

namespace {
// Rounded to 1/100 — more than any loudness measure means — and null when not a number.
QJsonValue Number(double value) {
  if (!std::isfinite(value)) return QJsonValue(QJsonValue::Null);
  return std::round(value * 100.0) / 100.0;
}
QJsonValue Peak(double value) {
  if (!std::isfinite(value)) return QJsonValue(QJsonValue::Null);
  return std::round(value * 1e6) / 1e6;
}
}  // namespace

int AnalyzeFiles(QStringList args) {
  bool album = false;
  int jobs = 0;
  while (!args.isEmpty() && args.front().startsWith(QStringLiteral("--"))) {
    const QString option = args.takeFirst();
    if (option == QStringLiteral("--album")) {
      album = true;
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
  if (jobs > 0) env.Jobs = jobs;
  TNoDialogsScope quiet;

  int status = 0;
  QStringList paths;
  for (const QString& arg : args) paths << AbsolutePath(arg);
  std::vector<QString> list(paths.begin(), paths.end());
  std::vector<std::unique_ptr<TGainAnalysis>> parts;
  double albumPeak = 0.0;
  TMeasureCalls calls;
  calls.done = [&](size_t i, int result, TTrackLoudness& m, const QString& error) {
    QJsonObject line{{QStringLiteral("path"), ShownPath(args[static_cast<qsizetype>(i)])}};
    if (result != erOk) {
      line.insert(QStringLiteral("error"), error.simplified());
      status = 1;
    } else {
      line.insert(QStringLiteral("loudness"), Number(m.Loudness));
      line.insert(QStringLiteral("gain"), Number(m.Gain));
      line.insert(QStringLiteral("peak"), Peak(m.Peak));
      albumPeak = std::max(albumPeak, m.Peak);
      if (album) parts.push_back(std::move(m.Analysis));
    }
    Out(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
  };
  MeasureEach(list, env, calls);
  if (album && status == 0) {
    std::vector<const TGainAnalysis*> all;
    for (const auto& p : parts) all.push_back(p.get());
    const double loudness = TGainAnalysis::AlbumLoudness(all);
    const QJsonObject line{{QStringLiteral("album"), true},
                           {QStringLiteral("loudness"), Number(loudness)},
                           {QStringLiteral("gain"), Number(GainForLoudness(loudness))},
                           {QStringLiteral("peak"), Peak(albumPeak)}};
    Out(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
  }
  return status;
}
