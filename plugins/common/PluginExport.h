// Marks the functions a player plug-in exports; everything else stays hidden.
#pragma once

#define CDZ_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
