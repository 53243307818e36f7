#pragma once
// The generator's step as the allocator tests predict it: one FNV-1 round
// per byte of the counter, lowest byte first.

#include <cstdint>

namespace RandomStandIn
{
// What NextPseudoRandom returns from the state (Value, Counter).
constexpr uint32_t Step(uint32_t Value, uint32_t Counter)
{
    for (int Byte = 0; Byte < 4; ++Byte)
        Value = (Value ^ ((Counter >> (8 * Byte)) & 0xFF)) * 16777619u;
    return Value;
}
} // namespace RandomStandIn
