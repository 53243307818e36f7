#pragma once
// Stand-in for the core generator while core/Random.cpp is not in the build:
// the same FNV-1 step, defined weak so the real definitions win as soon as
// they are linked. Remove this file once the generator has landed.

#include "core/Random.h"

#include <cstdint>

namespace RandomStandIn
{
// One step of the generator from a given state (what NextPseudoRandom returns).
constexpr uint32_t Step(uint32_t Value, uint32_t Counter)
{
    for (int Byte = 0; Byte < 4; ++Byte)
        Value = (Value ^ ((Counter >> (8 * Byte)) & 0xFF)) * 16777619u;
    return Value;
}
} // namespace RandomStandIn
