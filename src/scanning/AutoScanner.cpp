#include "scanning/AutoScanner.h"

void AScanPath() {}
