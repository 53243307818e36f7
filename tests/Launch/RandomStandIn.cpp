#include "RandomStandIn.h"

__attribute__((weak)) uint32_t GRandomValue = 0x811C9DC5u;
__attribute__((weak)) uint32_t GRandomStep = 0;

__attribute__((weak)) uint32_t NextPseudoRandom()
{
    GRandomValue = RandomStandIn::Step(GRandomValue, GRandomStep);
    ++GRandomStep;
    return GRandomValue;
}
