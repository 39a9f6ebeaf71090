#pragma once
// The headless counterpart of the main window's start: settings, the library file, the drives,
// the format plug-ins. Everything a command-line tool needs to scan and look up.
#include <QString>
#include <memory>

class TFormatHandlers;

class TCliLibrary {
 public:
  TCliLibrary();
  ~TCliLibrary();
  // Reads the settings and loads the format plug-ins (no library).
  void LoadFormats();
  // Opens the library file and the media cache; the error text when that failed.
  QString Open();

 private:
  std::unique_ptr<TFormatHandlers> formats_;
  bool open_ = false;
};
