#pragma once
// The file monitor that keeps watched folders current. Its folders live in the settings
// section "AutoScan". Until the monitor is built it watches nothing.
class TDirMon {
 public:
  void ReadFolders() {}
  void Start() {}
  void WriteFolders() {}
};
