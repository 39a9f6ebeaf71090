#include "scanning/DirMon.h"
