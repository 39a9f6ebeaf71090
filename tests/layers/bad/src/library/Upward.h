#pragma once
// Fixture: a library header that reaches up into navigation/.
#include "navigation/Tree.h"
