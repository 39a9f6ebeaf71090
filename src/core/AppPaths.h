#pragma once
// Where Cadenzo keeps its files. With --home DIR or CADENZO_HOME=DIR every file lives under
// DIR (portable mode; every test uses it); otherwise the XDG folders:
//   settings  ~/.config/Cadenzo/       (Cadenzo.ini, Cadenzo.conf for window layouts)
//   data      ~/.local/share/Cadenzo/  (Cadenzo.db, Cadenzo.m3u, Scripts/, Equalizer/, Skins/)
//   cache     ~/.cache/Cadenzo/        (VirtualCD/, Previews/, NowPlayingArt/)
//   runtime   $XDG_RUNTIME_DIR, else <tmp>/cadenzo-runtime-<uid>, else a fresh mkdtemp folder
//             (instance lock and socket); only a folder passing RuntimeDirProblem is used
// Every folder is returned with a trailing "/". Nothing is written next to the executable
// unless it is the portable home.
#include <QString>
#include <QStringList>
#include <sys/types.h>

class AppPaths {
 public:
  // Takes --home DIR / --home=DIR from args (removing it) or CADENZO_HOME; the folders are
  // created when missing. Call once, first thing in main() or in a test's set-up.
  static void Init(QStringList* args);
  static void InitWithHome(const QString& home);  // empty: XDG folders

  static bool Portable();
  static QString Home();        // the portable home, empty otherwise
  static QString ConfigDir();
  static QString DataDir();
  static QString CacheDir();
  // Made on first use (the choice is traced); empty when no private folder can be made.
  static QString RuntimeDir();
  static QString ProgramDir();  // folder of the executable
  static QString RegistryFile();  // ConfigDir() + "Cadenzo.conf"

  // Why dir cannot be the runtime folder of user uid, empty when it can: it must be a folder
  // itself (not a symbolic link), owned by uid, with mode 0700.
  static QString RuntimeDirProblem(const QString& dir, uid_t uid);
};
