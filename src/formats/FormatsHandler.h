#pragma once
// The format plug-in registry: f_*.so plug-ins in the plug-in folder (plugins/sdk/cdz_format.h)
// that read and write the tags and technical data of the file types they offer. They are asked
// before the built-in readers.
//
// Threads: the registry is built at start-up before workers run and freed at shut-down after
// they ended; in between it does not change. Calls into one plug-in are serialised.
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

#include "formats/ReplayGainTags.h"
#include "library/SongData.h"

class TFormatHandler {
 public:
  ~TFormatHandler();
  // Loads the plug-in; null with *error set when it cannot be used.
  static std::unique_ptr<TFormatHandler> Load(const QString& path, QString* error);

  const QString& FileName() const { return path_; }
  QStringList FileTypes();  // the extensions it offers, without dots
  bool CanHandle(const QString& path);
  int Read(TSongListData& song);         // 0 when it read the file, -2 when it could not open it
  // Writes song's tags into the file at path (a copy of song.SongPath, of the same type): the
  // plug-in's update result, -1 when it cannot open the file.
  int Write(TSongListData& song, const QString& path);
  // The file's ReplayGain texts (0, or -1 when it cannot be opened), and writing the non-empty
  // ones into the file at path (a copy, as for Write): the plug-in's result, -1 when it cannot
  // open the file.
  int ReadReplayGain(const QString& path, TReplayGainTexts& texts);
  int WriteReplayGain(const QString& path, const TReplayGainTexts& texts);

 private:
  TFormatHandler() = default;
  struct TApi;
  QString getString(int handle, int property, bool* delivered);
  void readReplayGain(int handle, TReplayGainTexts& texts);

  QString path_;
  void* module_ = nullptr;
  std::unique_ptr<TApi> api_;
  std::mutex calls_;  // one call into the plug-in at a time
};

class TFormatHandlers {
 public:
  explicit TFormatHandlers(QString folder);
  ~TFormatHandlers();
  // Loads every f_*.so of the folder (in folder order). A plug-in that cannot be used is
  // reported ("Problem with openning plugin <name>. <reason>") and skipped. Returns the count.
  int Load();
  const QString& Folder() const { return folder_; }
  // The first plug-in that handles the file, or null.
  TFormatHandler* FindFormatPlugin(const QString& path) const;
  // Every extension of every plug-in, in plug-in then type order.
  QStringList FileTypes() const;

 private:
  QString folder_;
  std::vector<std::unique_ptr<TFormatHandler>> handlers_;
};

// The process's registry (set by the main window at start, cleared at shut-down).
void SetFormatRegistry(TFormatHandlers* registry);
TFormatHandlers* FormatRegistry();
// Adds the plug-ins' extensions to the scanned extensions (setting ScanExts). Main thread.
void RegisterPluginFileTypes();

// 0 when a plug-in read the file named by song.SongPath; -1 when no plug-in handles it; -2
// when the plug-in that handles it could not read it (traced).
int ReadByPlugin(TSongListData& song);
// Writes song's tags through the plug-in that handles song.SongPath, into a copy that replaces
// the file once saved (the plug-ins edit files in place). 0, or a TTagFileResult.
int WriteByPlugin(TSongListData& song);
// The ReplayGain texts of the file through the plug-in that handles it, and writing them through
// a copy that replaces the file once saved. 0, or a TTagFileResult (tfrCannotOpen without plug-in).
int ReadReplayGainByPlugin(const QString& path, TReplayGainTexts& texts);
int WriteReplayGainByPlugin(const QString& path, const TReplayGainTexts& texts);
