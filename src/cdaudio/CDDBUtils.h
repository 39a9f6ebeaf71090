#pragma once
// freedb look-ups of audio CDs. Until CD support is built no query is made.
#include <QString>

bool ComputerIsOnline();
void StartFreedbQuery(const QString& device);
