#include "formats/FormatsHandler.h"
