#include "library/Lists.h"

void LoadGenreLists() {}
void LoadValueLists() {}
