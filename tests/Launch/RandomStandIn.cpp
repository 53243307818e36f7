// Stand-in for the core generator while core/Random.cpp is not in the build.
// The definitions are weak, so the real ones win as soon as they are linked;
// delete this file then.

#include "RandomStandIn.h"
#include "core/Random.h"

__attribute__((weak)) uint32_t GRandomValue = 0x811C9DC5u;
__attribute__((weak)) uint32_t GRandomStep = 0;

__attribute__((weak)) uint32_t NextPseudoRandom()
{
    GRandomValue = RandomStandIn::Step(GRandomValue, GRandomStep);
    ++GRandomStep;
    return GRandomValue;
}
