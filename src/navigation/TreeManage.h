#pragma once
// The library tree and the structures it needs: query operations and fields, the fixed
// nodes, and the track-list column manager. Filled in as the navigation layer is built.
#include <QString>

#include "navigation/VirtTreeManager.h"  // the column manager, made with the main window

void LoadQueryStructures();
void InsertMainTreeNodes();
