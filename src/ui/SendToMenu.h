#pragma once
// "&Send to ...": the tracks a list's command acts on go to a playlist ("&Playlist"), get a
// classification value ("C&lassification": "&Tempo", "&Mood", "&Occasion", "&Quality"), or have
// their files moved or copied by one of the file masks ("Folder (&Move)", "Folder (&Copy)"), or
// converted to new files named by one of the encode masks ("Folder (Con&vert)").
// Each submenu lists its targets afresh when it opens.
//
// Threads: main thread.
#include <QString>
#include <functional>

#include "library/SongData.h"

class QMenu;
class QWidget;

// Converts tracks by an encode mask; the menu's caller knows the conversion settings.
using TSendToConvert = std::function<void(const TSongRefs& tracks, const QString& mask)>;

// The menu (owned by parent); tracks gives the tracks when an item is chosen. Without convert
// the conversion folders are shown disabled.
QMenu* MakeSendToMenu(QWidget* parent, std::function<TSongRefs()> tracks, TSendToConvert convert = {});

// The actions behind the items, for callers without a menu.
bool SendTracksToPlaylist(const std::vector<TSongListData*>& tracks, int playlistId);
// Moves or copies each track's file to the path the mask makes of it (on a worker, with progress).
bool SendTracksToFolder(const std::vector<TSongListData*>& tracks, const QString& mask, bool move);
