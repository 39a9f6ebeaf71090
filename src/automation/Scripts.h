#pragma once
// User scripts listed in "Scripts.ini" of the scripts folder. Kind 1 scripts go to the
// "Export Track &list" menu, kind 0 to the "&Scripts" menu. Until the script manager is built
// the list is empty.
#include <QString>
#include <vector>

struct TScriptEntry {
  QString caption;
  QString file;
  int kind = 0;
};

class TScriptManager {
 public:
  explicit TScriptManager(QString folder) : folder_(std::move(folder)) {}
  void ReadScriptsIni() {}
  const std::vector<TScriptEntry>& Scripts() const { return scripts_; }

 private:
  QString folder_;
  std::vector<TScriptEntry> scripts_;
};
