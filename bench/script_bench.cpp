// Scripts against a large library: a script that walks every track of a 100,000-track library
// through the song iterator, reading title and artist of each; and a script start (a new
// engine, the automation model installed, the initialisation script and a small script loaded).
// usage: script_bench [TRACKS]
#include <QCoreApplication>
#include <QJSEngine>
#include <QTemporaryDir>
#include <cstdio>

#include "BenchLibrary.h"
#include "automation/AutomationContext.h"
#include "automation/Scripts.h"
#include "library/DBPlus.h"
#include "library/DatabaseManage.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The track count is raised to at least 1000.
  const int tracks = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
  QTemporaryDir dir;
  if (const QString e = benchlib::OpenLibrary(dir.filePath(QStringLiteral("bench.db"))); !e.isEmpty()) {
    std::fprintf(stderr, "script_bench: %s\n", qPrintable(e));
    return 1;
  }
  ExecuteString(QStringLiteral("INSERT INTO Medias (SerialNumber, DriveType, Label, ShowLabel, VolumeKey) VALUES (5, 3, 'm', 'm', 'mnt:/bench')"));
  benchlib::BuildTracks(tracks, 1);
  TAutomationContext context;
  // Called for each new engine to install the automation objects. Every engine shares the one
  // context.
  const TScriptObjects objects = [&context](QJSEngine& engine) { InstallAutomation(engine, context); };

  const QString walk = dir.filePath(QStringLiteral("walk.js"));
  {
    QFile f(walk);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    // The script counts what it walks and throws on a mismatch, so a walk that ends early fails
    // the run instead of looking fast. The chars sum makes sure both properties are actually read.
    f.write("function MainExec() {\n"
            "  var n = 0, chars = 0;\n"
            "  for (var it = CDZ.Database.QuerySongs(''); !it.EOF; it.Next()) {\n"
            "    var song = it.Item;\n"
            "    chars += song.Title.length + song.ArtistName.length;\n"
            "    ++n;\n"
            "  }\n"
            "  if (n !== " + QByteArray::number(tracks) + ") throw new Error('walked ' + n);\n"
            "}\n");
  }
  TScriptExec run(walk, QStringLiteral("JavaScript"), objects);
  // The clock starts after the engine is built and the file is loaded, so only the walk is timed.
  auto t0 = benchlib::Clock::now();
  const bool ok = run.Ready() && run.Execute(QStringLiteral("MainExec"));
  const double walkSeconds = benchlib::Seconds(t0, benchlib::Clock::now());
  if (!ok) {
    std::fprintf(stderr, "script_bench: %s\n", qPrintable(run.Error()));
    return 1;
  }
  std::printf("script walking %d tracks (title + artist of each): %.2f s (aim <= 2 s)\n", tracks, walkSeconds);

  const QString small = dir.filePath(QStringLiteral("small.js")), init = dir.filePath(QStringLiteral("Cadenzo init.js"));
  {
    QFile f(small);
    if (f.open(QIODevice::WriteOnly)) f.write("function MainExec() { return CDZ.VersionString; }\n");
    QFile i(init);
    if (i.open(QIODevice::WriteOnly)) i.write("function helper(x) { return x; }\n");
  }
  // Each of the 20 starts builds a new executor with the init script and runs it. The mean is
  // printed. If any start fails, the program exits with 1 and prints nothing.
  const int starts = 20;
  t0 = benchlib::Clock::now();
  for (int i = 0; i < starts; ++i) {
    TScriptExec start(small, QStringLiteral("JavaScript"), objects, init);
    if (!start.Ready() || !start.Execute(QStringLiteral("MainExec"))) return 1;
  }
  std::printf("script start (new engine, model, init script, run): %.1f ms (aim <= 50 ms)\n",
              benchlib::Seconds(t0, benchlib::Clock::now()) * 1000 / starts);
  return 0;
}
