#include "automation/Scripts.h"
