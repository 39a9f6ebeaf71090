#pragma once
// The format plug-in registry (f_*.so in the plug-in folder). Loading finds no formats until
// the format readers are built.
#include <QString>

class TFormatsHandler {
 public:
  explicit TFormatsHandler(const QString& pluginFolder) : folder_(pluginFolder) {}
  int Load() { return 0; }
  const QString& Folder() const { return folder_; }

 private:
  QString folder_;
};
