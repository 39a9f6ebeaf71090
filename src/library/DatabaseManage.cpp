#include "library/DatabaseManage.h"

void CreateBaseSchema() {}
void CheckDatabaseVersion() {}
void DoFirstTimeActions() {}
int NetworkMediaId() { return -1; }
