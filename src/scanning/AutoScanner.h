#pragma once
#include <QStringList>

// The folders the first run scans: the user's Music folder and the mounted removable media;
// never the whole file system.
QStringList FirstRunScanFolders();
// Starts the first run's scan of those folders (main thread); nothing when there are none.
void AScanPath();
