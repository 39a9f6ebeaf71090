// A plug-in that lacks most of the interface.
#include "cdz_format.h"
extern "C" int32_t FORMAT_GetAbiVersion(void) { return CDZ_FORMAT_ABI_VERSION; }
