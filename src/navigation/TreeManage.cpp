/*
 * Sets up the query structures by installing the query lists.
 */
#include "navigation/TreeManage.h"

#include "navigation/QueryLists.h"

void LoadQueryStructures() { InstallQueryLists(); }
void InsertMainTreeNodes() {}
