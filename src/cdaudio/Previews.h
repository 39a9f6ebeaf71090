#pragma once
// Previews: a short WMA excerpt of a library track in the previews folder, named by the preview
// mask, remembered in the track's row (state, name, start and length).
//
// Threads: any thread that may block; the questions are asked on it.
#include <QString>
#include <functional>
#include <vector>

#include "cdaudio/Conversion.h"

// The window [startMs, startMs + lengthMs) of source encoded to target with the preview
// settings (WMA only): moved back to end with the track, or the whole track when it is shorter.
// erOk, erCancelled or a failure with *error.
int MakePreview(const QString& source, const QString& target, int64_t startMs, int64_t lengthMs,
                const TFormatSettings& previewSettings, const TConvertEnvironment& env, const TEncodeControl& control,
                QString* error);

// The preview of a library track: made again when its file is missing, else made under a new
// name (the preview mask; " 1", " 2"… added until no track and no file has the name) and stored
// in the track's row. 0 done, -1 cancelled (the medium was not inserted), else a failure with
// *error.
int MakeSongPreview(TSongListData& song, int64_t startMs, int64_t lengthMs, const TFormatSettings& previewSettings,
                    const TConvertEnvironment& env, const TEncodeControl& control, QString* error);

// "Save Preview" for the tracks on a worker with a progress display, in order; finished (main
// thread) gets the number made. False when nothing was started (a message says why when the
// settings are not WMA).
bool StartPreviews(const std::vector<TSongListData*>& songs, const TFormatSettings& previewSettings,
                   const TConvertEnvironment& env, std::function<void(int made)> finished = {});
