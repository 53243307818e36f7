/*
 * Defines the switch that chooses immediate or on-demand array loading.
 */
#include "core/DeferredLoadArray.h"

int32_t GKeepDeferredArraysOnDisk = 0;
