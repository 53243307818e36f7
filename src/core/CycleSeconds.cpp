/*
 * Defines the seconds-per-count factor, constant-initialized so static constructors already see
 * 1.0.
 */
#include "core/CycleSeconds.h"

constinit double GCycleSeconds = 1.0;
