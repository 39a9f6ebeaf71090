#include "navigation/TreeManage.h"

void LoadQueryStructures() {}
void InsertMainTreeNodes() {}
