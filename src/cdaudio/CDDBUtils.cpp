#include "cdaudio/CDDBUtils.h"

bool ComputerIsOnline() { return false; }
void StartFreedbQuery(const QString&) {}
