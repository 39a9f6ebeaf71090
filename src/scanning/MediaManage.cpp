#include "scanning/MediaManage.h"

void StartDriveUpdate() {}
void LoadMediaCache() {}
