// Neutral bodies of the entry points that later parts of the object system
// provide (see ObjectHooks.h). Each part replaces its bodies here when it
// lands; what is left is the load phase switch.

#include "object/ObjectHooks.h"

int32_t LoadPhase = 0;
